// The serial-measurement panel as the PMD family sees it.
//
// The serial-measurement bar of the PMD application implements this beside
// its widget; the application reaches it through its bar holder
// (travo::BarInterface). Without a bar the application answers for it: no
// report, the open-reports box unchecked, nothing to select.
#pragma once

#include <string>

namespace travo {

class ISerialMeasurementPanel {
 public:
  virtual ~ISerialMeasurementPanel() = default;
  // The chosen report kind as shown ("None" or "PDF").
  virtual std::string GetReportChoice() = 0;
  // Whether "Open Reportfiles" is checked.
  virtual bool GetOpenReports() = 0;
  // Puts the focus on the serial-number field and selects its text.
  virtual void SelectSerialNumberField() = 0;
};

}  // namespace travo
