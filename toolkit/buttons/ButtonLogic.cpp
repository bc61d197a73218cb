#include "ButtonLogic.h"

#include <algorithm>
#include <cmath>

namespace travo {

// --- Owner-drawn buttons in dialogs

OddButtonType OddButtonTypeFromStyle(unsigned style) {
  const unsigned type = style & kBsTypeMask;
  OddButtonType result;
  result.canBeDefault = type == kBsPushButton || type == kBsDefPushButton;
  result.isDefault = type == kBsDefPushButton;
  result.initialType = type == kBsDefPushButton ? kBsPushButton : type;
  return result;
}

unsigned OddButtonDlgCode(unsigned defaultAnswer, unsigned initialType, bool canBeDefault, bool isDefault) {
  unsigned code = defaultAnswer;
  if (initialType == kBsRadioButton || initialType == kBsAutoRadioButton)
    code |= kDlgcRadioButton;
  else if (initialType == kBsGroupBox)
    code = kDlgcStatic;
  if (canBeDefault || isDefault) code |= isDefault ? kDlgcDefPushButton : kDlgcUndefPushButton;
  return code;
}

// --- Press, toggle and hover state

ButtonReaction ButtonPressLogic::OnChar(ButtonKey key) {
  ButtonReaction r;
  if (key == ButtonKey::Other) return r;
  if (!toggleMode) {
    r.setPushed = 1;
    pressedByKey = true;
  } else {
    toggleState = !toggleState;
    r.invalidate = true;
  }
  if (key == ButtonKey::Enter) {
    // Enter clicks at once; the standard handling must not click again.
    r.click = true;
    r.passOn = false;
  }
  return r;
}

ButtonReaction ButtonPressLogic::OnKeyUp(ButtonKey key) {
  ButtonReaction r;
  if (key == ButtonKey::Enter) {
    // Enter has clicked already: the button only comes up again.
    r.passOn = false;
    if (pressedByKey) r.setPushed = 0;
    pressedByKey = false;
  } else if (key == ButtonKey::Space) {
    // The standard handling releases the button and clicks once; nothing
    // of the key press may be left for a later mouse release to click on.
    pressedByKey = false;
  }
  return r;
}

ButtonReaction ButtonPressLogic::OnLButtonDown() {
  ButtonReaction r;
  leftDown = true;
  if (toggleMode) {
    toggleState = !toggleState;
    r.invalidate = true;
  }
  return r;
}

ButtonReaction ButtonPressLogic::OnLButtonUp(bool inside) {
  ButtonReaction r;
  leftDown = false;
  if (pressedByKey) {
    r.setPushed = 0;
    pressedByKey = false;
    r.click = inside;  // a release dragged off the button clicks nothing
  }
  if (toggleMode && !inside) {
    toggleState = !toggleState;
    r.invalidate = true;
  }
  return r;
}

ButtonReaction ButtonPressLogic::OnLButtonDblClk() {
  ButtonReaction r;
  r.passOn = false;
  if (!toggleMode) {
    // The second click of a double click: pushed now, clicks on release.
    r.setPushed = 1;
    pressedByKey = true;
  }
  // In toggle mode the face shows the toggle state, not the pushed state,
  // and the toggle flipped with the first click; the second one does
  // nothing (pushing the button here would make its release click).
  return r;
}

bool ButtonPressLogic::ShowsPressed(bool pushed, bool mouseInside) const {
  if (!toggleMode) return pushed;
  if (leftDown && !mouseInside) return !toggleState;
  return toggleState;
}

HoverLogic::Reaction HoverLogic::OnMouseMove(bool cursorInside) {
  Reaction r;
  if (cursorInside != hot) {
    hot = cursorInside;
    r.startTimer = true;
    r.invalidate = true;
    timerRunning = true;
  }
  return r;
}

HoverLogic::Reaction HoverLogic::OnTimer(bool cursorInside) {
  Reaction r;
  if (!hot) {
    r.stopTimer = true;
    timerRunning = false;
  } else if (!cursorInside) {
    hot = false;
    r.stopTimer = true;
    r.invalidate = true;
    timerRunning = false;
  }
  return r;
}

int ThemedButtonState(bool pressed, bool focused, bool hot) {
  if (pressed) return 3;
  if (hot) return 2;
  if (focused) return 5;
  return 1;
}

// --- Icon and caption

ButtonFaceLayout LayoutButtonFace(const ButtonFaceInput& in,
                                  const std::function<LayoutSize(const LayoutRect&, unsigned)>& measure) {
  ButtonFaceLayout out;
  const LayoutRect& item = in.item;
  const int width = item.Width();
  const int height = item.Height();
  out.textFormat = in.captionFormat;
  if (!in.hasIcon || (in.captionFormat & kDtCenter)) out.textFormat |= kDtCenter;
  out.caption = item;

  if (in.hasIcon) {
    const int iw = in.icon.cx;
    const int ih = in.icon.cy;
    int x;
    if (!in.hasCaption || in.alignment == kIconAbove) {
      x = item.left + (width - iw) / 2;
      if (in.hasCaption) {
        out.caption.top -= 8;
        out.caption.bottom -= 8;
      }
    } else if (in.alignment == kIconRight) {
      x = item.right - iw * 3 / 2;
      out.caption.left = item.left + iw / 2;
      out.caption.right = item.left + width - iw * 3 / 2;
    } else {  // left, and any alignment not known
      x = item.left + iw / 2;
      out.caption.left = item.left + 2 * iw;
      out.caption.right = item.left + width - iw / 2;
    }
    int y = in.alignment == kIconAbove ? item.top + 8 : item.top + (height - ih) / 2;
    if (in.pressedClassic) {
      ++x;
      ++y;
    }
    out.icon = {x, y};
  }

  if (in.hasCaption) {
    if (in.pressedClassic) {
      out.caption.left += 1;
      out.caption.right += 1;
      out.caption.top += 1;
      out.caption.bottom += 1;
    }
    // Beside an icon the caption is centred vertically on its own height;
    // under an icon it keeps to the bottom of its rectangle (8 pixels above
    // the button's bottom), centred by its format.
    if (in.hasIcon && in.alignment != kIconAbove && measure) {
      const LayoutSize size = measure(out.caption, out.textFormat);
      out.caption.top += (out.caption.Height() - size.cy) / 2;
      out.caption.bottom = out.caption.top + size.cy;
    }
  }
  return out;
}

// --- Clock button

Rgb ClockSectorColour(double percent) {
  if (std::isnan(percent)) percent = 0;
  if (percent >= 100) return {22, 224, 89};
  const int whole = static_cast<int>(std::max(percent, -1e6));
  return {static_cast<uint8_t>((100 + whole * 154 / 100) & 0xFF), static_cast<uint8_t>((100 - whole) & 0xFF),
          static_cast<uint8_t>((100 - whole) & 0xFF)};
}

ClockSector ComputeClockSector(const LayoutRect& item, double percent) {
  ClockSector s;
  if (!std::isfinite(percent)) percent = std::isnan(percent) ? 0 : (percent > 0 ? 100 : 0);
  s.box = {item.left + 18 + 1, item.top + 18, item.right - 18 + 1, item.bottom - 18};
  if (s.box.Width() <= 0 || s.box.Height() <= 0) return s;
  s.visible = true;
  const int cx = s.box.left + s.box.Width() / 2;
  const int cy = s.box.top + s.box.Height() / 2;
  const int radius = s.box.Width() / 2;
  const double pi = std::acos(-1.0);
  const double angle = percent * 2 * pi / 100 - pi / 2;
  // Truncated to whole pixels, but rounding noise must not push a point that
  // lies on a pixel to the one before it: at 100 % the cosine comes out a
  // hair below 0, which would leave the finished circle open at the top.
  const auto pixel = [](double v) {
    const double nearest = std::round(v);
    return static_cast<int>(std::abs(v - nearest) < 1e-9 ? nearest : v);
  };
  s.start = {pixel(cx + radius * std::cos(angle)), pixel(cy + radius * std::sin(angle))};
  s.end = {cx, 0};
  // Screen y grows downwards; the angles count upwards.
  const double toDegrees = 180 / pi;
  const bool startAtCentre = s.start.x == cx && s.start.y == cy;
  s.startDegrees = startAtCentre ? 90 : std::atan2(double(cy - s.start.y), double(s.start.x - cx)) * toDegrees;
  const double endDegrees = std::atan2(double(cy - s.end.y), double(s.end.x - cx)) * toDegrees;
  double span = endDegrees - s.startDegrees;
  while (span <= 1e-9) span += 360;
  while (span > 360) span -= 360;
  s.spanDegrees = span;
  return s;
}

// --- Image button

namespace {

// Places `size` in `room` starting at `2 * border` (near), at room - size
// (far) or centred; a bitmap larger than the room starts at twice the
// border and is cut. The result is one border further on.
void PlaceAxis(int room, int size, int border, int align, int& pos, int& source, int& length) {
  // align: 1 near, 2 far, otherwise centred
  if (size > room) {
    pos = 2 * border;
    source = align == 2 ? size - room : align == 1 ? 0 : (size - room) / 2;
    length = room;
  } else {
    pos = align == 1 ? 2 * border : align == 2 ? room - size : (room - size) / 2 + border;
    source = 0;
    length = size;
  }
  pos += border;
}

}  // namespace

ImageButtonLayout LayoutImageButton(const ImageButtonInput& in) {
  ImageButtonLayout out;
  const int bw = in.border.cx;
  const int bh = in.border.cy;
  out.face = {2 * bw, 2 * bh, in.item.cx - 2 * bw, in.item.cy - 2 * bh};
  const int fw = out.face.Width();
  const int fh = out.face.Height();
  const int offX = in.sunken ? bw : 0;
  const int offY = in.sunken ? bh : 0;
  if (in.stretch) {
    out.stretched = true;
    out.target = {3 * bw + offX, 3 * bh + offY, 3 * bw + offX + fw, 3 * bh + offY + fh};
    return out;
  }
  const unsigned h = in.style & kBsCenter;
  const unsigned v = in.style & kBsVCenter;
  const int hAlign = h == kBsLeft ? 1 : h == kBsRight ? 2 : 0;
  const int vAlign = v == kBsTop ? 1 : v == kBsBottom ? 2 : 0;
  int x, y, sx, sy, w, hh;
  PlaceAxis(fw, in.bitmap.cx, bw, hAlign, x, sx, w);
  PlaceAxis(fh, in.bitmap.cy, bh, vAlign, y, sy, hh);
  out.target = {x + offX, y + offY, x + offX + w, y + offY + hh};
  out.source = {sx, sy};
  if (in.toggledInToggleMode) {
    out.highlightFill = true;
    out.highlight = {3 * bw, 3 * bh, 3 * bw + fw - offX, 3 * bh + fh - offY};
  }
  return out;
}

}  // namespace travo
