#include "DeviceBarBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <algorithm>
#include <cmath>

#include "ActionOrder.h"
#include "DeviceGeneric.h"
#include "EditFormatLogic.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PlainNumber.h"
#include "QtText.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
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
  WatchChecks();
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

void CDeviceBarBase::Bind(std::span<const travo::bar::Binding> bindings) {
  m_bindings = bindings;
  WatchChecks();
  for (const travo::bar::Binding& binding : bindings) {
    if (binding.field == travo::bar::Field::kShowOnly) continue;
    QWidget* control = ControlOf(binding);
    auto* edit = dynamic_cast<CEditFormat*>(control);
    if (edit && binding.IsEdit()) edit->SetLimits(binding.range.low, binding.range.high);
    if (!control || !m_watched.insert(binding.control).second) continue;
    // Its leave shows what a command set while the user was in it.
    if (edit) edit->installEventFilter(this);
    // The moment of the user's own action, drawn when it happens: a
    // refresh that arrives later may carry an older value of a script's.
    const unsigned id = binding.control;
    if (edit) {
      connect(edit, &QLineEdit::textChanged, this, [this, edit, id] {
        // A text shown by the program, or typed back to it, is no change.
        if (edit->IsEdited())
          m_actedOrder[id] = travo::NextActionOrder();
        else
          m_actedOrder.erase(id);
      });
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      connect(box, &QAbstractButton::clicked, this, [this, id] { m_actedOrder[id] = travo::NextActionOrder(); });
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      // A pick of the item already shown is an action too: the list may
      // show a value the application no longer holds.
      connect(list, &QComboBox::activated, this, [this, id] { m_actedOrder[id] = travo::NextActionOrder(); });
    }
  }
}

void CDeviceBarBase::WatchChecks() {
  for (QCheckBox* box : findChildren<QCheckBox*>()) {
    if (!m_watchedChecks.insert(box).second) continue;
    // "clicked" comes from the user's click only, never from setChecked.
    connect(box, &QAbstractButton::clicked, box, [box] { travo::MarkUserClick(box); });
  }
}

void CDeviceBarBase::ShowChecked(QCheckBox* box, bool on) {
  WatchChecks();
  box->setChecked(on);
  m_shownChecks[box] = on;
  travo::ForgetUserClick(box);
}

bool CDeviceBarBase::IsToggled(QCheckBox* box) const {
  if (!travo::IsUserClicked(box)) return false;
  const auto shown = m_shownChecks.find(box);
  return shown == m_shownChecks.end() || shown->second != box->isChecked();
}

void CDeviceBarBase::ShowField(CEditFormat* edit, double value) {
  if (!edit) return;
  if (!edit->hasFocus()) {
    m_heldFields.erase(edit);
    edit->SetDouble(value);
    return;
  }
  if (m_heldFields.insert_or_assign(edit, value).second) edit->installEventFilter(this);
}

void CDeviceBarBase::ShowNow(CEditFormat* edit, double value) {
  if (!edit) return;
  m_heldFields.erase(edit);
  edit->SetKeepWhileFocused(false);
  edit->SetDouble(value);
  edit->SetKeepWhileFocused(true);
}

// ---- The bound controls.

namespace {

using travo::bar::Binding;
using travo::bar::Field;

constexpr double kLowestDbm = -100.0;

double ShownOf(const Binding& binding, double value) {
  if (binding.field != Field::kDbm) return value;
  return std::isfinite(value) && value > 0.0 ? 10.0 * std::log10(value) : kLowestDbm;
}

double HeldOf(const Binding& binding, double shown) {
  return binding.field == Field::kDbm ? std::pow(10.0, shown / 10.0) : shown;
}

bool WholeFormat(CEditFormat* edit) {
  return travo::ClassifyDisplayFormat(edit->GetFormat()) == travo::FormatConversion::Integer;
}

// A number as a field shows it, with its unit.
std::string WithUnit(const std::string& number, std::string_view unit) {
  return unit.empty() ? number : number + " " + std::string(unit);
}

// Plain digits: a limit of 2147483.647 ms reads as that, not "2.14748e+06".
std::string Number(double value) { return travo::PlainNumber(value); }

}  // namespace

const Binding* CDeviceBarBase::BindingOf(const QWidget* control) const {
  if (!control) return nullptr;
  const unsigned id = static_cast<unsigned>(travo::ControlId(control));
  for (const Binding& binding : m_bindings)
    if (binding.control == id) return &binding;
  return nullptr;
}

QWidget* CDeviceBarBase::ControlOf(const Binding& binding) const {
  return travo::FindControl(this, static_cast<int>(binding.control));
}

void CDeviceBarBase::Tell(const std::string& text) {
  travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(text);
}

void CDeviceBarBase::ShowValue(const Binding& binding, double value) {
  QWidget* control = ControlOf(binding);
  m_shownValues[binding.control] = value;
  m_actedOrder.erase(binding.control);
  if (auto* edit = dynamic_cast<CEditFormat*>(control)) {
    // Shown over the user's typing: the caller decided that it goes (a
    // text the field shows already stays, with its selection).
    // What the application holds, also beyond the field's range (a
    // script's value the bar would not take from a user): the range cuts
    // what is typed, never what is shown.
    edit->SetKeepWhileFocused(false);
    if (WholeFormat(edit))
      edit->SetInt(travo::RoundHalfAway(ShownOf(binding, value)));
    else
      edit->SetText(travo::FormatDisplayDouble(edit->GetFormat(), ShownOf(binding, value)));
    edit->SetKeepWhileFocused(true);
  } else if (auto* box = dynamic_cast<QCheckBox*>(control)) {
    ShowChecked(box, value != 0.0);
  } else if (auto* list = dynamic_cast<CFormatCombo*>(control)) {
    list->SelectNearest(value);
  }
}

CDeviceGeneric* CDeviceBarBase::AccessorTarget(std::string_view name) const {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || !travo::EqualNoCase(GetTargetName(), target->GetTargetName())) return nullptr;
  return target->HoldsSetting(name) ? target : nullptr;
}

bool CDeviceBarBase::ReadSetting(const Binding& binding, double& value) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return false;
  if (CDeviceGeneric* holder = AccessorTarget(binding.ReadName()))
    return holder->ReadDeclared(binding.ReadName(), value);
  return target->SendDeviceCommandGetDouble(GetTargetName(), "Get " + std::string(binding.ReadName()), value) == 0;
}

int CDeviceBarBase::WriteSetting(const Binding& binding, double value) {
  if (m_writeWatch) m_writeWatch(binding, value);
  const bool whole = binding.field == Field::kCheck || binding.setting->rule.kind == CDeviceGeneric::ValueRule::kWhole;
  const double sent = whole ? travo::RoundHalfAway(value) : value;
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return kNotCarriedOut;
  if (CDeviceGeneric* holder = AccessorTarget(binding.WriteName()))
    return holder->WriteDeclared(binding.WriteName(), sent);
  const std::string name(binding.WriteName());
  return whole ? SetPropertyInt(name, static_cast<int>(sent)) : SetPropertyDouble(name, value);
}

bool CDeviceBarBase::WritesBound(const Binding& binding) {
  // A field the application greys still writes what the user changed
  // before; one the program only shows (read-only) never does.
  QWidget* control = ControlOf(binding);
  if (!control) return false;
  if (auto* edit = dynamic_cast<QLineEdit*>(control)) return !edit->isReadOnly();
  return true;
}

void CDeviceBarBase::ShowBound() {
  for (const Binding& binding : m_bindings) ShowOne(binding, false);
}

bool CDeviceBarBase::ShowOne(const Binding& binding, bool inUseToo) {
  QWidget* control = ControlOf(binding);
  if (!control) return false;
  auto* edit = dynamic_cast<CEditFormat*>(control);
  // The field the user is in keeps its text and selection: a key typed
  // next replaces what they selected. What changed meanwhile is shown
  // when they leave it (eventFilter), by the rule below.
  if (edit && edit->hasFocus() && !inUseToo) return false;
  double value = 0.0;
  if (!ReadSetting(binding, value) || !std::isfinite(value)) return false;
  auto* box = dynamic_cast<QCheckBox*>(control);
  auto* list = dynamic_cast<CFormatCombo*>(control);
  if (list && list->count() == 0) return false;
  const auto acted = m_actedOrder.find(binding.control);
  const uint64_t userOrder = acted == m_actedOrder.end() ? 0 : acted->second;
  const bool changedByUser =
      binding.field != Field::kShowOnly &&
      ((edit && edit->IsEdited()) || (box && IsToggled(box)) || (list && list->IsPicked()) || userOrder != 0);
  const auto shown = m_shownValues.find(binding.control);
  const bool changedByApplication = shown == m_shownValues.end() || shown->second != value;
  if (changedByUser) {
    // The later action wins. When the application notes its Sets, their
    // order against the user's action decides, whatever the values and
    // whenever this refresh arrives; else a value changed since it was
    // shown is taken for the application's later one.
    const std::optional<uint64_t> setOrder = userOrder != 0 ? LastSetOrder(binding) : std::nullopt;
    const bool applicationLater = setOrder ? *setOrder > userOrder : changedByApplication;
    if (!applicationLater) return false;
  }
  std::string typed;
  if (changedByUser && shown != m_shownValues.end()) {
    if (edit)
      typed = edit->GetText();
    else if (box)
      typed = box->isChecked() ? "on" : "off";
    else
      typed = travo::FromQString(list->currentText());
  }
  ShowValue(binding, value);
  if (typed.empty()) return changedByUser;
  std::string now;
  if (edit)
    now = edit->GetText();
  else if (box)
    now = value != 0.0 ? "on" : "off";
  else
    now = travo::FromQString(list->currentText());
  Tell(travo::StrFormat(
      "%s now shows %s, set meanwhile by a command; what was changed in the bar (%s) was not "
      "applied and is replaced",
      std::string(binding.label).c_str(), WithUnit(now, box ? "" : binding.Unit()).c_str(), typed.c_str()));
  return true;
}

bool CDeviceBarBase::eventFilter(QObject* watched, QEvent* event) {
  // Left by the user: the bound field shows what a command set meanwhile,
  // if that came after the user's typing, before the bar's own handler of
  // the leave writes what is left typed.
  if (event->type() == QEvent::FocusOut) {
    if (const auto held = m_heldFields.find(watched); held != m_heldFields.end()) {
      // An edit shown by hand: typing stays for the bar's handler to write.
      const double value = held->second;
      m_heldFields.erase(held);
      auto* edit = dynamic_cast<CEditFormat*>(watched);
      if (edit && !edit->IsEdited()) ShowNow(edit, value);
    }
    if (const Binding* binding = BindingOf(qobject_cast<QWidget*>(watched));
        binding && dynamic_cast<CEditFormat*>(watched))
      ShowOne(*binding, true);
  }
  return cdxCDynamicBarDlg::eventFilter(watched, event);
}

void CDeviceBarBase::WriteBound() {
  for (const Binding& binding : m_bindings) WriteOne(binding);
}

bool CDeviceBarBase::WriteBoundControl(unsigned id) {
  for (const Binding& binding : m_bindings)
    if (binding.control == id) return WriteOne(binding);
  return false;
}

std::optional<uint64_t> CDeviceBarBase::LastSetOrder(const Binding& binding) {
  CDeviceGeneric* target = GetCommandTarget();
  // Only a target that carries out the bar's commands itself notes them;
  // a peer's application notes its own far away.
  if (!target || !travo::EqualNoCase(GetTargetName(), target->GetTargetName())) return std::nullopt;
  const std::optional<uint64_t> read = travo::SettingSetOrder(target, binding.ReadName());
  const std::optional<uint64_t> written = travo::SettingSetOrder(target, binding.WriteName());
  if (!read || !written) return std::nullopt;
  return std::max(*read, *written);
}

bool CDeviceBarBase::WriteOne(const Binding& binding) {
  if (binding.field == Field::kShowOnly) return false;
  QWidget* control = ControlOf(binding);
  if (!control || !WritesBound(binding)) return false;
  double shown = 0.0;
  std::string typed;
  if (auto* edit = dynamic_cast<CEditFormat*>(control)) {
    if (!edit->IsEdited()) return false;
    // Written while the user is still in the field (a commit that does not
    // take the focus): no refresh has weighed the typing against a command's
    // Set yet; a later Set replaces it here.
    if (edit->hasFocus() && ShowOne(binding, true)) return false;
    if (!TypedNumber(edit, &binding, shown)) return false;
    // As sent: a cut value is shown cut and already told.
    typed = edit->GetText();
  } else if (auto* box = dynamic_cast<QCheckBox*>(control)) {
    // A box or list never shown (the application does not answer for it)
    // has no value of the application's to change. One the user acted on
    // is written even when it shows the value last shown again: the
    // application may hold another one by now.
    if (!m_shownValues.count(binding.control) || !(IsToggled(box) || m_actedOrder.count(binding.control))) return false;
    shown = box->isChecked() ? 1.0 : 0.0;
    typed = box->isChecked() ? "on" : "off";
  } else if (auto* list = dynamic_cast<CFormatCombo*>(control)) {
    // A list that holds nothing (not filled yet) has no value to write.
    if (list->count() == 0 || !m_shownValues.count(binding.control) ||
        !(list->IsPicked() || m_actedOrder.count(binding.control)))
      return false;
    shown = list->GetValue();
    typed = travo::FromQString(list->currentText());
  } else {
    return false;
  }
  const double sent = HeldOf(binding, shown);
  const int status = WriteSetting(binding, sent);
  double kept = sent;
  const bool read = ReadSetting(binding, kept) && std::isfinite(kept);
  const auto was = m_shownValues.find(binding.control);
  const std::string label(binding.label);
  const std::string unit(binding.field == Field::kCheck ? "" : binding.Unit());
  if (status != 0) {
    // Refused: the field shows what the application keeps.
    const double back = read ? kept : (was != m_shownValues.end() ? was->second : sent);
    ShowValue(binding, back);
    Tell(travo::StrFormat("%s was not changed to %s. Reason: its application did not take it (answer %d); it keeps %s",
                          label.c_str(), WithUnit(typed, unit).c_str(), status,
                          WithUnit(Number(ShownOf(binding, back)), unit).c_str()));
    return false;
  }
  ShowValue(binding, read ? kept : sent);
  // A value the application took but keeps otherwise (rounded to what it
  // can do, corrected to what it holds) is shown as kept and told.
  bool keptOtherwise = std::fabs(kept - sent) > 1e-6 * std::max(std::fabs(sent), 1e-12);
  // An edit tells only what it shows otherwise (a number sent as "%e" comes
  // back rounded to its digits).
  if (auto* edit = dynamic_cast<CEditFormat*>(control))
    keptOtherwise = travo::FormatDisplayDouble(edit->GetFormat(), ShownOf(binding, kept)) !=
                    travo::FormatDisplayDouble(edit->GetFormat(), shown);
  if (read && keptOtherwise)
    Tell(travo::StrFormat(
        "%s has been changed to %s. Reason: %s", label.c_str(), WithUnit(Number(ShownOf(binding, kept)), unit).c_str(),
        KeptReason(binding, WithUnit(Number(ShownOf(binding, kept)), unit), WithUnit(typed, unit)).c_str()));
  return true;
}

std::string CDeviceBarBase::KeptReason(const Binding&, const std::string& kept, const std::string& sent) {
  return "its application keeps " + kept + " for " + sent;
}

bool CDeviceBarBase::TypedNumber(CEditFormat* edit, const Binding* binding, double& value) {
  const std::string typed = edit->GetText();
  const std::string label = binding ? std::string(binding->label) : std::string("The value");
  const std::string unit = binding ? std::string(binding->Unit()) : std::string();
  const bool whole = WholeFormat(edit);
  double number = 0.0;
  int wholeNumber = 0;
  const bool parsed = whole ? ::ParseWholeNumber(typed, wholeNumber) : ::ParseWholeNumber(typed, number);
  if (whole) number = wholeNumber;
  if (!parsed) {
    // As "Set" refuses such a text: the field keeps the value it showed.
    const auto shown = binding ? m_shownValues.find(binding->control) : m_shownValues.end();
    std::string keeps;
    if (binding && shown != m_shownValues.end()) {
      ShowValue(*binding, shown->second);
      keeps = edit->GetText();
    } else {
      keeps = edit->ShownText();
      edit->SetKeepWhileFocused(false);
      edit->SetText(keeps);
      edit->SetKeepWhileFocused(true);
    }
    Tell(travo::StrFormat("%s was not changed. Reason: \"%s\" is not %s; it keeps %s", label.c_str(), typed.c_str(),
                          whole ? "a whole number" : "a number", WithUnit(keeps, unit).c_str()));
    return false;
  }
  const travo::ValueLimits& limits = edit->GetLimits();
  value = limits.Clamp(number);
  if (value != number) {
    // A field limited on one side only names that side.
    std::string range;
    if (limits.hasMin && limits.hasMax)
      range = "outside " + Number(limits.min) + " to " + WithUnit(Number(limits.max), unit);
    else
      range = (limits.hasMax ? "above " : "below ") + WithUnit(Number(limits.hasMax ? limits.max : limits.min), unit);
    Tell(travo::StrFormat("%s has been changed to %s. Reason: the value typed, %s, is %s", label.c_str(),
                          WithUnit(Number(value), unit).c_str(), typed.c_str(), range.c_str()));
    if (whole)
      edit->SetInt(static_cast<int>(value));
    else
      edit->SetDouble(value);
  }
  return true;
}

double CDeviceBarBase::ReadField(CEditFormat* edit) {
  double value = 0.0;
  if (::ParseWholeNumber(edit->GetText(), value)) return edit->GetLimits().Clamp(value);
  if (const Binding* binding = BindingOf(edit))
    if (const auto shown = m_shownValues.find(binding->control); shown != m_shownValues.end())
      return ShownOf(*binding, shown->second);
  return travo::ParseDisplayDouble(edit->ShownText());
}
