#include "PolarimeterDebugBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "DevicePolarimeter.h"
#include "FormattedEdits.h"
#include "NumMatrix.h"
#include "PolarimeterBarLogic.h"
#include "QtText.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "layout/ControlId.h"
#include "services/AppEnvironment.h"

IMPLEMENT_DYNCREATE(CPolarimeterDebugBar, CDeviceBarBase)

namespace {

// The edit shows "\n" line ends; the texts of the instrument use "\r\n".
QString ToShown(const std::string& text) {
  QString shown = travo::ToQString(text);
  shown.remove(QLatin1Char('\r'));
  return shown;
}

CEditFormat* ReadOnlyEdit(QWidget* parent, const char* label, const char* format, int id, int y) {
  auto* caption = new QLabel(QString::fromUtf8(label), parent);
  caption->setGeometry(8, y, 130, 20);
  auto* edit = new CEditFormat(format, parent);
  travo::SetControlId(edit, id);
  edit->setGeometry(140, y, 90, 22);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

CPolarimeterDebugBar::CPolarimeterDebugBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  m_bShowByDefault = 0;
  resize(560, 176);
  m_pTemperature = ReadOnlyEdit(this, "Temperature (deg):", "%.3f", kIdTemperature, 8);
  m_pFrameShift = ReadOnlyEdit(this, "FrameShiftCount:", "%d", kIdFrameShift, 34);
  m_pDisplayRate = ReadOnlyEdit(this, "Display rate (fps):", "%.2lf", kIdDisplayRate, 60);
  m_pReceiveRate = ReadOnlyEdit(this, "Rx rate (kB/s):", "%.2lf", kIdReceiveRate, 86);
  m_pGetDebugMessages = new QCheckBox(QStringLiteral("Get Debug Msg"), this);
  travo::SetControlId(m_pGetDebugMessages, kIdGetDebugMessages);
  m_pGetDebugMessages->setGeometry(8, 114, 130, 20);
  m_pDebugText = new QPlainTextEdit(this);
  travo::SetControlId(m_pDebugText, kIdDebugText);
  m_pDebugText->setGeometry(240, 8, 312, 128);
  m_pDebugText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_pGetCal = new QPushButton(QStringLiteral("Get Cal"), this);
  travo::SetControlId(m_pGetCal, kIdGetCal);
  m_pGetCal->setGeometry(8, 144, 72, 24);
  m_pAsymCal = new QPushButton(QStringLiteral("Asym Cal"), this);
  travo::SetControlId(m_pAsymCal, kIdAsymCal);
  m_pAsymCal->setGeometry(84, 144, 72, 24);
  AddStandardButtons(kButtonApply);

  for (unsigned id : {unsigned(kIdApply), unsigned(kIdGetCal), unsigned(kIdAsymCal)})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdGetCal, [this] { OnGetCal(); });
  MapCommand(kIdAsymCal, [this] { OnAsymCal(); });
}

CPolarimeterDebugBar::~CPolarimeterDebugBar() = default;

std::string CPolarimeterDebugBar::GetDebugText() const {
  std::string text;
  for (const char c : travo::FromQString(m_pDebugText->toPlainText())) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

void CPolarimeterDebugBar::SetDebugText(const std::string& text) { m_pDebugText->setPlainText(ToShown(text)); }

void CPolarimeterDebugBar::RefreshFromDevice() {
  if (m_pPolarimeter && Bar())
    if (CVelkDriverPolarimeter* driver = m_pPolarimeter->GetPolarimeterDriver())
      Bar()->setWindowTitle(travo::ToQString(travo::PolBarCaption(driver->GetSerialNumber())));
  UpdateFromDevice(0, 0, 0);
}

void CPolarimeterDebugBar::UpdateFromDevice(int, int hint, int) {
  if (!m_pPolarimeter || !travo::PolBarTakesHint(hint) || !m_pPolarimeter->IsActive()) return;
  CVelkDriverPolarimeter* driver = m_pPolarimeter->GetPolarimeterDriver();
  if (!driver) return;
  float temperature = driver->GetSystemValue14();
  driver->ReadSystemValue14(&temperature);
  m_pTemperature->SetFloat(temperature);
  int frameSync = 0, second = 0, third = 0;
  VelkAPI_GetErrorCounters(&frameSync, &second, &third);
  m_pFrameShift->SetInt(frameSync);
  m_pDisplayRate->SetDouble(travo::AppEnvironment().GetDisplayRate());
  m_pReceiveRate->SetDouble(driver->GetTransferRate() / 1000.0);
  if (!m_pGetDebugMessages->isChecked()) return;
  std::string message;
  driver->SelfTest(message);
  if (message.empty()) return;
  SetDebugText(travo::PolAppendDebugMessage(GetDebugText(), message));
  // The newest line in view.
  m_pDebugText->moveCursor(QTextCursor::End);
  m_pDebugText->ensureCursorVisible();
}

void CPolarimeterDebugBar::OnGetCal() {
  CVelkDriverPolarimeter* driver = m_pPolarimeter ? m_pPolarimeter->GetPolarimeterDriver() : nullptr;
  if (!driver) return;
  float factors[4] = {0, 0, 0, 0};
  driver->ReadGainVector(m_nChannel, factors);
  CNumMatrix matrix;
  driver->ReadCalibrationMatrix(m_nChannel, matrix);
  double rows[4][4] = {};
  if (matrix.GetRows() >= 4 && matrix.GetCols() >= 4)
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t c = 0; c < 4; ++c) rows[r][c] = matrix[r][c];
  int size = 0, used = 0, sbsFree = 0, sdFree = 0;
  driver->GetVolumeInfo("DSPFLASH", size, used, sbsFree, sdFree);
  SetDebugText(travo::PolCalibrationText(factors, rows, size, used, sbsFree, sdFree));
}

void CPolarimeterDebugBar::OnAsymCal() {
  CVelkDriverPolarimeter* driver = m_pPolarimeter ? m_pPolarimeter->GetPolarimeterDriver() : nullptr;
  if (!driver) return;
  float factors[4] = {0, 0, 0, 0};
  const int code = driver->CheckCalibration(m_nChannel, factors);
  SetDebugText(travo::PolAsymCalText(code, factors));
}
