// Command lists: the classes, reading command files and merging them.
#include "GPIBCommandList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "CommandScript.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "MyXMLFile.h"
#include "Paths.h"
#include "PromptHost.h"
#include "StringUtil.h"

IMPLEMENT_DYNAMIC(CGPIBCommand, CObject)
IMPLEMENT_DYNAMIC(CGPIBCommandList, CObject)

namespace fs = std::filesystem;

namespace travo {

std::string DevicesFolder() { return ProgramFolder() + "Devices/"; }

std::string DevicesFilePath(const std::string& name) {
  // A whole path names its file wherever it lies.
  if (!name.empty() && name.front() == '/') return FolderFilePath("/", name);
  return FolderFilePath(DevicesFolder(), name);
}

std::string FolderFilePath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (!first) path += '/';
    first = false;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path + part, ec))) {
      path += part;
      continue;
    }
    // The smallest of the names that differ only in case, so the choice does
    // not depend on the order in which the folder lists them.
    std::string match;
    for (fs::directory_iterator it(path.empty() ? "." : path, ec), last; !ec && it != last; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (EqualNoCase(entry, part) && (match.empty() || entry < match)) match = entry;
    }
    path += match.empty() ? part : match;
  }
  return path;
}

}  // namespace travo

namespace {

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// Reads the statements of the element the cursor stands on into `block`.
// The cursor's depth limit bounds the nesting of blocks; a child it cannot
// enter ends the walk of that element.
void ReadStatements(CMyXMLFile& xml, CGPIBCommand& block) {
  if (xml.GetChildCount() != 0) return;
  while (xml.EnterCurrentChild() == 0) {
    std::string keyword = xml.GetNodeName();
    if (!keyword.empty()) {
      auto statement = std::make_unique<CGPIBStatement>();
      statement->m_Keyword = keyword;
      statement->m_Content = xml.GetNodeText();
      statement->m_Target = xml.GetAttribute("target");
      statement->m_Type = xml.GetAttribute("type");
      statement->m_Start = xml.GetAttribute("start");
      statement->m_Stop = xml.GetAttribute("stop");
      statement->m_Step = xml.GetAttribute("step");
      statement->m_Cond = xml.GetAttribute("cond");
      statement->m_Text = xml.GetAttribute("text");
      statement->m_Left = xml.GetAttribute("left");
      statement->m_Right = xml.GetAttribute("right");
      if (keyword == "while" || keyword == "if") {
        if (keyword == "if" && statement->m_Cond.empty())
          travo::ShowScriptMessage("Script Warning: if without condition.");
        auto nested = std::make_unique<CGPIBCommand>();
        nested->m_bLoop = keyword == "while";
        nested->m_bConditional = keyword == "if";
        nested->m_Condition = statement->m_Cond;
        ReadStatements(xml, *nested);
        statement->m_pBlock = std::move(nested);
      } else if (keyword == "else") {
        if (!block.m_pLastIf || !block.m_pLastIf->m_pBlock) {
          travo::ShowScriptMessage("Script Warning: else without if.");
        } else {
          auto elseBlock = std::make_unique<CGPIBCommand>();
          ReadStatements(xml, *elseBlock);
          block.m_pLastIf->m_pBlock->m_pElseBlock = std::move(elseBlock);
        }
      }
      CGPIBStatement* added = statement.get();
      block.Add(std::move(statement));
      if (keyword == "if") block.m_pLastIf = added;
    }
    xml.LeaveNode();
    xml.NextChild();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// CGPIBStatement

CGPIBStatement::CGPIBStatement() = default;
CGPIBStatement::~CGPIBStatement() = default;

std::unique_ptr<CGPIBStatement> CGPIBStatement::Clone() const {
  auto copy = std::make_unique<CGPIBStatement>();
  copy->m_Content = m_Content;
  copy->m_Keyword = m_Keyword;
  copy->m_Target = m_Target;
  copy->m_Type = m_Type;
  copy->m_Start = m_Start;
  copy->m_Stop = m_Stop;
  copy->m_Step = m_Step;
  copy->m_Cond = m_Cond;
  copy->m_Text = m_Text;
  copy->m_Left = m_Left;
  copy->m_Right = m_Right;
  copy->m_pDriver = m_pDriver;
  if (m_pBlock) {
    copy->m_pBlock = std::make_unique<CGPIBCommand>();
    copy->m_pBlock->CopyFrom(*m_pBlock);
  }
  return copy;
}

// ---------------------------------------------------------------------------
// CGPIBCommand

CGPIBCommand::CGPIBCommand() = default;

CGPIBCommand::~CGPIBCommand() {
  if (m_pProgress) m_pProgress->Close();
}

CGPIBStatement* CGPIBCommand::GetAt(int index) const {
  return index >= 0 && index < GetSize() ? m_Statements[static_cast<size_t>(index)].get() : nullptr;
}

void CGPIBCommand::Add(std::unique_ptr<CGPIBStatement> statement) {
  statement->m_pOwningBlock = this;
  statement->m_pOwnerList = m_pOwnerList;
  statement->m_pRoot = m_pRoot ? m_pRoot : this;
  m_Statements.push_back(std::move(statement));
}

void CGPIBCommand::Relink() {
  CGPIBCommand* root = m_pRoot ? m_pRoot : this;
  auto link = [&](CGPIBCommand& nested) {
    nested.m_pOwnerList = m_pOwnerList;
    nested.m_pRoot = root;
    nested.Relink();
  };
  for (auto& statement : m_Statements) {
    statement->m_pOwningBlock = this;
    statement->m_pOwnerList = m_pOwnerList;
    statement->m_pRoot = root;
    if (statement->m_pBlock) link(*statement->m_pBlock);
  }
  if (m_pElseBlock) link(*m_pElseBlock);
}

void CGPIBCommand::CopyFrom(const CGPIBCommand& other) {
  if (&other == this) return;
  m_Name = other.m_Name;
  m_bLoop = other.m_bLoop;
  m_bConditional = other.m_bConditional;
  m_Condition = other.m_Condition;
  m_pElseBlock.reset();
  if (other.m_pElseBlock) {
    m_pElseBlock = std::make_unique<CGPIBCommand>();
    m_pElseBlock->CopyFrom(*other.m_pElseBlock);
  }
  m_Statements.clear();
  for (const auto& statement : other.m_Statements) m_Statements.push_back(statement->Clone());
  m_pLastIf = nullptr;
  if (m_pProgress) m_pProgress->Close();
  m_pProgress.reset();
  m_Position = 0;
  Relink();
}

void CGPIBCommand::SetOwner(CGPIBCommandList* list) {
  m_pOwnerList = list;
  Relink();
}

void CGPIBCommand::AppendCopies(const CGPIBCommand& other) {
  // Copied first: `other` may be this very command.
  std::vector<std::unique_ptr<CGPIBStatement>> copies;
  for (const auto& statement : other.m_Statements) copies.push_back(statement->Clone());
  for (auto& copy : copies) m_Statements.push_back(std::move(copy));
  Relink();
}

// ---------------------------------------------------------------------------
// CGPIBCommandList

CGPIBCommandList::CGPIBCommandList() = default;
CGPIBCommandList::~CGPIBCommandList() = default;

CGPIBCommand* CGPIBCommandList::GetAt(int index) const {
  return index >= 0 && index < GetSize() ? m_Commands[static_cast<size_t>(index)].get() : nullptr;
}

CGPIBCommand* CGPIBCommandList::FindCommand(const std::string& name) const {
  for (const auto& command : m_Commands)
    if (command->m_Name == name) return command.get();
  return nullptr;
}

int CGPIBCommandList::RemoveCommand(const std::string& name) {
  for (size_t i = 0; i < m_Commands.size(); ++i) {
    if (m_Commands[i]->m_Name == name) {
      m_Commands.erase(m_Commands.begin() + static_cast<std::ptrdiff_t>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

void CGPIBCommandList::ReplaceCommand(std::unique_ptr<CGPIBCommand> command) {
  if (!command) return;
  RemoveCommand(command->m_Name);
  command->SetOwner(this);
  m_Commands.push_back(std::move(command));
}

int CGPIBCommandList::Load(const std::string& path, CDriverGeneric* owner) {
  if (IsRunning()) return kBusy;
  std::vector<std::string> includeChain{CanonicalPath(path)};
  return LoadFile(path, owner, includeChain);
}

int CGPIBCommandList::LoadFile(const std::string& path, CDriverGeneric* owner, std::vector<std::string>& includeChain) {
  CMyXMLFile xml;
  if (int error = xml.Load(path); error != 0) return error;
  if (xml.EnterChild("/GPIBInstrument", 1) != 0) return 1;
  m_pOwner = owner;
  if (xml.GetChildCount() == 0) {
    while (xml.EnterCurrentChild() == 0) {
      const std::string name = xml.GetNodeName();
      if (name == "Command") {
        ReadCommand(xml);
      } else if (name == "Preset") {
        ReadPreset(xml);
      } else if (name == "Include") {
        ReadInclude(xml, includeChain);
      } else if (name == "Description") {
        ReadProperty(xml, name, 1);
      } else if (!name.empty()) {
        ReadProperty(xml, name, 3);
      }
      xml.LeaveNode();
      xml.NextChild();
    }
  }
  m_FilePath = path;
  return 0;
}

void CGPIBCommandList::ReadCommand(CMyXMLFile& xml) {
  auto command = std::make_unique<CGPIBCommand>();
  command->m_Name = xml.GetAttribute("name");
  const std::string inherit = xml.GetAttribute("inherit");
  ReadStatements(xml, *command);
  if (command->GetSize() == 0) {
    RemoveCommand(command->m_Name);
    return;
  }
  if (CGPIBCommand* existing = FindCommand(command->m_Name); existing && inherit != "none") {
    existing->AppendCopies(*command);
    return;
  }
  ReplaceCommand(std::move(command));
}

void CGPIBCommandList::ReadPreset(CMyXMLFile& xml) {
  if (xml.GetChildCount() != 0) return;
  while (xml.EnterCurrentChild() == 0) {
    if (xml.GetNodeName() == "Variable") {
      const std::string name = xml.GetAttribute("name");
      const std::string type = xml.GetAttribute("type");
      const std::string value = xml.GetAttribute("default");
      // A "Global/" variable is looked for where it lives, so a value that a
      // script stored in the application's settings survives the next load.
      std::string existing;
      bool exists = travo::IsGlobalVariableName(name) ? GetVariableText(name, existing, std::string()) == 0
                                                      : m_pOwner && m_pOwner->GetProperties().Find(name);
      if (!exists) SetVariable(type, name, value);
      if (m_pOwner) {
        if (CPropertyElement* element = m_pOwner->GetProperties().Find(name)) element->m_Flags |= 4;  // hidden
      }
    }
    xml.LeaveNode();
    xml.NextChild();
  }
}

void CGPIBCommandList::ReadInclude(CMyXMLFile& xml, std::vector<std::string>& includeChain) {
  const std::string name = xml.GetNodeText();
  const std::string path = travo::DevicesFilePath(name);
  const std::string canonical = CanonicalPath(path);
  if (std::find(includeChain.begin(), includeChain.end(), canonical) != includeChain.end()) {
    travo::ShowScriptMessage(
        travo::StrFormat("Script Warning: include of %s ignored: the file includes itself.", name.c_str()));
    return;
  }
  if (static_cast<int>(includeChain.size()) >= kMaxIncludeDepth) {
    travo::ShowScriptMessage(
        travo::StrFormat("Script Warning: include of %s ignored: includes nest more than %d files deep.", name.c_str(),
                         kMaxIncludeDepth));
    return;
  }
  CGPIBCommandList included;
  includeChain.push_back(canonical);
  included.LoadFile(path, m_pOwner, includeChain);
  includeChain.pop_back();
  for (auto& command : included.m_Commands) ReplaceCommand(std::move(command));
  included.m_Commands.clear();
}

void CGPIBCommandList::ReadProperty(CMyXMLFile& xml, const std::string& name, uint32_t flags) {
  if (!m_pOwner) return;
  const std::string text = xml.GetNodeText();
  CPropertyElement* element =
      travo::SetKeepingFlags(m_pOwner->GetProperties(), name, [&](CPropertyList& list) { list.SetString(name, text); });
  if (element) element->m_Flags |= flags;
}
