#include "UserGuide.h"

#include <filesystem>

#include "Paths.h"

namespace travo {

std::string OpenUserGuide(const std::function<bool(const std::string& path, const std::string& folder)>& openPath) {
  const std::string folder = ProgramFolder();
  const std::string guide = folder + kUserGuidePath;
  std::error_code error;
  const auto size = std::filesystem::file_size(guide, error);
  if (error || size == 0) return "The user guide is not installed:\n" + guide;
  if (!openPath || !openPath(guide, folder))
    return "No program to show PDF files could be started for the user guide:\n" + guide;
  return std::string();
}

}  // namespace travo
