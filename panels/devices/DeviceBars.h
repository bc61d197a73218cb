// The bars of instrument devices (laser source, splicer, generic
// instruments), registered by class name like the bars of RegisterPanelBars.
// They live in their own library, travo_panels_devices, because they need
// the instrument devices: the shell links only travo_panels, so its tests
// can keep stand-ins of the device classes. The program calls this once at
// start-up, after RegisterPanelBars.
#pragma once

namespace travo {

void RegisterDeviceBars();

}  // namespace travo
