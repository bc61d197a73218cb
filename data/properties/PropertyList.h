// CPropertyList: the named, typed values that settings files, devices,
// measurement applications and records keep; CPropertyElement: one value.
//
// A list keeps its elements in insertion order; names are unique within a
// list and compared case-sensitively. Every setter finds the element by name
// or appends it, clears it (so flags, tag and format start afresh) and sets
// the type and value; the returned element lets the caller add a format,
// flags or a tag. An empty name adds nothing and gives null.
//
// Forms on disk:
// - the big-endian binary stream (inside .tvb records and binary settings
//   files): SerializeStream, LoadBinary, SaveBinary;
// - the "Properties" XML file (strings and doubles only): SaveXml, LoadXml;
// - MATLAB assignment statements evaluated in the numeric engine:
//   ExportMatlab; and a fixed-width display text: Dump.
//
// Reading a stream merges into the list: an element that the stream names
// replaces the existing one (moving to the end) unless the existing one is
// read-only; a replaced basic element passes its basic mark on. The stream is
// read whole before anything is merged, so a corrupt stream leaves the list
// as it was. Saves write a temporary file and rename it over the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "FloatArray.h"
#include "Object.h"

class CPropertyList;
class CMyXMLFile;

class CPropertyElement {
 public:
  // Type codes.
  enum : int {
    typeEmpty = 0,          // just created or cleared
    typeString = 1,         // m_Text
    typeDouble = 2,         // m_Value (integers too), shown through m_Format
    typeValueWithText = 3,  // m_Value and its shown text m_Text (a number with its unit)
    typeBytes = 4,          // m_Text used as a byte buffer of exact length
    typeChoice = 5,         // m_Value: index into the "|"-separated choices in m_Format
    typeFloatArray = 6,     // m_FloatValues, shown through m_Format
    typeChildList = 7,      // m_ChildList
  };
  // Flag bits; the high 16 bits hold the tag when flagHasTag is set.
  enum : uint32_t {
    flagReadOnly = 1,   // SetValueFromText refuses; a stream load keeps this element
    flagNotListed = 2,  // left out of the list control and of Dump
    flagBasic = 4,      // shown in the reduced list; a stream load carries it over
    flagHasTag = 8,
  };

  CPropertyElement();
  virtual ~CPropertyElement();
  CPropertyElement(const CPropertyElement&) = delete;
  CPropertyElement& operator=(const CPropertyElement&) = delete;

  // Bytes that SerializeStream writes.
  virtual uint32_t GetStreamSize() const;
  // Writes or reads the element: type, flags, value, name, text, format,
  // then the float array (type 6) or the child list (type 7). Reading clears
  // the element first. Raises CArchiveException on a short or corrupt stream.
  // Returns 0.
  virtual int SerializeStream(CArchive& ar);

  // Type 0; deletes the child list; format "%lg"; value 0; flags 0; floats
  // emptied. The name and the text stay.
  void Clear();
  // Copies name, type, value, text, format, floats and (deeply) the child
  // list. The flags are not copied.
  void CopyFrom(const CPropertyElement& other);
  // Type 7 with a new empty child list; returns it.
  CPropertyList* CreateChildList();
  // The child list when the type is 7, else null.
  CPropertyList* GetChildList() const;

  // The display text: the text (types 1, 3), the number through the format
  // (type 2), the chosen entry (type 5; the index is clamped into the
  // choices and stored back), each float through the format followed by ";"
  // (type 6), the child list's Dump framed by dashed lines (type 7), else
  // empty.
  std::string FormatValue();
  // 0, 55 when read-only, 17 when the type takes no text or no choice
  // matches (without regard to case).
  int SetValueFromText(const std::string& text);
  // Lets the user edit the value in the prompt host's input form; returns
  // the form's result (1 OK). Types 3, 4 and 6 are not editable: 2 at once.
  int EditValue();

  // The tag when flagHasTag is set, else 0.
  uint32_t GetTag() const;
  void SetTag(uint32_t tag);

  std::string m_Name;
  int m_Type = typeEmpty;
  uint32_t m_Flags = 0;
  double m_Value = 0.0;
  std::string m_Text;
  std::unique_ptr<CPropertyList> m_ChildList;  // only while the type is 7
  std::string m_Format = "%lg";                // types 2 and 6: display format; type 5: choices
  CFloatArray m_FloatValues;                   // type 6

 private:
  friend class CPropertyList;
  void Load(CArchive& ar, int depth);
  void Write(CArchive& ar) const;
};

class CPropertyList : public CObject {
  DECLARE_DYNCREATE(CPropertyList)

 public:
  // Status codes.
  enum : int {
    kOk = 0,
    kNotSupported = 17,
    kReadOnly = 55,
    kStreamError = 69,
    kFileError = 79,
  };
  // Child lists nest at most this deep in a stream; deeper is a corrupt
  // stream (the reader recurses once per level).
  static constexpr int kMaxStreamDepth = 64;

  CPropertyList();
  ~CPropertyList() override;
  CPropertyList(const CPropertyList&) = delete;
  CPropertyList& operator=(const CPropertyList&) = delete;

  // --- Elements.
  int GetCount() const { return static_cast<int>(m_elements.size()); }
  // Null when the index is out of range.
  CPropertyElement* GetElement(int index) const;
  // Index of the element with exactly this name, -1 when none.
  int FindIndex(const std::string& name) const;
  CPropertyElement* Find(const std::string& name) const;
  // Index of the element, appending an empty one when missing; -1 for an
  // empty name.
  int FindOrAdd(const std::string& name);
  void ClearElement(int index);

  // --- Setters (an empty name adds nothing and returns null).
  CPropertyElement* SetString(const std::string& name, const std::string& text);
  // The text scrambled (ScrambleString) as a type-1 element.
  CPropertyElement* SetHiddenString(const std::string& name, const std::string& text);
  CPropertyElement* SetDouble(const std::string& name, double value);
  CPropertyElement* SetInt(const std::string& name, int value);
  CPropertyElement* SetValueWithUnit(const std::string& name, double value, const std::string& text);
  CPropertyElement* SetBytes(const std::string& name, const void* buffer, size_t length);
  CPropertyElement* SetBytesFromString(const std::string& name, const std::string& bytes);
  // With choices: type 5, value = index, format = choices. Without (null):
  // only the value of the found or new element becomes the index.
  CPropertyElement* SetChoice(const std::string& name, int index, const char* choices = nullptr);
  CPropertyElement* SetFloatArray(const std::string& name, const CFloatArray& values);
  // Type 7; the element owns the list (null gives an empty one).
  CPropertyElement* SetChildList(const std::string& name, std::unique_ptr<CPropertyList> list);
  // Finds or appends by the element's name, clears it and copies the element
  // into it (flags are not copied).
  CPropertyElement* SetElement(const CPropertyElement& element);
  // SetElement for every element of the other list, in order.
  void Merge(const CPropertyList& other);
  // Replaces everything by copies of the other list's elements and
  // descriptions.
  void CopyFrom(const CPropertyList& other);
  // Exchanges elements and descriptions with the other list.
  void Swap(CPropertyList& other) noexcept {
    m_elements.swap(other.m_elements);
    m_descriptions.swap(other.m_descriptions);
  }

  // --- Getters.
  // Found: `out` = the element's text whatever its type, true. Missing:
  // `out` = the default and true when one is given, else false.
  bool GetString(const std::string& name, std::string& out, const char* defaultText = nullptr) const;
  std::string GetStringEx(const std::string& name, const std::string& defaultText = {}) const;
  // GetStringEx, then unscrambled (so a default comes back scrambled).
  std::string GetHiddenString(const std::string& name, const std::string& defaultText = {}) const;
  bool GetStringRaw(const std::string& name, std::string& out) const;
  // Missing: `out` = default. Types 2, 3, 5: the value. Type 1: the text
  // read as "%lf" (0 when it does not parse). Other types leave `out`.
  // Returns 1.
  int GetDoubleEx(const std::string& name, double& out, double defaultValue) const;
  // GetDoubleEx; types without a number give the default.
  double GetDouble(const std::string& name, double defaultValue = 0.0) const;
  // GetDouble truncated toward zero (clamped to the int range; NaN gives
  // the default).
  int GetInt(const std::string& name, int defaultValue = 0) const;
  // The stored value whatever the type; false when missing.
  bool GetDoubleRaw(const std::string& name, double& out) const;
  bool GetBytes(const std::string& name, std::vector<uint8_t>& out) const;
  // Copies min(length, maximum) bytes; that count, -1 when missing.
  int GetBytesToBuffer(const std::string& name, void* buffer, int maximum) const;
  // Missing: `out` emptied and false.
  bool GetFloatArray(const std::string& name, CFloatArray& out) const;
  void GetNames(std::vector<std::string>& names) const;

  // --- Removing.
  // The former index, -1 when missing.
  int Remove(const std::string& name);
  void RemoveAt(int index);
  // Every element and both description arrays.
  void RemoveAll();

  // --- Descriptions (independent of the elements).
  void SetDescription(const std::string& name, const std::string& text);
  std::string GetDescription(const std::string& name) const;

  // XOR 0x55 over every byte; its own inverse.
  static void ScrambleString(std::string& text);
  static void UnscrambleString(std::string& text);

  // --- Binary stream.
  // 8 + the elements' sizes.
  uint32_t GetStreamSize() const;
  // Storing: L (= GetStreamSize() - 4), count, elements; 0. Loading: merges
  // the stream's elements (see the file comment); 0, or 69 when the stream
  // is short or corrupt (the list is then unchanged).
  virtual int SerializeStream(CArchive& ar);
  void Serialize(CArchive& ar) override;
  // 0; 79 when the file cannot be opened or its bytes cannot be read (a
  // read error); 69 when its stream is corrupt (the list is unchanged in
  // both).
  int LoadBinary(const std::string& path);
  // The settings files' reading, which keeps what a damaged file still
  // holds: 0 when the file read whole; 79 when it cannot be opened (the list
  // is then unchanged; `damage` empty) or the system could not read its
  // bytes (the list unchanged; `damage` says so with the system's cause,
  // travo::ReadErrorText); 69 when it is damaged (cut short, a count or a
  // length that the bytes cannot back, bytes behind its end, an element of
  // no known type or without a name, a number that is not finite, lists
  // nested too deep). The list then takes every element read whole before
  // the damage (a child list cut inside keeps the elements read whole before
  // the cut; an element whose number is not finite is left out, the rest
  // read on), and `damage` says what was found, for the user.
  int LoadBinaryKeepingWhatReads(const std::string& path, std::string& damage);
  // 0; 79 when the file cannot be written (an existing file is then kept).
  // `error`, when given, tells why a save failed.
  int SaveBinary(const std::string& path, std::string* error = nullptr) const;

  // --- XML and text forms.
  // Writes the strings and doubles as "Properties" XML (or under `root`);
  // 0 written, 1 when the file cannot be written (an existing file is kept).
  int SaveXml(const std::string& path, const char* root = nullptr) const;
  // Replaces the list by the file's values; 1 when the file does not load
  // or has no such root (the list is then unchanged), else 0.
  int LoadXml(const std::string& path, const char* root = nullptr);
  // Reads the Value children of the element the cursor stands on; 0.
  int ReadXmlValues(CMyXMLFile& xml);
  // Evaluates the list as assignments to the fields of the structure
  // variable `structName` in the numeric engine (reset first unless
  // `append`); 1 evaluated, 0 when the engine is not available.
  int ExportMatlab(const std::string& structName, int append);
  // The framework's diagnostic dump stays as it is (empty).
  using CObject::Dump;
  // One "%30s : %s\r\n" line per element that is listed and has every bit
  // of `mask`.
  void Dump(std::string& out, uint32_t mask);

 private:
  using ElementList = std::vector<std::unique_ptr<CPropertyElement>>;
  // Finds or appends the element and clears it; null for an empty name.
  CPropertyElement* Prepare(const std::string& name);
  static void ReadElements(CArchive& ar, ElementList& out, int depth);
  // The reading of LoadBinaryKeepingWhatReads: true while the stream is
  // still in step after the list (it was read to its end); `damage` holds
  // the first fault found, also one that was read past.
  static bool ReadElementsKeepingWhatReads(CArchive& ar, ElementList& out, int depth, std::string& damage);
  void MergeLoaded(ElementList loaded);
  void LoadStream(CArchive& ar, int depth);
  void WriteStream(CArchive& ar) const;

  ElementList m_elements;
  // Few lists have descriptions, and a record's list is one of thousands:
  // they are held apart, allocated by the first SetDescription.
  struct Descriptions {
    std::vector<std::string> names;
    std::vector<std::string> texts;
  };
  std::unique_ptr<Descriptions> m_descriptions;

  friend class CPropertyElement;
};
