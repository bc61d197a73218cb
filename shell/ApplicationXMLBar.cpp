// The application XML bars and their creation at start-up.
#include "ApplicationXMLBar.h"

#include <QMainWindow>
#include <QTimerEvent>
#include <algorithm>

#include "DeviceBarBase.h"
#include "DeviceGeneric.h"
#include "DocumentWindows.h"
#include "Keypads.h"
#include "MainFrame.h"
#include "PromptHost.h"
#include "QtText.h"
#include "ShellApp.h"
#include "ShellHooks.h"
#include "TrevanorApp.h"
#include "VelkDriverDll.h"
#include "bars/DynamicBar.h"
#include "bars/SizingControlBar.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNAMIC(CApplicationXMLBar, cdxCDynamicBarDlg)

namespace {

// The second line of a property button follows a carriage return.
QString Caption(const std::string& text) {
  return travo::ToDisplayText(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

}  // namespace

CApplicationXMLBar::CApplicationXMLBar(QWidget* parent) : cdxCDynamicBarDlg(0, parent) { resize(200, 100); }

CApplicationXMLBar::~CApplicationXMLBar() { ClearButtons(); }

int CApplicationXMLBar::Load(const std::string& fileName) {
  ClearButtons();
  return m_model.Load(fileName);
}

void CApplicationXMLBar::BuildButtons() {
  // After a failed load the old buttons would stay, blank and doing nothing.
  ClearButtons();
  if (!m_model.IsLoaded()) return;
  if (QWidget* host = Bar()) host->setWindowTitle(QString::fromStdString(m_model.Settings().title));
  for (size_t i = 0; i < m_model.Buttons().size(); ++i) AddButton(i);
  FitToButtons();
}

void CApplicationXMLBar::AddButton(size_t index) {
  auto* button = new CXButtonXP(this);
  // A caption may take two lines.
  button->SetCaptionFormat(button->CaptionFormat() & ~travo::kDtSingleLine);
  travo::SetControlId(button, static_cast<int>(travo::XmlBarModel::kFirstCommandId + index));
  const travo::XmlBarRect rect = m_model.ButtonRect(index);
  button->setGeometry(rect.x, rect.y, rect.width, rect.height);
  if (m_buttons.size() <= index) m_buttons.resize(index + 1);
  m_buttons[index] = button;
  button->show();
  UpdateButton(index);
}

CXButtonXP* CApplicationXMLBar::GetButton(size_t index) const {
  return index < m_buttons.size() ? m_buttons[index].data() : nullptr;
}

void CApplicationXMLBar::UpdateButton(size_t index) {
  CXButtonXP* button = GetButton(index);
  if (!button) return;
  const travo::XmlBarButtonFace face = m_model.ButtonFace(index);
  const travo::XmlBarSettings& settings = m_model.Settings();
  button->SetIcon(face.icon, travo::kIconLeft, settings.iconWidth, settings.iconHeight);
  button->setText(Caption(face.text));
  button->setEnabled(face.enabled);
}

void CApplicationXMLBar::UpdateAllButtons() {
  for (size_t i = 0; i < m_buttons.size(); ++i) UpdateButton(i);
}

void CApplicationXMLBar::ClearButtons() {
  // A button may be the one whose click is running: it goes once the
  // click has returned.
  for (QPointer<CXButtonXP>& button : m_buttons) {
    if (!button) continue;
    button->hide();
    travo::SetControlId(button, 0);
    button->deleteLater();
  }
  m_buttons.clear();
}

void CApplicationXMLBar::FitToButtons() {
  const travo::XmlBarSettings& s = m_model.Settings();
  const int count = static_cast<int>(m_model.Buttons().size());
  const QSize needed = s.horizontal ? QSize(count * s.buttonWidth, s.buttonHeight + 2)
                                    : QSize(s.buttonWidth + 2, count * s.buttonHeight + 2);
  // A horizontal bar may be narrower than its row (WrapButtons): one
  // button's width is its least.
  const QSize least = s.horizontal ? QSize(std::min(needed.width(), s.buttonWidth), needed.height()) : needed;
  if (IsInitialised()) {
    setMinimumSize(minimumSize().expandedTo(least));
    if (auto* host = qobject_cast<cdxCDynamicBar*>(Bar())) host->DialogMinimumChanged();
  } else
    resize(size().expandedTo(needed));
  WrapButtons();
}

void CApplicationXMLBar::WrapButtons() {
  const travo::XmlBarSettings& s = m_model.Settings();
  if (!s.horizontal || s.buttonWidth <= 0 || m_buttons.empty()) return;
  const int count = static_cast<int>(m_buttons.size());
  const int perRow = std::clamp(width() / s.buttonWidth, 1, count);
  for (int i = 0; i < count; ++i) {
    const travo::XmlBarRect rect = m_model.ButtonRect(static_cast<size_t>(i));
    if (CXButtonXP* button = m_buttons[static_cast<size_t>(i)])
      button->setGeometry((i % perRow) * s.buttonWidth, rect.y + (i / perRow) * s.buttonHeight, rect.width,
                          rect.height);
  }
  const int rows = (count + perRow - 1) / perRow;
  const int height = rows * s.buttonHeight + 2;
  if (minimumHeight() != height) setMinimumHeight(height);
}

void CApplicationXMLBar::resizeEvent(QResizeEvent* event) {
  cdxCDynamicBarDlg::resizeEvent(event);
  WrapButtons();
}

bool CApplicationXMLBar::OnInitDialog() {
  const travo::XmlBarSettings& s = m_model.Settings();
  if (s.horizontal)
    resize(width(), s.buttonHeight + 2);
  else
    resize(s.buttonWidth + 2, height());
  FitToButtons();
  cdxCDynamicBarDlg::OnInitDialog();
  BuildButtons();
  if (!m_timerId) m_timerId = startTimer(static_cast<int>(travo::XmlBarModel::kRefreshIntervalMs));
  return true;
}

bool CApplicationXMLBar::DestroyWindow() {
  ClearButtons();
  if (m_timerId) killTimer(m_timerId);
  m_timerId = 0;
  return cdxCDynamicBarDlg::DestroyWindow();
}

void CApplicationXMLBar::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId) {
    // Event 4 refreshes only once the interval has passed.
    OnDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
    return;
  }
  cdxCDynamicBarDlg::timerEvent(event);
}

void CApplicationXMLBar::Refresh() {
  m_model.NoteRefresh();
  UpdateAllButtons();
}

void CApplicationXMLBar::OnDeviceEvent(CObject*, uint32_t event, std::intptr_t) {
  switch (m_model.OnDeviceEvent(event)) {
    case travo::XmlBarModel::EventAction::Rebuild:
      BuildButtons();
      break;
    case travo::XmlBarModel::EventAction::Refresh:
      Refresh();
      break;
    case travo::XmlBarModel::EventAction::None:
      break;
  }
}

bool CApplicationXMLBar::OnCmdMsg(unsigned id, int code, CCmdUI* cmdUI, bool query) {
  const unsigned first = travo::XmlBarModel::kFirstCommandId;
  if (id >= first && id - first < m_buttons.size()) {
    const size_t index = id - first;
    if (code == kUpdateCommandUI) {
      // The bar's own rules decide; a command-UI pass keeps what they said.
      if (cmdUI && !query)
        if (CXButtonXP* button = GetButton(index)) cmdUI->Enable(button->isEnabled());
      return true;
    }
    if (code == kCommand) {
      if (query) return true;
      m_model.RunButton(index);
      if (index < m_model.Buttons().size() && m_model.Buttons()[index].type == travo::XmlBarButton::kProperty)
        UpdateButton(index);
      return true;
    }
  }
  return cdxCDynamicBarDlg::OnCmdMsg(id, code, cmdUI, query);
}

// ---- The host side of the model.

CDeviceGeneric* CApplicationXMLBar::GetActivePlotDevice() {
  return m_services.activePlotDevice ? m_services.activePlotDevice() : nullptr;
}

void CApplicationXMLBar::PostCommand(unsigned id) {
  if (m_services.postCommand) m_services.postCommand(id);
}

void CApplicationXMLBar::LoadIntoBar(int bar, const std::string& file) {
  if (bar >= 0 && bar != GetBarNumber() && m_services.loadIntoBar) {
    m_services.loadIntoBar(bar, file);
    return;
  }
  if (bar < 0 || bar == GetBarNumber()) {
    Load(file);
    BuildButtons();
  }
}

void CApplicationXMLBar::ShowCommandError(const std::string& text, int status) {
  if (m_services.showError)
    m_services.showError(text, status);
  else
    VelkErrorMessageBox(text.c_str(), status);
}

bool CApplicationXMLBar::EditValue(std::string& text, const std::string& format, bool textKeypad) {
  if (m_services.editValue) return m_services.editValue(text, format, textKeypad);
  auto run = [&](auto& keypad) {
    keypad.SetFormat(format);
    keypad.Edit().SetText(text);
    travo::ScopedMessageBoxCount modal;
    if (keypad.exec() != travo::IDOK) return false;
    text = keypad.Edit().GetText();
    return true;
  };
  if (textKeypad) {
    CDialogTextEdit keypad(window());
    return run(keypad);
  }
  CDialogNumEdit keypad(window());
  return run(keypad);
}

// ---- Start-up.

namespace travo {

CApplicationXMLBar* ApplicationXmlBarDialog(CMainFrame& frame, int bar) {
  auto* host = qobject_cast<cdxCDynamicBar*>(frame.ApplicationXmlBar(bar));
  return host ? qobject_cast<CApplicationXMLBar*>(host->GetDialog()) : nullptr;
}

int CreateApplicationXMLBars(CTrevanorApp& app, CMainFrame& frame) {
  // Bar 0: the PMD post-processing bar, made by its class name. Without it
  // the answer is -1, but the XML bars are still made: they do not need it.
  int result = 0;
  std::unique_ptr<cdxCDynamicBarDlg> postProcess =
      cdxCDynamicBarTemplateLess::NewBarDialog("CAlgorithmPMDPostProcessBar");
  if (!postProcess) {
    result = -1;
  } else {
    auto* bar = new cdxCDynamicBarTemplateLess(std::move(postProcess), &frame);
    if (!bar->CreateBar("Post Process", &frame, static_cast<int>(app.NextBarId()))) {
      delete bar;
      return -1;
    }
    // Docked inside the main window as the other bars are: a box of its
    // own would stand over the documents, their bars and read-outs, and in
    // a small main window partly off the screen.
    bar->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    frame.addDockWidget(Qt::RightDockWidgetArea, bar);
    bar->hide();
    // A device event becomes the bar's UpdateFromDevice(0, event, argument).
    QPointer<cdxCDynamicBarDlg> barDialog = bar->GetDialog();
    frame.SetApplicationBar(IAppFrame::kPostProcessBar, bar,
                            [barDialog](CObject*, uint32_t event, std::intptr_t argument) {
                              if (auto* deviceBar = dynamic_cast<CDeviceBarBase*>(barDialog.data()))
                                deviceBar->UpdateFromDevice(0, static_cast<int>(event), static_cast<int>(argument));
                            });
  }

  XmlBarServices services;
  services.activePlotDevice = [&app]() -> CDeviceGeneric* {
    IDocumentWindows* windows = app.GetDocumentWindows();
    return windows ? windows->ActivePlotDevice() : nullptr;
  };
  services.postCommand = [&frame](unsigned id) { frame.PostCommand(id); };
  services.loadIntoBar = [&frame](int bar, const std::string& file) {
    if (CApplicationXMLBar* dialog = ApplicationXmlBarDialog(frame, bar)) {
      dialog->Load(file);
      dialog->BuildButtons();
    }
  };
  services.showError = [&app](const std::string& text, int status) {
    app.RaiseTickLock();
    VelkErrorMessageBox(text.c_str(), status);
    app.LowerTickLock();
  };

  for (int number : {IAppFrame::kXmlBar1, IAppFrame::kXmlBar2}) {
    auto* bar = new cdxCDynamicBarT<CApplicationXMLBar>(&frame);
    CApplicationXMLBar& dialog = bar->GetBarDialog();
    dialog.SetBarNumber(number);
    dialog.SetServices(services);
    // A missing file leaves the bar empty, without a message.
    dialog.Load("Default" + std::to_string(number) + ".xml");
    const XmlBarSettings& settings = dialog.Model().Settings();
    if (!bar->CreateBar(settings.title, &frame, static_cast<int>(app.NextBarId()))) {
      delete bar;
      return -1;
    }
    bar->setAllowedAreas(settings.horizontal ? (Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea)
                                             : (Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea));
    // An unknown id or a side the orientation does not allow docks at the
    // orientation's first side (Qt allows NoDockWidgetArea everywhere).
    Qt::DockWidgetArea area = AreaOfDockBar(static_cast<int>(settings.dockAlignment));
    if (area == Qt::NoDockWidgetArea || !bar->isAreaAllowed(area))
      area = settings.horizontal ? Qt::TopDockWidgetArea : Qt::RightDockWidgetArea;
    frame.addDockWidget(area, bar);
    bar->hide();
    frame.SetApplicationBar(number, bar, [&dialog](CObject* source, uint32_t event, std::intptr_t argument) {
      dialog.OnDeviceEvent(source, event, argument);
    });
  }
  return result;
}

void InstallApplicationXmlBars(ShellApp& shell) {
  CTrevanorApp& app = shell.App();
  shell.Hooks().createApplicationXmlBars = [&app](CMainFrame& frame) { return CreateApplicationXMLBars(app, frame); };
}

}  // namespace travo
