#include "PolControllerTableLogic.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "Clock.h"
#include "DevicePolControllerDSP.h"
#include "DevicePolControllerGeneric.h"
#include "MeasurementTable.h"
#include "PolControllerGeneric.h"
#include "services/AppDeviceEvents.h"

namespace travo {

namespace {

constexpr int kNoUsableReading = 13;

}  // namespace

int StepTableRow(int current, int rows, int direction) {
  int row;
  if (direction < 0) {
    row = current - 1;
    if (row < 0 || row >= rows) row = rows - 1;
  } else {
    row = current + 1;
    if (row < 0) row = 0;
    if (row >= rows) row = 0;
  }
  return row >= 0 && row < rows ? row : -1;
}

std::string CriterionText(int index, const std::vector<std::string>& names) {
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return std::string();
  return names[static_cast<size_t>(index)];
}

SOPTableBarRules SOPTableBarRulesFor(bool canStabilizeSOP, bool canStabilizeDOP, int criterionIndex) {
  SOPTableBarRules rules;
  rules.tableMode = canStabilizeSOP && criterionIndex == 0;
  rules.wavelengthEnabled = canStabilizeSOP || canStabilizeDOP;
  rules.sopControls = canStabilizeSOP;
  return rules;
}

bool SOPTableBarTakesPartA(int hint, int third) {
  return hint == travo::kDeviceEventRefresh || (hint == travo::kDeviceEventUpdated && third == 0);
}

bool SOPTableBarTakesPartB(int hint, int third) {
  return hint == travo::kDeviceEventRefresh || (hint == travo::kDeviceEventNewMeasurement && third == 0);
}

bool SOPTableBarRestartsStabilizer(bool waveplates, bool stabilizerOn, bool setAndForget) {
  return !waveplates && (!stabilizerOn || setAndForget);
}

double CycleIntervalMs(double seconds) { return seconds * 1000.0; }

double CycleIntervalSeconds(double milliseconds) { return milliseconds / 1000.0; }

OrthogonalTarget OrthogonalTargetOf(const CStokesVector& current) {
  OrthogonalTarget result;
  // Without polarized power (no reading yet) the antipode and the distances
  // are no numbers: nothing may be set from them.
  const float power = current.GetPolarizedPower();
  if (!current.IsFinite() || !(power > 0.0f) || !(current.S0 > 0.0f)) return result;
  const CStokesVector s1 = CStokesVector(1.0f, 1.0f, 0.0f, 0.0f).Normalize(true);
  const CStokesVector s2 = CStokesVector(1.0f, 0.0f, 1.0f, 0.0f).Normalize(true);
  result.reference = current.GetDistance(s2) > current.GetDistance(s1) ? s2 : s1;
  result.target = current;
  result.target.Negate().Normalize(true);
  result.valid = true;
  return result;
}

bool CanStabilizeSOP(CDevicePolControllerGeneric& device) { return device.HasSOPReadout(); }

bool CanStabilizeDOP(CDevicePolControllerGeneric& device) { return device.HasSOPReadoutOption(); }

int StabilizeCriterion(CDevicePolControllerGeneric& device, int& index, std::vector<std::string>& names) {
  index = 0;
  names.clear();
  auto* dsp = DynamicDowncast<CDevicePolControllerDSP>(&device);
  if (!dsp) return CDeviceGeneric::kNotSupported;
  int mode = 0;
  const int status = dsp->GetTriggerSources(&mode, names);
  if (status == 0) index = mode;
  return status;
}

void PrepareSOPTables(CDevicePolControllerGeneric& device) {
  const int rows = device.GetSOPTableRowCount();
  CMeasurementTable& channels = device.GetChannelTable();
  const bool shaped = device.GetReachedSOPTable().GetRowCount() == rows &&
                      (channels.GetColumnCount() == 0 || channels.GetRowCount() == rows);
  if (shaped)
    device.UpdateSOPMarkers();
  else
    device.ResetSOPTableResults();
}

bool RestartStabilizerIfNeeded(CDevicePolControllerGeneric& device, bool waveplates) {
  if (!SOPTableBarRestartsStabilizer(waveplates, device.GetStabilize(1) != 0, device.GetSetAndForget() != 0))
    return false;
  device.SetStabilize(0);
  device.SetSetAndForget(0);
  device.SetStabilize(1);
  AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  return true;
}

void ChooseTableRow(CDevicePolControllerGeneric& device, int row, bool waveplates) {
  if (row < 0) return;
  device.SetSOPTableIndex(row);
  device.GoToSOPTableEntry(row);
  RestartStabilizerIfNeeded(device, waveplates);
}

void SetUpAutoCycle(CDevicePolControllerGeneric& device, bool on, double seconds, bool waveplates) {
  device.SetStepping(on ? 1 : 0);
  device.SetLastStepTick(Clock().GetTickCount());
  device.SetStepInterval(CycleIntervalMs(seconds));
  RestartStabilizerIfNeeded(device, waveplates);
  AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, 0);
}

int ApplyOrthogonalSOP(CDevicePolControllerGeneric& device) {
  CStokesVector current;
  const int status = device.MeasureCurrentSOP(&current);
  if (status != 0) return status;
  const OrthogonalTarget orthogonal = OrthogonalTargetOf(current);
  if (!orthogonal.valid) return kNoUsableReading;
  device.SetOrthogonalTarget(orthogonal.target);
  device.SetOrthogonalReference(orthogonal.reference);
  device.SetOrthogonalTargetOn(1);
  return 0;
}

int SendDriveTable(CDriverPolControllerGeneric& driver, const DriveTableParameters& parameters) {
  // The drive-table upload of the controller interface: memory flag, plate
  // (quarter-wave or other), then VT, V0, VPI and the retardation.
  return driver.WriteLookupTable(parameters.toEeprom, parameters.quarterWave != 0 ? 1 : 0, parameters.vt, parameters.v0,
                                 parameters.vpi, parameters.retardationPi * std::numbers::pi);
}

}  // namespace travo
