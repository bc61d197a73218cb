// The rows a device gets in the icon list chooser (the choice among
// registered devices is DeviceChoice.h).
#pragma once

#include <vector>

#include "PromptHost.h"

class CDeviceGeneric;

namespace travo {

// The driver's long name, icon file and description and its slot use.
ChoiceDevice ChoiceDeviceOf(CDeviceGeneric& device);
// Appends one row per device (see travo::AddDeviceRows); null entries are
// passed over.
void AddDeviceRows(ListChoiceRequest& request, const std::vector<CDeviceGeneric*>& devices, int slot);

}  // namespace travo
