// Command routing of dialogs and bars: a command (a menu or button id), a
// control's notification (a combo's selection change, an edit losing the
// focus) or a command-UI update (is the control enabled, checked, what does
// it say) is offered to a chain of targets until one handles it. Each target
// keeps a table of handlers by (id, code), the counterpart of a message map;
// OnCmdMsg may be overridden to route further (a bar hands commands to its
// dialog first) or to handle whole ranges of ids.
//
// Plain C++: the Qt side (dialogs, bars, the control a CCmdUI stands for)
// builds on it. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "Object.h"

class CCmdTarget;

// The state of one control or menu entry during a command-UI update. The
// base only notes what the handlers asked for; the Qt variant applies it to
// a widget.
class CCmdUI {
 public:
  explicit CCmdUI(unsigned id = 0) : m_nID(id) {}
  virtual ~CCmdUI() = default;

  virtual void Enable(bool on = true);
  // 0 unchecked, 1 checked, 2 indeterminate.
  virtual void SetCheck(int check = 1);
  virtual void SetText(const std::string& text);

  // Offers the update to `target` (its command routing). With
  // `disableIfNoHandler`, an update that no handler enabled or disabled
  // enables the control exactly when `target` has a command handler for it.
  // Ids 0 and 0xFFFF (static texts) are left alone.
  void DoUpdate(CCmdTarget* target, bool disableIfNoHandler);

  unsigned m_nID;
  // Set by Enable; DoUpdate clears it before asking the target.
  bool m_bEnableChanged = false;
  // What the handlers asked for, last call wins.
  bool m_enabled = true;
  int m_check = -1;
  bool m_textSet = false;
  std::string m_text;
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  // The codes a command is routed with: a command (also a button's click),
  // a command-UI update, and the notifications of controls.
  static constexpr int kCommand = 0;
  static constexpr int kUpdateCommandUI = -1;
  static constexpr int kSelChange = 1;           // combo box: the user chose an entry
  static constexpr int kEditKillFocus = 0x0200;  // edit: lost the focus
  static constexpr int kEditChange = 0x0300;     // edit: the text changed
  // The ids of the dialog's OK and Cancel commands (Enter, Escape, close).
  static constexpr unsigned kIdOk = 1;
  static constexpr unsigned kIdCancel = 2;

  using Handler = std::function<void()>;
  using UpdateHandler = std::function<void(CCmdUI*)>;

  CCmdTarget() = default;
  ~CCmdTarget() override = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Handles (id, code): runs its handler, or for kUpdateCommandUI its update
  // handler with `cmdUI`. With `query` nothing runs: the answer tells whether
  // a handler exists. True when handled. The base looks in its own table.
  virtual bool OnCmdMsg(unsigned id, int code, CCmdUI* cmdUI = nullptr, bool query = false);
  // The own table only, whatever OnCmdMsg routes to.
  bool OnOwnCmdMsg(unsigned id, int code, CCmdUI* cmdUI = nullptr, bool query = false);

 protected:
  // The table: a command or click of `id`, a notification `code` of control
  // `id`, the command-UI update of `id`. A later entry replaces an earlier
  // one for the same (id, code).
  void MapCommand(unsigned id, Handler handler) { MapNotification(id, kCommand, std::move(handler)); }
  void MapNotification(unsigned id, int code, Handler handler);
  void MapUpdateCommandUI(unsigned id, UpdateHandler handler);
  void UnmapCommand(unsigned id, int code = kCommand);

 private:
  std::map<std::pair<unsigned, int>, Handler> m_handlers;
  std::map<unsigned, UpdateHandler> m_updateHandlers;
};

namespace travo {

// One control of a dialog in the dialog's command-UI pass: the dialog's own
// update handler first; without one, the update is offered to `target`
// (normally the main frame), and a control that nobody updates is disabled
// when `disableIfNoHandler` is set, it is a button that can be disabled this
// way (`autoDisable`: push buttons; not check boxes, radio buttons or group
// boxes) and `target` has no command handler for it.
void UpdateDialogControl(CCmdTarget& dialog, CCmdUI& control, CCmdTarget* target, bool disableIfNoHandler,
                         bool autoDisable);

}  // namespace travo
