#include "DeviceBarBase.h"

#include <QCheckBox>
#include <algorithm>

#include "DeviceGeneric.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "SettingDeclarations.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNAMIC(CDeviceBarBase, cdxCDynamicBarDlg)

namespace {

// Status of a property command that was not carried out.
constexpr int kNotCarriedOut = 17;

// A measurement application: its class derives from CAlgorithmBase, or, where
// that class is not built in, it reports itself in the applications' category.
bool IsMeasurementApplication(CDeviceGeneric* device) {
  if (const CRuntimeClass* algorithm = CRuntimeClass::FromName("CAlgorithmBase"))
    if (device->IsKindOf(algorithm)) return true;
  return device->GetDeviceCategory() == CDeviceGeneric::kCategoryApplication;
}

}  // namespace

CDeviceBarBase::CDeviceBarBase(unsigned templateId, QWidget* parent) : cdxCDynamicBarDlg(templateId, parent) {
  // Each entry calls the virtual operation, so a derived bar's override
  // takes effect without an entry of its own. Apply is the derived bar's.
  MapCommand(kIdExit, [this] { OnExit(); });
  MapUpdateCommandUI(kIdExit, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdHelp, [this] { OnHelp(); });
  MapUpdateCommandUI(kIdHelp, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdProperties, [this] { OnProperties(); });
  MapUpdateCommandUI(kIdProperties, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdDataLog, [this] { OnDataLog(); });
  MapUpdateCommandUI(kIdDataLog, [this](CCmdUI* ui) { OnUpdateDataLog(ui); });
}

CDeviceBarBase::~CDeviceBarBase() = default;

// ---- Bar operations.

void CDeviceBarBase::SetDevice(CDeviceGeneric* device) {
  m_pDevice = device;
  if (device && IsMeasurementApplication(device)) {
    UpdateFromDevice(0, 0, 0);
    UpdateData(false);
    OnDeviceAttached();
  }
}

void CDeviceBarBase::SetCommandTarget(const std::string& name, CDeviceGeneric* target) {
  m_TargetName = name;
  m_pCommandTarget = target;
}

void CDeviceBarBase::OnHelp() {
  // The attached device decides what its help is (its own topic, or the
  // user guide for one without); a bar without a device still shows the guide.
  if (m_pDevice)
    m_pDevice->ShowHelp();
  else
    travo::AppEnvironment().ShowContextHelp(-1);
}

void CDeviceBarBase::UpdateFromDevice(int, int, int) {}

void CDeviceBarBase::OnDeviceAttached() {}

void CDeviceBarBase::OnUpdateEnable(CCmdUI* cmdUI) {
  if (cmdUI) cmdUI->Enable(true);
}

void CDeviceBarBase::OnUpdateNotBusy(CCmdUI* cmdUI) {
  if (cmdUI && UpdateDeviceState()) cmdUI->Enable(m_bBusy == 0);
}

void CDeviceBarBase::OnUpdateBusy(CCmdUI* cmdUI) {
  if (cmdUI && UpdateDeviceState()) cmdUI->Enable(m_bBusy != 0);
}

void CDeviceBarBase::RefreshFromDevice() {}

bool CDeviceBarBase::UpdateDeviceState() {
  if (!m_pDevice || !m_pDevice->IsActive()) return false;
  m_bBusy = GetPropertyInt("Busy", 0);
  m_bCanLog = GetPropertyInt("CanLog", 0);
  m_bIsLogging = GetPropertyInt("IsLogging", 0);
  return true;
}

void CDeviceBarBase::OnExit() {
  if (!m_pDevice) return;
  travo::IAppDevices& app = travo::AppDevices();
  app.SetCurrentDevice(m_pDevice);
  app.OnDeactivate();
}

void CDeviceBarBase::OnProperties() {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return;
  target->SendDeviceCommand(GetTargetName(), "PropertiesDialog");
}

void CDeviceBarBase::OnDataLog() {
  if (!UpdateDeviceState()) return;
  // Properties and every control ruled by OnUpdateNotBusy stay disabled
  // until the next refresh says otherwise.
  m_bBusy = 1;
  if (!m_pDevice || !m_bCanLog) return;
  if (!m_bIsLogging) {
    // The error box raises the open message-box count while it is up, so
    // the main frame's tick waits.
    if (const int status = m_pDevice->StartLogging(0); status != 0)
      VelkErrorMessageBox("Could not start logging", status);
  } else {
    m_pDevice->StopLogging();
  }
}

void CDeviceBarBase::OnUpdateDataLog(CCmdUI* cmdUI) {
  if (!cmdUI || !UpdateDeviceState()) return;
  cmdUI->Enable(m_bCanLog != 0);
  if (!m_bCanLog) return;
  if (CXButtonXP* button = GetButton(kIdDataLog)) {
    const bool logging = m_bIsLogging != 0;
    const QString caption = logging ? QStringLiteral("Stop Logging") : QStringLiteral("Start Logging");
    if (button->text() != caption) {
      button->setText(caption);
      button->SetIcon(logging ? kIconStopLogging : kIconStartLogging, travo::kIconLeft, 0, 0);
    }
  }
}

bool CDeviceBarBase::UpdateData(bool) { return true; }

// ---- Property access.

CDeviceGeneric* CDeviceBarBase::GetCommandTarget() const { return m_pCommandTarget ? m_pCommandTarget : m_pDevice; }

std::string CDeviceBarBase::GetTargetName() const {
  if (!m_TargetName.empty()) return m_TargetName;
  if (m_pDevice) return m_pDevice->GetTargetName();
  return m_TargetName;
}

double CDeviceBarBase::GetPropertyDouble(const std::string& name, double def) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return def;
  double result = def;
  target->SendDeviceCommandGetDouble(GetTargetName(), "Get " + name, result);
  return result;
}

int CDeviceBarBase::GetPropertyInt(const std::string& name, int def) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return def;
  int result = def;
  target->SendDeviceCommandGetInt(GetTargetName(), "Get " + name, result);
  return result;
}

std::string CDeviceBarBase::GetPropertyString(const std::string& name, const char* def) {
  std::string result;
  int status = kNotCarriedOut;
  CDeviceGeneric* target = GetCommandTarget();
  if (target && target->GetOutgoingCommandDepth() == 0)
    status = target->SendDeviceCommandGetString(GetTargetName(), "Get " + name, result);
  if (status != 0 && def) result = def;
  return result;
}

int CDeviceBarBase::SetProperty(const std::string& name, const std::string& value) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return kNotCarriedOut;
  return target->SendDeviceCommand(GetTargetName(), "Set " + name + "," + value);
}

int CDeviceBarBase::SetPropertyInt(const std::string& name, int value) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return kNotCarriedOut;
  return target->SendDeviceCommand(GetTargetName(), travo::StrFormat("Set %s,%d", name.c_str(), value));
}

int CDeviceBarBase::SetPropertyDouble(const std::string& name, double value) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return kNotCarriedOut;
  return target->SendDeviceCommand(GetTargetName(), travo::StrFormat("Set %s,%e", name.c_str(), value));
}

// ---- Window.

bool CDeviceBarBase::OnInitDialog() {
  cdxCDynamicBarDlg::OnInitDialog();
  const struct {
    unsigned id;
    int icon;
  } iconned[] = {{kIdExit, kIconExit}, {kIdApply, kIconApply}, {kIdProperties, kIconProperties}, {kIdHelp, kIconHelp}};
  for (const auto& entry : iconned) {
    if (CXButtonXP* button = GetButton(entry.id)) {
      button->SetIcon(entry.icon, travo::kIconLeft, 0, 0);
      AddControlByMode(button, ModeMoveFar, ModeMoveFar);
    }
  }
  // The Data Log button gets its icon from OnUpdateDataLog; made in the row
  // of the standard buttons, it stays in that row.
  if (m_bStandardDataLog)
    if (CXButtonXP* button = GetButton(kIdDataLog)) AddControlByMode(button, ModeMoveFar, ModeMoveFar);
  EnableToolTips(true);
  return true;
}

CXButtonXP* CDeviceBarBase::GetButton(unsigned id) const {
  return qobject_cast<CXButtonXP*>(travo::FindControl(this, static_cast<int>(id)));
}

CXButtonXP* CDeviceBarBase::AddStandardButton(unsigned id, const QRect& geometry, const QString& caption) {
  if (CXButtonXP* existing = GetButton(id)) return existing;
  auto* button = new CXButtonXP(caption, this);
  travo::SetControlId(button, static_cast<int>(id));
  button->setGeometry(geometry);
  return button;
}

void CDeviceBarBase::AddStandardButtons(unsigned mask) {
  constexpr int kHeight = 24, kWidth = 72, kDataLogWidth = 96, kGap = 4, kMargin = 6;
  // Right to left: Exit, Apply, Help, Properties, Data Log.
  const struct {
    unsigned bit;
    unsigned id;
    const char* caption;
    int icon;
    int width;
  } buttons[] = {{kButtonExit, kIdExit, "Exit", kIconExit, kWidth},
                 {kButtonApply, kIdApply, "Apply", kIconApply, kWidth},
                 {kButtonHelp, kIdHelp, "Help", kIconHelp, kWidth},
                 {kButtonProperties, kIdProperties, "Properties", kIconProperties, kWidth},
                 {kButtonDataLog, kIdDataLog, "Start Logging", kIconStartLogging, kDataLogWidth}};
  int right = width() - kMargin;
  const int top = height() - kMargin - kHeight;
  for (const auto& b : buttons) {
    if (!(mask & b.bit)) continue;
    const bool made = GetButton(b.id) == nullptr;
    CXButtonXP* button =
        AddStandardButton(b.id, QRect(right - b.width, top, b.width, kHeight), QString::fromLatin1(b.caption));
    if (!button) continue;
    if (b.id == kIdDataLog) m_bStandardDataLog = made;
    // Each button is as wide as its caption and icon need on this desktop,
    // the logging button as its wider state ("Stop Logging" with its icon):
    // a button made narrower would widen the whole bar when its texts are
    // fitted, and a bar wider than the window scrolls sideways.
    button->SetIcon(b.icon, travo::kIconLeft, 0, 0);
    int need = travo::TextNeed(*button).width();
    if (b.id == kIdDataLog) {
      button->setText(QStringLiteral("Stop Logging"));
      button->SetIcon(kIconStopLogging, travo::kIconLeft, 0, 0);
      need = std::max(need, travo::TextNeed(*button).width());
      button->setText(QString::fromLatin1(b.caption));
      button->SetIcon(b.icon, travo::kIconLeft, 0, 0);
    }
    const int buttonWidth = std::max(b.width, need);
    button->setGeometry(right - buttonWidth, top, buttonWidth, kHeight);
    right -= buttonWidth + kGap;
  }
}

void CDeviceBarBase::ShowControls(std::initializer_list<unsigned> ids, bool shown) {
  for (unsigned id : ids)
    if (QWidget* control = travo::FindControl(this, static_cast<int>(id))) control->setVisible(shown);
}

void CDeviceBarBase::EnableControl(unsigned id, bool enabled) {
  if (QWidget* control = travo::FindControl(this, static_cast<int>(id))) control->setEnabled(enabled);
}

void CDeviceBarBase::ApplyDeclaredLimits(std::string_view bar) {
  m_declaredBar = bar;
  for (const travo::setting::BarEdit& edit : travo::setting::DeclaredBarEdits()) {
    if (edit.bar != bar) continue;
    // An entry without its edit is found by the declarations' test.
    if (auto* control = dynamic_cast<CEditFormat*>(travo::FindControl(this, static_cast<int>(edit.control))))
      control->SetLimits(edit.low, edit.high);
  }
}

void CDeviceBarBase::ShowChecked(QCheckBox* box, bool on) {
  box->setChecked(on);
  m_shownChecks[box] = on;
}

bool CDeviceBarBase::IsToggled(QCheckBox* box) const {
  const auto shown = m_shownChecks.find(box);
  return shown == m_shownChecks.end() || shown->second != box->isChecked();
}

bool CDeviceBarBase::TakeTyped(CEditFormat* edit, double& value) {
  if (!edit || !edit->IsEdited()) return false;
  const std::string typed = edit->GetText();
  value = edit->GetDouble();
  if (value != travo::ParseDisplayDouble(typed)) TellCut(edit, typed, value);
  return true;
}

bool CDeviceBarBase::TakeTyped(CEditFormat* edit, int& value) {
  double taken = 0.0;
  if (!TakeTyped(edit, taken)) return false;
  value = edit->GetInt();
  return true;
}

void CDeviceBarBase::TellCut(CEditFormat* edit, const std::string& typed, double value) {
  std::string name = "The value", unit;
  const unsigned id = static_cast<unsigned>(travo::ControlId(edit));
  for (const travo::setting::BarEdit& declared : travo::setting::DeclaredBarEdits())
    if (declared.bar == m_declaredBar && declared.control == id) {
      name = std::string(declared.setting->name);
      unit = declared.dBm ? "dBm" : std::string(declared.setting->unit);
    }
  const std::string space = unit.empty() ? "" : " ";
  const travo::ValueLimits& limits = edit->GetLimits();
  const std::string text = travo::StrFormat(
      "%s has been changed to %g%s%s. Reason: the value typed, %s, is outside %g to %g%s%s", name.c_str(), value,
      space.c_str(), unit.c_str(), typed.c_str(), limits.hasMin ? limits.min : -1e308,
      limits.hasMax ? limits.max : 1e308, space.c_str(), unit.c_str());
  travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(text);
}
