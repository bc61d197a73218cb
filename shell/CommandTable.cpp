#include "CommandTable.h"

namespace travo {

void CommandTable::Register(unsigned id, CommandHandler handler, CommandUpdateHandler update) {
  Row& row = m_rows[id];
  row.handler = std::move(handler);
  row.update = std::move(update);
  if (m_changed) m_changed();
}

void CommandTable::Unregister(unsigned id) {
  auto it = m_rows.find(id);
  if (it == m_rows.end()) return;
  it->second.handler = nullptr;
  it->second.update = nullptr;
  if (m_changed) m_changed();
}

bool CommandTable::Has(unsigned id) const {
  auto it = m_rows.find(id);
  return it != m_rows.end() && it->second.handler;
}

bool CommandTable::Execute(unsigned id) {
  auto it = m_rows.find(id);
  if (it == m_rows.end() || !it->second.handler) return false;
  // A copy: the handler may replace or remove its own row.
  CommandHandler handler = it->second.handler;
  handler();
  return true;
}

CommandState CommandTable::Query(unsigned id) const {
  CommandState state;
  auto it = m_rows.find(id);
  if (it == m_rows.end() || !it->second.handler) {
    state.enabled = false;
    return state;
  }
  if (it->second.update) it->second.update(state);
  return state;
}

void CommandTable::SetText(unsigned id, const std::string& text) { m_rows[id].text = text; }

std::string CommandTable::GetText(unsigned id) const {
  auto it = m_rows.find(id);
  return it == m_rows.end() ? std::string() : it->second.text;
}

std::string CommandTable::MenuLabel(const std::string& text) { return text.substr(0, text.find('\t')); }

std::string CommandTable::Accelerator(const std::string& text) {
  const size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

}  // namespace travo
