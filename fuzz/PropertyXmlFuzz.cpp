// Reads arbitrary bytes as a "Properties" settings file, and walks the same
// bytes with the XML cursor. A file that loads must save and load back to
// the same values: the second save is byte for byte the first.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "MyXMLFile.h"
#include "PropertyList.h"

namespace {

std::string g_folder;

std::string FilePath(const char* name) { return g_folder + "/" + name; }

void RemoveFolder() {
  for (const char* name : {"input.cfg", "first.cfg", "second.cfg"}) unlink(FilePath(name).c_str());
  rmdir(g_folder.c_str());
}

void Prepare() {
  if (!g_folder.empty()) return;
  char folder[] = "/tmp/fuzz_props_XXXXXX";
  if (!mkdtemp(folder)) abort();
  g_folder = folder;
  atexit(RemoveFolder);
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Every node the cursor reaches, as deep as it lets a walker go.
void Walk(CMyXMLFile& xml) {
  if (xml.GetChildCount() != 0) return;
  while (xml.EnterCurrentChild() == 0) {
    xml.GetNodeName();
    xml.GetNodeText();
    xml.GetAttribute("Name");
    Walk(xml);
    xml.LeaveNode();
    xml.NextChild();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  const std::string input = FilePath("input.cfg");
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    abort();
  }

  CPropertyList list;
  list.SetString("Before", "kept on failure");
  if (list.LoadXml(input) == 0) {
    if (list.SaveXml(FilePath("first.cfg")) != 0) abort();
    CPropertyList again;
    if (again.LoadXml(FilePath("first.cfg")) != 0) __builtin_trap();
    if (again.GetCount() != list.GetCount()) __builtin_trap();
    for (int i = 0; i < list.GetCount(); ++i) {
      CPropertyElement* a = list.GetElement(i);
      CPropertyElement* b = again.GetElement(i);
      if (a->m_Name != b->m_Name || a->m_Type != b->m_Type) __builtin_trap();
      if (a->m_Type == CPropertyElement::typeString && a->m_Text != b->m_Text) __builtin_trap();
    }
    if (again.SaveXml(FilePath("second.cfg")) != 0) abort();
    if (ReadAll(FilePath("first.cfg")) != ReadAll(FilePath("second.cfg"))) __builtin_trap();
  } else if (list.GetCount() != 1 || list.GetStringEx("Before") != "kept on failure") {
    __builtin_trap();
  }

  CMyXMLFile xml;
  if (xml.Load(input) == 0 && xml.EnterChild("*", 0) == 0) Walk(xml);
  return 0;
}
