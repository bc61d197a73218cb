// The one table of the program's commands: a command id, the handler that
// runs it, the update handler that says whether it is enabled and checked,
// and its menu text. Menus, tool bars, accelerators and posted commands all
// run commands through it, so each command is wired once; the parts of the
// program register their rows when they are set up.
//
// Plain C++ (the windows turn rows into actions). GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace travo {

// What a menu entry, tool-bar button or accelerator of a command shows.
struct CommandState {
  bool enabled = true;
  bool checked = false;
};

using CommandHandler = std::function<void()>;
// Gets the state with the command enabled and unchecked; changes it.
using CommandUpdateHandler = std::function<void(CommandState&)>;

class CommandTable {
 public:
  // Adds the row of `id` or replaces its handlers (the text stays).
  void Register(unsigned id, CommandHandler handler, CommandUpdateHandler update = {});
  // Removes the handlers of `id` (the text stays).
  void Unregister(unsigned id);
  // True when `id` has a handler.
  bool Has(unsigned id) const;
  // Runs the handler of `id`, whatever its update handler says (a posted
  // command runs as it is; menus and tool bars do not offer a disabled one).
  // False when `id` has no handler.
  bool Execute(unsigned id);
  // The state for the windows: a command without a handler is disabled;
  // otherwise enabled and unchecked, then its update handler.
  CommandState Query(unsigned id) const;

  // The menu text; after a tab, the accelerator ("&Open...\tCtrl+O").
  void SetText(unsigned id, const std::string& text);
  std::string GetText(unsigned id) const;
  // The text before the tab and the accelerator after it.
  static std::string MenuLabel(const std::string& text);
  static std::string Accelerator(const std::string& text);

  // Called after each Register and Unregister (the windows refresh).
  void SetChangedCallback(std::function<void()> changed) { m_changed = std::move(changed); }

 private:
  struct Row {
    CommandHandler handler;
    CommandUpdateHandler update;
    std::string text;
  };
  std::map<unsigned, Row> m_rows;
  std::function<void()> m_changed;
};

}  // namespace travo
