// The text forms of a property list: the "Properties" XML file, MATLAB
// assignment statements and the display dump.
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "AtomicFile.h"
#include "Format.h"
#include "MyXMLFile.h"
#include "NumericEngine.h"
#include "PropertyList.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "TextEncoding.h"
#include "services/AppLog.h"

namespace {

const char* RootName(const char* root) { return root ? root : "Properties"; }

// --- XML ------------------------------------------------------------------

// True when the text can stand in an XML 1.0 file as it is: well-formed
// UTF-8 without the control characters and the two non-characters that
// XML 1.0 cannot carry even as character references. Scrambled hidden
// strings often fail this (a "U" becomes a zero byte).
bool IsXmlSafe(std::string_view text) {
  if (!travo::IsValidUtf8(text)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
      return false;
  }
  return true;
}

// Character data: "&", "<" and ">" as entity references, and a carriage
// return as a character reference, since a parser turns a literal one into a
// line feed.
std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An attribute value in double quotes: as text, plus the quote, and tabs and
// line feeds as references, since a parser turns literal ones into blanks.
std::string EscapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      default:
        out += EscapeText(std::string_view(&c, 1));
    }
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks and line breaks between the digits are allowed (a hand-edited
// file); false for anything else or an odd number of digits.
bool FromHex(std::string_view hex, std::string& out) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int digit = HexDigit(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) return false;
  out = std::move(bytes);
  return true;
}

// One Value line. A name or value that XML cannot carry is written as hex
// digits of its bytes, marked by NameEncoding="hex" or Encoding="hex", so the
// file stays well-formed and reads back to the same bytes.
void AppendValue(std::string& xml, const std::string& name, const char* type, const std::string& text) {
  bool nameSafe = IsXmlSafe(name);
  bool textSafe = IsXmlSafe(text);
  xml += "<Value Name=\"" + (nameSafe ? EscapeAttribute(name) : ToHex(name)) + "\" Type=\"" + type + "\"";
  if (!nameSafe) xml += " NameEncoding=\"hex\"";
  if (!textSafe) xml += " Encoding=\"hex\"";
  xml += ">" + (textSafe ? EscapeText(text) : ToHex(text)) + "</Value>\n";
}

// --- MATLAB ---------------------------------------------------------------

// ASCII only, whatever the locale says about other bytes.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiWordChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A name the engine accepts as a variable or field name: characters other
// than letters, digits and "_" become "_", a name that does not start with
// a letter or is a keyword gets an "x" in front, and it is cut to 63
// characters. A valid name is returned as it is.
std::string MatlabName(const std::string& name) {
  std::string out;
  for (char c : name) out += IsAsciiWordChar(c) ? c : '_';
  if (out.empty() || !IsAsciiLetter(out[0]) || travo::IsNumericEngineKeyword(out)) out = "x" + out;
  if (out.size() > 63) out.resize(63);
  return out;
}

// The text as a character expression: a quoted string with quotes doubled,
// or, when it holds control characters (which cannot stand inside quotes),
// a bracketed concatenation of quoted runs and char(n) for those bytes.
std::string MatlabText(const std::string& text) {
  bool plain = true;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) plain = false;
  }
  auto quoted = [](std::string_view run) {
    std::string out = "'";
    for (char c : run) {
      out += c;
      if (c == '\'') out += '\'';
    }
    return out + "'";
  };
  if (plain) return quoted(text);
  std::string out = "[";
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    bool control = i < text.size() && (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F);
    if (i == text.size() || control) {
      if (i > start) {
        if (out.size() > 1) out += ' ';
        out += quoted(std::string_view(text).substr(start, i - start));
      }
      if (control) {
        if (out.size() > 1) out += ' ';
        out += travo::StrFormat("char(%d)", static_cast<unsigned char>(text[i]));
      }
      start = i + 1;
    }
  }
  return out + "]";
}

}  // namespace

// ---------------------------------------------------------------------------

int CPropertyList::SaveXml(const std::string& path, const char* root) const {
  std::string xml = "<?xml version=\"1.0\" ?>\n";
  xml += travo::StrFormat("<%s>\n", RootName(root));
  for (const auto& element : m_elements) {
    if (element->m_Type == CPropertyElement::typeString)
      AppendValue(xml, element->m_Name, "string", element->m_Text);
    else if (element->m_Type == CPropertyElement::typeDouble)
      AppendValue(xml, element->m_Name, "double", travo::StrFormat("%.16g", element->m_Value));
  }
  xml += travo::StrFormat("</%s>\n", RootName(root));
  std::string error;
  if (!travo::WriteFileAtomically(path, xml, &error)) {
    travo::AppLog().LogWarning("Settings not saved: " + error, __FILE__, __LINE__);
    return 1;
  }
  return 0;
}

int CPropertyList::LoadXml(const std::string& path, const char* root) {
  CMyXMLFile xml;
  if (xml.Load(path) != 0) return 1;
  if (xml.EnterChild(RootName(root), 0) != 0) return 1;
  // Read aside and swapped in: a file that does not load leaves the list
  // as it was.
  CPropertyList loaded;
  int status = loaded.ReadXmlValues(xml);
  RemoveAll();
  m_elements.swap(loaded.m_elements);
  return status;
}

int CPropertyList::ReadXmlValues(CMyXMLFile& xml) {
  if (xml.GetChildCount() != 0) return 0;
  // What the setters do (find or append by name, clear, set), with a name
  // index so that a file of many values reads in linear time.
  std::unordered_map<std::string, size_t> where;
  for (size_t i = 0; i < m_elements.size(); ++i) where.emplace(m_elements[i]->m_Name, i);
  auto prepare = [&](const std::string& name) {
    auto [it, added] = where.emplace(name, m_elements.size());
    if (added) {
      m_elements.push_back(std::make_unique<CPropertyElement>());
      m_elements.back()->m_Name = name;
    }
    CPropertyElement* element = m_elements[it->second].get();
    element->Clear();
    return element;
  };
  while (xml.EnterCurrentChild() == 0) {
    if (travo::EqualNoCase(xml.GetNodeName(), "Value")) {
      std::string text = xml.GetNodeText();
      std::string name = xml.GetAttribute("Name");
      std::string type = xml.GetAttribute("Type");
      // Undecodable digits are kept as they stand rather than dropped.
      std::string decoded;
      if (travo::EqualNoCase(xml.GetAttribute("NameEncoding"), "hex") && FromHex(name, decoded)) name = decoded;
      if (travo::EqualNoCase(xml.GetAttribute("Encoding"), "hex") && FromHex(text, decoded)) text = decoded;
      if (!name.empty()) {
        CPropertyElement* element = prepare(name);
        if (travo::EqualNoCase(type, "double")) {
          element->m_Type = CPropertyElement::typeDouble;
          element->m_Value = StringToDouble(text);
        } else {
          element->m_Type = CPropertyElement::typeString;
          element->m_Text = text;
        }
      }
    }
    xml.LeaveNode();
    xml.NextChild();
  }
  return 0;
}

int CPropertyList::ExportMatlab(const std::string& structName, int append) {
  travo::NumericEngineSession session;
  if (!session) return 0;

  // Names are mapped to valid field names and texts quoted, so one odd
  // property can neither break the statement nor inject another; names that
  // map to the same field get a numbered suffix instead of overwriting.
  const std::string s = MatlabName(structName);
  std::string script;
  if (!append) script += travo::StrFormat("%s=[];", s.c_str());
  std::set<std::string> used;
  std::unordered_map<std::string, int> nextSuffix;
  auto field = [&](const std::string& name) {
    std::string base = MatlabName(name);
    std::string candidate = base;
    int& n = nextSuffix.emplace(base, 2).first->second;
    while (!used.insert(candidate).second) {
      std::string suffix = travo::StrFormat("_%d", n++);
      candidate = base.substr(0, 63 - suffix.size()) + suffix;
    }
    return candidate;
  };
  for (const auto& element : m_elements) {
    switch (element->m_Type) {
      case CPropertyElement::typeString:
        script += s + "." + field(element->m_Name) + "=" + MatlabText(element->m_Text) + ";";
        break;
      case CPropertyElement::typeDouble:
      case CPropertyElement::typeValueWithText:
      case CPropertyElement::typeChoice:
        script += travo::StrFormat("%s.%s=%.14e;", s.c_str(), field(element->m_Name).c_str(), element->m_Value);
        break;
      case CPropertyElement::typeFloatArray: {
        script += s + "." + field(element->m_Name) + "=[";
        for (int i = 0; i < element->m_FloatValues.GetSize(); ++i) {
          if (i > 0) script += ',';
          script += travo::StrFormat("%.14e", static_cast<double>(element->m_FloatValues.GetAt(i)));
        }
        script += "];";
        break;
      }
      default:
        break;
    }
  }
  session->EvalString(script);
  return 1;
}

void CPropertyList::Dump(std::string& out, uint32_t mask) {
  out.clear();
  for (const auto& element : m_elements) {
    if (element->m_Flags & CPropertyElement::flagNotListed) continue;
    if ((element->m_Flags & mask) != mask) continue;
    // "%30s : %s\r\n", assembled by hand so that texts holding zero bytes
    // are not cut short.
    const std::string& name = element->m_Name;
    if (name.size() < 30) out.append(30 - name.size(), ' ');
    out += name + " : " + element->FormatValue() + "\r\n";
  }
}
