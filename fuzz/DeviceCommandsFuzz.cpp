// Command lines and binary payloads into a device's command vocabulary, as a
// remote client sends them: the input's first line is the command, the rest
// its payload. The device has settings, two plots (one with a record) and a
// device list to walk; nothing it may be told writes a file, because the
// main measurement that "Save" and "Export" write is absent. A payload that
// "SetPropertiesBin" refuses must leave the settings as they were, and one it
// takes leaves no number that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "MeasurementSOP.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"

namespace {

class FuzzDevice : public CDeviceGeneric {
 public:
  FuzzDevice() {
    AddProperty("Ratio", &m_ratio, kPropDouble | kPropRead | kPropWrite);
    AddProperty("Count", &m_count, kPropInt | kPropRead | kPropWrite);
    AddProperty("Label", &m_label, kPropString | kPropRead | kPropWrite);
    AddProperty("Enabled", &m_enabled, kPropBool | kPropRead | kPropWrite);
    AddPlot("SOP", 1, 0, 0, 0, "Stokes");
    AddPlot("DOP", 2, 0, 1, 0, nullptr);
    m_Settings.SetInt("DataLogMax", 3);
    m_Settings.SetDouble("DataLogInterval", 0.5);
    m_Settings.SetString("DataLogFilenameBody", "Log");
    m_record.SetRowCount(4);
  }
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override { return plot == 0 ? &m_record : nullptr; }

 private:
  double m_ratio = 0.5;
  int m_count = 1;
  std::string m_label = "label";
  int m_enabled = 0;
  CMeasurementSOP m_record;
};

std::vector<uint8_t> SettingsBytes(CDeviceGeneric& device) {
  std::vector<uint8_t> bytes;
  SerializeToBytes(*device.GetSettings(), bytes);
  return bytes;
}

bool AllFinite(const CPropertyList& list) {
  for (int i = 0; i < list.GetCount(); ++i) {
    const CPropertyElement& element = *list.GetElement(i);
    switch (element.m_Type) {
      case CPropertyElement::typeDouble:
      case CPropertyElement::typeValueWithText:
      case CPropertyElement::typeChoice:
        if (!std::isfinite(element.m_Value)) return false;
        break;
      case CPropertyElement::typeFloatArray:
        for (int k = 0; k < element.m_FloatValues.GetSize(); ++k)
          if (!std::isfinite(element.m_FloatValues.GetAt(k))) return false;
        break;
      default:
        if (const CPropertyList* child = element.GetChildList(); child && !AllFinite(*child)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "Delay" must not really wait.
  static travo::FakeClock clock;
  static travo::ScopedClock installedClock(clock);
  static travo::RecordingAppDevices devices;
  static travo::ScopedAppDevices installedDevices(devices);
  static travo::QuietAppDeviceEvents events;
  static travo::ScopedAppDeviceEvents installedEvents(events);
  static FuzzDevice other;
  static const bool listed = [] {
    devices.SetGlobalRemoteDevice(&other);
    devices.AddDevice(&other);
    return true;
  }();
  (void)listed;

  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string command = input.substr(0, newline);
  const std::string payload = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());

  FuzzDevice device;

  std::string reply;
  device.ExecuteCommand(command, bytes, payload.size(), reply);

  // The payload as a settings stream, whatever the command was.
  const std::vector<uint8_t> before = SettingsBytes(device);
  const bool finiteBefore = AllFinite(*device.GetSettings());
  const int taken = device.ExecuteCommand("SetPropertiesBin", bytes, payload.size(), reply);
  if (taken != 0 && SettingsBytes(device) != before) __builtin_trap();
  if (taken == 0 && finiteBefore && !AllFinite(*device.GetSettings())) __builtin_trap();
  device.ExecuteCommand("GetPropertiesBin", nullptr, 0, reply);
  device.ExecuteCommand("Get Properties", nullptr, 0, reply);
  return 0;
}
