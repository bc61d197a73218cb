#include "NumericEngine.h"

#include <atomic>
#include <cctype>
#include <set>

namespace travo {

namespace {
// ASCII only, whatever the locale says about other bytes.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiWordChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

UnavailableNumericEngine g_unavailable;
std::atomic<INumericEngine*> g_engine{&g_unavailable};
}  // namespace

bool IsNumericEngineKeyword(const std::string& name) {
  static const std::set<std::string> keywords = {"break",
                                                 "case",
                                                 "catch",
                                                 "classdef",
                                                 "continue",
                                                 "do",
                                                 "else",
                                                 "elseif",
                                                 "end",
                                                 "end_try_catch",
                                                 "end_unwind_protect",
                                                 "endclassdef",
                                                 "endenumeration",
                                                 "endevents",
                                                 "endfor",
                                                 "endfunction",
                                                 "endif",
                                                 "endmethods",
                                                 "endparfor",
                                                 "endproperties",
                                                 "endspmd",
                                                 "endswitch",
                                                 "endwhile",
                                                 "enumeration",
                                                 "events",
                                                 "for",
                                                 "function",
                                                 "global",
                                                 "if",
                                                 "methods",
                                                 "otherwise",
                                                 "parfor",
                                                 "persistent",
                                                 "properties",
                                                 "return",
                                                 "spmd",
                                                 "switch",
                                                 "try",
                                                 "until",
                                                 "unwind_protect",
                                                 "unwind_protect_cleanup",
                                                 "while"};
  return keywords.count(name) > 0;
}

bool IsNumericEngineIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 63 || !IsAsciiLetter(name[0])) return false;
  for (char c : name)
    if (!IsAsciiWordChar(c)) return false;
  return !IsNumericEngineKeyword(name);
}

INumericEngine& NumericEngine() { return *g_engine.load(); }

void SetNumericEngine(INumericEngine* engine) { g_engine.store(engine ? engine : &g_unavailable); }

}  // namespace travo
