#include "bars/CmdTarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace {

bool IsStaticId(unsigned id) { return id == 0 || (id & 0xFFFFu) == 0xFFFFu; }

}  // namespace

void CCmdUI::Enable(bool on) {
  m_enabled = on;
  m_bEnableChanged = true;
}

void CCmdUI::SetCheck(int check) { m_check = check; }

void CCmdUI::SetText(const std::string& text) {
  m_text = text;
  m_textSet = true;
}

void CCmdUI::DoUpdate(CCmdTarget* target, bool disableIfNoHandler) {
  if (IsStaticId(m_nID)) return;
  m_bEnableChanged = false;
  if (target) target->OnCmdMsg(m_nID, CCmdTarget::kUpdateCommandUI, this);
  if (disableIfNoHandler && !m_bEnableChanged)
    Enable(target != nullptr && target->OnCmdMsg(m_nID, CCmdTarget::kCommand, this, true));
}

bool CCmdTarget::OnCmdMsg(unsigned id, int code, CCmdUI* cmdUI, bool query) {
  return OnOwnCmdMsg(id, code, cmdUI, query);
}

bool CCmdTarget::OnOwnCmdMsg(unsigned id, int code, CCmdUI* cmdUI, bool query) {
  if (code == kUpdateCommandUI) {
    const auto found = m_updateHandlers.find(id);
    if (found == m_updateHandlers.end() || !found->second) return false;
    if (query) return true;
    if (!cmdUI) return false;
    // Copied: the handler may change the table.
    const UpdateHandler handler = found->second;
    handler(cmdUI);
    return true;
  }
  const auto found = m_handlers.find({id, code});
  if (found == m_handlers.end() || !found->second) return false;
  if (query) return true;
  const Handler handler = found->second;
  handler();
  return true;
}

void CCmdTarget::MapNotification(unsigned id, int code, Handler handler) {
  m_handlers[{id, code}] = std::move(handler);
}

void CCmdTarget::MapUpdateCommandUI(unsigned id, UpdateHandler handler) { m_updateHandlers[id] = std::move(handler); }

void CCmdTarget::UnmapCommand(unsigned id, int code) {
  if (code == kUpdateCommandUI)
    m_updateHandlers.erase(id);
  else
    m_handlers.erase({id, code});
}

namespace travo {

void UpdateDialogControl(CCmdTarget& dialog, CCmdUI& control, CCmdTarget* target, bool disableIfNoHandler,
                         bool autoDisable) {
  if (IsStaticId(control.m_nID)) return;
  if (dialog.OnOwnCmdMsg(control.m_nID, CCmdTarget::kUpdateCommandUI, &control)) return;
  control.DoUpdate(target, disableIfNoHandler && autoDisable);
}

}  // namespace travo
