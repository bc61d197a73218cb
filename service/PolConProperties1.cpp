#include "PolConProperties1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "DevicePolControllerDSP.h"
#include "FormattedEdits.h"
#include "PolControllerDSP.h"
#include "QtText.h"

IMPLEMENT_DYNCREATE(CPolConProperties1, CVelkPropertyPage)

namespace {

using namespace travo::stabilizer;

// The DSP controller device and its driver as the page needs them.
class DspStabilizerController : public IStabilizerController {
 public:
  explicit DspStabilizerController(CDevicePolControllerDSP& device) : m_device(device) {}

  bool HasDriver() override { return Driver() != nullptr; }
  bool IsConnected() override { return Driver() && Driver()->IsConnected() != 0; }
  int Connect() override { return Driver() ? Driver()->Connect() : -1; }
  int SetWavelength(int value) override { return Driver() ? Driver()->SetStabilizer(value) : -1; }
  int GetConfigWord(int& word) override {
    CDriverPolControllerDSP* driver = Driver();
    if (!driver) return -1;
    // The driver keeps the word it read when it connected; the page writes
    // the word itself, so it is read afresh here (emulation has none).
    if (driver->IsEmulation()) {
      word = 0;
      return 0;
    }
    return driver->CommonVariableGetInt(2, 15, 0, word);
  }
  int MeasureWithPolarimeter(int& level, int input) override {
    return Driver() ? Driver()->MeasureWithPolarimeter(&level, input) : -1;
  }
  int GetInt(int group, int id, int& value) override {
    return Driver() ? Driver()->CommonVariableGetInt(group, id, 0, value) : -1;
  }
  int GetFloat(int group, int id, float& value) override {
    return Driver() ? Driver()->CommonVariableGetFloat(group, id, 0, value) : -1;
  }
  int SetInt(int group, int id, int value) override {
    return Driver() ? Driver()->CommonVariableSetInt(group, id, 0, value) : -1;
  }
  int SetFloat(int group, int id, float value) override {
    return Driver() ? Driver()->CommonVariableSetFloat(group, id, 0, value) : -1;
  }
  void GetFeedbackSources(int& current, std::vector<std::string>& names) override {
    current = 0;
    m_device.GetTriggerSources(&current, names);
  }
  bool HasAnalogInput() override { return m_device.HasAnalogSource(); }
  bool HasSOPFeedback() override { return m_device.HasSOPStabilizer(); }
  int RunStabilizer(bool run) override { return m_device.SetStabilize(run ? 1 : 0); }
  bool IsStabilizerRunning() override { return m_device.GetStabilize(1) != 0; }
  int GetCurrentStokes(CStokesVector& stokes) override { return m_device.GetCurrentSOP(&stokes); }
  bool IsFileLogging() override { return m_device.IsFileLogging(); }
  std::string GetLogFilePath() override { return m_device.GetLogFilePath(); }
  int OpenLogFile(const std::string& path) override {
    m_device.SetLogFilePath(path);
    return m_device.OpenLogFile();
  }
  void CloseLogFile() override { m_device.CloseLogFile(); }

 private:
  CDriverPolControllerDSP* Driver() { return m_device.GetDSPDriver(); }
  CDevicePolControllerDSP& m_device;
};

enum ComboIndex { kComboFeedback, kComboOperation, kComboStartup, kComboSpeed, kComboRange };

QIcon ResourceIcon(int id) { return QIcon(QStringLiteral(":/icons/%1").arg(id)); }
QIcon ResourceBitmap(int id) { return QIcon(QStringLiteral(":/bitmaps/%1").arg(id)); }

}  // namespace

CPolConProperties1::CPolConProperties1()
    : CVelkPropertyPage(kDialogId, QStringLiteral("Stabilizer Settings")),
      m_model(std::make_unique<StabilizerPageModel>(nullptr)) {
  BuildControls();
}

CPolConProperties1::~CPolConProperties1() {
  if (m_timer) m_timer->stop();
}

void CPolConProperties1::SetDevice(CDevicePolControllerDSP* device) {
  m_ownController = device ? std::make_unique<DspStabilizerController>(*device) : nullptr;
  SetController(m_ownController.get());
}

void CPolConProperties1::SetController(IStabilizerController* controller) {
  m_model = std::make_unique<StabilizerPageModel>(controller);
  m_model->SetModifiedHandler([this](bool modified) { SetModified(modified); });
}

void CPolConProperties1::BuildControls() {
  auto* grid = new QGridLayout;
  int row = 0;
  const char* labels[5] = {"Feedback Signal:", "Feedback Operation:", "On Startup:", "Speed:", "Analog Input Range:"};
  for (int i = 0; i < 5; ++i) {
    m_combos[i] = new QComboBox(this);
    grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), this), row, 0);
    grid->addWidget(m_combos[i], row++, 1);
  }
  for (const char* name : kOperationNames) m_combos[kComboOperation]->addItem(QString::fromLatin1(name));
  for (const char* name : kStartupNames) m_combos[kComboStartup]->addItem(QString::fromLatin1(name));
  for (const char* name : kSpeedNames) m_combos[kComboSpeed]->addItem(QString::fromLatin1(name));
  for (const char* name : kRangeNames) m_combos[kComboRange]->addItem(QString::fromLatin1(name));

  const char* fieldLabels[kFieldCount] = {"Boot Wavelength (nm):", "Control Step Size:", "Gradient Step Size:",
                                          "Coarse Threshold:",     "Off Threshold:",     "Min Step Size:"};
  for (int f = 0; f < kFieldCount; ++f) {
    m_edits[f] = new CEditFormat(kFields[f].format, this);
    m_edits[f]->SetMin(kFields[f].min);
    m_edits[f]->SetMax(kFields[f].max);
    m_edits[f]->SetDouble(0.0);
    grid->addWidget(new QLabel(QString::fromLatin1(fieldLabels[f]), this), row, 0);
    grid->addWidget(m_edits[f], row, 1);
    if (f == kBootWavelength) grid->addWidget(new QLabel(QStringLiteral("(0 = Default)"), this), row, 2);
    ++row;
    connect(m_edits[f], &QLineEdit::editingFinished, this, [this] { SetModified(true); });
  }
  m_override = new QCheckBox(QStringLiteral("Override Default Settings"), this);
  grid->addWidget(m_override, row++, 0, 1, 2);

  m_caption = new QLabel(this);
  m_levelBar = new QProgressBar(this);
  m_levelBar->setRange(0, kLevelMax);
  m_levelBar->setTextVisible(false);
  m_levelValue = new QLineEdit(this);
  m_levelValue->setReadOnly(true);
  auto* level = new QHBoxLayout;
  level->addWidget(m_levelBar, 1);
  level->addWidget(m_levelValue);

  m_start = new QPushButton(ResourceBitmap(170), QStringLiteral("Start"), this);
  m_stop = new QPushButton(ResourceBitmap(169), QStringLiteral("Stop"), this);
  m_log = new QPushButton(ResourceIcon(307), QStringLiteral("Log to File"), this);
  m_logging = new QLabel(QStringLiteral("(Running)"), this);
  m_logging->setVisible(false);
  m_flash = new QPushButton(QStringLiteral("Write To Flash"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel(QStringLiteral("Stabilizer:"), this));
  buttons->addWidget(m_start);
  buttons->addWidget(m_stop);
  buttons->addStretch(1);
  buttons->addWidget(m_log);
  buttons->addWidget(m_logging);
  buttons->addWidget(m_flash);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(m_caption);
  layout->addLayout(level);
  layout->addLayout(buttons);
  layout->addStretch(1);

  connect(m_combos[kComboFeedback], &QComboBox::activated, this,
          [this] { Run(&StabilizerPageModel::OnFeedbackChosen); });
  connect(m_combos[kComboRange], &QComboBox::activated, this, [this] { Run(&StabilizerPageModel::OnRangeChanged); });
  for (int i : {kComboOperation, kComboStartup, kComboSpeed})
    connect(m_combos[i], &QComboBox::activated, this, [this] { SetModified(true); });
  connect(m_override, &QCheckBox::clicked, this, [this] { Run(&StabilizerPageModel::OnOverrideClicked); });
  connect(m_start, &QPushButton::clicked, this, [this] { Run(&StabilizerPageModel::OnStart); });
  connect(m_stop, &QPushButton::clicked, this, [this] { Run(&StabilizerPageModel::OnStop); });
  connect(m_flash, &QPushButton::clicked, this, [this] { Run(&StabilizerPageModel::OnWriteToFlash); });
  connect(m_log, &QPushButton::clicked, this, [this] { Run(&StabilizerPageModel::OnLogToFile); });

  m_timer = new QTimer(this);
  m_timer->setInterval(kTimerMs);
  connect(m_timer, &QTimer::timeout, this, &CPolConProperties1::OnTimer);
}

QComboBox* CPolConProperties1::Combo(int id) const {
  switch (id) {
    case kIdFeedback:
      return m_combos[kComboFeedback];
    case kIdOperation:
      return m_combos[kComboOperation];
    case kIdStartup:
      return m_combos[kComboStartup];
    case kIdSpeed:
      return m_combos[kComboSpeed];
    case kIdRange:
      return m_combos[kComboRange];
    default:
      return nullptr;
  }
}

QPushButton* CPolConProperties1::Button(int id) const {
  switch (id) {
    case kIdStart:
      return m_start;
    case kIdStop:
      return m_stop;
    case kIdLog:
      return m_log;
    case kIdWriteFlash:
      return m_flash;
    default:
      return nullptr;
  }
}

void CPolConProperties1::InitPage() {
  if (m_initialised) return;
  m_initialised = true;
  StabilizerControls& c = m_model->Controls();
  m_model->Initialise();
  m_combos[kComboFeedback]->clear();
  for (const std::string& name : c.feedbackNames) m_combos[kComboFeedback]->addItem(travo::ToQString(name));
  Push();
  m_timer->start();
}

bool CPolConProperties1::OnSetActive() {
  InitPage();
  return CVelkPropertyPage::OnSetActive();
}

void CPolConProperties1::OnOK() {
  if (m_initialised) {
    Pull();
    m_model->Apply();
    Push();
  }
  CVelkPropertyPage::OnOK();
}

void CPolConProperties1::Pull() {
  StabilizerControls& c = m_model->Controls();
  c.feedback = m_combos[kComboFeedback]->currentIndex();
  c.operation = m_combos[kComboOperation]->currentIndex();
  c.startup = m_combos[kComboStartup]->currentIndex();
  c.speed = m_combos[kComboSpeed]->currentIndex();
  c.range = m_combos[kComboRange]->currentIndex();
  c.override = m_override->isChecked();
  // Reading a field clamps it to its limits and shows what was taken.
  for (int f = 0; f < kFieldCount; ++f) c.fields[f] = m_edits[f]->GetDouble();
}

void CPolConProperties1::Push() {
  const StabilizerControls& c = m_model->Controls();
  auto select = [](QComboBox* box, int index) {
    if (index < box->count()) box->setCurrentIndex(index);
  };
  select(m_combos[kComboFeedback], c.feedback);
  select(m_combos[kComboOperation], c.operation);
  select(m_combos[kComboStartup], c.startup);
  select(m_combos[kComboSpeed], c.speed);
  select(m_combos[kComboRange], c.range);
  m_override->setChecked(c.override);
  for (int f = 0; f < kFieldCount; ++f) m_edits[f]->SetDouble(c.fields[f]);
  // The settings are disabled together while the stabilizer runs.
  for (QComboBox* box : m_combos) box->setEnabled(c.settingsEnabled);
  m_edits[kBootWavelength]->setEnabled(c.settingsEnabled);
  m_flash->setEnabled(c.settingsEnabled);
  for (int f = kControlStep; f < kFieldCount; ++f) m_edits[f]->setEnabled(c.settingsEnabled && c.loopFieldsEnabled);
  m_levelBar->setEnabled(c.levelEnabled);
  m_levelValue->setEnabled(c.levelEnabled);
  m_start->setEnabled(c.startEnabled);
  m_stop->setEnabled(c.stopEnabled);
  m_log->setEnabled(c.logEnabled);
  m_logging->setVisible(c.loggingShown);
  m_caption->setText(travo::ToQString(c.levelCaption));
  PushLevel();
}

void CPolConProperties1::PushLevel() {
  const StabilizerControls& c = m_model->Controls();
  m_levelBar->setValue(c.levelBar);
  m_levelValue->setText(QString::asprintf("%.3f", c.levelValue));
}

void CPolConProperties1::Run(void (StabilizerPageModel::*command)()) {
  Pull();
  ((*m_model).*command)();
  Push();
}

void CPolConProperties1::OnTimer() {
  if (m_model->OnTimer())
    Push();
  else
    PushLevel();
}
