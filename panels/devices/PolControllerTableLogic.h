// What the polarization controller's SOP-table (stabilizer) bar and debug bar
// decide and do without a widget: stepping through the table with wrap, the
// criterion text, which controls the stabilizer's abilities enable, the
// notifications each half of the bar's refresh takes, the stabilizer restart
// rule, the auto-cycle set-up, the orthogonal target and the debug bar's
// drive-table parameters.
//
// The device operations work on any CDevicePolControllerGeneric, so tests
// run them against a recording device and driver.
#pragma once

#include <string>
#include <vector>

#include "StokesVector.h"

class CDevicePolControllerGeneric;
class CDriverPolControllerGeneric;

namespace travo {

// ---- Stepping through the table.

// The row a step reaches from `current` in a table of `rows` rows: back
// (direction < 0) goes to current - 1, and from below 0 or from at or beyond
// the row count to the last row; forward goes to current + 1, from below 0 to
// row 0, and from at or beyond the row count back to row 0. -1 when the
// result is no row of the table (an empty table).
int StepTableRow(int current, int rows, int direction);

// ---- What the bar shows.

// names[index], or "" when the index is outside the list.
std::string CriterionText(int index, const std::vector<std::string>& names);

struct SOPTableBarRules {
  // Table mode: SOP stabilizing with the first criterion. The list is
  // enabled, Import, Export, "<", ">" and Orth. SOP are shown, and the
  // target/control checks, Auto Cycle, its interval and Set-And-Forget are
  // enabled only then.
  bool tableMode = false;
  // The wavelength edit: SOP or DOP stabilizing.
  bool wavelengthEnabled = false;
  // The repetition-rate edit enabled and Trace shown: SOP stabilizing.
  bool sopControls = false;
};
SOPTableBarRules SOPTableBarRulesFor(bool canStabilizeSOP, bool canStabilizeDOP, int criterionIndex);

// The bar's notifications carry, as their third value, 0 for "no object,
// this bar or its device" and anything else for another object (the device
// maps the broadcast argument). Part A (checks, criterion, enabling, edits)
// takes hint 0 and hint 4 with third 0; part B (the list) hint 0 and hint 2
// with third 0.
bool SOPTableBarTakesPartA(int hint, int third);
bool SOPTableBarTakesPartB(int hint, int third);

// The restart of the stabilizer after a row was chosen or the auto cycle was
// set up: never while the list shows the wave-plate table, else when the
// stabilizer is off or set-and-forget is on.
bool SOPTableBarRestartsStabilizer(bool waveplates, bool stabilizerOn, bool setAndForget);

// ---- Units.

// The auto-cycle interval: the edit in seconds, the device in milliseconds.
double CycleIntervalMs(double seconds);
double CycleIntervalSeconds(double milliseconds);
// Upper limit of the stabilizer's repetition rate (kHz).
inline constexpr double kStabilizerRateLimitKHz = 50.0;

// ---- The orthogonal target.

struct OrthogonalTarget {
  // False when the SOP given is no usable reading (no polarized power, or
  // not finite): nothing is to be set then.
  bool valid = false;
  // The antipode of the SOP on the sphere, normalized (S0 1).
  CStokesVector target;
  // s1 = (1, 0, 0), or s2 = (0, 1, 0) when s2 lies farther from the SOP.
  CStokesVector reference;
};
OrthogonalTarget OrthogonalTargetOf(const CStokesVector& current);

// ---- Device operations of the bar (no widgets).

// The stabilizer abilities the bar asks for: SOP stabilizing is the model's
// SOP stabilizer, DOP stabilizing its DOP stabilizer.
bool CanStabilizeSOP(CDevicePolControllerGeneric& device);
bool CanStabilizeDOP(CDevicePolControllerGeneric& device);
// The criterion names the model offers and the index of the one in use (the
// DSP controller's trigger sources). Another controller offers none: index
// 0 and no names. The device's status (64 for another controller).
int StabilizeCriterion(CDevicePolControllerGeneric& device, int& index, std::vector<std::string>& names);

// Shapes the reached-SOP and wave-plate tables to the SOP table's rows and
// rebuilds the markers. Tables already of that shape keep their cells: the
// wave-plate settings the stabilizer found for each row are not thrown away
// each time the bar is shown.
void PrepareSOPTables(CDevicePolControllerGeneric& device);

// When SOPTableBarRestartsStabilizer says so: stabilizer off, set-and-forget
// cleared, stabilizer on, then event 4 broadcast. True when it restarted.
bool RestartStabilizerIfNeeded(CDevicePolControllerGeneric& device, bool waveplates);

// A row chosen in the list: the device's current row, the controller driven
// to it, and the stabilizer restart rule. Nothing for a row below 0.
void ChooseTableRow(CDevicePolControllerGeneric& device, int row, bool waveplates);

// Auto Cycle clicked or its interval edited: the device's auto-cycle flag,
// its start (now on the program clock) and interval, the restart rule, then
// event 2 broadcast.
void SetUpAutoCycle(CDevicePolControllerGeneric& device, bool on, double seconds, bool waveplates);

// Orth. SOP: measures the present SOP and, when that gives a reading, makes
// its antipode the device's orthogonal target with the reference of
// OrthogonalTargetOf and turns the orthogonal target on. The measurement's
// status; 13 for a reading without polarized power (nothing set).
int ApplyOrthogonalSOP(CDevicePolControllerGeneric& device);

// ---- The debug bar.

struct DriveTableParameters {
  int toEeprom = 0;
  int quarterWave = 0;
  double vt = 13.0;
  double v0 = 43.0;
  double vpi = 70.0;
  // Retardation in units of pi.
  double retardationPi = 0.25;
};
// The wave plate's drive table from the four parameters, to the controller
// (or its EEPROM): the retardation goes out in radians. The driver's status.
int SendDriveTable(CDriverPolControllerGeneric& driver, const DriveTableParameters& parameters);

}  // namespace travo
