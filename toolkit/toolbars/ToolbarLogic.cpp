#include "toolbars/ToolbarLogic.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "EditFormatLogic.h"
#include "Format.h"

namespace travo {

std::optional<StripSlicing> SliceImageStrip(int stripWidth, int stripHeight, int buttonWidth) {
  if (buttonWidth <= 0 || stripWidth <= 0 || stripHeight <= 0) return std::nullopt;
  StripSlicing s;
  s.count = stripWidth / buttonWidth;
  if (s.count == 0) return std::nullopt;
  s.imageWidth = buttonWidth;
  s.imageHeight = stripHeight;
  return s;
}

bool IsBottomUpBitmap(const uint8_t* data, size_t size) {
  // File header (14 bytes), then the info header: size (4), width (4),
  // height (4, signed; negative for a top-down bitmap).
  constexpr size_t kHeightOffset = 22;
  if (!data || size < kHeightOffset + 4 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t raw =
      static_cast<uint32_t>(data[kHeightOffset]) | static_cast<uint32_t>(data[kHeightOffset + 1]) << 8 |
      static_cast<uint32_t>(data[kHeightOffset + 2]) << 16 | static_cast<uint32_t>(data[kHeightOffset + 3]) << 24;
  return static_cast<int32_t>(raw) > 0;
}

void ApplyColourKey(uint32_t* argb, size_t count, uint32_t keyRgb) {
  keyRgb &= 0xFFFFFFu;
  for (size_t i = 0; i < count; ++i) argb[i] = (argb[i] & 0xFFFFFFu) == keyRgb ? 0u : (argb[i] | 0xFF000000u);
}

bool IsSeparatorEntry(const IconToolbarEntry& entry) { return entry.text == "X"; }

IconToolbarPlan PlanIconToolbar(const std::vector<IconToolbarEntry>& entries, int iconWidth, int iconHeight) {
  IconToolbarPlan plan;
  plan.buttonWidth = iconWidth + 24;
  plan.buttonHeight = iconHeight + 18;
  size_t used = 1;  // the extra zero that ends the block
  std::vector<int> stringOfEntry;
  bool full = false;
  for (const IconToolbarEntry& entry : entries) {
    // String i must stay entry i's: after the first text that does not
    // fit, no later one is added.
    full = full || used + entry.text.size() + 1 > kToolbarStringBlockLimit;
    if (!full) {
      used += entry.text.size() + 1;
      stringOfEntry.push_back(static_cast<int>(plan.strings.size()));
      plan.strings.push_back(entry.text);
    } else {
      stringOfEntry.push_back(-1);
    }
    plan.images.push_back(entry.iconId);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    IconToolbarButton button;
    if (IsSeparatorEntry(entries[i])) {
      button.separator = true;
    } else {
      button.image = static_cast<int>(i);
      button.command = entries[i].command;
      button.string = stringOfEntry[i];
    }
    plan.buttons.push_back(button);
  }
  return plan;
}

std::string CellTipMap::Key(int row, int column) { return StrFormat("%d", row * kMaxColumns + column); }

bool CellTipMap::Set(int row, int column, const std::string& text) {
  if (row < 0 || row > (INT_MAX - (kMaxColumns - 1)) / kMaxColumns || column < 0 || column >= kMaxColumns) return false;
  m_tips[Key(row, column)] = text;
  return true;
}

std::string CellTipMap::Get(int row, int column) const {
  if (row < 0 || row > (INT_MAX - (kMaxColumns - 1)) / kMaxColumns || column < 0 || column >= kMaxColumns) return {};
  return GetByKey(Key(row, column));
}

std::string CellTipMap::GetByKey(const std::string& key) const {
  auto it = m_tips.find(key);
  return it == m_tips.end() ? std::string() : it->second;
}

void CellTipMap::DeleteRow(int row) {
  std::map<std::string, std::string> kept;
  for (auto& [key, text] : m_tips) {
    // Every key was made by Key() from a valid cell.
    const int cell = std::stoi(key);
    const int r = cell / kMaxColumns;
    const int c = cell % kMaxColumns;
    if (r == row) continue;
    kept[r > row ? Key(r - 1, c) : key] = std::move(text);
  }
  m_tips = std::move(kept);
}

namespace {

// Anything by that name, even a dangling link or a file we may not read,
// is taken: writing there would lose or redirect data.
bool NameIsTaken(const std::string& name) {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(name, error))) return true;
  if (FILE* f = std::fopen(name.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

}  // namespace

std::string MakeNumberedFileName(const std::string& format) {
  if (ClassifyDisplayFormat(format) != FormatConversion::Integer) return {};
  const std::string first = FormatNumber(format, 1);
  for (int n = 1; n < INT_MAX; ++n) {
    std::string name = FormatNumber(format, n);
    // A conversion that wraps ("%hhd") comes back to the first name.
    if (n > 1 && name == first) break;
    if (!name.empty() && !NameIsTaken(name)) return name;
  }
  return {};
}

}  // namespace travo
