// What the gripper and caption of a docked sizing bar look like, without a
// widget: where the gripper lines, the caption and the close button lie in
// the strip above (or beside) the bar's contents, the colours of the
// caption's gradient bands, the caption's font face and the close button's
// pushed and raised states.
#pragma once

#include <string>
#include <vector>

#include "Rgb.h"
#include "layout/DynamicLayoutLogic.h"

namespace travo {

// Thickness of the strip kept for the gripper or caption, and the close
// button's side.
inline constexpr int kGripperSize = 12;
inline constexpr int kCloseButtonSize = 11;
// The title strip of a docked bar: the gripper size and a pixel on each side.
inline constexpr int kCaptionStripThickness = kGripperSize + 2;
// Bands of a gradient caption.
inline constexpr int kCaptionBands = 64;

// A rectangle of pixels; right and bottom lie just outside it.
using PixelRect = LayoutRect;

// Band `band` (0 to 63) of the gradient from `left` to `right`:
// (left * (64 - band) + right * band) >> 6 per component.
Rgb CaptionBandColour(Rgb left, Rgb right, int band);

struct CaptionBand {
  PixelRect rect;
  Rgb colour;
};

// How `caption` is filled: one band of the left colour without gradient
// captions, else up to 64 bands (empty ones left out) running left to right
// in a horizontal caption and bottom to top in a vertical one.
std::vector<CaptionBand> CaptionBands(const PixelRect& caption, Rgb left, Rgb right, bool verticalCaption,
                                      bool gradient);

// "Tahoma" when the system has a font family of that name (any case), else
// "Arial".
std::string CaptionFontFace(const std::vector<std::string>& families);

// Where things lie in a title strip of `width` x `height` pixels. A
// horizontal strip (bar docked left or right) sits above the contents, a
// vertical one (docked top or bottom) on their left, its text reading
// upward.
struct CaptionGeometry {
  PixelRect close;    // the close button
  PixelRect caption;  // the flat caption, grown by 1 across the strip
  PixelRect grip;     // the first gripper line; the second lies 3 pixels further across
  int gripStep = 3;   // offset of the second line, across the strip
  int textX = 0;      // where the caption's text starts (the text's top-left
  int textY = 0;      // corner, turned with the text in a vertical strip)
};
CaptionGeometry CaptionLayout(int width, int height, bool verticalCaption);

// The close button follows the mouse: sunken while the left button is held
// over it after a press on it, raised while the mouse rests over it. Only a
// release over the button after a press on it closes.
class CloseButtonTracker {
 public:
  void Press(bool onClose);
  void Move(bool onClose, bool leftDown);
  // True when the release closes the bar.
  bool Release(bool onClose);
  void Leave();

  bool Armed() const { return m_armed; }
  bool Pushed() const { return m_pushed; }
  bool Raised() const { return m_raised; }

 private:
  bool m_armed = false;
  bool m_pushed = false;
  bool m_raised = false;
};

}  // namespace travo
