#include "sheets/SheetLogic.h"

namespace travo {

PageTitleSplit SplitPageTitle(const std::string& title) {
  PageTitleSplit split;
  size_t cut = std::string::npos;
  for (size_t at = title.find("::"); at != std::string::npos; at = title.find("::", at + 1)) {
    size_t slashes = 0;
    while (slashes < at && title[at - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) {
      cut = at;
      break;
    }
  }
  const std::string head = cut == std::string::npos ? title : title.substr(0, cut);
  if (cut != std::string::npos) {
    split.rest = title.substr(cut + 2);
    split.hasRest = true;
  }
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\\' && head.compare(i + 1, 2, "::") == 0) {
      split.head += "::";
      i += 2;
    } else if (head[i] == '\\' && i + 1 < head.size() && head[i + 1] == '\\') {
      split.head += '\\';
      ++i;
    } else {
      split.head += head[i];
    }
  }
  return split;
}

int SheetTree::Find(int parent, const std::string& text) const {
  for (int child : parent < 0 ? m_roots : m_nodes[parent].children)
    if (m_nodes[child].text == text) return child;
  return -1;
}

int SheetTree::AddPage(const std::string& title, int page) {
  int parent = -1;
  std::string path = title;
  for (;;) {
    PageTitleSplit split = SplitPageTitle(path);
    int node = Find(parent, split.head);
    if (node < 0) {
      node = int(m_nodes.size());
      Node made;
      made.text = split.head;
      made.parent = parent;
      made.madeAsGroup = split.hasRest;
      m_nodes.push_back(std::move(made));
      (parent < 0 ? m_roots : m_nodes[parent].children).push_back(node);
    }
    if (!split.hasRest) {
      m_nodes[node].page = page;
      return node;
    }
    parent = node;
    path = std::move(split.rest);
  }
}

int SheetTree::NodeOfPage(int page) const {
  int found = -1;
  for (int i = 0; i < Count(); ++i)
    if (m_nodes[i].page == page) found = i;
  return found;
}

const std::vector<int>& SheetTree::Siblings(int node) const {
  const int parent = m_nodes[node].parent;
  return parent < 0 ? m_roots : m_nodes[parent].children;
}

int SheetTree::DeepestLast(int node) const {
  while (!m_nodes[node].children.empty()) node = m_nodes[node].children.back();
  return node;
}

int SheetTree::Next(int node) const {
  if (m_roots.empty()) return -1;
  if (node < 0 || node >= Count()) return m_roots.front();
  if (!m_nodes[node].children.empty()) return m_nodes[node].children.front();
  for (int at = node; at >= 0; at = m_nodes[at].parent) {
    const std::vector<int>& siblings = Siblings(at);
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i] == at) return siblings[i + 1];
  }
  return m_roots.front();
}

int SheetTree::Previous(int node) const {
  if (m_roots.empty()) return -1;
  if (node >= 0 && node < Count()) {
    const std::vector<int>& siblings = Siblings(node);
    for (size_t i = 1; i < siblings.size(); ++i)
      if (siblings[i] == node) return DeepestLast(siblings[i - 1]);
    if (m_nodes[node].parent >= 0) return m_nodes[node].parent;
  }
  return DeepestLast(m_roots.back());
}

std::string FormatEmptyText(const std::string& format, const std::string& caption) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's' && !used) {
        out += caption;
        used = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

Rgb CaptionGradientColumn(Rgb left, Rgb right, int x, int leftEdge, int width) {
  if (width <= 0) return left;
  const double t = double(x - leftEdge) / double(width);
  auto step = [t](int a, int b) { return int(a + t * (b - a)); };
  return {step(left.r, right.r), step(left.g, right.g), step(left.b, right.b)};
}

int CaptionTextX(bool hasIcon, int iconWidth) { return hasIcon ? kCaptionIconX + iconWidth + 2 : 2; }

}  // namespace travo
