// The program's string table: texts by numeric id, as dialogs look them up
// (the tip of a control whose dialog gives none is the string with the
// control's id). The program fills it at start-up; tests fill what they
// need. Any thread may read and write it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace travo {

// Sets (or replaces) the text of `id`.
void SetStringResource(unsigned id, const std::string& text);
// Adds every entry of `table`, replacing texts of ids already present.
void SetStringResources(const std::map<unsigned, std::string>& table);
// The text of `id`; none when the table has no such id.
std::optional<std::string> LoadStringResource(unsigned id);
// Empties the table.
void ClearStringResources();

}  // namespace travo
