// A driver's command list: named commands and small scripts read from an
// XML command file in the program's "Devices" folder.
//
// File format: the root element "GPIBInstrument" holds, in document order,
//   <Command name="X" inherit="none">statements</Command>
//       defines X; a second definition of X appends its statements to the
//       first unless inherit="none", which replaces X (moving it to the end);
//       an empty Command element removes X;
//   <Preset><Variable name="v" type="int" default="1"/></Preset>
//       sets script variables the driver does not have yet and marks the
//       driver's ones hidden (flag value 4);
//   <Include>Other.xml</Include>
//       loads another command file of the "Devices" folder into the same
//       driver; its commands replace commands of the same name;
//   <Description>text</Description>
//       the driver property "Description" (flag value 1 added);
//   <AnyOtherName>text</AnyOtherName>
//       the driver property of that name (flag values 1 and 2 added).
// Statement elements are the keywords of the script language (see
// CommandScript.h); "while" and "if" hold a nested block, and an "else"
// attaches its block to the most recent "if" of its own block.
//
// A file that includes itself, directly or through other files, has that
// include refused with a warning box, as has an include chain deeper than
// kMaxIncludeDepth files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Object.h"

class CDriverGeneric;
class CGPIBCommand;
class CGPIBCommandList;
class CMyXMLFile;
class CPropertyElement;

namespace travo {
class IProgressWindow;

// The program's folder of command and description files,
// ProgramFolder() + "Devices/".
std::string DevicesFolder();
// The path of a file named relative to the "Devices" folder. Each part of
// the name ('/' or '\\' separate them) is matched exactly, else without
// regard to ASCII case; a part that matches nothing is kept as written. A
// name that starts with '/' is a whole path, looked up the same way from the
// root.
std::string DevicesFilePath(const std::string& name);
// The same lookup for a name relative to any folder (given with its trailing
// '/'), such as the program's "Firmware" folder.
std::string FolderFilePath(const std::string& folder, const std::string& name);
}  // namespace travo

// One statement element of a command.
class CGPIBStatement {
 public:
  CGPIBStatement();
  ~CGPIBStatement();
  CGPIBStatement(const CGPIBStatement&) = delete;
  CGPIBStatement& operator=(const CGPIBStatement&) = delete;

  // A deep copy: the texts, the driver and a copy of the block. The links to
  // list, root and owning block are left for the receiver to set.
  std::unique_ptr<CGPIBStatement> Clone() const;

  // Stores the driver and runs the statement by its keyword. 0 means go on
  // (also after a reported error); 100 for an unknown keyword; otherwise the
  // result of a nested block or called command.
  int Execute(CDriverGeneric* driver);

  // Replaces each "{name}" or "{name:format}" by the variable's display text
  // ("0" for a missing variable); values are not expanded again. A "{" whose
  // "}" is 64 or more characters on is left as it is. An expansion that would
  // make the text longer than kMaxExpandedLength stops there with an error.
  void ExpandVariables(std::string& text);
  // Evaluates the expression with the type "str", "real" or "int" into `out`
  // (see CommandScript.h); any other type leaves `out` as it is.
  void EvaluateExpression(const std::string& expression, const std::string& type, CPropertyElement& out);
  // The first position at which the pattern matches the text, -1 when none:
  // "?" any character, "$" a letter, "%" a digit, "#" any non-digit, others
  // themselves (case-sensitive). An empty pattern matches at 0.
  static int MatchPattern(const std::string& text, const std::string& pattern);
  // Shows "SCRIPT Error in <file>::<command>: <keyword>\r<message>".
  void ReportError(const std::string& message);

  std::unique_ptr<CGPIBCommand> m_pBlock;  // body of a "while" or "if"
  std::string m_Content;                   // text of the element and its descendants
  std::string m_Keyword;                   // the element's name
  std::string m_Target;
  std::string m_Type;
  std::string m_Start;
  std::string m_Stop;
  std::string m_Step;
  std::string m_Cond;
  std::string m_Text;
  std::string m_Left;
  std::string m_Right;
  CGPIBCommandList* m_pOwnerList = nullptr;
  CGPIBCommand* m_pRoot = nullptr;         // the top-level command holding the statement
  CGPIBCommand* m_pOwningBlock = nullptr;  // the command or block whose array holds it
  CDriverGeneric* m_pDriver = nullptr;     // set each time the statement runs

 private:
  friend class CGPIBCommand;
  // Running one keyword each; see CommandScript.cpp.
  int ExecuteSet();
  int ExecuteEval();
  int ExecuteQuery();
  int ExecuteSend();
  int ExecuteDelay();
  int ExecuteWaitStb();
  int ExecuteRound(bool up);
  int ExecuteIsEmpty();
  int ExecuteStrCut();
  int ExecuteCall();
  int ExecuteProgress();
  int ExecuteBlock(bool loop);
  // Expands the content, evaluates it with the statement's type ("real"
  // when empty, which the statement keeps) into `out` and traces the value.
  void Evaluate(CPropertyElement& out);
  double EvaluateNumber(const std::string& expression);
  void ShowBox(const std::string& text);
};

// A top-level command, or a nested block (the body of a "while" or an "if",
// or the else block of an "if").
class CGPIBCommand : public CObject {
  DECLARE_DYNAMIC(CGPIBCommand)

 public:
  CGPIBCommand();
  ~CGPIBCommand() override;
  CGPIBCommand(const CGPIBCommand&) = delete;
  CGPIBCommand& operator=(const CGPIBCommand&) = delete;

  int GetSize() const { return static_cast<int>(m_Statements.size()); }
  // Null when out of range.
  CGPIBStatement* GetAt(int index) const;
  // Appends the statement, linking it to this block, its list and its root.
  void Add(std::unique_ptr<CGPIBStatement> statement);

  // Copies name, loop and conditional flags, condition, the else block and
  // every statement (deeply). Owner list and root stay this command's; last
  // if, progress window and position are cleared.
  void CopyFrom(const CGPIBCommand& other);
  // Sets the owner list of the command and of everything it holds.
  void SetOwner(CGPIBCommandList* list);
  // Appends a copy of every statement of `other`, each owned by this block.
  void AppendCopies(const CGPIBCommand& other);

  // Runs the command or block (see CommandScript.h); 0 when every statement
  // returned 0, else the first nonzero result.
  int Execute(CDriverGeneric* driver);

  std::string m_Name;  // empty for nested blocks
  CGPIBCommandList* m_pOwnerList = nullptr;
  CGPIBStatement* m_pLastIf = nullptr;  // while parsing: the block's latest "if"
  CGPIBCommand* m_pRoot = nullptr;      // nested blocks: the top-level command
  std::unique_ptr<CGPIBCommand> m_pElseBlock;
  std::unique_ptr<travo::IProgressWindow> m_pProgress;  // top-level commands only
  int m_Position = 0;                                   // index of the statement being run
  int m_bLoop = 0;
  int m_bConditional = 0;
  std::string m_Condition;

 private:
  friend class CGPIBStatement;
  int RunStatements(CDriverGeneric* driver);
  int RunConditional(CDriverGeneric* driver);
  // Points every statement and nested block below at this block's list and
  // root.
  void Relink();

  std::vector<std::unique_ptr<CGPIBStatement>> m_Statements;
};

class CGPIBCommandList : public CObject {
  DECLARE_DYNAMIC(CGPIBCommandList)

 public:
  // Results of running commands.
  enum : int {
    kBlockWithoutStatement = 17,  // "while"/"if" with a condition and no statement
    kCallTooDeep = 17,            // a "call" beyond kMaxCallDepth
    kBusy = 85,                   // Execute while a command of this list runs; Load while it runs
    kNoSuchCommand = 100,         // no command of that name; unknown keyword
  };
  // Includes nest at most this many files deep.
  static constexpr int kMaxIncludeDepth = 16;
  // "call" statements nest at most this deep.
  static constexpr int kMaxCallDepth = 32;

  CGPIBCommandList();
  ~CGPIBCommandList() override;
  CGPIBCommandList(const CGPIBCommandList&) = delete;
  CGPIBCommandList& operator=(const CGPIBCommandList&) = delete;

  // Reads a command file into the list, merging with what is there. 0; the
  // XML reader's error code when the file cannot be read or parsed; 1 when
  // it has no "GPIBInstrument" root (nothing is changed then); 85 while a
  // command of the list runs (a merge could delete the running command).
  virtual int Load(const std::string& path, CDriverGeneric* owner);

  int GetSize() const { return static_cast<int>(m_Commands.size()); }
  // Null when out of range.
  CGPIBCommand* GetAt(int index) const;
  // The first command of exactly that name (case-sensitive), or null.
  CGPIBCommand* FindCommand(const std::string& name) const;
  // Deletes the first command of that name; its former index, -1 if none.
  int RemoveCommand(const std::string& name);
  // Removes the command of the same name and appends this one.
  void ReplaceCommand(std::unique_ptr<CGPIBCommand> command);

  // Creates or overwrites a variable (see CommandScript.h for the types and
  // the "Global/" names).
  void SetVariable(const std::string& type, const std::string& name, const std::string& value);
  // 0 and the variable's display text in `out`, or -1 (out unchanged) when
  // it does not exist. A non-empty format becomes the variable's display
  // format.
  int GetVariableText(const std::string& name, std::string& out, const std::string& format);

  // Runs a command by name with the owner driver: 85 while a command of this
  // list runs by name, 100 when there is none, else the command's result.
  int Execute(const std::string& name);

  const std::string& GetFilePath() const { return m_FilePath; }
  bool IsExecuting() const { return m_bExecuting != 0; }
  // True while any command or block of the list runs, by name or not.
  bool IsRunning() const { return m_RunDepth > 0; }

  int m_bExecuting = 0;
  CDriverGeneric* m_pOwner = nullptr;
  std::string m_FilePath;

 private:
  friend class CGPIBStatement;
  friend class CGPIBCommand;
  int LoadFile(const std::string& path, CDriverGeneric* owner, std::vector<std::string>& includeChain);
  void ReadCommand(CMyXMLFile& xml);
  void ReadPreset(CMyXMLFile& xml);
  void ReadInclude(CMyXMLFile& xml, std::vector<std::string>& includeChain);
  void ReadProperty(CMyXMLFile& xml, const std::string& name, uint32_t flags);

  std::vector<std::unique_ptr<CGPIBCommand>> m_Commands;
  int m_CallDepth = 0;  // "call" statements running now
  int m_RunDepth = 0;   // commands and blocks running now
};
