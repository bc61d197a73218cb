// Running command-list scripts: blocks, statements, variables, expansion
// and expressions.
#include "CommandScript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "Clock.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "GPIBBus.h"
#include "GPIBCommandList.h"
#include "PromptHost.h"
#include "ScopedCount.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

using travo::StrFormat;

namespace travo {

// The count lives until the function returns, so it covers the whole time the box is up.
int ShowScriptMessage(const std::string& text) {
  ScopedMessageBoxCount count;
  return PromptHost().MessageBox(text, std::string(), MB_OK);
}

// "Global/" on its own passes too and leaves an empty key, which GlobalExists and WriteGlobal turn
// away.
bool IsGlobalVariableName(const std::string& name) {
  return name.size() >= 7 && EqualNoCase(std::string_view(name).substr(0, 7), "Global/");
}

}  // namespace travo

namespace {

constexpr const char* kLogSource = "GPIBCommandHandling";

void Trace(const std::string& text) { travo::AppLog().LogScripting(text); }

// A double truncated toward zero to 32 bits the way the processor does it:
// NaN and values outside the range give INT_MIN.
int TruncateToInt(double value) {
  // The open bounds lie one beyond the int range, so 2147483647.9 still truncates to INT_MAX. The
  // negated test also catches NaN, for which both comparisons are false; casting such values would
  // be undefined behaviour.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
  return static_cast<int>(value);
}

// Shortest text that reads back as the same double.
std::string NumberText(double value) {
  // The shortest form of a double needs far fewer than 64 characters. to_chars ignores the locale,
  // so the decimal point stays a ".".
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The whole text (blanks around it allowed) as a number.
bool ParseWholeNumber(const std::string& text, double& value) {
  // A number with something behind it is refused, but value may have been written by then: "5 V"
  // returns false with value at 5. Callers must go by the result.
  std::string_view trimmed = travo::TrimBlanks(text);
  if (trimmed.empty()) return false;
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  return ec == std::errc() && end == trimmed.data() + trimmed.size();
}

// --- "Global/" variables: text values in the application's settings, beside
// the sections.
std::string GlobalKey(const std::string& name) { return name.substr(7); }

// Searching the names tells a variable that holds an empty text from one that does not exist. The
// prefix is matched in any case, but the key is compared exactly here.
bool GlobalExists(const std::string& key) {
  if (key.empty()) return false;
  for (const std::string& name : travo::AppSettings().GetSettingNames(std::string()))
    if (name == key) return true;
  return false;
}

std::string GlobalText(const std::string& key) {
  return travo::AppSettings().GetSettingString(std::string(), key, std::string());
}

// A write to the bare prefix "Global/" is dropped without a message.
void WriteGlobal(const std::string& key, const std::string& text) {
  if (!key.empty()) travo::AppSettings().WriteSettingString(std::string(), key, text);
}

// The text under which an evaluated element is kept as a "Global/" value.
std::string ElementText(CPropertyElement& element) {
  // Numbers bypass the element's own format, so that a "Global/" value keeps full precision.
  return element.m_Type == CPropertyElement::typeDouble ? NumberText(element.m_Value) : element.FormatValue();
}

// Cuts off the five characters of "enum:", so "enum:a|b|c" gives "a|b|c"; a type with nothing
// behind them gives an empty list.
std::string ChoicesOfType(const std::string& type) { return type.size() > 5 ? type.substr(5) : std::string(); }

// Common store for set, query, strcut, isempty and the rounding statements. A "Global/" name goes
// to the settings as text, brought into the form of its type first; other names become driver
// properties. Without a driver, those other names are dropped.
void SetVariableIn(CDriverGeneric* driver, const std::string& type, const std::string& name, const std::string& value) {
  if (travo::IsGlobalVariableName(name)) {
    std::string text = value;
    // Stores the integer the text begins with, so "12 V" is kept as "12".
    if (type == "int") {
      text = std::to_string(travo::ParseLeadingInt(value));
    } else if (type.rfind("enum", 0) == 0) {
      // A temporary choice element produces the text, so that the setting holds what a choice
      // property with the same entries would show.
      CPropertyElement choice;
      choice.m_Type = CPropertyElement::typeChoice;
      choice.m_Value = travo::ParseLeadingInt(value);
      choice.m_Format = ChoicesOfType(type);
      text = choice.FormatValue();
    } else if (type == "real") {
      text = NumberText(StringToDouble(value));
    }
    WriteGlobal(GlobalKey(name), text);
    return;
  }
  if (!driver) return;
  // Each setter below must use the same name that is passed here, since the flags are looked up
  // before and given back after under that name.
  travo::SetKeepingFlags(driver->GetProperties(), name, [&](CPropertyList& list) {
    if (type == "int") {
      list.SetInt(name, travo::ParseLeadingInt(value));
    } else if (type.rfind("enum", 0) == 0) {
      list.SetChoice(name, travo::ParseLeadingInt(value), ChoicesOfType(type).c_str());
    } else if (type == "real") {
      list.SetDouble(name, StringToDouble(value));
    } else if (type == "bin") {
      list.SetBytesFromString(name, value);
    } else {
      list.SetString(name, value);
    }
  });
}

// Returns 0 when the variable exists and -1 when not; on -1, out is left as it was, so the caller
// has to supply its own fallback.
int GetVariableTextIn(CDriverGeneric* driver, const std::string& name, std::string& out, const std::string& format) {
  if (travo::IsGlobalVariableName(name)) {
    const std::string key = GlobalKey(name);
    if (!GlobalExists(key)) return -1;
    std::string text = GlobalText(key);
    double number = 0.0;
    // A "Global/" value has no type, so the format applies just when the whole text reads as a
    // number; "12 V" comes back as it stands.
    if (!format.empty() && ParseWholeNumber(text, number)) text = travo::FormatNumber(format, number);
    out = text;
    return 0;
  }
  if (!driver) return -1;
  CPropertyElement* element = driver->GetProperties().Find(name);
  if (!element) return -1;
  // A choice keeps its entries where other types keep their format.
  if (!format.empty() && element->m_Type != CPropertyElement::typeChoice) element->m_Format = format;
  // A format given by the reference has been written to the stored element and stays there after
  // this read.
  out = element->FormatValue();
  return 0;
}

// --- Expressions.

enum Op : int {
  // The values index kOperators and also set the order in which EvaluateNumber looks for a split,
  // so both lists must change together. kPlus and kMinus have to stay last: the general search
  // stops before kPlus, and these two need the sign test.
  kContains,
  kMatches,
  kBitAnd,
  kBitOr,
  kNot,
  kAnd,
  kOr,
  kLessEqual,
  kGreaterEqual,
  kLess,
  kGreater,
  kEqual,
  kNotEqual,
  kTimes,
  kDivide,
  kPlus,
  kMinus,
  kOpCount
};
// "<=" and ">=" must come before "<" and ">". Otherwise "a<=b" would split at "<" and leave "=b"
// as the right operand.
constexpr std::array<std::string_view, kOpCount> kOperators = {
    "contains", "matches", "bitand", "bitor", "~", "&", "|", "<=", ">=", "<", ">", "==", "!=", "*", "/", "+", "-"};

// Computes one operator on two finished operands; comparisons and logic give 1.0 or 0.0. contains
// and matches work on text and are settled in EvaluateNumber, so they have no case here.
double Apply(int op, double left, double right) {
  // Logic operands are rounded before the test: 0.4 becomes 0 and counts as false, 0.5 becomes 1
  // and counts as true.
  auto rounded = [](double value) { return TruncateToInt(value + 0.5); };
  switch (op) {
    // Bit operators drop the fraction first: 6.9 bitand 3 is 6 & 3 = 2.
    case kBitAnd:
      return static_cast<double>(TruncateToInt(left) & TruncateToInt(right));
    case kBitOr:
      return static_cast<double>(TruncateToInt(left) | TruncateToInt(right));
    // "~" is split like a two-sided operator, so a left operand arrives here as well and is
    // ignored. ~5 gives -6.
    case kNot:
      return static_cast<double>(~TruncateToInt(right));
    case kAnd:
      return rounded(left) != 0 && rounded(right) != 0 ? 1.0 : 0.0;
    case kOr:
      return rounded(left) != 0 || rounded(right) != 0 ? 1.0 : 0.0;
    case kLessEqual:
      return left <= right ? 1.0 : 0.0;
    case kGreaterEqual:
      return left >= right ? 1.0 : 0.0;
    case kLess:
      return left < right ? 1.0 : 0.0;
    case kGreater:
      return left > right ? 1.0 : 0.0;
    // Exact comparison without tolerance: 0.1+0.2==0.3 gives 0, because the sum differs from 0.3
    // in its last bits.
    case kEqual:
      return left == right ? 1.0 : 0.0;
    case kNotEqual:
      return left != right ? 1.0 : 0.0;
    case kTimes:
      return left * right;
    // There is no check for a zero divisor; with IEEE doubles the result is an infinity or NaN,
    // which TruncateToInt later maps to INT_MIN.
    case kDivide:
      return left / right;
    case kPlus:
      return left + right;
    case kMinus:
      return left - right;
    default:
      return 0.0;
  }
}

// isspace is undefined for negative values, which a plain char above 127 can have; hence the cast.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Written out instead of using isalpha, so that the result does not depend on the locale.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---------------------------------------------------------------------------
// CGPIBCommandList: variables and running by name

void CGPIBCommandList::SetVariable(const std::string& type, const std::string& name, const std::string& value) {
  // Same path as the "set" statement, with the list's owner as the driver.
  SetVariableIn(m_pOwner, type, name, value);
}

int CGPIBCommandList::GetVariableText(const std::string& name, std::string& out, const std::string& format) {
  return GetVariableTextIn(m_pOwner, name, out, format);
}

// Entry from outside, one run at a time: a second start during a run gets kBusy. The "call"
// statement goes to CGPIBCommand::Execute directly, because the flag is set while a script runs
// and would refuse it.
int CGPIBCommandList::Execute(const std::string& name) {
  if (m_bExecuting) return kBusy;
  // The destructor clears the flag on each way out, including an unknown name and an exception; a
  // flag left set would block later runs.
  struct Executing {
    int& flag;
    explicit Executing(int& f) : flag(f) { flag = 1; }
    ~Executing() { flag = 0; }
  } executing(m_bExecuting);
  CGPIBCommand* command = FindCommand(name);
  if (!command) return kNoSuchCommand;
  return command->Execute(m_pOwner);
}

// ---------------------------------------------------------------------------
// CGPIBCommand: running a block

int CGPIBCommand::Execute(CDriverGeneric* driver) {
  // Gives the counter something to count on when the block has no owner list.
  int unused = 0;
  travo::ScopedCount running(m_pOwnerList ? m_pOwnerList->m_RunDepth : unused);
  if (!m_Name.empty())
    travo::AppLog().LogApplication(StrFormat("SCRIPT: execute %s", m_Name.c_str()), kLogSource, __LINE__);
  // Nested blocks and called commands come through here too, so m_RunDepth counts all levels and
  // not just calls.
  int result = (m_bLoop || m_bConditional) ? RunConditional(driver) : RunStatements(driver);
  // The window belongs to the block that holds it and goes when that block ends. ExecuteProgress
  // hangs it on the root, so it outlives an inner "while" or "if" that opened it.
  if (m_pProgress) {
    m_pProgress->Close();
    m_pProgress.reset();
  }
  return result;
}

// The first non-zero result ends the block and is passed up. m_Position then still names the
// statement that stopped it.
int CGPIBCommand::RunStatements(CDriverGeneric* driver) {
  int result = 0;
  for (size_t i = 0; i < m_Statements.size() && result == 0; ++i) {
    m_Position = static_cast<int>(i);
    result = m_Statements[i]->Execute(driver);
  }
  return result;
}

// Shared by "if" and "while". An empty condition counts as 0, so the body is skipped and the else
// block, if there is one, runs.
int CGPIBCommand::RunConditional(CDriverGeneric* driver) {
  for (;;) {
    double value = 0.0;
    std::string shown;
    if (!m_Condition.empty()) {
      // Evaluation is a method of statements, so the block borrows its first one, or the first of
      // the else block when the body is empty.
      CGPIBStatement* evaluator = GetAt(0);
      if (!evaluator && m_pElseBlock) evaluator = m_pElseBlock->GetAt(0);
      if (!evaluator) {
        travo::ShowScriptMessage("SCRIPT Error: if/while without any statement");
        return CGPIBCommandList::kBlockWithoutStatement;
      }
      // The borrowed statement may not have run yet, and its variable lookups go through
      // m_pDriver, so the driver must be set before the evaluation.
      evaluator->m_pDriver = driver;
      // The raw condition is passed in, so it is split at its own operators first and the operands
      // are expanded afterwards. A "-" or "<" inside a variable's value therefore does not split
      // it. Each pass of a loop evaluates anew.
      value = evaluator->EvaluateNumber(m_Condition);
      // This expanded copy is for the trace: with n at 2, "{n}<3" is logged as "2<3".
      shown = m_Condition;
      evaluator->ExpandVariables(shown);
    }
    Trace(StrFormat("SCRIPT: (%s)=%d\n", shown.c_str(), TruncateToInt(value)));
    // Just an exact zero is false. A value of 0.4 is traced as 0, yet the body runs.
    if (value == 0.0) return m_pElseBlock ? m_pElseBlock->Execute(driver) : 0;
    int result = RunStatements(driver);
    // An "if" leaves after one pass; a "while" goes back to its condition unless a statement
    // returned non-zero.
    if (!m_bLoop || result != 0) return result;
  }
}

// ---------------------------------------------------------------------------
// CGPIBStatement

void CGPIBStatement::ShowBox(const std::string& text) { travo::ShowScriptMessage(text); }

// Only shows the message; whether the script goes on is decided by what the calling statement
// returns.
void CGPIBStatement::ReportError(const std::string& message) {
  const std::string file = m_pOwnerList ? m_pOwnerList->m_FilePath : std::string();
  const std::string command = "::" + (m_pRoot ? m_pRoot->m_Name : std::string());
  ShowBox(StrFormat("SCRIPT Error in %s%s: %s\r%s", file.c_str(), command.c_str(), m_Keyword.c_str(), message.c_str()));
}

int CGPIBStatement::Execute(CDriverGeneric* driver) {
  // Must come first: expansion, variable access and the GPIB statements below all work through
  // m_pDriver.
  m_pDriver = driver;
  const std::string& k = m_Keyword;
  if (k == "msgbox") {
    std::string text = m_Content;
    ExpandVariables(text);
    Trace(StrFormat("SCRIPT: msgbox %s\n", text.c_str()));
    ShowBox(text);
    return 0;
  }
  if (k == "set") return ExecuteSet();
  if (k == "eval") return ExecuteEval();
  if (k == "query") return ExecuteQuery();
  if (k == "send") return ExecuteSend();
  if (k == "delay") return ExecuteDelay();
  if (k == "waitstb") return ExecuteWaitStb();
  if (k == "floor") return ExecuteRound(false);
  if (k == "ceil") return ExecuteRound(true);
  if (k == "isempty") return ExecuteIsEmpty();
  if (k == "strcut") return ExecuteStrCut();
  if (k == "call") return ExecuteCall();
  if (k == "progress") return ExecuteProgress();
  if (k == "while") return ExecuteBlock(true);
  if (k == "if") return ExecuteBlock(false);
  // Nothing to do in sequence, since RunConditional runs the else block through m_pElseBlock.
  if (k == "else") return 0;
  ReportError("Unknown command");
  return CGPIBCommandList::kNoSuchCommand;
}

int CGPIBStatement::ExecuteSet() {
  if (m_Target.empty()) {
    ReportError("target is empty");
    return 0;
  }
  // Expansion works on a copy, so m_Content keeps its references and is expanded with fresh values
  // on the next pass of a loop.
  std::string value = m_Content;
  ExpandVariables(value);
  Trace(StrFormat("SCRIPT: set type=%s target=%s content=%s\n", m_Type.c_str(), m_Target.c_str(), value.c_str()));
  SetVariableIn(m_pDriver, m_Type, m_Target, value);
  return 0;
}

int CGPIBStatement::ExecuteEval() {
  Trace(StrFormat("SCRIPT: eval target=%s content=%s\n", m_Target.c_str(), m_Content.c_str()));
  if (m_Target.empty()) {
    ReportError("target is empty");
    return 0;
  }
  CPropertyElement element;
  if (travo::IsGlobalVariableName(m_Target)) {
    // Evaluated into the application's settings, where reads of the name
    // look, rather than into a driver property that no reference reaches.
    const std::string key = GlobalKey(m_Target);
    // Starting from the old text matters for a type that EvaluateExpression does not handle: the
    // element is then left alone and the old value is written back.
    if (GlobalExists(key)) {
      element.m_Type = CPropertyElement::typeString;
      element.m_Text = GlobalText(key);
    }
    element.m_Name = m_Target;
    Evaluate(element);
    WriteGlobal(key, ElementText(element));
    return 0;
  }
  // The variable's present state is the starting point, so what the evaluation does not set is
  // carried over. The flags are read before SetElement and added again to the stored element.
  uint32_t flags = 0;
  if (m_pDriver) {
    if (const CPropertyElement* existing = m_pDriver->GetProperties().Find(m_Target)) {
      element.CopyFrom(*existing);
      flags = existing->m_Flags;
    }
  }
  element.m_Name = m_Target;
  Evaluate(element);
  if (m_pDriver) {
    if (CPropertyElement* stored = m_pDriver->GetProperties().SetElement(element)) stored->m_Flags |= flags;
  }
  return 0;
}

int CGPIBStatement::ExecuteQuery() {
  std::string command = m_Content;
  ExpandVariables(command);
  Trace(StrFormat("SCRIPT: query %s\n", command.c_str()));
  // The cast gives null both for a driver without GPIB and for no driver at all, so both end in
  // the message below.
  if (auto* bus = dynamic_cast<travo::IGPIBBus*>(m_pDriver)) {
    std::string answer;
    bus->Query(command, answer);
    SetVariableIn(m_pDriver, m_Type, m_Target, answer);
    Trace(StrFormat("SCRIPT: queryresult=%s\n", answer.c_str()));
  } else {
    ReportError("This is not a GPIB device");
  }
  Trace("\n");
  return 0;
}

int CGPIBStatement::ExecuteSend() {
  std::string command = m_Content;
  ExpandVariables(command);
  Trace(StrFormat("SCRIPT: send %s\n", command.c_str()));
  if (auto* bus = dynamic_cast<travo::IGPIBBus*>(m_pDriver))
    bus->Send(command);
  else
    ReportError("This is not a GPIB device");
  return 0;
}

// The element is a throwaway that just receives the number; no variable changes.
int CGPIBStatement::ExecuteDelay() {
  CPropertyElement element;
  Evaluate(element);
  const double value = element.m_Value;
  const int ms = TruncateToInt(value);
  Trace(StrFormat("SCRIPT: delay %d\n", ms));
  // The queue gets the rounded value while the direct sleep uses the truncated one: 2.7 is queued
  // as "3" but sleeps 2 ms. The test for ms > 0 keeps a negative number, or INT_MIN from NaN, from
  // turning into a huge unsigned wait.
  if (auto* bus = dynamic_cast<travo::IGPIBBus*>(m_pDriver))
    bus->QueueCommand(StrFormat("%.0f", value), travo::IGPIBBus::kQueueWait);
  else if (ms > 0)
    travo::Clock().Sleep(static_cast<uint32_t>(ms));
  return 0;
}

int CGPIBStatement::ExecuteWaitStb() {
  auto* bus = dynamic_cast<travo::IGPIBBus*>(m_pDriver);
  // Without a GPIB driver this does nothing and, unlike query and send, shows no message.
  if (!bus) return 0;
  if (m_Target.empty() || m_Cond.empty()) {
    ReportError("target or condition is empty");
    return 0;
  }
  // "Bit<n>"; a target that does not read so counts as bit 0.
  const int bit = m_Target.rfind("Bit", 0) == 0 ? travo::ParseLeadingInt(m_Target.substr(3)) : 0;
  const int state = travo::ParseLeadingInt(m_Cond);
  Trace(StrFormat("SCRIPT: WaitForSTB: Bit:%d Stat:%d", bit, state));
  // The two numbers travel as one text: target "Bit4" with cond "1" queues "4,1".
  bus->QueueCommand(StrFormat("%d,%d", bit, state), travo::IGPIBBus::kQueueStatusWait);
  return 0;
}

int CGPIBStatement::ExecuteRound(bool up) {
  if (m_Target.empty()) {
    ReportError("target is empty");
    return 0;
  }
  Trace(StrFormat(up ? "SCRIPT: ceil target=%s\n" : "SCRIPT: floor target=%s\n", m_Target.c_str()));
  auto round = [up](double value) { return up ? std::ceil(value) : std::floor(value); };
  if (travo::IsGlobalVariableName(m_Target)) {
    const std::string key = GlobalKey(m_Target);
    // Rounding needs an existing variable; a missing one is reported and not created.
    if (!GlobalExists(key)) {
      ReportError("variable does not exist");
      return 0;
    }
    WriteGlobal(key, NumberText(round(StringToDouble(GlobalText(key)))));
    return 0;
  }
  CPropertyElement* element = m_pDriver ? m_pDriver->GetProperties().Find(m_Target) : nullptr;
  if (!element) {
    ReportError("variable does not exist");
    return 0;
  }
  // Other types are first turned into a real through their text: a string "3.7" becomes 3.7 and
  // then, with floor, 3. The two types named here already carry their number in m_Value.
  if (element->m_Type != CPropertyElement::typeDouble && element->m_Type != CPropertyElement::typeValueWithText) {
    SetVariableIn(m_pDriver, "real", m_Target, element->FormatValue());
    // The setter may have replaced the element, so the old pointer must not be used any further.
    element = m_pDriver->GetProperties().Find(m_Target);
    if (!element) return 0;
  }
  // Changes the stored element in place, so its format and flags stay as they are.
  element->m_Value = round(element->m_Value);
  return 0;
}

// The content is taken as a variable name and is not expanded, unlike in most other statements.
int CGPIBStatement::ExecuteIsEmpty() {
  if (m_Target.empty()) {
    ReportError("target is empty");
    return 0;
  }
  if (m_Content.empty()) {
    ReportError("no source specified");
    return 0;
  }
  Trace(StrFormat("SCRIPT: isempty target=%s Content=%s\n", m_Target.c_str(), m_Content.c_str()));
  bool hasText = false;
  if (travo::IsGlobalVariableName(m_Content)) {
    const std::string key = GlobalKey(m_Content);
    hasText = GlobalExists(key) && !GlobalText(key).empty();
  } else if (const CPropertyElement* source = m_pDriver ? m_pDriver->GetProperties().Find(m_Content) : nullptr) {
    // Judged by type before text: a numeric variable counts as empty whatever its value, as does a
    // missing one.
    hasText = (source->m_Type == CPropertyElement::typeString || source->m_Type == CPropertyElement::typeBytes) &&
              !source->m_Text.empty();
  }
  SetVariableIn(m_pDriver, "int", m_Target, hasText ? "0" : "1");
  return 0;
}

int CGPIBStatement::ExecuteStrCut() {
  if (m_Target.empty()) {
    ReportError("target is empty");
    return 0;
  }
  std::string text = m_Content;
  ExpandVariables(text);
  Trace(StrFormat("SCRIPT: strcut type=%s target=%s left=%s right=%s content=%s\n", m_Type.c_str(), m_Target.c_str(),
                  m_Left.c_str(), m_Right.c_str(), text.c_str()));
  // Signed positions let -1 stand for "marker not found".
  const long long length = static_cast<long long>(text.size());
  auto position = [](size_t found) { return found == std::string::npos ? -1LL : static_cast<long long>(found); };
  long long left = m_Left.empty() ? 0 : position(text.find(m_Left));
  // The search for the right marker starts where the left marker begins, not behind it. When the
  // left marker is missing, left stays at -1 and the cut ends up empty.
  long long right = (m_Right.empty() || left < 0) ? length : position(text.find(m_Right, static_cast<size_t>(left)));
  if (left >= 0 && right < 0) {
    right = length;  // no right marker: to the end, left marker included
  } else if (left >= 0 && right >= 0) {
    // Steps over the left marker. For "V=12;A" with markers "V=" and ";", left goes from 0 to 2
    // and right is 4, which cuts "12".
    left += static_cast<long long>(m_Left.size());
  }
  std::string cut;
  // The right marker can lie inside the left one: in "xABy" with "AB" and "B", left is 3 and right
  // is 2. The test then gives an empty text where the subtraction would go negative.
  if (left >= 0 && right >= left) cut = text.substr(static_cast<size_t>(left), static_cast<size_t>(right - left));
  SetVariableIn(m_pDriver, m_Type, m_Target, cut);
  return 0;
}

int CGPIBStatement::ExecuteCall() {
  if (m_Content.empty()) {
    ReportError("No function specified");
    return 0;
  }
  CGPIBCommand* command = m_pOwnerList ? m_pOwnerList->FindCommand(m_Content) : nullptr;
  if (!command) {
    ReportError("Function " + m_Content + " not found");
    return 0;
  }
  // A script that calls itself, directly or through others, would otherwise
  // run until the stack overflows.
  if (m_pOwnerList->m_CallDepth >= CGPIBCommandList::kMaxCallDepth) {
    ReportError(StrFormat("calls nest more than %d deep", CGPIBCommandList::kMaxCallDepth));
    return CGPIBCommandList::kCallTooDeep;
  }
  travo::AppLog().LogApplication(StrFormat("SCRIPT: call %s\n", m_Content.c_str()), kLogSource, __LINE__);
  // Counted just for calls, so nested "if" and "while" blocks do not use up the limit. The count
  // drops again when the called command returns.
  travo::ScopedCount depth(m_pOwnerList->m_CallDepth);
  // The called command works on the same driver and so shares its variables; a non-zero result
  // stops the calling block as well.
  return command->Execute(m_pDriver);
}

int CGPIBStatement::ExecuteProgress() {
  std::string percentText = m_Content;
  ExpandVariables(percentText);
  const int percent = travo::ParseLeadingInt(percentText);
  Trace(StrFormat("SCRIPT: progress %d\n", percent));
  CGPIBCommand* root = m_pRoot ? m_pRoot : m_pOwningBlock;
  if (!root) return 0;
  // Opened by the first progress statement and reused by later ones. If the host supplies no
  // window, the script goes on without one.
  if (!root->m_pProgress) root->m_pProgress = travo::PromptHost().OpenProgress(std::string());
  if (!root->m_pProgress) return 0;
  root->m_pProgress->SetPercent(percent);
  // Without a "text" attribute the earlier caption is left standing.
  if (!m_Text.empty()) {
    std::string caption = m_Text;
    ExpandVariables(caption);
    root->m_pProgress->SetText(caption);
  }
  return 0;
}

// The block's result is handed on, so an error deep inside nested blocks ends the outer ones too.
// Without a block the statement is traced and counts as done.
int CGPIBStatement::ExecuteBlock(bool loop) {
  const char* condition = m_pBlock ? m_pBlock->m_Condition.c_str() : "!WARNING!";
  Trace(loop ? StrFormat("SCRIPT: while %s\n", condition) : StrFormat("SCRIPT: if <%s>\n", condition));
  return m_pBlock ? m_pBlock->Execute(m_pDriver) : 0;
}

// Expands before splitting, unlike a block condition, so operators inside a variable's text take
// part: with x holding "2+3", "{x}*4" becomes "2+3*4" and gives 20.
void CGPIBStatement::Evaluate(CPropertyElement& out) {
  std::string text = m_Content;
  ExpandVariables(text);
  if (m_Type.empty()) m_Type = "real";
  EvaluateExpression(text, m_Type, out);
  Trace(StrFormat("SCRIPT: (%s)=%e\n", text.c_str(), out.m_Value));
}

void CGPIBStatement::ExpandVariables(std::string& text) {
  // The result is built as the text is scanned, so a text with many
  // references costs time in proportion to its length.
  std::string result;
  // copied marks how much of the source is already in result, pos where the scan goes on. They
  // part at an unclosed "{", which is passed over but stays in the text. Inserted values are not
  // scanned again.
  size_t copied = 0;
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find('{', pos);
    if (open == std::string::npos) break;
    // A "}" 64 or more characters on does not close the reference.
    const size_t window = std::min<size_t>(63, text.size() - open - 1);
    const size_t close = std::string_view(text).substr(open + 1, window).find('}');
    if (close == std::string_view::npos) {
      pos = open + 1;
      continue;
    }
    const size_t end = open + 1 + close;
    const std::string inner = text.substr(open + 1, close);
    const size_t colon = inner.find(':');
    // Without a colon, npos makes this the whole reference; "{Freq:%.2f}" gives the name "Freq"
    // and the format "%.2f".
    const std::string name = inner.substr(0, colon);
    const std::string format = colon == std::string::npos ? std::string() : inner.substr(colon + 1);
    std::string value;
    // An unknown variable reads as "0", so an expression that uses it can still be evaluated.
    if (GetVariableTextIn(m_pDriver, name, value, format) != 0) value = "0";
    // The total length if expansion stopped here, and the length with this reference replaced. For
    // "a{x}b" with x holding "1234", before is 5 and after is 5 - 3 + 4 = 6.
    const size_t before = result.size() + (text.size() - copied);
    const size_t after = before - (end + 1 - open) + value.size();
    // A replacement that does not lengthen the text is let through even above the limit. On the
    // break, this reference and all behind it stay unexpanded.
    if (after > travo::kMaxExpandedLength && after > before) {
      ReportError(StrFormat("expanded text longer than %zu bytes", travo::kMaxExpandedLength));
      break;
    }
    result.append(text, copied, open - copied);
    result += value;
    copied = end + 1;
    pos = end + 1;
  }
  // No reference was replaced, so the text is left untouched.
  if (copied == 0) return;
  result.append(text, copied, std::string::npos);
  text = std::move(result);
}

void CGPIBStatement::EvaluateExpression(const std::string& expression, const std::string& type, CPropertyElement& out) {
  if (type == "str") {
    // Text coming from Evaluate has been expanded once already; this second pass resolves
    // references that came in with a variable's value.
    std::string text = expression;
    ExpandVariables(text);
    out.m_Type = CPropertyElement::typeString;
    out.m_Text = std::move(text);
    return;
  }
  // For other types out stays unchanged. "int" and "real" are treated alike, so 7/2 gives 3.5 for
  // both.
  if (type != "real" && type != "int") return;
  out.m_Type = CPropertyElement::typeDouble;
  out.m_Value = EvaluateNumber(expression);
}

// The operator chosen first splits the text; the right operand is split the
// same way in turn, and the chain is folded from the right. Operators
// earlier in the list never occur in the right operand, and the left operand
// holds neither them nor the chosen one, so the recursion on left operands
// is at most as deep as the list is long, and each operator's next
// occurrence is searched once per position.
double CGPIBStatement::EvaluateNumber(const std::string& expression) {
  const std::string_view text = expression;
  // Per operator, the last position found. It holds until from has moved past it, and npos holds
  // for good because from only grows.
  std::array<size_t, kOpCount> next{};
  std::array<bool, kOpCount> searched{};
  auto occurrence = [&](int op, size_t from) {
    size_t& found = next[static_cast<size_t>(op)];
    if (!searched[static_cast<size_t>(op)] || (found != std::string_view::npos && found < from)) {
      found = text.find(kOperators[static_cast<size_t>(op)], from);
      searched[static_cast<size_t>(op)] = true;
    }
    return found;
  };
  // "+" or "-" as a sign: at the start of the operand or behind an exponent.
  auto isSign = [&](size_t at, size_t from) { return at == from || text[at - 1] == 'E' || text[at - 1] == 'e'; };

  std::vector<std::pair<double, int>> chain;
  size_t from = 0;
  double value = 0.0;
  for (;;) {
    int op = -1;
    size_t at = std::string_view::npos;
    for (int candidate = 0; candidate < kPlus; ++candidate) {
      at = occurrence(candidate, from);
      if (at != std::string_view::npos) {
        op = candidate;
        break;
      }
    }
    if (op < 0) {
      at = occurrence(kPlus, from);
      if (at != std::string_view::npos && !isSign(at, from)) {
        op = kPlus;
      } else {
        at = occurrence(kMinus, from);
        if (at != std::string_view::npos && !isSign(at, from)) op = kMinus;
      }
    }
    if (op < 0) {
      // No operator is left, so the rest is the last operand and the starting value for the fold
      // below.
      std::string operand(text.substr(from));
      ExpandVariables(operand);
      value = StringToDouble(operand);
      break;
    }
    const std::string_view left = text.substr(from, at - from);
    const size_t rightStart = at + kOperators[static_cast<size_t>(op)].size();
    // These two compare texts and take everything to their right unsplit, so the loop ends here.
    // As they head the list, they are met on the first round, while the chain is still empty.
    if (op == kContains || op == kMatches) {
      std::string_view l = left;
      std::string_view r = text.substr(rightStart);
      while (!l.empty() && IsSpace(l.back())) l.remove_suffix(1);
      while (!r.empty() && IsSpace(r.front())) r.remove_prefix(1);
      std::string leftText(l), rightText(r);
      ExpandVariables(leftText);
      ExpandVariables(rightText);
      // An empty right side counts as a hit for both operators, since it is found at position 0.
      const bool hit =
          op == kContains ? leftText.find(rightText) != std::string::npos : MatchPattern(leftText, rightText) >= 0;
      value = hit ? 1.0 : 0.0;
      break;
    }
    chain.emplace_back(EvaluateNumber(std::string(left)), op);
    from = rightStart;
  }
  // For "10-4-3" the chain holds (10,-) and (4,-) and value starts at 3: 4-3 = 1, then 10-1 = 9.
  // With an empty chain the value passes through unchanged.
  for (size_t i = chain.size(); i-- > 0;) value = Apply(chain[i].second, chain[i].first, value);
  return value;
}

// Gives the first position at which the pattern fits, or -1; it need not cover the whole text, so
// "V%%" fits "abV12" at 2. There is no escape, so "?", "$", "%" and "#" in a pattern stand for
// their class of characters.
int CGPIBStatement::MatchPattern(const std::string& text, const std::string& pattern) {
  if (pattern.size() > text.size()) return -1;
  for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
    bool matches = true;
    for (size_t i = 0; i < pattern.size() && matches; ++i) {
      const char p = pattern[i];
      const char t = text[start + i];
      switch (p) {
        case '?':
          break;
        case '$':
          matches = IsAsciiLetter(t);
          break;
        case '%':
          matches = IsAsciiDigit(t);
          break;
        case '#':
          matches = !IsAsciiDigit(t);
          break;
        default:
          matches = p == t;
          break;
      }
    }
    if (matches) return static_cast<int>(start);
  }
  return -1;
}
