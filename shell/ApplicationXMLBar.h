// CApplicationXMLBar: a docking button bar whose buttons come from an XML
// bar file (travo::XmlBarModel holds the file, the rules and the device
// traffic). Travo has two, bars 1 and 2, created at start-up from
// "Default1.xml" and "Default2.xml"; each follows the device of the active
// plot window (event 1) and refreshes its buttons every second (timer 2).
//
// The buttons carry the command ids 5000 + i and are routed through the
// bar's command handling; their enabled state is the bar's own
// (UpdateButton), which the frame's command-UI pass keeps.
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XmlBarModel.h"
#include "bars/DynamicDialog.h"

class CTrevanorApp;
class CMainFrame;
class CXButtonXP;

namespace travo {
class ShellApp;

// What a bar asks of the program beyond the device path; empty entries
// fall back to: no plot device, no command posted, only this bar loaded
// again, the error box through the driver library, the real keypads.
struct XmlBarServices {
  std::function<CDeviceGeneric*()> activePlotDevice;
  std::function<void(unsigned id)> postCommand;
  // Bar 1 or 2 loads `file` and builds its buttons.
  std::function<void(int bar, const std::string& file)> loadIntoBar;
  std::function<void(const std::string& text, int status)> showError;
  std::function<bool(std::string& text, const std::string& format, bool textKeypad)> editValue;
};
}  // namespace travo

class CApplicationXMLBar : public cdxCDynamicBarDlg, private travo::IXmlBarHost {
  Q_OBJECT
  DECLARE_DYNAMIC(CApplicationXMLBar)

 public:
  static constexpr unsigned kTemplateId = 326;
  static constexpr int kRefreshTimer = 2;

  explicit CApplicationXMLBar(QWidget* parent = nullptr);
  ~CApplicationXMLBar() override;

  void SetServices(travo::XmlBarServices services) { m_services = std::move(services); }
  void SetBarNumber(int bar) { m_model.SetBarNumber(bar); }
  int GetBarNumber() const { return m_model.GetBarNumber(); }
  travo::XmlBarModel& Model() { return m_model; }

  // Destroys the buttons, then reads the file; 0, or the reader's status
  // or 1 (no buttons). BuildButtons makes the buttons.
  int Load(const std::string& fileName);
  // The caption of the host bar becomes Title, then one button per record;
  // without a loaded file the bar has no buttons.
  void BuildButtons();
  virtual void AddButton(size_t index);
  void UpdateButton(size_t index);
  void UpdateAllButtons();
  void ClearButtons();
  size_t GetButtonCount() const { return m_buttons.size(); }
  CXButtonXP* GetButton(size_t index) const;

  // The bar's share of the device-event fan-out.
  virtual void OnDeviceEvent(CObject* source, uint32_t event, std::intptr_t argument);

  bool OnCmdMsg(unsigned id, int code, CCmdUI* cmdUI = nullptr, bool query = false) override;
  bool OnInitDialog() override;
  bool DestroyWindow() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // travo::IXmlBarHost.
  CDeviceGeneric* GetActivePlotDevice() override;
  void PostCommand(unsigned id) override;
  void LoadIntoBar(int bar, const std::string& file) override;
  void ShowCommandError(const std::string& text, int status) override;
  bool EditValue(std::string& text, const std::string& format, bool textKeypad) override;

  void Refresh();
  // The size that shows every button.
  void FitToButtons();
  // A horizontal bar narrower than its row of buttons wraps them into as
  // many rows as it needs, and asks for their height: a small main window
  // shows every button whole.
  void WrapButtons();

  travo::XmlBarModel m_model{*this};
  travo::XmlBarServices m_services;
  std::vector<QPointer<CXButtonXP>> m_buttons;
  int m_timerId = 0;
};

namespace travo {

// The start's "Application bars" step: bar 0 (the PMD post-processing bar, made by class name
// when that class is linked), bars 1 and 2 from "Default1.xml" and
// "Default2.xml", each hidden, docked where its file says; the frame gets
// them with their event handlers. 0.
int CreateApplicationXMLBars(CTrevanorApp& app, CMainFrame& frame);
// The dialog of XML bar 1 or 2 of `frame`; null when there is none.
CApplicationXMLBar* ApplicationXmlBarDialog(CMainFrame& frame, int bar);
// Fills the start-up hook with CreateApplicationXMLBars.
void InstallApplicationXmlBars(ShellApp& shell);

}  // namespace travo
