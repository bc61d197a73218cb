#include "chart/AxisScalingDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "FormattedEdits.h"
#include "PromptHost.h"
#include "chart/ChartPagesLogic.h"
#include "chart/XGraph.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"

CAxisScalingDialog::CAxisScalingDialog(CXGraph* chart, int axisIndex, QWidget* parent)
    : CPropertyPage(kDialogId, QStringLiteral("Scaling"), parent), m_chart(chart), m_axisIndex(axisIndex) {
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  outer->addStretch(1);
  auto addEdit = [&](int row, int column, const char* label, int id) {
    auto* edit = new CEditFormat(std::string("%.6g"), this);
    edit->setObjectName(QString::number(id));
    travo::SetControlId(edit, id);
    grid->addWidget(new QLabel(QString::fromLatin1(label), this), row, column * 2);
    grid->addWidget(edit, row, column * 2 + 1);
    connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    return edit;
  };
  m_xMin = addEdit(0, 0, "XMin:", kXMinId);
  m_xMax = addEdit(0, 1, "XMax:", kXMaxId);
  m_yMin = addEdit(1, 0, "YMin:", kYMinId);
  m_yMax = addEdit(1, 1, "YMax:", kYMaxId);
}

bool CAxisScalingDialog::OnSetActive() {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  return CPropertyPage::OnSetActive();
}

void CAxisScalingDialog::OnInitDialog() {
  for (CEditFormat* edit : {m_xMin, m_xMax, m_yMin, m_yMax}) edit->SetKeepWhileFocused(false);
  if (!m_chart) return;
  CXGraphAxis* x = m_chart->GetXAxis(m_axisIndex);
  CXGraphAxis* y = m_chart->GetYAxis(m_axisIndex);
  if (!x || !y) return;
  // The ranges as drawn now (an axis that follows its data fits first).
  m_chart->PrepareScales();
  m_xMin->SetDouble(x->m_fMin);
  m_xMax->SetDouble(x->m_fMax);
  m_yMin->SetDouble(y->m_fMin);
  m_yMax->SetDouble(y->m_fMax);
  m_written = ReadEdits();
}

CAxisScalingDialog::Ranges CAxisScalingDialog::ReadEdits() {
  return {m_xMin->GetDouble(), m_xMax->GetDouble(), m_yMin->GetDouble(), m_yMax->GetDouble()};
}

bool CAxisScalingDialog::Validate(const Ranges& r) {
  const std::string error = travo::chart::AxisRangeError(r.xMin, r.xMax, r.yMin, r.yMax);
  if (error.empty()) return true;
  travo::AppCounters().AppMessageBox(error, travo::MB_OK);
  return false;
}

bool CAxisScalingDialog::WriteToChart(const Ranges& r) {
  if (!m_chart) return false;
  CXGraphAxis* x = m_chart->GetXAxis(m_axisIndex);
  CXGraphAxis* y = m_chart->GetYAxis(m_axisIndex);
  if (!x || !y) return false;
  travo::chart::ApplyTypedRange(*x, r.xMin, r.xMax);
  travo::chart::ApplyTypedRange(*y, r.yMin, r.yMax);
  // Typed ranges are the user's scale, as a zoom is: the view switches its
  // auto scaling off and keeps them, or its next update (the one that
  // follows OK, or new data after Apply) would fit the axes to the data
  // again.
  emit m_chart->scalesChanged(1);
  m_chart->repaint();
  return true;
}

bool CAxisScalingDialog::OnKillActive() {
  if (!Validate(ReadEdits())) return false;
  return CPropertyPage::OnKillActive();
}

bool CAxisScalingDialog::OnApply() {
  const Ranges ranges = ReadEdits();
  if (!Validate(ranges) || !WriteToChart(ranges)) return false;
  m_written = ranges;
  SetModified(false);
  return true;
}

void CAxisScalingDialog::OnOK() {
  // Writing makes the ranges the user's and switches auto scaling off: only
  // ranges changed since they were shown (or last applied) are written, and
  // OK on ranges left alone keeps the chart following its data.
  const Ranges ranges = ReadEdits();
  if (ranges != m_written && travo::chart::AxisRangeError(ranges.xMin, ranges.xMax, ranges.yMin, ranges.yMax).empty())
    WriteToChart(ranges);
  CPropertyPage::OnOK();
}
