#include "MyXMLFile.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "StringUtil.h"

namespace {

bool IsText(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

}  // namespace

CMyXMLFile::CMyXMLFile() = default;

CMyXMLFile::~CMyXMLFile() = default;

pugi::xml_node CMyXMLFile::Top() const {
  return m_depth >= 0 ? m_nodes[static_cast<size_t>(m_depth)] : pugi::xml_node();
}

int CMyXMLFile::Load(const std::string& path) {
  // The stack points into the old document: it goes with it.
  for (int level = 0; level <= m_depth; ++level) {
    m_nodes[static_cast<size_t>(level)] = pugi::xml_node();
    m_children[static_cast<size_t>(level)].clear();
  }
  m_depth = -1;
  m_document = std::make_unique<pugi::xml_document>();

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
    return 1;
  // Comments and processing instructions stay in the child lists, as
  // walkers expect; whitespace-only text between elements is dropped.
  pugi::xml_parse_result result =
      m_document->load_file(path.c_str(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi);
  if (!result) {
    m_document->reset();
    return 1;
  }
  return 0;
}

int CMyXMLFile::GetCurrentNode(pugi::xml_node& node) {
  node = Top();
  return m_depth >= 0 ? 0 : 1;
}

int CMyXMLFile::PushNode(pugi::xml_node node) {
  if (!node || m_depth + 1 >= kMaxDepth) return 1;
  ++m_depth;
  m_nodes[static_cast<size_t>(m_depth)] = node;
  m_children[static_cast<size_t>(m_depth)].clear();
  m_childCounts[static_cast<size_t>(m_depth)] = 0;
  m_childCursors[static_cast<size_t>(m_depth)] = 0;
  return 0;
}

int CMyXMLFile::EnterChild(const std::string& xpath, int absolute) {
  if (!m_document || m_depth + 1 >= kMaxDepth) return 1;
  pugi::xml_node context = (m_depth < 0 || absolute) ? pugi::xml_node(*m_document) : Top();
  pugi::xml_node found;
  try {
    found = context.select_node(xpath.c_str()).node();
  } catch (const pugi::xpath_exception&) {
    return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return PushNode(found);
}

int CMyXMLFile::GetChildCount() {
  if (m_depth < 0) return 1;
  auto level = static_cast<size_t>(m_depth);
  std::vector<pugi::xml_node>& children = m_children[level];
  children.clear();
  for (pugi::xml_node child : Top().children()) children.push_back(child);
  m_childCounts[level] = static_cast<int>(children.size());
  m_childCursors[level] = 0;
  return 0;
}

int CMyXMLFile::NextChild() {
  if (m_depth < 0) return 1;
  int& cursor = m_childCursors[static_cast<size_t>(m_depth)];
  if (cursor < m_childCounts[static_cast<size_t>(m_depth)]) ++cursor;
  return 0;
}

int CMyXMLFile::EnterCurrentChild() {
  if (m_depth < 0) return 1;
  auto level = static_cast<size_t>(m_depth);
  int cursor = m_childCursors[level];
  if (cursor < 0 || cursor >= m_childCounts[level]) return 1;
  return PushNode(m_children[level][static_cast<size_t>(cursor)]);
}

int CMyXMLFile::LeaveNode() {
  if (m_depth < 0) return 1;
  auto level = static_cast<size_t>(m_depth);
  m_nodes[level] = pugi::xml_node();
  m_children[level].clear();
  m_childCounts[level] = 0;
  --m_depth;
  return 0;
}

std::string CMyXMLFile::GetNodeName() {
  pugi::xml_node node = Top();
  if (node.type() != pugi::node_element && node.type() != pugi::node_pi) return {};
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

std::string CMyXMLFile::GetNodeText() {
  pugi::xml_node top = Top();
  if (!top) return {};
  if (top.type() != pugi::node_element && top.type() != pugi::node_document) return top.value();
  // Depth-first through the descendants without recursion: documents may
  // nest deeper than the stack would like.
  std::string text;
  pugi::xml_node node = top.first_child();
  while (node) {
    if (IsText(node)) text += node.value();
    if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != top && !node.next_sibling()) node = node.parent();
    if (!node || node == top) break;
    node = node.next_sibling();
  }
  return text;
}

std::string CMyXMLFile::GetAttribute(const std::string& name) {
  pugi::xml_node node = Top();
  if (node.type() != pugi::node_element) return {};
  if (pugi::xml_attribute exact = node.attribute(name.c_str())) return exact.value();
  for (pugi::xml_attribute attribute : node.attributes())
    if (travo::EqualNoCase(attribute.name(), name.c_str())) return attribute.value();
  return {};
}
