// The script language of command lists (GPIBCommandList.h holds the
// classes; CommandScript.cpp runs them).
//
// A command runs its statements in order while each returns 0. Statements
// (keywords compared case-sensitively; "expanded" = after ExpandVariables):
//   msgbox  expanded content in an OK box
//   set     target := expanded content, stored by type (below)
//   eval    target := the expression in the content (type "real" when none)
//   query   target := the GPIB answer to the expanded content
//   send    writes the expanded content to the GPIB instrument
//   delay   waits the evaluated content in ms (queued on a GPIB driver)
//   waitstb target "Bit<n>", cond "<state>": queued status-byte wait
//   floor, ceil   rounds the number in the target variable
//   isempty target := "1" unless the variable named by the content is a
//           non-empty string or byte variable, then "0"
//   strcut  target := the expanded content cut between the "left" and
//           "right" markers
//   call    runs the command named by the content; its result is returned
//   progress  a progress window showing the expanded content (percent)
//           and the expanded "text" attribute
//   while, if  run their block while / when "cond" is not 0; an "if"'s
//           block may have an else block (from an "else" element)
// A statement that reports an error shows "SCRIPT Error in ..." and returns
// 0, so the script goes on; an unknown keyword stops the block with 100.
// "while" has no iteration limit. "call" nests at most
// CGPIBCommandList::kMaxCallDepth deep; deeper calls stop with 17.
//
// Variables are elements of the running driver's property set; a name that
// begins with "Global/" (any case) is a value of the application's settings
// under the rest of the name (travo::AppSettings(), empty section), kept as
// text. Types of "set": "int" (atoi, a double), "enum:<a|b|c>" (choice),
// "real" (a double), "bin" (bytes), anything else a string.
//
// Expressions ("real"/"int"): the first operator of this list that occurs
// in the text splits it at its first occurrence, so earlier operators bind
// more loosely and chains group from the right (2+3*4 = 20, 8-4-2 = 6):
//   contains matches bitand bitor ~ & | <= >= < > == != * / + -
// "+" and "-" count only at their first occurrence and not as a sign (first
// character, or after "E"/"e"). Operands without operator are expanded and
// read as numbers. Type "str" stores the expanded text.
//
// Every step is traced to the SCRIPTING log; "execute" and "call" lines go
// to the APPLICATION log.
#pragma once

#include <cstddef>
#include <string>

#include "PropertyList.h"

namespace travo {

// Longest text that variable expansion builds.
inline constexpr size_t kMaxExpandedLength = 1u << 20;

// An OK box through the prompt host, counted as an open message box while
// it is up (periodic work waits meanwhile).
int ShowScriptMessage(const std::string& text);

// True when the name begins with "Global/" in any case.
bool IsGlobalVariableName(const std::string& name);

// Runs `set` on `list` (a setter for the element `name`) and gives the
// element back the flag bits it had before: setters start an element afresh,
// but a hidden or read-only mark belongs to the variable, not its value.
template <class Setter>
CPropertyElement* SetKeepingFlags(CPropertyList& list, const std::string& name, Setter&& set) {
  const CPropertyElement* before = list.Find(name);
  uint32_t flags = before ? before->m_Flags : 0;
  set(list);
  CPropertyElement* after = list.Find(name);
  if (after) after->m_Flags |= flags;
  return after;
}

}  // namespace travo
