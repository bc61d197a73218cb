// CMyXMLFile: the one XML reader of Travo, a cursor over a parsed document.
//
// The cursor keeps a stack of the nodes entered so far (at most kMaxDepth
// levels) and, for each level, the list of that node's children and a child
// index. Every operation returns 0 for success and 1 for failure (a failure
// leaves the depth as it was); the three text getters return an empty text
// on failure.
//
// Walking children: EnterChild (or PushNode) to a parent, GetChildCount, then
// repeatedly EnterCurrentChild / read / LeaveNode / NextChild until
// EnterCurrentChild returns 1, then LeaveNode for the parent. Child lists
// hold text and comment nodes besides elements (whitespace-only text is
// dropped), so a walker compares GetNodeName with the element names it wants.
//
// Used on one thread at a time. Nodes handed out by GetCurrentNode stay valid
// until the next Load or the destruction of the object.
#pragma once

#include <array>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

class CMyXMLFile {
 public:
  static constexpr int kMaxDepth = 20;
  // Larger files are refused by Load: no file this reader is meant for
  // comes near it.
  static constexpr uint64_t kMaxFileBytes = 64u << 20;

  CMyXMLFile();
  virtual ~CMyXMLFile();
  CMyXMLFile(const CMyXMLFile&) = delete;
  CMyXMLFile& operator=(const CMyXMLFile&) = delete;

  // Parses the file; the stack is emptied. 1 when the file cannot be read,
  // is too large or is not well-formed (an empty document is then in place).
  virtual int Load(const std::string& path);
  // The top node; 1 (and a null node) when the stack is empty.
  virtual int GetCurrentNode(pugi::xml_node& node);
  // Makes `node` the new top; 1 for a null node or a full stack.
  virtual int PushNode(pugi::xml_node node);
  // Selects the first node matching the XPath expression, from the document
  // when the stack is empty or `absolute` is set, else from the top node, and
  // makes it the new top. 1 when nothing matches, the expression is invalid
  // or the stack is full.
  virtual int EnterChild(const std::string& xpath, int absolute = 0);
  // Takes the top node's children as this level's child list and sets the
  // level's child index to 0. 1 when the stack is empty.
  virtual int GetChildCount();
  // Moves this level's child index on by one.
  virtual int NextChild();
  // Makes the child at this level's child index the new top; 1 when the index
  // is past the list or the stack is full.
  virtual int EnterCurrentChild();
  // Drops the top node; 1 when the stack is empty.
  virtual int LeaveNode();
  // The top node's name without a namespace prefix; empty for text and
  // comment nodes.
  virtual std::string GetNodeName();
  // All text below the top node joined in document order (the value itself
  // for a text or comment node).
  virtual std::string GetNodeText();
  // The top node's attribute of that name (matched exactly, else without
  // regard to case); empty when missing.
  virtual std::string GetAttribute(const std::string& name);

  // Index of the top of the stack; -1 when empty.
  int GetDepth() const { return m_depth; }

 private:
  pugi::xml_node Top() const;

  std::unique_ptr<pugi::xml_document> m_document;
  int m_depth = -1;
  std::array<pugi::xml_node, kMaxDepth> m_nodes{};
  std::array<std::vector<pugi::xml_node>, kMaxDepth> m_children{};
  std::array<int, kMaxDepth> m_childCounts{};
  std::array<int, kMaxDepth> m_childCursors{};
};
