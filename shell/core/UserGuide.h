// The user guide that ships with the program ("Manuals" beside the program
// folder) and the one way to open it, shared by Help > User Guide and the
// Help buttons of the bars, which have no page of their own.
#pragma once

#include <functional>
#include <string>

namespace travo {

// Where the guide lies, seen from the program folder.
inline constexpr const char* kUserGuidePath = "../Manuals/TravoUserGuide.pdf";

// Opens `ProgramFolder() + kUserGuidePath` with `openPath` (path, folder to
// start in; false when nothing could be started). Returns empty when it was
// opened, else the message that tells the user why not: the guide is not
// installed (missing or empty), or no program could show it.
std::string OpenUserGuide(const std::function<bool(const std::string& path, const std::string& folder)>& openPath);

}  // namespace travo
