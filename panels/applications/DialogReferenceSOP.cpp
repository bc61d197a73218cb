#include "DialogReferenceSOP.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "Calibration.h"
#include "Format.h"
#include "MeasurementSOP.h"
#include "NumMatrix.h"
#include "PromptHost.h"
#include "QtText.h"
#include "ReferenceSopMath.h"
#include "VelkDriverPolarimeter.h"
#include "layout/ControlId.h"
#include "poincare/ViewPoincare.h"
#include "services/AppCounters.h"

CDialogReferenceSOP::CDialogReferenceSOP(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Reference SOP"));
  auto* grid = new QGridLayout;
  const struct {
    const char* label;
    int edit, target, set, clear;
    QLineEdit** editField;
    QComboBox** targetField;
  } rows[] = {{"SOP 1:", kIdSop1, kIdTarget1, kIdSet1, kIdClear1, &m_pSop1, &m_pTarget1},
              {"SOP 2:", kIdSop2, kIdTarget2, kIdSet2, kIdClear2, &m_pSop2, &m_pTarget2}};
  int row = 0;
  for (const auto& r : rows) {
    const int which = row + 1;
    grid->addWidget(new QLabel(QString::fromLatin1(r.label), this), row, 0);
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    travo::SetControlId(edit, r.edit);
    *r.editField = edit;
    grid->addWidget(edit, row, 1);
    auto* set = new QPushButton(QStringLiteral("SET"), this);
    travo::SetControlId(set, r.set);
    set->setAutoDefault(false);
    connect(set, &QPushButton::clicked, this, [this, which] { OnSet(which); });
    grid->addWidget(set, row, 2);
    auto* clear = new QPushButton(QStringLiteral("CLR"), this);
    travo::SetControlId(clear, r.clear);
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, [this, which] { OnClear(which); });
    grid->addWidget(clear, row, 3);
    auto* target = new QComboBox(this);
    travo::SetControlId(target, r.target);
    for (int i = 0; i < travo::refsop::kTargetCount; ++i)
      target->addItem(QString::fromUtf8(travo::refsop::TargetText(i)), i);
    *r.targetField = target;
    grid->addWidget(target, row, 4);
    ++row;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDialogReferenceSOP::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDialogReferenceSOP::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  Refresh();
}

CDialogReferenceSOP::~CDialogReferenceSOP() = default;

void CDialogReferenceSOP::SetDriver(CVelkDriverPolarimeter* driver) {
  m_pDriver = driver;
  m_PresentSop = {};
  if (driver) {
    const CVelkDriverPolarimeter::ReferenceSnapshot snapshot = driver->GetReferenceSnapshot();
    if (snapshot.hasReading) {
      const CStokesVector& last = snapshot.lastReading;
      m_PresentSop = {last.S0, last.S1, last.S2, last.S3};
    }
    // With a reference in use the readings are corrected: turn the present
    // one back, so that the new reference is taken from what was measured.
    if (snapshot.mode != 0 && snapshot.hasMatrix) {
      CNumMatrix matrix, inverse;
      CNumMatrix::Resize(&matrix, 4, 4);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) matrix[i][j] = snapshot.matrix.m_Matrix[i][j];
      if (CNumMatrix::Invert(&matrix, &inverse) == 0) {
        travo::refsop::Matrix4 m{};
        bool finite = true;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) {
            m[i * 4 + j] = inverse[i][j];
            finite = finite && std::isfinite(inverse[i][j]);
          }
        // A matrix that cannot be inverted leaves the reading as it is.
        if (finite) m_PresentSop = travo::refsop::Apply(m, m_PresentSop.data());
      }
    }
  }
  Refresh();
}

void CDialogReferenceSOP::Refresh() {
  const double none[4] = {0, 0, 0, 0};
  const double* sop1 = m_pDriver ? m_pDriver->GetRefSOP1() : none;
  const double* sop2 = m_pDriver ? m_pDriver->GetRefSOP2() : none;
  m_pSop1->setText(travo::ToQString(travo::ReferenceSopText(sop1)));
  m_pSop2->setText(travo::ToQString(travo::ReferenceSopText(sop2)));
  auto select = [](QComboBox* list, int target) {
    list->setCurrentIndex(target >= 0 && target < travo::refsop::kTargetCount ? target : 0);
  };
  select(m_pTarget1, m_pDriver ? m_pDriver->RefSOP1Type() : 0);
  select(m_pTarget2, m_pDriver ? m_pDriver->RefSOP2Type() : 0);
}

void CDialogReferenceSOP::OnSet(int which) {
  if (!m_pDriver) return;
  double* sop = which == 1 ? m_pDriver->GetRefSOP1() : m_pDriver->GetRefSOP2();
  for (int i = 0; i < 4; ++i) sop[i] = m_PresentSop[i];
  Refresh();
}

void CDialogReferenceSOP::OnClear(int which) {
  if (!m_pDriver) return;
  double* sop = which == 1 ? m_pDriver->GetRefSOP1() : m_pDriver->GetRefSOP2();
  for (int i = 0; i < 4; ++i) sop[i] = 0.0;
  Refresh();
}

void CDialogReferenceSOP::accept() {
  if (!m_pDriver) {
    QDialog::accept();
    return;
  }
  const int target1 = m_pTarget1->currentIndex();
  const int target2 = m_pTarget2->currentIndex();
  travo::refsop::Reference reference;
  std::string error;
  if (travo::refsop::ComputeReference(m_pDriver->GetRefSOP1(), m_pDriver->GetRefSOP2(), target1, target2, reference,
                                      error) != 0) {
    travo::AppCounters().AppMessageBox(error, travo::MB_ICONWARNING);
    return;
  }
  m_pDriver->RefSOP1Type() = target1;
  m_pDriver->RefSOP2Type() = target2;
  CCalibrationMatrix entry;
  if (reference.hasMatrix)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) entry.m_Matrix[i][j] = reference.matrix[i * 4 + j];
  m_pDriver->SetReference(reference.hasMatrix ? &entry : nullptr, reference.mode);
  QDialog::accept();
}

namespace travo {

std::string ReferenceSopText(const double sop[4]) {
  if (sop[0] == 0.0) return "<< NONE >>";
  return StrFormat("%.2f %.2f %.2f", sop[1] / sop[0], sop[2] / sop[0], sop[3] / sop[0]);
}

void InstallReferenceSopDialog() {
  CViewPoincare::SetReferenceSopDialogFactory([](CDriverGeneric* driver, QWidget* parent) {
    auto* polarimeter = DynamicDowncast<CVelkDriverPolarimeter>(driver);
    if (!polarimeter) return 2;
    CDialogReferenceSOP dialog(parent);
    dialog.SetDriver(polarimeter);
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
  });
}

}  // namespace travo
