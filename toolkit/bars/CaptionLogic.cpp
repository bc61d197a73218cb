#include "bars/CaptionLogic.h"

#include <algorithm>
#include <cctype>

namespace travo {

Rgb CaptionBandColour(Rgb left, Rgb right, int band) {
  auto mix = [band](int l, int r) { return (l * (kCaptionBands - band) + r * band) >> 6; };
  return {mix(left.r, right.r), mix(left.g, right.g), mix(left.b, right.b)};
}

std::vector<CaptionBand> CaptionBands(const PixelRect& caption, Rgb left, Rgb right, bool verticalCaption,
                                      bool gradient) {
  std::vector<CaptionBand> bands;
  if (caption.IsEmpty()) return bands;
  if (!gradient) {
    bands.push_back({caption, left});
    return bands;
  }
  const int width = caption.Width();
  const int height = caption.Height();
  for (int i = 0; i < kCaptionBands; ++i) {
    PixelRect rect = caption;
    if (verticalCaption) {
      rect.top = caption.bottom - (((i + 1) * height) >> 6);
      rect.bottom = caption.bottom - ((i * height) >> 6);
    } else {
      rect.left = caption.left + ((i * width) >> 6);
      rect.right = caption.left + (((i + 1) * width) >> 6);
    }
    if (rect.IsEmpty()) continue;
    bands.push_back({rect, CaptionBandColour(left, right, i)});
  }
  return bands;
}

std::string CaptionFontFace(const std::vector<std::string>& families) {
  auto isTahoma = [](const std::string& family) {
    static const char kName[] = "tahoma";
    if (family.size() != sizeof kName - 1) return false;
    for (size_t i = 0; i < family.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(family[i])) != kName[i]) return false;
    return true;
  };
  return std::any_of(families.begin(), families.end(), isTahoma) ? "Tahoma" : "Arial";
}

CaptionGeometry CaptionLayout(int width, int height, bool verticalCaption) {
  CaptionGeometry g;
  if (verticalCaption) {
    // The contents start at x = width; the strip runs the bar's height.
    const int clientLeft = width;
    g.close = {clientLeft - 13, 0, clientLeft - 13 + kCloseButtonSize, kCloseButtonSize};
    g.caption = {clientLeft - 13, g.close.bottom + 3, clientLeft - 13 + 11, height};
    g.caption.left -= 1;
    g.caption.right += 1;
    g.textX = g.caption.left - 1;
    g.textY = g.caption.bottom - 3;
    const int gripLeft = clientLeft + 1 - kGripperSize;
    g.grip = {gripLeft, g.close.bottom + 3, gripLeft + 3, height - 1};
  } else {
    // The contents start at y = height; the strip runs the bar's width.
    const int clientTop = height;
    g.close = {width - 12, clientTop - 13, width - 12 + kCloseButtonSize, clientTop - 13 + kCloseButtonSize};
    g.caption = {0, clientTop - 13, g.close.left - 3, clientTop - 13 + 11};
    g.caption.top -= 1;
    g.caption.bottom += 1;
    g.textX = g.caption.left + 3;
    g.textY = g.caption.top - 1;
    const int gripTop = clientTop + 1 - kGripperSize;
    g.grip = {1, gripTop, g.close.left - 3, gripTop + 3};
  }
  return g;
}

void CloseButtonTracker::Press(bool onClose) {
  m_armed = onClose;
  m_pushed = onClose;
  m_raised = false;
}

void CloseButtonTracker::Move(bool onClose, bool leftDown) {
  m_pushed = onClose && leftDown && m_armed;
  m_raised = onClose && !leftDown;
}

bool CloseButtonTracker::Release(bool onClose) {
  const bool closes = m_armed && onClose;
  m_armed = false;
  m_pushed = false;
  m_raised = onClose;
  return closes;
}

void CloseButtonTracker::Leave() {
  m_pushed = false;
  m_raised = false;
}

}  // namespace travo
