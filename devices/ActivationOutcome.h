// What a device's automatic activation (CDeviceGeneric::ActivateAuto, the
// browse tree's Activate) may answer besides 0 and an error code: the
// activation failed and the device has already told the user why in words
// of its own (or the user declined its question), so the shell adds no
// error box of its own after that one.
#pragma once

namespace travo {

inline constexpr int kActivationFailureTold = 0x7F000001;

}  // namespace travo
