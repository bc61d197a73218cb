// Another Travo's "Dir -a" reply and its number answers into the server
// list's readers: every listed line has its fields inside the reply, its
// description holds no markup tag, and an icon name never leaves the
// program's own folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "options/ServerListLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (const travo::options::RemoteApplicationLine& line : travo::options::ParseApplicationList(reply)) {
    for (const std::string* field : {&line.name, &line.displayName, &line.description, &line.icon}) {
      // An escaped character of the description takes at most five.
      if (field->size() > (field == &line.description ? 5 * size : size)) __builtin_trap();
      if (field->find_first_of("|\r\n") != std::string::npos) __builtin_trap();
    }
    // Shown as markup: no tag may come from another machine.
    if (line.description.find('<') != std::string::npos) __builtin_trap();
    if (line.name.empty() || line.displayName.empty()) __builtin_trap();
    if (line.icon.find_first_of("/\\") != std::string::npos) __builtin_trap();
  }
  (void)travo::options::ReadDecimalAnswer(reply);
  return 0;
}
