/*
 * Builds the bar that holds the identity of the device under test, the file folder and the report
 * options for the PMD application. There is no binding table: each text field has its own handler
 * and is written alone when it loses the focus. UpdateFromDevice copies the application's values
 * back, sparing a field that is being edited. The report choice and the open-reports box are not
 * sent on; they stay in the bar and are read through its getters. Apply confirms the device,
 * depending on where the focus was.
 */
#include "AlgorithmSerialMeasurementBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>

#include "AlgorithmPMDAdvanced.h"
#include "BarControls.h"
#include "FormattedEdits.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "dialogs/DirDialog.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNCREATE(CAlgorithmSerialMeasurementBar, CDeviceBarBase)

using travo::PlaceControl;

namespace {

// One chooser is shared by all bars of this class. It is created empty at first use, and while it
// is empty OnBrowse falls back to the dialog.
CAlgorithmSerialMeasurementBar::FolderChooser& Chooser() {
  static CAlgorithmSerialMeasurementBar::FolderChooser chooser;
  return chooser;
}

// The folder is both input and output: it is where the dialog starts, and it is replaced only when
// the dialog ends with 1. On any other result it stays as it was and false is returned.
bool ChooseWithDialog(std::string& folder, QWidget* parent) {
  // Declared before the dialog and so destroyed after it, the count covers the dialog's whole
  // lifetime.
  travo::ScopedMessageBoxCount modal;
  CDirDialog dialog(folder, std::string(), parent);
  if (dialog.exec() != 1) return false;
  folder = dialog.GetPath();
  return true;
}

}  // namespace

// Takes effect at the next OnBrowse of any bar, since the chooser is looked up there. Setting an
// empty one brings the dialog back.
void CAlgorithmSerialMeasurementBar::SetFolderChooser(FolderChooser chooser) { Chooser() = std::move(chooser); }

CAlgorithmSerialMeasurementBar::CAlgorithmSerialMeasurementBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  // Not shown by default; it floats first and docks only right or bottom.
  m_bShowByDefault = 0;
  m_nDockingSides = kAlignRight | kAlignBottom;
  m_nInitialDockBar = kDockBarFloat;

  resize(300, 270);
  PlaceControl(new QGroupBox(QStringLiteral("DUT Information"), this), kIdDutBox, QRect(6, 4, 288, 130));
  PlaceControl(new QGroupBox(QStringLiteral("Settings"), this), kIdSettingsBox, QRect(6, 138, 288, 96));

  PlaceControl(new QLabel(QStringLiteral("Serial Number:"), this), kIdSerialLabel, 14, 24, 100, 20);
  m_serialNumber = PlaceControl(new CEditFormat(this), kIdSerialNumber, 118, 22, 168, 22);
  PlaceControl(new QLabel(QStringLiteral("Product Number:"), this), kIdProductLabel, 14, 50, 100, 20);
  m_productNumber = PlaceControl(new CEditFormat(this), kIdProductNumber, 118, 48, 168, 22);
  PlaceControl(new QLabel(QStringLiteral("DUT:"), this), kIdDUTLabel, 14, 76, 100, 20);
  m_dut = PlaceControl(new CEditFormat(this), kIdDUT, 118, 74, 168, 22);
  m_reGain = PlaceControl(new QCheckBox(QStringLiteral("ReGain"), this), kIdReGain, 14, 104, 100, 20);
  // ReGain has three values, and the partly checked state stands for 2; a two-state box could not
  // show it.
  m_reGain->setTristate(true);

  PlaceControl(new QLabel(QStringLiteral("FilePath:"), this), kIdFilePathLabel, 14, 158, 100, 20);
  m_filePath = PlaceControl(new CEditFormat(this), kIdFilePath, 118, 156, 140, 22);
  m_browse = PlaceControl(new QPushButton(QStringLiteral("..."), this), kIdBrowse, 260, 156, 26, 22);
  PlaceControl(new QLabel(QStringLiteral("Reportgeneration:"), this), kIdReportLabel, 14, 184, 100, 20);
  m_report = PlaceControl(new QComboBox(this), kIdReportGeneration, 118, 182, 80, 22);
  m_openReports =
      PlaceControl(new QCheckBox(QStringLiteral("Open Reportfiles"), this), kIdOpenReports, 118, 208, 160, 20);
  PlaceControl(new QLabel(QStringLiteral("Status:"), this), kIdStatusLabel, 14, 244, 60, 20);
  m_status = PlaceControl(new QLineEdit(this), kIdStatus, 76, 242, 120, 22);
  m_status->setReadOnly(true);

  AddStandardButtons(kButtonApply);

  MapCommand(kIdApply, [this] { OnApply(); });
  MapUpdateCommandUI(kIdBrowse, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  // The four edits commit on loss of focus. The report list and the open-reports box have no
  // handler here because their state is read when it is asked for.
  MapNotification(kIdSerialNumber, kEditKillFocus, [this] { OnSerialNumberChanged(); });
  MapNotification(kIdFilePath, kEditKillFocus, [this] { OnFilePathChanged(); });
  MapNotification(kIdProductNumber, kEditKillFocus, [this] { OnProductNumberChanged(); });
  MapNotification(kIdDUT, kEditKillFocus, [this] { OnDUTChanged(); });
  MapCommand(kIdReGain, [this] { OnReGain(); });
  MapCommand(kIdBrowse, [this] { OnBrowse(); });
}

CAlgorithmSerialMeasurementBar::~CAlgorithmSerialMeasurementBar() = default;

CAlgorithmPMDAdvanced* CAlgorithmSerialMeasurementBar::Application() const {
  return DynamicDowncast<CAlgorithmPMDAdvanced>(GetDevice());
}

bool CAlgorithmSerialMeasurementBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  for (QWidget* control : std::initializer_list<QWidget*>{GetButton(kIdApply), m_serialNumber, m_filePath,
                                                          m_productNumber, m_dut, m_report, m_openReports}) {
    // The Apply button is looked up by id and may be null; the other entries were created in the
    // constructor.
    if (!control) continue;
    control->show();
    control->setEnabled(true);
  }
  // The box is hidden and disabled, yet it still carries the state: UpdateFromDevice goes on
  // setting it.
  m_reGain->hide();
  m_reGain->setEnabled(false);
  // Only a starting text in the field; this line does not write it to the application. The next
  // refresh with an application attached replaces it by that application's serial number, unless
  // the field has the focus.
  m_serialNumber->SetText("DUT0001");
  m_report->clear();
  // GetReportChoice returns the visible text, not the number stored with it, so renaming an entry
  // changes what its callers receive.
  m_report->addItem(QStringLiteral("None"), 0);
  m_report->addItem(QStringLiteral("PDF"), 1);
  m_report->setCurrentIndex(0);
  m_status->show();
  m_status->clear();
  m_openReports->setChecked(false);
  return true;
}

void CAlgorithmSerialMeasurementBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmPMDAdvanced* application = Application();
  if (!application) return;
  const int state = application->GetReGain();
  // 1 shows as checked, 2 as partly checked and any other value as unchecked. OnReGain holds the
  // reverse mapping, so the two must be changed together.
  m_reGain->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  // A field being edited keeps what is typed.
  auto show = [](CEditFormat* edit, const std::string& text) {
    if (!edit->hasFocus()) edit->SetText(text);
  };
  show(m_serialNumber, application->GetSerialNumber());
  show(m_filePath, application->GetFileFolder());
  show(m_productNumber, application->GetProductNumber());
  show(m_dut, application->GetDUTName());
}

void CAlgorithmSerialMeasurementBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

std::string CAlgorithmSerialMeasurementBar::GetReportChoice() { return travo::FromQString(m_report->currentText()); }

bool CAlgorithmSerialMeasurementBar::GetOpenReports() { return m_openReports->isChecked(); }

// Selecting the whole text lets the next typed or scanned serial number replace the old one
// instead of being added to it.
void CAlgorithmSerialMeasurementBar::SelectSerialNumberField() {
  m_serialNumber->setFocus();
  m_serialNumber->selectAll();
}

// The focus is read before it is moved, because afterwards it would be on Apply every time and the
// test would always pass. Enter in the serial number field confirms the device; Enter in the
// product number field only moves the focus to Apply, and a second Enter there confirms.
void CAlgorithmSerialMeasurementBar::OnApply() {
  // The focus as the bar's window knows it, whether or not that window is
  // active: Enter in a field reaches Apply without moving the focus.
  QWidget* focused = focusWidget();
  QWidget* apply = GetButton(kIdApply);
  CAlgorithmPMDAdvanced* application = Application();
  if (application && focused && (focused == apply || focused == m_serialNumber)) application->SetDUTConfirmed(1);
  if (apply) apply->setFocus();
}

void CAlgorithmSerialMeasurementBar::OnSerialNumberChanged() {
  CAlgorithmPMDAdvanced* application = Application();
  const std::string text = m_serialNumber->GetText();
  // An empty serial number is not passed on, so the application keeps its last one. The product
  // number, device name and folder have no such test, and clearing those fields does reach the
  // application.
  if (application && !text.empty()) application->SetSerialNumber(text);
}

void CAlgorithmSerialMeasurementBar::OnFilePathChanged() {
  // The path goes on as typed; whether the folder exists is not checked here.
  if (CAlgorithmPMDAdvanced* application = Application()) application->SetFileFolder(m_filePath->GetText());
}

void CAlgorithmSerialMeasurementBar::OnProductNumberChanged() {
  if (CAlgorithmPMDAdvanced* application = Application()) application->SetProductNumber(m_productNumber->GetText());
}

void CAlgorithmSerialMeasurementBar::OnDUTChanged() {
  if (CAlgorithmPMDAdvanced* application = Application()) application->SetDUTName(m_dut->GetText());
}

void CAlgorithmSerialMeasurementBar::OnReGain() {
  CAlgorithmPMDAdvanced* application = Application();
  if (!application) return;
  const Qt::CheckState state = m_reGain->checkState();
  // A click on a three-state box goes from unchecked to partly checked to checked, so repeated
  // clicks write 2, then 1, then 0.
  application->SetReGain(state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0);
}

void CAlgorithmSerialMeasurementBar::OnBrowse() {
  CAlgorithmPMDAdvanced* application = Application();
  if (!application) return;
  // The choice starts from the application's folder, not from the text in the field.
  std::string folder = application->GetFileFolder();
  const bool chosen = Chooser() ? Chooser()(folder, this) : ChooseWithDialog(folder, this);
  if (chosen) application->SetFileFolder(folder);
  // Read back from the application in either case: after a cancel the field returns to the stored
  // folder, and after a choice it shows what the application kept.
  m_filePath->SetText(application->GetFileFolder());
}
