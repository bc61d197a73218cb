// What the tool bars and the tool-tip list decide, without a widget: how an
// image strip is cut into button images and which colour is transparent,
// how an icon tool bar's entries become strings, images and buttons, the
// tool-tip texts of a list's cells, and the first free numbered file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace travo {

// --- Image strips

struct StripSlicing {
  int count = 0;        // images in the strip: strip width / button width
  int imageWidth = 0;   // the button width
  int imageHeight = 0;  // the strip's height
};
// None when the button width is not positive or the strip holds no whole
// image.
std::optional<StripSlicing> SliceImageStrip(int stripWidth, int stripHeight, int buttonWidth);

// Whether an image file is a Windows bitmap stored bottom-up (positive
// height), whose first stored pixel is the bottom-left one; every other
// image stores its top-left pixel first.
bool IsBottomUpBitmap(const uint8_t* data, size_t size);

// Makes every pixel whose colour (0xRRGGBB, alpha ignored) is `key`
// transparent (0); the others become opaque.
void ApplyColourKey(uint32_t* argb, size_t count, uint32_t keyRgb);

// --- Icon tool bar

// An entry with the text "X" is a separator.
struct IconToolbarEntry {
  std::string text;
  unsigned command = 0;
  unsigned iconId = 0;
};
bool IsSeparatorEntry(const IconToolbarEntry& entry);

struct IconToolbarButton {
  bool separator = false;
  int image = -1;  // index into the images; -1 for a separator
  unsigned command = 0;
  int string = -1;  // index into the strings; -1 for none
};

struct IconToolbarPlan {
  std::vector<std::string> strings;  // string i belongs to entry i
  std::vector<unsigned> images;      // icon id of image i (entry i)
  std::vector<IconToolbarButton> buttons;
  int buttonWidth = 0;   // icon width + 24, both the least and the most
  int buttonHeight = 0;  // icon height + 18
};

// The strings of all entries are joined into one block of zero-terminated
// texts ended by an extra zero of at most this many bytes; from the first
// entry whose text no longer fits on, entries get no string.
constexpr size_t kToolbarStringBlockLimit = 4000;

IconToolbarPlan PlanIconToolbar(const std::vector<IconToolbarEntry>& entries, int iconWidth, int iconHeight);

// --- Tool tips of list cells

// Tool-tip texts of the cells of a report list, keyed by the decimal text
// of row * 100 + column (columns below 100).
class CellTipMap {
 public:
  static constexpr int kMaxColumns = 100;

  // "%d" of row * 100 + column.
  static std::string Key(int row, int column);
  // False (nothing stored) for a negative row, a row too large for a key or
  // a column outside 0..99, whose key would belong to another cell.
  bool Set(int row, int column, const std::string& text);
  // The stored text, or empty.
  std::string Get(int row, int column) const;
  std::string GetByKey(const std::string& key) const;
  // Removes the tips of `row` and moves those of the rows below it up by
  // one, so that each tip stays with its row when the row is deleted.
  void DeleteRow(int row);
  void Clear() { m_tips.clear(); }
  size_t Size() const { return m_tips.size(); }

 private:
  std::map<std::string, std::string> m_tips;
};

// --- Numbered file names

// The first of format(1), format(2), ... that names no existing file (or
// link, or folder). `format` must hold exactly one integer conversion
// ("data%d.txt", "log%03d.asc"); otherwise, and when every name is taken,
// the answer is empty.
std::string MakeNumberedFileName(const std::string& format);

}  // namespace travo
