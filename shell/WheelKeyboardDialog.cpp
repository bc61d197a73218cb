#include "WheelKeyboardDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "Format.h"
#include "KestrelonKeyboard.h"
#include "MainFrame.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "layout/TextFit.h"
#include "services/AppCounters.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"

namespace travo {

namespace {

class KeyboardProbe final : public IWheelKeyboardProbe {
 public:
  explicit KeyboardProbe(CKestrelonKeyboard& keyboard) : m_keyboard(keyboard) {}
  uint8_t ReadStatus() override { return m_keyboard.ReadStatus(); }
  uint8_t GetMuxByte() override { return m_keyboard.GetSnapshot().keyByte; }
  int GetEncoder() override { return m_keyboard.GetSnapshot().wheelState; }
  int GetCounter() override { return m_keyboard.GetSnapshot().wheelCount; }
  uint32_t GetStateFlags() override { return m_keyboard.GetSnapshot().keyBits; }
  uint8_t GetData() override { return m_keyboard.GetData(); }
  bool GetStrobe() override { return m_keyboard.GetStrobe(); }
  void SetStrobe(bool on) override { m_keyboard.SetStrobe(on); }

 private:
  CKestrelonKeyboard& m_keyboard;
};

// The lines of the keys down, in bit order.
constexpr const char* kFlagLines[] = {"Knob\r\n",  "Enter\r\n", "Escape\r\n", "Left\r\n",
                                      "Right\r\n", "LED1\r\n",  "LED2\r\n"};

}  // namespace

namespace {

// Lowers the tick lock when the Options handling ends, however it ends.
class TickLockHold {
 public:
  explicit TickLockHold(CTrevanorApp& app) : m_app(app) { m_app.RaiseTickLock(); }
  ~TickLockHold() { m_app.LowerTickLock(); }
  TickLockHold(const TickLockHold&) = delete;
  TickLockHold& operator=(const TickLockHold&) = delete;

 private:
  CTrevanorApp& m_app;
};

}  // namespace

std::unique_ptr<IWheelKeyboardProbe> MakeKeyboardProbe(CKestrelonKeyboard& keyboard) {
  return std::make_unique<KeyboardProbe>(keyboard);
}

std::string BinaryByte(uint8_t value) {
  std::string text(8, '0');
  for (int bit = 0; bit < 8; ++bit)
    if (value & (0x80u >> bit)) text[static_cast<size_t>(bit)] = '1';
  return text;
}

std::string KeyboardInfoText(int encoder, int counter, uint8_t data, uint32_t flags) {
  std::string text = StrFormat("Encoder: %d\r\nCount=%x\r\nData=%s\r\n", encoder, static_cast<unsigned>(counter),
                               BinaryByte(data).c_str());
  for (size_t bit = 0; bit < std::size(kFlagLines); ++bit)
    if (flags & (1u << bit)) text += kFlagLines[bit];
  return text;
}

void RunWheelKeyboardDialog(ShellApp& shell) {
  auto getKeyboard = [&shell]() -> std::unique_ptr<IWheelKeyboardProbe> {
    // The running keypad, or one started now on the configured port.
    if (!shell.GetWheelKeyboard()) shell.ActivateWheelKeyboard();
    CKestrelonKeyboard* keyboard = shell.GetWheelKeyboard();
    return keyboard ? MakeKeyboardProbe(*keyboard) : nullptr;
  };
  CKestrelonKeyboardDialog dialog(shell.App(), getKeyboard, shell.GetMainFrame());
  dialog.exec();
}

}  // namespace travo

CKestrelonKeyboardDialog::CKestrelonKeyboardDialog(
    CTrevanorApp& app, std::function<std::unique_ptr<travo::IWheelKeyboardProbe>()> getKeyboard, QWidget* parent)
    : QDialog(parent), m_app(app), m_runSheet([](CPropertySheet& sheet) { return sheet.DoModal(); }) {
  setObjectName(QStringLiteral("WheelKeyboardDiagnostics"));
  setWindowTitle(QStringLiteral("Wheel Keyboard Diagnostics"));
  travo::FitWindowToTitle(*this);

  auto readOnlyEdit = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setReadOnly(true);
    return edit;
  };
  m_status = readOnlyEdit("StatusIn");
  m_mux = readOnlyEdit("MuxIn");
  m_infoEdit = new QPlainTextEdit(this);
  m_infoEdit->setObjectName(QStringLiteral("Info"));
  m_infoEdit->setReadOnly(true);
  m_track = new QSlider(Qt::Horizontal, this);
  m_track->setObjectName(QStringLiteral("TrackBar"));
  m_track->setRange(0, 100);
  m_power = new QCheckBox(QStringLiteral("Power On"), this);
  m_power->setObjectName(QStringLiteral("PowerOn"));
  m_options = new QPushButton(QStringLiteral("Options"), this);
  m_options->setObjectName(QStringLiteral("Options"));
  m_options->setAutoDefault(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Status In (raw):"), this), 0, 0);
  grid->addWidget(m_status, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("MUX in:"), this), 1, 0);
  grid->addWidget(m_mux, 1, 1);
  grid->addWidget(m_infoEdit, 2, 0, 1, 2);
  grid->addWidget(m_track, 3, 0, 1, 2);
  grid->addWidget(m_power, 4, 0);
  grid->addWidget(m_options, 4, 1, Qt::AlignRight);
  grid->addWidget(buttons, 5, 0, 1, 2);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_power, &QCheckBox::clicked, this, &CKestrelonKeyboardDialog::OnPowerClicked);
  connect(m_options, &QPushButton::clicked, this, &CKestrelonKeyboardDialog::OnOptions);
  connect(&m_timer, &QTimer::timeout, this, &CKestrelonKeyboardDialog::OnTimerTick);

  if (getKeyboard) m_keyboard = getKeyboard();
  if (!m_keyboard) travo::AppCounters().AppMessageBox(kNoKeyboard, travo::MB_OK);
  m_timer.start(kTimerMs);
  if (m_keyboard) m_power->setChecked(m_keyboard->GetStrobe());
}

CKestrelonKeyboardDialog::~CKestrelonKeyboardDialog() { m_timer.stop(); }

void CKestrelonKeyboardDialog::OnTimerTick() {
  if (!m_keyboard) return;
  m_status->setText(QString::fromStdString(travo::BinaryByte(m_keyboard->ReadStatus())));
  m_mux->setText(QString::fromStdString(travo::BinaryByte(m_keyboard->GetMuxByte())));
  const int counter = m_keyboard->GetCounter();
  m_info =
      travo::KeyboardInfoText(m_keyboard->GetEncoder(), counter, m_keyboard->GetData(), m_keyboard->GetStateFlags());
  QString shown = QString::fromStdString(m_info);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Only a change is written, so a selection in the edit survives the ticks.
  if (m_infoEdit->toPlainText() != shown) m_infoEdit->setPlainText(shown);
  // The remainder keeps the sign of a negative count; the bar shows 0 then.
  m_track->setValue(counter % 100);
}

void CKestrelonKeyboardDialog::OnPowerClicked() {
  if (m_keyboard) m_keyboard->SetStrobe(m_power->isChecked());
}

void CKestrelonKeyboardDialog::OnOptions() {
  travo::TickLockHold hold(m_app);
  CPropertyList* options = m_app.GetSettingSection("Options", false);
  if (!options) return;
  CPropertySheet sheet(QStringLiteral("Options"), this);
  auto* page = new CDialogPropertyPage;
  page->SetPropertyList(options);
  sheet.AddPage(page);
  m_runSheet(sheet);
}
