// What the instrument devices share beyond CDeviceGeneric: the application
// calls they make through the services (deactivating every device, the
// emulation setting, files in the common data folder) and the factory reset
// of a Velk instrument that the controller and polarimeter devices offer.
#pragma once

#include <string>

#include "services/AppSettings.h"  // EmulationModeSetting

class CDeviceGeneric;
class CDriverGeneric;
class CVelkDriverGeneric;

namespace travo {

class IMenuBuilder;

// Deactivates every entry of the application's device list, marks the
// device state changed and broadcasts event 0; 0.
int DeactivateAllDevices();

// The common data folder followed by `name`.
std::string CommonDataFile(const std::string& name);

// The factory reset of a Velk instrument: 64 without a Velk driver; else,
// with the busy count raised, every device deactivated, the driver
// connected, reset (the driver asks the user first) and disconnected; 0.
int ResetVelkInstrumentToFactory(CDeviceGeneric& device);

// Where a Velk instrument is, kept in its device's settings section:
// "VisaDescriptor", "ComPortBaudRate", "USBID", "ModelCode" (`defaultModel`
// when absent) and "SerialNo".
void LoadVelkIdentity(const std::string& section, CVelkDriverGeneric& driver, int& usbId,
                      const std::string& defaultModel);
void SaveVelkIdentity(const std::string& section, CVelkDriverGeneric& driver, int usbId);

// What a device's activation does after its driver's connect ended with
// `connected`: a command-file instrument of the GPIB family (a script-driven
// laser, a power meter) is activated (identification and slot match, version
// check, capabilities, limits, "OnActivate"); an activation that fails
// disconnects the driver again. The connect's failure, the activation's
// result, or 0 for every other driver.
int ActivateCommandFileDriver(CDriverGeneric* driver, int connected);

// Enables "Reset to Factory Settings" on a device node of the context menu.
void EnableResetToFactory(unsigned commandId, unsigned context, bool& handled, IMenuBuilder& menu);

}  // namespace travo
