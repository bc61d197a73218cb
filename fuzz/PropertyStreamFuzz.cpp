// Reads arbitrary bytes as a property-list stream, as .tvb records and binary
// settings files are read: into an empty list and into a list that already
// holds read-only and basic elements. A stream that loads must stream out
// and back in unchanged; one that does not must leave the list as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PropertyList.h"

namespace {

std::vector<uint8_t> Stream(CPropertyList& list) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  list.SerializeStream(ar);
  ar.Close();
  return file.GetBytes();
}

int Load(CPropertyList& list, const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  CMemFile file(copy.data(), static_cast<unsigned>(copy.size()));
  CArchive ar(&file, CArchive::load, 4096);
  return list.SerializeStream(ar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPropertyList list;
  if (Load(list, data, size) == 0) {
    std::vector<uint8_t> bytes = Stream(list);
    if (bytes.size() != list.GetStreamSize()) __builtin_trap();
    CPropertyList again;
    if (Load(again, bytes.data(), bytes.size()) != 0) __builtin_trap();
    if (Stream(again) != bytes) __builtin_trap();
    // The text forms of whatever was loaded.
    std::string dump;
    list.Dump(dump, 0);
    for (int i = 0; i < list.GetCount(); ++i) {
      CPropertyElement* element = list.GetElement(i);
      element->FormatValue();
      element->SetValueFromText("1");
    }
    CPropertyList copy;
    copy.CopyFrom(list);
    copy.Merge(list);
  }

  CPropertyList existing;
  existing.SetString("Locked", "kept")->m_Flags = CPropertyElement::flagReadOnly;
  existing.SetDouble("Shown", 1)->m_Flags = CPropertyElement::flagBasic;
  std::vector<uint8_t> before = Stream(existing);
  if (Load(existing, data, size) != 0 && Stream(existing) != before) __builtin_trap();
  if (existing.GetStringEx("Locked") != "kept") __builtin_trap();
  return 0;
}
