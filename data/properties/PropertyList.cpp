#include "PropertyList.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "AtomicFile.h"
#include "File.h"
#include "Format.h"
#include "PromptHost.h"
#include "ReadError.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "services/AppLog.h"

IMPLEMENT_DYNCREATE(CPropertyList, CObject)

namespace {

// Type, flags, value and the three string lengths: the least an element
// takes in a stream.
constexpr uint32_t kMinElementBytes = 4 + 4 + 8 + 3 * 4;

const std::string kDashes(51, '-');

// The "%lf" reading of a text; false when nothing parses.
bool ParseDouble(const std::string& text, double& value) { return std::sscanf(text.c_str(), "%lf", &value) == 1; }

int ChoiceIndex(double value) {
  double index = std::trunc(value + 0.5);
  if (std::isnan(index)) return 0;
  if (index >= INT_MAX) return INT_MAX;
  if (index <= INT_MIN) return INT_MIN;
  return static_cast<int>(index);
}

}  // namespace

// ---------------------------------------------------------------------------
// CPropertyElement

CPropertyElement::CPropertyElement() { Clear(); }

CPropertyElement::~CPropertyElement() = default;

void CPropertyElement::Clear() {
  m_Type = typeEmpty;
  m_ChildList.reset();
  m_Format = "%lg";
  m_Value = 0.0;
  m_Flags = 0;
  m_FloatValues.RemoveAll();
}

void CPropertyElement::CopyFrom(const CPropertyElement& other) {
  if (&other == this) return;
  m_Name = other.m_Name;
  m_Type = other.m_Type;
  m_Value = other.m_Value;
  m_Text = other.m_Text;
  m_Format = other.m_Format;
  m_FloatValues.Copy(other.m_FloatValues);
  m_ChildList.reset();
  if (other.m_Type == typeChildList) {
    m_ChildList = std::make_unique<CPropertyList>();
    if (other.m_ChildList) m_ChildList->CopyFrom(*other.m_ChildList);
  }
}

CPropertyList* CPropertyElement::CreateChildList() {
  m_Type = typeChildList;
  m_ChildList = std::make_unique<CPropertyList>();
  return m_ChildList.get();
}

CPropertyList* CPropertyElement::GetChildList() const { return m_Type == typeChildList ? m_ChildList.get() : nullptr; }

uint32_t CPropertyElement::GetTag() const { return (m_Flags & flagHasTag) ? m_Flags >> 16 : 0; }

void CPropertyElement::SetTag(uint32_t tag) { m_Flags = (m_Flags & 0xFFFF) | (tag << 16) | flagHasTag; }

uint32_t CPropertyElement::GetStreamSize() const {
  uint32_t size = 20 + static_cast<uint32_t>(m_Name.size() + m_Text.size() + m_Format.size()) + 8;
  if (m_Type == typeFloatArray) size += m_FloatValues.GetStreamSize();
  if (m_Type == typeChildList) size += m_ChildList ? m_ChildList->GetStreamSize() : 8;
  return size;
}

int CPropertyElement::SerializeStream(CArchive& ar) {
  if (ar.IsLoading())
    Load(ar, 0);
  else
    Write(ar);
  return 0;
}

void CPropertyElement::Write(CArchive& ar) const {
  WriteUInt32BE(ar, static_cast<uint32_t>(m_Type));
  WriteUInt32BE(ar, m_Flags);
  WriteDoubleBE(ar, m_Value);
  for (const std::string* s : {&m_Name, &m_Text, &m_Format}) {
    WriteUInt32BE(ar, static_cast<uint32_t>(s->size()));
    WriteStringBytes(ar, *s);
  }
  if (m_Type == typeFloatArray) {
    WriteUInt32BE(ar, static_cast<uint32_t>(m_FloatValues.GetSize()));
    for (int i = 0; i < m_FloatValues.GetSize(); ++i) WriteUInt32BE(ar, m_FloatValues.GetBitsAt(i));
  }
  if (m_Type == typeChildList) {
    if (m_ChildList)
      m_ChildList->WriteStream(ar);
    else
      CPropertyList().WriteStream(ar);
  }
}

void CPropertyElement::Load(CArchive& ar, int depth) {
  Clear();
  uint32_t type;
  ReadUInt32BE(ar, type);
  ReadUInt32BE(ar, m_Flags);
  ReadDoubleBE(ar, m_Value);
  ReadCountedString(ar, m_Name);
  ReadCountedString(ar, m_Text);
  ReadCountedString(ar, m_Format);
  m_Type = static_cast<int>(type);
  if (m_Type == typeFloatArray) m_FloatValues.SerializeStream(ar);
  if (m_Type == typeChildList) {
    auto child = std::make_unique<CPropertyList>();
    child->LoadStream(ar, depth + 1);
    m_ChildList = std::move(child);
  }
}

std::string CPropertyElement::FormatValue() {
  switch (m_Type) {
    case typeString:
    case typeValueWithText:
      return m_Text;
    case typeDouble:
      return travo::FormatNumber(m_Format, m_Value);
    case typeChoice: {
      std::vector<std::string> choices;
      SplitString(m_Format, choices, "|");
      int index = ChoiceIndex(m_Value);
      std::string text;
      if (choices.empty()) {
        index = -1;
      } else {
        index = std::clamp(index, 0, static_cast<int>(choices.size()) - 1);
        text = choices[static_cast<size_t>(index)];
      }
      m_Value = index;
      return text;
    }
    case typeFloatArray: {
      std::string text;
      for (int i = 0; i < m_FloatValues.GetSize(); ++i)
        text += travo::FormatNumber(m_Format, m_FloatValues.GetAt(i)) + ";";
      return text;
    }
    case typeChildList: {
      std::string dump;
      if (m_ChildList) m_ChildList->Dump(dump, 0);
      return "\r\n" + kDashes + "\r\n" + dump + kDashes + "\r\n";
    }
    default:
      return {};
  }
}

int CPropertyElement::SetValueFromText(const std::string& text) {
  if (m_Flags & flagReadOnly) return CPropertyList::kReadOnly;
  switch (m_Type) {
    case typeString:
      m_Text = text;
      return 0;
    case typeDouble: {
      // A text that is not all one number is refused, not read as success.
      double value;
      if (!ParseWholeNumber(text, value)) return CPropertyList::kNotSupported;
      m_Value = value;
      return 0;
    }
    case typeChoice: {
      std::vector<std::string> choices;
      SplitString(m_Format, choices, "|");
      for (size_t i = 0; i < choices.size(); ++i) {
        if (travo::EqualNoCase(choices[i], text)) {
          m_Value = static_cast<double>(i);
          return 0;
        }
      }
      return CPropertyList::kNotSupported;
    }
    default:
      return CPropertyList::kNotSupported;
  }
}

int CPropertyElement::EditValue() {
  if (m_Type == typeValueWithText || m_Type == typeBytes || m_Type == typeFloatArray) return travo::IDCANCEL;
  travo::InputFormRequest form;
  travo::InputField& field = form.fields[0];
  travo::InputChoice& choice = form.choices[0];
  if (m_Type == typeString || m_Type == typeDouble) {
    field.label = m_Name;
    field.remembered = false;
    field.format = m_Format;
    if (m_Type == typeString)
      field.SetText(m_Text);
    else
      field.SetDouble(m_Value);
  } else if (m_Type == typeChoice) {
    choice.label = m_Name;
    choice.items = m_Format;
    choice.selection = ChoiceIndex(m_Value);
  }
  int result = travo::PromptHost().InputForm(form);
  if (result == travo::IDOK) {
    if (m_Type == typeString)
      m_Text = field.GetText();
    else if (m_Type == typeDouble)
      m_Value = field.GetDouble();
    else if (m_Type == typeChoice)
      m_Value = choice.selection;
  }
  return result;
}

// ---------------------------------------------------------------------------
// CPropertyList: elements

CPropertyList::CPropertyList() = default;

CPropertyList::~CPropertyList() { RemoveAll(); }

CPropertyElement* CPropertyList::GetElement(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_elements[static_cast<size_t>(index)].get();
}

int CPropertyList::FindIndex(const std::string& name) const {
  for (size_t i = 0; i < m_elements.size(); ++i)
    if (m_elements[i]->m_Name == name) return static_cast<int>(i);
  return -1;
}

CPropertyElement* CPropertyList::Find(const std::string& name) const { return GetElement(FindIndex(name)); }

int CPropertyList::FindOrAdd(const std::string& name) {
  if (name.empty()) return -1;
  int index = FindIndex(name);
  if (index >= 0) return index;
  auto element = std::make_unique<CPropertyElement>();
  element->m_Name = name;
  m_elements.push_back(std::move(element));
  return GetCount() - 1;
}

void CPropertyList::ClearElement(int index) {
  if (CPropertyElement* element = GetElement(index)) element->Clear();
}

CPropertyElement* CPropertyList::Prepare(const std::string& name) {
  CPropertyElement* element = GetElement(FindOrAdd(name));
  if (element) element->Clear();
  return element;
}

CPropertyElement* CPropertyList::SetString(const std::string& name, const std::string& text) {
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeString;
    element->m_Text = text;
  }
  return element;
}

CPropertyElement* CPropertyList::SetHiddenString(const std::string& name, const std::string& text) {
  std::string scrambled = text;
  ScrambleString(scrambled);
  return SetString(name, scrambled);
}

CPropertyElement* CPropertyList::SetDouble(const std::string& name, double value) {
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeDouble;
    element->m_Value = value;
  }
  return element;
}

CPropertyElement* CPropertyList::SetInt(const std::string& name, int value) {
  return SetDouble(name, static_cast<double>(value));
}

CPropertyElement* CPropertyList::SetValueWithUnit(const std::string& name, double value, const std::string& text) {
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeValueWithText;
    element->m_Value = value;
    element->m_Text = text;
  }
  return element;
}

CPropertyElement* CPropertyList::SetBytes(const std::string& name, const void* buffer, size_t length) {
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeBytes;
    element->m_Text.assign(static_cast<const char*>(buffer), length);
  }
  return element;
}

CPropertyElement* CPropertyList::SetBytesFromString(const std::string& name, const std::string& bytes) {
  return SetBytes(name, bytes.data(), bytes.size());
}

CPropertyElement* CPropertyList::SetChoice(const std::string& name, int index, const char* choices) {
  if (!choices) {
    CPropertyElement* element = GetElement(FindOrAdd(name));
    if (element) element->m_Value = index;
    return element;
  }
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeChoice;
    element->m_Value = index;
    element->m_Format = choices;
  }
  return element;
}

CPropertyElement* CPropertyList::SetFloatArray(const std::string& name, const CFloatArray& values) {
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeFloatArray;
    element->m_FloatValues.Copy(values);
  }
  return element;
}

CPropertyElement* CPropertyList::SetChildList(const std::string& name, std::unique_ptr<CPropertyList> list) {
  CPropertyElement* element = Prepare(name);
  if (element) {
    element->m_Type = CPropertyElement::typeChildList;
    element->m_ChildList = list ? std::move(list) : std::make_unique<CPropertyList>();
  }
  return element;
}

CPropertyElement* CPropertyList::SetElement(const CPropertyElement& source) {
  if (source.m_Name.empty()) return nullptr;
  // Copied first: the source may be the very element that is cleared below.
  CPropertyElement copy;
  copy.CopyFrom(source);
  CPropertyElement* element = Prepare(copy.m_Name);
  element->CopyFrom(copy);
  return element;
}

void CPropertyList::Merge(const CPropertyList& other) {
  if (&other == this) return;
  for (const auto& element : other.m_elements) SetElement(*element);
}

void CPropertyList::CopyFrom(const CPropertyList& other) {
  if (&other == this) return;
  RemoveAll();
  for (const auto& source : other.m_elements) {
    auto element = std::make_unique<CPropertyElement>();
    element->CopyFrom(*source);
    m_elements.push_back(std::move(element));
  }
  m_descriptions = other.m_descriptions ? std::make_unique<Descriptions>(*other.m_descriptions) : nullptr;
}

// ---------------------------------------------------------------------------
// Getters

bool CPropertyList::GetString(const std::string& name, std::string& out, const char* defaultText) const {
  if (const CPropertyElement* element = Find(name)) {
    out = element->m_Text;
    return true;
  }
  if (!defaultText) return false;
  out = defaultText;
  return true;
}

std::string CPropertyList::GetStringEx(const std::string& name, const std::string& defaultText) const {
  const CPropertyElement* element = Find(name);
  return element ? element->m_Text : defaultText;
}

std::string CPropertyList::GetHiddenString(const std::string& name, const std::string& defaultText) const {
  std::string text = GetStringEx(name, defaultText);
  UnscrambleString(text);
  return text;
}

bool CPropertyList::GetStringRaw(const std::string& name, std::string& out) const {
  const CPropertyElement* element = Find(name);
  if (!element) return false;
  out = element->m_Text;
  return true;
}

int CPropertyList::GetDoubleEx(const std::string& name, double& out, double defaultValue) const {
  const CPropertyElement* element = Find(name);
  if (!element) {
    out = defaultValue;
    return 1;
  }
  switch (element->m_Type) {
    case CPropertyElement::typeDouble:
    case CPropertyElement::typeValueWithText:
    case CPropertyElement::typeChoice:
      out = element->m_Value;
      break;
    case CPropertyElement::typeString:
      if (!ParseDouble(element->m_Text, out)) out = 0.0;
      break;
    default:
      break;
  }
  return 1;
}

double CPropertyList::GetDouble(const std::string& name, double defaultValue) const {
  double value = defaultValue;
  GetDoubleEx(name, value, defaultValue);
  return value;
}

int CPropertyList::GetInt(const std::string& name, int defaultValue) const {
  double value = GetDouble(name, static_cast<double>(defaultValue));
  if (std::isnan(value)) return defaultValue;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

bool CPropertyList::GetDoubleRaw(const std::string& name, double& out) const {
  const CPropertyElement* element = Find(name);
  if (!element) return false;
  out = element->m_Value;
  return true;
}

bool CPropertyList::GetBytes(const std::string& name, std::vector<uint8_t>& out) const {
  const CPropertyElement* element = Find(name);
  if (!element) return false;
  out.assign(element->m_Text.begin(), element->m_Text.end());
  return true;
}

int CPropertyList::GetBytesToBuffer(const std::string& name, void* buffer, int maximum) const {
  const CPropertyElement* element = Find(name);
  if (!element) return -1;
  size_t count = std::min(element->m_Text.size(), static_cast<size_t>(std::max(maximum, 0)));
  if (count > 0) std::memcpy(buffer, element->m_Text.data(), count);
  return static_cast<int>(count);
}

bool CPropertyList::GetFloatArray(const std::string& name, CFloatArray& out) const {
  const CPropertyElement* element = Find(name);
  if (!element) {
    out.RemoveAll();
    return false;
  }
  out.Copy(element->m_FloatValues);
  return true;
}

void CPropertyList::GetNames(std::vector<std::string>& names) const {
  names.clear();
  for (const auto& element : m_elements) names.push_back(element->m_Name);
}

// ---------------------------------------------------------------------------
// Removing and descriptions

int CPropertyList::Remove(const std::string& name) {
  int index = FindIndex(name);
  if (index >= 0) RemoveAt(index);
  return index;
}

void CPropertyList::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return;
  m_elements.erase(m_elements.begin() + index);
}

void CPropertyList::RemoveAll() {
  while (!m_elements.empty()) m_elements.pop_back();
  m_descriptions.reset();
}

void CPropertyList::SetDescription(const std::string& name, const std::string& text) {
  if (!m_descriptions) m_descriptions = std::make_unique<Descriptions>();
  std::vector<std::string>& names = m_descriptions->names;
  std::vector<std::string>& texts = m_descriptions->texts;
  auto it = std::find(names.begin(), names.end(), name);
  size_t index = static_cast<size_t>(it - names.begin());
  if (it == names.end()) names.push_back(name);
  if (texts.size() <= index) texts.resize(index + 1);
  texts[index] = text;
}

std::string CPropertyList::GetDescription(const std::string& name) const {
  if (!m_descriptions) return std::string();
  const std::vector<std::string>& names = m_descriptions->names;
  const std::vector<std::string>& texts = m_descriptions->texts;
  auto it = std::find(names.begin(), names.end(), name);
  size_t index = static_cast<size_t>(it - names.begin());
  return index < texts.size() ? texts[index] : std::string();
}

void CPropertyList::ScrambleString(std::string& text) {
  for (char& c : text) c = static_cast<char>(c ^ 0x55);
}

void CPropertyList::UnscrambleString(std::string& text) { ScrambleString(text); }

// ---------------------------------------------------------------------------
// Binary stream

uint32_t CPropertyList::GetStreamSize() const {
  uint32_t size = 8;
  for (const auto& element : m_elements) size += element->GetStreamSize();
  return size;
}

void CPropertyList::ReadElements(CArchive& ar, ElementList& out, int depth) {
  if (depth > kMaxStreamDepth) throw CArchiveException(CArchiveException::badSchema);
  uint32_t length, count;
  ReadUInt32BE(ar, length);
  ReadUInt32BE(ar, count);
  if (uint64_t{count} * kMinElementBytes > ar.GetRemaining()) ar.ThrowEndOfFile();
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto element = std::make_unique<CPropertyElement>();
    element->Load(ar, depth);
    out.push_back(std::move(element));
  }
}

void CPropertyList::MergeLoaded(ElementList loaded) {
  // Each loaded element in turn: a read-only namesake stays and the loaded
  // one is dropped; any other namesake goes (passing on its basic mark) and
  // the loaded one is appended. Done on slots with a name index, so a stream
  // of many elements merges in linear time; emptied slots close up at the end.
  ElementList slots = std::move(m_elements);
  std::unordered_map<std::string, size_t> where;
  where.reserve(slots.size() + loaded.size());
  for (size_t i = 0; i < slots.size(); ++i) where.emplace(slots[i]->m_Name, i);
  for (auto& element : loaded) {
    auto found = where.find(element->m_Name);
    if (found != where.end()) {
      std::unique_ptr<CPropertyElement>& existing = slots[found->second];
      if (existing->m_Flags & CPropertyElement::flagReadOnly) continue;
      if (existing->m_Flags & CPropertyElement::flagBasic) element->m_Flags |= CPropertyElement::flagBasic;
      existing.reset();
    }
    where[element->m_Name] = slots.size();
    slots.push_back(std::move(element));
  }
  // Sized to the elements: a record's list is one of many thousands.
  m_elements.reserve(
      static_cast<size_t>(std::count_if(slots.begin(), slots.end(), [](const auto& slot) { return slot != nullptr; })));
  for (auto& slot : slots)
    if (slot) m_elements.push_back(std::move(slot));
}

void CPropertyList::LoadStream(CArchive& ar, int depth) {
  ElementList loaded;
  ReadElements(ar, loaded, depth);
  MergeLoaded(std::move(loaded));
}

int CPropertyList::SerializeStream(CArchive& ar) {
  if (ar.IsStoring()) {
    WriteStream(ar);
    return 0;
  }
  // The whole stream is read before anything is merged, so a stream that
  // breaks off part way leaves the list as it was.
  try {
    LoadStream(ar, 0);
  } catch (const CArchiveException&) {
    return kStreamError;
  }
  return 0;
}

void CPropertyList::WriteStream(CArchive& ar) const {
  WriteUInt32BE(ar, GetStreamSize() - 4);
  WriteUInt32BE(ar, static_cast<uint32_t>(m_elements.size()));
  for (const auto& element : m_elements) element->Write(ar);
}

void CPropertyList::Serialize(CArchive& ar) { SerializeStream(ar); }

int CPropertyList::LoadBinary(const std::string& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return kFileError;
  int status = kStreamError;
  try {
    CArchive ar(&file, CArchive::load, 4096);
    status = SerializeStream(ar);
    ar.Close();
    file.Close();
  } catch (const CFileException&) {
    // The system could not read the bytes: no damage of the stream, and
    // told as a file that could not be opened.
    file.Abort();
    return kFileError;
  }
  return status;
}

namespace {

void NoteFirst(std::string& damage, const std::string& what) {
  if (damage.empty()) damage = what;
}

}  // namespace

bool CPropertyList::ReadElementsKeepingWhatReads(CArchive& ar, ElementList& out, int depth, std::string& damage) {
  if (depth > kMaxStreamDepth) {
    NoteFirst(damage, travo::StrFormat("its lists are nested more than %d deep", kMaxStreamDepth));
    return false;
  }
  const uint64_t start = ar.GetPosition();
  uint32_t length = 0, count = 0;
  try {
    ReadUInt32BE(ar, length);
    ReadUInt32BE(ar, count);
  } catch (const CFileException&) {
    // A read error is no damage: the caller tells it as such.
    throw;
  } catch (const CException&) {
    NoteFirst(damage, travo::StrFormat("it breaks off at byte %llu", static_cast<unsigned long long>(start)));
    return false;
  }
  // A count the bytes cannot back is damaged itself; the elements behind it
  // are read for as long as the bytes hold whole ones.
  const bool counted = uint64_t{count} * kMinElementBytes <= ar.GetRemaining();
  if (!counted)
    NoteFirst(damage, travo::StrFormat("a list at byte %llu counts %u elements, more than the file holds",
                                       static_cast<unsigned long long>(start), count));
  for (uint32_t i = 0; counted ? i < count : ar.GetRemaining() >= kMinElementBytes; ++i) {
    const uint64_t at = ar.GetPosition();
    auto element = std::make_unique<CPropertyElement>();
    uint32_t type = 0;
    try {
      ReadUInt32BE(ar, type);
      ReadUInt32BE(ar, element->m_Flags);
      ReadDoubleBE(ar, element->m_Value);
      ReadCountedString(ar, element->m_Name);
      ReadCountedString(ar, element->m_Text);
      ReadCountedString(ar, element->m_Format);
      element->m_Type = static_cast<int>(type);
      if (element->m_Type == CPropertyElement::typeFloatArray) element->m_FloatValues.SerializeStream(ar);
    } catch (const CFileException&) {
      throw;
    } catch (const CException&) {
      NoteFirst(damage,
                travo::StrFormat("it breaks off inside the element at byte %llu", static_cast<unsigned long long>(at)));
      return false;
    }
    // No setter stores an element without a name, with NUL bytes in its
    // name or of another type: what reads so is not an element (zeros,
    // other bytes), and nothing behind it can be trusted.
    if (type > CPropertyElement::typeChildList || element->m_Name.empty() ||
        element->m_Name.find('\0') != std::string::npos) {
      NoteFirst(damage, travo::StrFormat("it holds no element at byte %llu (zeros or other bytes)",
                                         static_cast<unsigned long long>(at)));
      return false;
    }
    if (element->m_Type == CPropertyElement::typeChildList) {
      element->m_ChildList = std::make_unique<CPropertyList>();
      ElementList children;
      const bool childWhole = ReadElementsKeepingWhatReads(ar, children, depth + 1, damage);
      element->m_ChildList->MergeLoaded(std::move(children));
      out.push_back(std::move(element));
      if (!childWhole) return false;
      continue;
    }
    const bool numeric = element->m_Type == CPropertyElement::typeDouble ||
                         element->m_Type == CPropertyElement::typeValueWithText ||
                         element->m_Type == CPropertyElement::typeChoice;
    if (numeric && !std::isfinite(element->m_Value)) {
      // Left out, so that its reader takes its default; the stream itself
      // reads on.
      NoteFirst(damage, "the value of \"" + element->m_Name + "\" is not a finite number");
      continue;
    }
    out.push_back(std::move(element));
  }
  if (depth == 0) {
    const uint64_t end = ar.GetPosition();
    if (ar.GetRemaining() > 0) {
      NoteFirst(damage, travo::StrFormat("it holds %llu bytes behind its end at byte %llu",
                                         static_cast<unsigned long long>(ar.GetRemaining()),
                                         static_cast<unsigned long long>(end)));
    } else if (counted && uint64_t{length} + 4 != end - start) {
      NoteFirst(damage, travo::StrFormat("its length of %u bytes is not what it holds (%llu)", length,
                                         static_cast<unsigned long long>(end - start - 4)));
    }
  }
  // Read without its count, the list took the bytes to the end: nothing
  // behind it is in step any more.
  return counted;
}

int CPropertyList::LoadBinaryKeepingWhatReads(const std::string& path, std::string& damage) {
  damage.clear();
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return kFileError;
  ElementList loaded;
  bool whole = false;
  try {
    CArchive ar(&file, CArchive::load, 4096);
    whole = ReadElementsKeepingWhatReads(ar, loaded, 0, damage) && damage.empty();
    ar.Close();
    file.Close();
  } catch (const CFileException& error) {
    // The bytes could not be read: nothing of them is taken, and the caller
    // learns it is a read error, not damage.
    file.Abort();
    damage = travo::ReadErrorText(path, error);
    return kFileError;
  } catch (const CException& error) {
    file.Abort();
    NoteFirst(damage, std::string("it could not be read: ") + error.what());
    whole = false;
  }
  MergeLoaded(std::move(loaded));
  return whole ? 0 : kStreamError;
}

int CPropertyList::SaveBinary(const std::string& path, std::string* failure) const {
  CMemFile memory;
  {
    CArchive ar(&memory, CArchive::store, 4096);
    WriteStream(ar);
    ar.Close();
  }
  std::vector<uint8_t> bytes = memory.GetBytes();
  std::string error;
  if (!travo::WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()), &error)) {
    travo::AppLog().LogWarning("Property list not saved: " + error, __FILE__, __LINE__);
    if (failure) *failure = error;
    return kFileError;
  }
  return 0;
}
