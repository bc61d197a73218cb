#include "bars/DynamicDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QToolTip>
#include <QVariant>
#include <vector>

#include "QtText.h"
#include "StringResources.h"
#include "layout/ControlId.h"

IMPLEMENT_DYNAMIC(cdxCDynamicDialog, CCmdTarget)
IMPLEMENT_DYNAMIC(cdxCDynamicChildDlg, cdxCDynamicDialog)
IMPLEMENT_DYNAMIC(cdxCDynamicBarDlg, cdxCDynamicChildDlg)

namespace {

constexpr const char* kHookedProperty = "travoCommandHooked";

unsigned IdOf(const QWidget* control) { return static_cast<unsigned>(travo::ControlId(control)); }

// Buttons that an update pass may disable when nothing handles them: push
// and tool buttons, not check boxes and radio buttons (which keep their own
// state) and not group boxes.
bool IsAutoDisableButton(const QWidget* control) {
  return qobject_cast<const QAbstractButton*>(control) && !qobject_cast<const QCheckBox*>(control) &&
         !qobject_cast<const QRadioButton*>(control);
}

}  // namespace

// ---- CControlCmdUI

void CControlCmdUI::Enable(bool on) {
  CCmdUI::Enable(on);
  // Qt moves the focus on when the focused control is disabled.
  if (m_pOther) m_pOther->setEnabled(on);
}

void CControlCmdUI::SetCheck(int check) {
  CCmdUI::SetCheck(check);
  auto* button = qobject_cast<QAbstractButton*>(m_pOther);
  if (!button || !button->isCheckable()) return;
  if (auto* box = qobject_cast<QCheckBox*>(button); box && check == 2) {
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    return;
  }
  button->setChecked(check != 0);
}

void CControlCmdUI::SetText(const std::string& text) {
  CCmdUI::SetText(text);
  if (!m_pOther) return;
  const QString shown = travo::ToQString(text);
  if (auto* button = qobject_cast<QAbstractButton*>(m_pOther))
    button->setText(shown);
  else if (auto* label = qobject_cast<QLabel*>(m_pOther))
    label->setText(shown);
  else if (auto* edit = qobject_cast<QLineEdit*>(m_pOther)) {
    if (edit->text() != shown) edit->setText(shown);
  } else if (auto* group = qobject_cast<QGroupBox*>(m_pOther))
    group->setTitle(shown);
  else
    m_pOther->setWindowTitle(shown);
}

// ---- cdxCDynamicDialog

cdxCDynamicDialog::cdxCDynamicDialog(unsigned templateId, QWidget* parent, unsigned freedom, unsigned options)
    : QDialog(parent), cdxCDynamicWndEx(freedom, options), m_templateId(templateId) {
  if (templateId != 0) SetProfileName(ProfileNameForTemplate(templateId));
  MapCommand(kIdOk, [this] { OnOK(); });
  MapCommand(kIdCancel, [this] { OnCancel(); });
}

cdxCDynamicDialog::~cdxCDynamicDialog() = default;

bool cdxCDynamicDialog::OnInitDialog() {
  InitLayout(this);
  return true;
}

void cdxCDynamicDialog::InitDialogOnce() {
  if (m_initialised) return;
  m_initialised = true;
  // Controls made before the first show have not been polished yet.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) HookControl(child);
  OnInitDialog();
  // The places of the controls were chosen for other fonts; once the
  // dialog has set its captions and icons, room is opened where a text
  // would be cut.
  FitControlsToTexts();
}

bool cdxCDynamicDialog::DestroyWindow() {
  HandleDestroy();
  m_initialised = false;
  hide();
  if (!isWindow()) setParent(nullptr);
  return true;
}

void cdxCDynamicDialog::OnOK() { QDialog::accept(); }

void cdxCDynamicDialog::OnCancel() { QDialog::reject(); }

void cdxCDynamicDialog::accept() { OnCommand(kIdOk); }

void cdxCDynamicDialog::reject() { OnCommand(kIdCancel); }

void cdxCDynamicDialog::setVisible(bool visible) {
  if (visible) InitDialogOnce();
  QDialog::setVisible(visible);
}

int cdxCDynamicDialog::OnToolHitTest(QPoint point, cdxToolInfo* info) const {
  QWidget* under = QApplication::widgetAt(mapToGlobal(point));
  if (!under || under == this || !isAncestorOf(under)) return -1;
  // Composite controls (a spin box's edit) answer for the control that
  // carries the id.
  QWidget* tool = nullptr;
  QWidget* direct = under;
  for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
    if (!tool && travo::ControlId(w) != 0) tool = w;
    direct = w;
  }
  if (!tool) tool = direct;
  if (info) {
    info->owner = const_cast<cdxCDynamicDialog*>(this);
    info->tool = tool;
    info->idIsHandle = true;
    info->textCallback = true;
    const bool button = qobject_cast<QAbstractButton*>(tool) != nullptr;
    info->centreTip = !button;
    info->notButton = !button;
  }
  return 1;
}

std::optional<std::string> cdxCDynamicDialog::GetToolTipText(int) const { return std::nullopt; }

std::optional<std::string> cdxCDynamicDialog::ToolTipTextFor(const QWidget* tool) const {
  const int id = travo::ControlId(tool);
  if (id == 0) return std::nullopt;
  if (std::optional<std::string> text = GetToolTipText(id)) return text;
  return travo::LoadStringResource(static_cast<unsigned>(id));
}

bool cdxCDynamicDialog::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildPolished:
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) HookControl(child);
      break;
    case QEvent::ToolTip: {
      if (!m_toolTips) break;
      auto* help = static_cast<QHelpEvent*>(event);
      cdxToolInfo info;
      std::optional<std::string> text;
      if (OnToolHitTest(help->pos(), &info) >= 0) text = ToolTipTextFor(info.tool);
      if (!text || text->empty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
      }
      QPoint at = help->globalPos();
      if (info.centreTip) at = info.tool->mapToGlobal(QPoint(info.tool->width() / 2, info.tool->height()));
      QToolTip::showText(at, travo::ToQString(*text), info.tool, info.tool->rect());
      event->accept();
      return true;
    }
    default:
      break;
  }
  return QDialog::event(event);
}

bool cdxCDynamicDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && edit->parentWidget() == this && IdOf(edit) != 0) OnCommand(IdOf(edit), kEditKillFocus);
  }
  return QDialog::eventFilter(watched, event);
}

void cdxCDynamicDialog::HookControl(QWidget* control) {
  if (!control || control->isWindow() || control->parentWidget() != this) return;
  if (control->property(kHookedProperty).toBool()) return;
  control->setProperty(kHookedProperty, true);
  // The id is read when the control acts: it may be given after creation.
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    connect(button, &QAbstractButton::clicked, this, [this, button] {
      if (const unsigned id = IdOf(button)) OnCommand(id, kCommand);
    });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::activated, this, [this, combo] {
      if (const unsigned id = IdOf(combo)) OnCommand(id, kSelChange);
    });
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    connect(edit, &QLineEdit::textChanged, this, [this, edit] {
      if (const unsigned id = IdOf(edit)) OnCommand(id, kEditChange);
    });
    edit->installEventFilter(this);
  }
}

// ---- cdxCDynamicChildDlg

cdxCDynamicChildDlg::cdxCDynamicChildDlg(unsigned templateId, QWidget* parent, unsigned freedom, unsigned options)
    : cdxCDynamicDialog(templateId, parent, freedom, options) {
  setWindowFlags(Qt::Widget);
  SetScrollAware(true);
  SetProfileName({});
}

cdxCDynamicChildDlg::~cdxCDynamicChildDlg() = default;

// ---- cdxCDynamicBarDlg

cdxCDynamicBarDlg::cdxCDynamicBarDlg(unsigned templateId, QWidget* parent)
    : cdxCDynamicChildDlg(templateId, parent, FreeBoth, OptSuspendRedraw) {}

cdxCDynamicBarDlg::~cdxCDynamicBarDlg() = default;

bool cdxCDynamicBarDlg::CreateInBar(QWidget* bar) {
  if (!bar || bar == this) return false;
  if (parentWidget() != bar) setParent(bar, Qt::Widget);
  m_bar = bar;
  InitDialogOnce();
  return true;
}

void cdxCDynamicBarDlg::UpdateControlsFromTarget(CCmdTarget* target, bool disableIfNoHandler) {
  // A handler may delete controls.
  std::vector<QPointer<QWidget>> children;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) children.emplace_back(child);
  for (const QPointer<QWidget>& child : children) {
    if (!child || child->isWindow()) continue;
    const unsigned id = IdOf(child);
    if (id == 0) continue;
    CControlCmdUI control(id, child);
    travo::UpdateDialogControl(*this, control, target, disableIfNoHandler, IsAutoDisableButton(child));
  }
}

void cdxCDynamicBarDlg::OnOK() {}

void cdxCDynamicBarDlg::OnCancel() {}

void cdxCDynamicBarDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnCancel();
}
