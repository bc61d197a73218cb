// What the tree property sheet and its page frame decide, without a widget:
// how a page title becomes a path of tree nodes, the node tree built from
// the titles, depth-first moves between nodes, the empty-page text, and the
// colours and places of the frame's caption.
#pragma once

#include <string>
#include <vector>

#include "Rgb.h"

namespace travo {

// A title split at its first "::" that is not escaped (a "::" after an odd
// number of backslashes belongs to the name). `head` is the first component
// with "\::" turned into "::" and "\\" into "\"; `rest` the raw remainder.
struct PageTitleSplit {
  std::string head;
  std::string rest;
  bool hasRest = false;
};
PageTitleSplit SplitPageTitle(const std::string& title);

// The nodes of a sheet's tree. A node has a page index, or -1 for a group
// that has no page of its own. Nodes are numbered in order of creation.
class SheetTree {
 public:
  struct Node {
    std::string text;
    int page = -1;
    int parent = -1;
    std::vector<int> children;
    // Made as a group on the way to a deeper node.
    bool madeAsGroup = false;
  };

  // Walks the title's path from the top, making the nodes that are
  // missing (found by their text among the children), and gives the last
  // one `page`. Returns that node.
  int AddPage(const std::string& title, int page);

  int Count() const { return int(m_nodes.size()); }
  const Node& At(int node) const { return m_nodes[node]; }
  const std::vector<int>& Roots() const { return m_roots; }
  // The node that shows `page` (the last one given it), or -1.
  int NodeOfPage(int page) const;

  // Depth first: the first child, else the next sibling, else the next
  // sibling of the nearest ancestor that has one, else the first top node.
  // -1 only for an empty tree; from -1 the first top node.
  int Next(int node) const;
  // The deepest last node under the previous sibling, else the parent,
  // else the deepest last node of the whole tree.
  int Previous(int node) const;

 private:
  const std::vector<int>& Siblings(int node) const;
  int DeepestLast(int node) const;
  int Find(int parent, const std::string& text) const;

  std::vector<Node> m_nodes;
  std::vector<int> m_roots;
};

// The empty-page text: `format` with its first "%s" replaced by `caption`
// and "%%" by "%"; any other "%" stays as it is, so a format from anywhere
// cannot read what is not there.
std::string FormatEmptyText(const std::string& format, const std::string& caption);

// The colour of column `x` of a caption gradient running from `left` (at
// column `leftEdge`) to `right` (at leftEdge + width), each component
// stepped in floating point and truncated.
Rgb CaptionGradientColumn(Rgb left, Rgb right, int x, int leftEdge, int width);

// Where the caption text starts, from the caption's left edge: after the
// icon (drawn at 3) and 2 pixels more, or at 2 without an icon.
inline constexpr int kCaptionIconX = 3;
int CaptionTextX(bool hasIcon, int iconWidth);

}  // namespace travo
