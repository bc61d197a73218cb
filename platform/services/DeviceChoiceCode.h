// The codes behind DeviceChoiceCode (services/AppDevices.h): the code a
// measurement application is given when no instrument of a kind is
// available. Each instrument kind registers its own beside its class
// ("CDeviceTLS" 76, "CDevicePolControllerGeneric" 75, "CDeviceScalarMeter"
// 106, "CDevicePolarimeter" 74, "CDevicePERAnalyzer" 111); a class without
// one gets 70. A registry rather than a virtual of the device: the kind is
// asked about exactly when no object of it exists.
#pragma once

namespace travo {

// Registers the code of the class named `className` (exactly that class, not
// those derived from it) for the life of the program; a static object in
// the class's own source file.
struct DeviceChoiceCodeEntry {
  DeviceChoiceCodeEntry(const char* className, int code);
};

}  // namespace travo
