// Loading a shared library by the name the program knows it under, and
// looking up its entry points by name.
//
// Names keep their Windows form where the program stores them ("Tamsel.dll"
// in a settings file): LibraryFileName maps such a name to the file name of
// the shared library built from it.
#pragma once

#include <string>
#include <string_view>

namespace travo {

// "X.dll" (any case of ".dll") becomes "libX.so"; a name without an
// extension gets the same treatment ("X" becomes "libX.so"); a name ending
// in ".so", or with any other extension, is kept. Only the part after the
// last '/' is changed, so "/opt/x/X.dll" becomes "/opt/x/libX.so".
std::string LibraryFileName(std::string_view name);

class Library {
 public:
  Library() = default;
  ~Library();  // frees
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;

  // Frees what was loaded, then loads the library `name` (through
  // LibraryFileName). A name with a '/' is loaded from that path only.
  // Otherwise the program folder is searched first; when the file is there,
  // that copy is the one loaded (an error loading it is reported rather than
  // hidden by another copy). Otherwise the dynamic loader's normal search
  // finds it. All symbols are resolved at load, so a library with missing
  // dependencies fails here and not at a later call. False on failure, with
  // LastError() telling why.
  bool Load(std::string_view name);
  // The address of `symbol`, or nullptr (LastError() then tells why).
  void* GetProc(const char* symbol);
  void Free();
  bool IsLoaded() const { return m_handle != nullptr; }
  // The path or name the library was loaded by.
  const std::string& FileName() const { return m_file; }
  const std::string& LastError() const { return m_error; }

 private:
  void* m_handle = nullptr;
  std::string m_file;
  std::string m_error;
};

}  // namespace travo
