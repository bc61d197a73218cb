#include "ChooserLogic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "StringUtil.h"

namespace travo {

std::vector<std::string> ListIconFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".ico"))
      files.push_back(std::move(name));
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    const std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
  return files;
}

int FindIconFile(const std::vector<std::string>& files, const std::string& name) {
  if (name.empty()) return -1;
  for (size_t i = 0; i < files.size(); ++i)
    if (EqualNoCase(files[i], name)) return static_cast<int>(i);
  return -1;
}

ChooserColumnWidths ChooserColumns(int clientWidth, bool secondColumn) {
  const double width = std::max(clientWidth, 0);
  if (!secondColumn) return {static_cast<int>(width * 0.9), 0};
  return {static_cast<int>(width * 0.7), static_cast<int>(width * 0.2)};
}

}  // namespace travo
