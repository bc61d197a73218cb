// What the instrument-device tests share: the recording services of the
// device tests plus a common data folder and a document folder of their own,
// the recorded service dialogs and environment, a polarimeter behind the
// simulated Velk transport, and scripted laser and controller drivers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceTestSupport.h"
#include "DriverTLSGeneric.h"
#include "InstrumentDialogs.h"
#include "PolControllerGeneric.h"
#include "SimEzUsb.h"
#include "SimVelkModel.h"
#include "TestSupport.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/GuiDispatcher.h"
#include "usb/UsbLayer.h"

namespace travo::test {

// A laser whose sweep, log and power the test scripts; nothing goes to a bus.
class ScriptedLaserDriver : public CDriverTLSGeneric {
 public:
  int Connect() override {
    m_connected = connectResult == 0;
    return connectResult;
  }
  int Disconnect() override {
    m_connected = false;
    m_bSweepActive = 0;
    return 0;
  }
  int IsConnected() override { return m_connected ? 1 : 0; }
  int GetPower(double& value, int inDbm) override {
    value = inDbm ? -3.0 : 0.0005;
    return 0;
  }
  int ActivateSweep(int activate, int) override {
    ++activations;
    if (activateResult != 0) return activateResult;
    CopyTLSSweepState(m_ActiveSweep, m_RequestedSweep);
    m_bSweepActive = activate;
    return 0;
  }
  int DeactivateSweep() override {
    ++deactivations;
    m_bSweepActive = 0;
    return 0;
  }
  int EndSweep() override {
    ++endSweeps;
    return 0;
  }
  int WaitForAccess() override { return 0; }
  int TriggerSweep() override {
    ++triggers;
    if (triggerResult != 0) return triggerResult;
    m_pollsLeft = pollsPerSweep;
    return 0;
  }
  // Busy for `pollsPerSweep` polls after each trigger; the poll that ends a
  // sweep delivers `nextLog` when it holds points.
  int GetSweepState(int, int& busy, int& sweepFlag, int& logLoaded) override {
    busy = logLoaded = 0;
    sweepFlag = 0;
    if (m_pollsLeft > 0) --m_pollsLeft;
    busy = m_pollsLeft > 0 ? 1 : 0;
    if (!busy && nextLog.HasData()) {
      m_LambdaLog = nextLog;
      nextLog.Reset();
      logLoaded = 1;
    }
    return 0;
  }
  int RefreshSettings(int) override {
    m_bSettingsValid = 1;
    ++s_RefreshCounter;
    return 0;
  }
  int SetWavelength(double nm) override {
    m_CurrentWavelength = nm;
    wavelengths.push_back(nm);
    return 0;
  }
  int GetWavelength(double& nm) override {
    nm = m_CurrentWavelength;
    return 0;
  }
  void SetSettingsValid(int valid) { m_bSettingsValid = valid; }

  int connectResult = 0;
  int activateResult = 0;
  int triggerResult = 0;
  int pollsPerSweep = 2;
  int activations = 0;
  int deactivations = 0;
  int endSweeps = 0;
  int triggers = 0;
  std::vector<double> wavelengths;
  CLambdaLog nextLog;

 private:
  bool m_connected = false;
  int m_pollsLeft = 0;
};

// A laser-source device on a scripted laser.
class TestLaser : public CDeviceTLS {
 public:
  TestLaser() {
    auto driver = std::make_unique<ScriptedLaserDriver>();
    laser = driver.get();
    m_pDriver = std::move(driver);
  }
  ScriptedLaserDriver* laser;
};

// A three-channel controller that remembers what it is told.
class ScriptedControllerDriver : public CDriverGeneric, public CDriverPolControllerGeneric {
 public:
  int Connect() override {
    m_connected = true;
    return 0;
  }
  int Disconnect() override {
    m_connected = false;
    return 0;
  }
  int IsConnected() override { return m_connected ? 1 : 0; }
  int GetChannelCount() override { return 3; }
  int SetChannelValues(const float* values) override {
    sent.assign(values, values + 3);
    return 0;
  }
  int GetChannelValues(float* values, int count) override {
    for (int i = 0; i < count && i < 3; ++i) values[i] = 0.5f * static_cast<float>(i);
    return 0;
  }
  std::vector<float> sent;

 private:
  bool m_connected = false;
};

// A controller device on the scripted driver that notes the targets it is
// sent and the bars it is asked to show.
class TestController : public CDevicePolControllerGeneric {
 public:
  TestController() {
    auto driver = std::make_unique<ScriptedControllerDriver>();
    controller = driver.get();
    m_pDriver = std::move(driver);
  }
  int SetTargetSOP(float s0, float s1, float s2, float s3) override {
    targets.push_back({s0, s1, s2, s3});
    return 0;
  }
  int UpdateCurrentSOP() override {
    ++sopUpdates;
    return kNotSupported;
  }
  int ShowBar(int bar, int show) override {
    shownBars.push_back(std::to_string(bar) + "," + std::to_string(show));
    return 0;
  }
  // Puts a reading into the current SOP record, as a concrete controller's
  // UpdateCurrentSOP does.
  void SetReading(const CStokesVector& sop) {
    m_CurrentSOP.SetRowCount(1);
    *m_CurrentSOP.GetStokesRows() = sop;
  }
  ScriptedControllerDriver* controller;
  std::vector<std::vector<float>> targets;
  std::vector<std::string> shownBars;
  int sopUpdates = 0;
};

// The device tests' services, the instrument dialogs and environment, and
// the folders: common data and documents in a private folder.
class InstrumentTest : public DeviceTest {
 protected:
  InstrumentTest() {
    m_app.SetCommonDataFolder(m_folder.Path().string() + "/");
    m_app.SetDocumentFolder(m_folder.Path().string() + "/");
    CDevicePolarimeter::ResetLastSeenTLSSweepRunning();
  }

  std::string FolderFile(const std::string& name) const { return m_folder.Path().string() + "/" + name; }
  static void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs a command on a device; the status, the reply in `reply`.
  static int Command(CDeviceGeneric& device, const std::string& command, std::string* reply = nullptr) {
    std::string text;
    const int status = device.ExecuteCommand(command, nullptr, 0, text);
    if (reply) *reply = text;
    return status;
  }
  static std::string Get(CDeviceGeneric& device, const std::string& name) {
    std::string reply;
    EXPECT_EQ(Command(device, "Get " + name, &reply), 0) << name;
    return reply;
  }
  // The masks of the events broadcast so far.
  std::vector<uint32_t> EventMasks() const {
    std::vector<uint32_t> masks;
    for (const auto& event : m_events.DeviceEvents()) masks.push_back(event.mask);
    return masks;
  }
  // The boxes shown so far. An application posts its notices to show once
  // its code has returned: what was posted by then is shown first.
  std::vector<std::string> MessageTexts() const {
    m_gui.RunPending();
    std::vector<std::string> texts;
    for (const auto& box : m_counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  TempDir m_folder;
  mutable ManualGuiDispatcher m_gui;
  ScopedGuiDispatcher m_guiScope{m_gui};
  RecordingInstrumentDialogs m_dialogs;
  ScopedInstrumentDialogs m_dialogsScope{m_dialogs};
  RecordingAppEnvironment m_environment;
  ScopedAppEnvironment m_environmentScope{m_environment};
  RecordingAppDocuments m_documents;
  ScopedAppDocuments m_documentsScope{m_documents};
};

// A polarimeter device in the application's list whose driver reaches a
// simulated USB instrument "USB::P9" (a KX-10 with its polarimeter part
// enabled), so that it connects again after every disconnect.
class PolarimeterDeviceTest : public InstrumentTest {
 protected:
  void SetUp() override {
    usb::SetUsbLayer(&m_usb);
    sim::SimUsbDevice& instrument = m_usb.Attach(0, 0x1008, "P9", "KX-10");
    m_model = std::make_unique<sim::SimVelkModel>(*instrument.instrument);
    m_model->SetIdentityKey("MDL", "KX-10");
    m_model->Polarimeter().Enable();
    device = Listed<CDevicePolarimeter>();
    driver = device->GetPolarimeterDriver();
    driver->SetDescriptor("USB::P9");
  }
  void TearDown() override {
    if (device && device->IsActive()) device->Deactivate();
    for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    usb::SetUsbLayer(nullptr);
  }
  int Activate() { return device->Activate(); }
  // The module-string file with the internal laser parts.
  void GiveLaser(bool withSwitch, double nominalCurrent = 10.0) {
    std::string xml =
        "<InstrumentInfo><Part Name=\"VCSEL\"><Property Name=\"PartID\" Value=\"V1\"/>"
        "<Property Name=\"NominalCurrent\" Value=\"" +
        std::to_string(nominalCurrent) + "\"/><Property Name=\"Wavelength\" Value=\"850\"/></Part>";
    if (withSwitch) xml += "<Part Name=\"PCB_VCSEL_Switch\"><Property Name=\"PartID\" Value=\"S1\"/></Part>";
    xml += "</InstrumentInfo>";
    m_model->Files().PutFile("DSPFLASH", "ModuleString.xml", xml);
  }
  sim::SimVelkModel& Model() { return *m_model; }
  sim::SimVelkPolarimeter& SimPol() { return m_model->Polarimeter(); }
  // The same simulated instrument reporting itself as a KX-2, listed as a
  // device of `Analyzer`'s class (the PER analyzer) whose driver reaches it.
  template <class Analyzer>
  Analyzer* ListedAnalyzer() {
    Model().SetIdentityKey("MDL", "KX-2");
    Analyzer* analyzer = Listed<Analyzer>();
    analyzer->GetPolarimeterDriver()->SetDescriptor("USB::P9");
    return analyzer;
  }

  CDevicePolarimeter* device = nullptr;
  CVelkDriverPolarimeter* driver = nullptr;
  sim::SimEzUsb m_usb;
  std::unique_ptr<sim::SimVelkModel> m_model;
};

}  // namespace travo::test
