// The control bars of the measurement applications, registered by class name
// like the device bars (panels/devices/DeviceBars.h). They live in their own
// library, travo_panels_applications, because they need the applications,
// which need the instrument devices. The program calls this once at start-up,
// after RegisterApplications.
#pragma once

namespace travo {

void RegisterApplicationBars();

}  // namespace travo
