// "Scaling": the property page on which the user types the ranges of the
// chart's x and y axis. The chart view puts it into its "Axis Properties"
// sheet with its chart and axis index; the page shows the present ranges
// ("%.6g") when it is first shown and writes the typed ones back on Apply
// and OK. XMax must be greater than XMin and YMax than YMin, else a message
// box says which and the page stays. GUI thread only.
#pragma once

#include <QPointer>
#include <optional>

#include "sheets/PropertySheet.h"

class CEditFormat;
class CXGraph;

class CAxisScalingDialog : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 226;
  static constexpr int kXMinId = 1149;
  static constexpr int kXMaxId = 1150;
  static constexpr int kYMinId = 1151;
  static constexpr int kYMaxId = 1152;

  // `chart` is not owned; null leaves the page inert (empty edits, Apply
  // writes nothing).
  explicit CAxisScalingDialog(CXGraph* chart = nullptr, int axisIndex = 0, QWidget* parent = nullptr);

  CXGraph* GetChart() const { return m_chart; }

  // The first showing runs OnInitDialog.
  bool OnSetActive() override;
  // Fills the edits from the chart's x and y axis of the axis index.
  virtual void OnInitDialog();
  // The ranges are checked; false (the page stays) after the message.
  bool OnKillActive() override;
  // Checked, then written into the axes and the chart redrawn. False when
  // the check fails, or when there is no chart to write to.
  bool OnApply() override;
  // OK writes what OnKillActive accepted when it differs from what the
  // edits showed or Apply last wrote (the sheet's OK reaches pages through
  // OnOK only).
  void OnOK() override;

  CEditFormat* XMinEdit() const { return m_xMin; }
  CEditFormat* XMaxEdit() const { return m_xMax; }
  CEditFormat* YMinEdit() const { return m_yMin; }
  CEditFormat* YMaxEdit() const { return m_yMax; }

 private:
  struct Ranges {
    double xMin, xMax, yMin, yMax;
    bool operator==(const Ranges&) const = default;
  };
  Ranges ReadEdits();
  // The message for bad ranges is shown here; true when they are good.
  bool Validate(const Ranges& ranges);
  bool WriteToChart(const Ranges& ranges);

  QPointer<CXGraph> m_chart;
  int m_axisIndex = 0;
  bool m_initialised = false;
  // The ranges as the edits showed them, or as last applied: OK writes
  // only others.
  std::optional<Ranges> m_written;
  CEditFormat* m_xMin = nullptr;
  CEditFormat* m_xMax = nullptr;
  CEditFormat* m_yMin = nullptr;
  CEditFormat* m_yMax = nullptr;
};
