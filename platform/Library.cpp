#include "Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

#include "Paths.h"

namespace travo {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::string DlError(const char* fallback) {
  const char* text = ::dlerror();
  return text ? text : fallback;
}

}  // namespace

std::string LibraryFileName(std::string_view name) {
  size_t slash = name.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
  std::string_view file = name.substr(folder.size());
  if (file.empty()) return std::string(name);
  if (EndsWithNoCase(file, ".dll")) {
    file.remove_suffix(4);
  } else if (file.find('.') != std::string_view::npos) {
    return std::string(name);  // ".so" or another extension: the name is already a file name
  }
  return std::string(folder) + "lib" + std::string(file) + ".so";
}

Library::~Library() { Free(); }

Library::Library(Library&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_file(std::move(other.m_file)),
      m_error(std::move(other.m_error)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    Free();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_file = std::move(other.m_file);
    m_error = std::move(other.m_error);
  }
  return *this;
}

bool Library::Load(std::string_view name) {
  Free();
  m_error.clear();
  if (name.empty()) {
    m_error = "no library name given";
    return false;
  }
  std::string file = LibraryFileName(name);
  std::string path = file;
  if (file.find('/') == std::string::npos) {
    std::string beside = ProgramFolder() + file;
    if (::access(beside.c_str(), F_OK) == 0) path = beside;
  }
  ::dlerror();
  m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    m_error = DlError("cannot load library");
    return false;
  }
  m_file = path;
  return true;
}

void* Library::GetProc(const char* symbol) {
  if (!m_handle) {
    m_error = "no library loaded";
    return nullptr;
  }
  if (!symbol || !symbol[0]) {
    m_error = "no symbol name given";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(m_handle, symbol);
  if (!address) {
    m_error = DlError("symbol not found");
    return nullptr;
  }
  m_error.clear();
  return address;
}

void Library::Free() {
  if (m_handle) ::dlclose(m_handle);
  m_handle = nullptr;
  m_file.clear();
}

}  // namespace travo
