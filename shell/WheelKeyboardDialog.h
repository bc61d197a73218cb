// The wheel-keyboard diagnostics dialog: shows the front-panel keypad live
// (raw port status, key-line byte, wheel state and count, the last data
// byte, the keys down) every 20 ms, switches the panel's power line (the
// expander's strobe) and opens the "Options" settings in a property page.
//
// The keypad is read through IWheelKeyboardProbe, so tests use a fake; the
// program's probe wraps the application's CKestrelonKeyboard. GUI thread
// only; the timer only calls OnTimerTick, which tests call themselves.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CKestrelonKeyboard;
class CPropertySheet;
class CTrevanorApp;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace travo {

class ShellApp;

// What the dialog reads of the front-panel keypad and its port expander.
class IWheelKeyboardProbe {
 public:
  virtual ~IWheelKeyboardProbe() = default;
  // The expander's status register, read from the port now.
  virtual uint8_t ReadStatus() = 0;
  // The keypad's key-line (multiplexer) byte.
  virtual uint8_t GetMuxByte() = 0;
  // The wheel's quadrature state and count.
  virtual int GetEncoder() = 0;
  virtual int GetCounter() = 0;
  // The decoded keys: 0x01 knob, 0x02 Enter, 0x04 Escape, 0x08 Left,
  // 0x10 Right, 0x20 LED1, 0x40 LED2.
  virtual uint32_t GetStateFlags() = 0;
  // The last byte written to the data register.
  virtual uint8_t GetData() = 0;
  virtual bool GetStrobe() = 0;
  virtual void SetStrobe(bool on) = 0;
};

// The probe over the program's keypad (not owned; must outlive the probe).
std::unique_ptr<IWheelKeyboardProbe> MakeKeyboardProbe(CKestrelonKeyboard& keyboard);

// 8 binary digits, most significant first.
std::string BinaryByte(uint8_t value);
// The dialog's text block: "Encoder: %d\r\nCount=%x\r\nData=%s\r\n" and one
// line per key down, in bit order.
std::string KeyboardInfoText(int encoder, int counter, uint8_t data, uint32_t flags);

}  // namespace travo

class CKestrelonKeyboardDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerMs = 20;
  static constexpr const char* kNoKeyboard = "Warning: Could not access wheel keyboard.";

  // Asks `getKeyboard` for the keypad once (null: none, after the warning
  // box); `app` gives the settings and the tick lock.
  CKestrelonKeyboardDialog(CTrevanorApp& app, std::function<std::unique_ptr<travo::IWheelKeyboardProbe>()> getKeyboard,
                           QWidget* parent = nullptr);
  ~CKestrelonKeyboardDialog() override;

  // One timer tick: the fields from the keypad (nothing without one).
  void OnTimerTick();
  // "Power On" was clicked: the strobe follows the box (nothing without a
  // keypad).
  void OnPowerClicked();
  // "Options": the settings section "Options" in a property page, modally,
  // with the tick lock raised; nothing when there is no such section.
  void OnOptions();
  // How the Options sheet runs (CPropertySheet::DoModal unless set).
  void SetSheetRunner(std::function<int(CPropertySheet&)> run) { m_runSheet = std::move(run); }

  bool HasKeyboard() const { return m_keyboard != nullptr; }
  bool IsTimerRunning() const { return m_timer.isActive(); }
  // The text block as formatted ("\r\n" line ends); the edit shows it with
  // plain line breaks.
  const std::string& InfoText() const { return m_info; }
  QLineEdit* StatusEdit() const { return m_status; }
  QLineEdit* MuxEdit() const { return m_mux; }
  QPlainTextEdit* InfoEdit() const { return m_infoEdit; }
  QSlider* TrackBar() const { return m_track; }
  QCheckBox* PowerBox() const { return m_power; }
  QPushButton* OptionsButton() const { return m_options; }

 private:
  CTrevanorApp& m_app;
  std::unique_ptr<travo::IWheelKeyboardProbe> m_keyboard;
  std::function<int(CPropertySheet&)> m_runSheet;
  QTimer m_timer;
  std::string m_info;
  QLineEdit* m_status = nullptr;
  QLineEdit* m_mux = nullptr;
  QPlainTextEdit* m_infoEdit = nullptr;
  QSlider* m_track = nullptr;
  QCheckBox* m_power = nullptr;
  QPushButton* m_options = nullptr;
};

namespace travo {

// Command 40015: the dialog over the main frame, modally, on the running
// keypad or one started now (ShellApp::ActivateWheelKeyboard).
void RunWheelKeyboardDialog(ShellApp& shell);

}  // namespace travo
