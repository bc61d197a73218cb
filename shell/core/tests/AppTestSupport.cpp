#include "AppTestSupport.h"

#include <filesystem>

#include "Format.h"
#include "Profile.h"
#include "services/DeviceChoiceCode.h"

namespace apptest {

std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

IMPLEMENT_DYNCREATE(TestDevice, CDeviceGeneric)
IMPLEMENT_DYNCREATE(CDevicePolControllerGeneric, TestDevice)
IMPLEMENT_DYNCREATE(CDeviceNonKestrelon, TestDevice)
IMPLEMENT_DYNCREATE(TestApplication, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CDeviceTLS, CDeviceNonKestrelon)
IMPLEMENT_DYNCREATE(CDevicePolarimeter, TestDevice)
IMPLEMENT_DYNCREATE(CDevicePERAnalyzer, CDevicePolarimeter)
// The codes the instrument classes register beside themselves.
const travo::DeviceChoiceCodeEntry kTlsCode("CDeviceTLS", 76);
const travo::DeviceChoiceCodeEntry kControllerCode("CDevicePolControllerGeneric", 75);
const travo::DeviceChoiceCodeEntry kPolarimeterCode("CDevicePolarimeter", 74);
const travo::DeviceChoiceCodeEntry kPerAnalyzerCode("CDevicePERAnalyzer", 111);

std::function<void(TestDevice&)> TestDevice::activateHook;

TestApplication::~TestApplication() {
  if (destroyed) *destroyed = true;
}

std::string TestApplication::GetName() { return label.empty() ? ::CAlgorithmBase::GetName() : label; }

TestDevice::TestDevice() = default;

TestDevice::~TestDevice() {
  if (destroyed) *destroyed = true;
}

int TestDevice::Activate() {
  ++activations;
  active = true;
  Journal().push_back("Activate " + label);
  if (activateHook) activateHook(*this);
  return 0;
}

int TestDevice::Deactivate() {
  active = false;
  Journal().push_back("Deactivate " + label);
  return 0;
}

std::string TestDevice::GetName() { return label.empty() ? CDeviceGeneric::GetName() : label; }

int TestDevice::ActivateAuto() {
  if (activateResult != 0) return activateResult;
  return Activate();
}

int TestDevice::Identify(int* error) {
  if (error && connectionCode != -1) *error = connectionCode;
  return connectionOk ? 1 : 0;
}

int TestDevice::ShowBar(int bar, int show) {
  Journal().push_back(travo::StrFormat("ShowBar %s %d %d", label.c_str(), bar, show));
  return 0;
}

void TestDevice::PeriodicUpdate() {
  ++periodic;
  if (onPeriodic) onPeriodic(*this);
}

void TestDevice::OnDeviceEvent(CObject*, uint32_t mask, std::intptr_t) {
  events.push_back(mask);
  if (onEvent) onEvent(*this, mask);
}

int TestDevice::TakeLogSample(CMeasurementGeneric* measurement) {
  samples.push_back(measurement);
  return 0;
}

int TestDevice::SaveSettings() {
  Journal().push_back("SaveSettings " + label);
  return CDeviceGeneric::SaveSettings();
}

CDevicePolarimeter::CDevicePolarimeter() {
  identity = "Polarimeter";
  CreateDriver();
}

int CDevicePolarimeter::CreateDriver() {
  if (!m_pDriver) m_pDriver = std::make_unique<FakePolarimeterDriver>();
  return 0;
}

int FakePolarimeterDriver::WaitForMeasurement() {
  calls.push_back("Wait");
  if (waitResults.empty()) return 1540;
  int r = waitResults.front();
  waitResults.pop_front();
  return r;
}

int FakePolarimeterDriver::StartMeasurement(int mode, int count, int triggerSetting) {
  calls.push_back(travo::StrFormat("Start %d %d %d", mode, count, triggerSetting));
  return startResult;
}

int FakePolarimeterDriver::ReadStatusBlock(int* progress, int* blockStateOut, int* code) {
  calls.push_back("StatusBlock");
  *progress = blockProgress;
  *blockStateOut = blockState;
  *code = blockCode;
  return 0;
}

int FakePolarimeterDriver::ReadLambdaLog() {
  calls.push_back("ReadLambdaLog");
  return 0;
}

void FakePolarimeterDriver::StampMeasurementHeader() { calls.push_back("Stamp"); }

int FakePolarimeterDriver::StopAcquisition() {
  calls.push_back("Stop");
  return 0;
}

int FakePolarimeterDriver::CommonVariableGetFloat(int module, int variable, int index, float& value) {
  calls.push_back(travo::StrFormat("Get %d.%d.%d", module, variable, index));
  if (failingFloatReads.count(index) != 0) return 17;
  value = 20.0f + static_cast<float>(index);
  return 0;
}

int FakePolarimeterDriver::CommonVariableSetFloat(int module, int variable, int index, float value) {
  calls.push_back(travo::StrFormat("Set %d.%d.%d=%g", module, variable, index, value));
  return 0;
}

AppTest::AppTest() {
  Journal().clear();
  // The profile is one store for the process; its file lies in this
  // process's private folder. Without it each test starts as a first run
  // (day counters, stored folders), whatever ran before it.
  std::filesystem::remove(travo::Profile().Path());
  app = std::make_unique<CTrevanorApp>();
  app->InstallServices();
}

AppTest::~AppTest() {
  TestDevice::activateHook = nullptr;
  app.reset();
  dispatcher.RunPending();
}

}  // namespace apptest
