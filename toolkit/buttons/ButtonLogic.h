// What the toolkit's buttons decide, without a widget: the dialog codes of an
// owner-drawn button, the press and toggle state machine of a themed button
// and its hover highlight, where its icon and caption go, its theme state,
// the clock button's sector and colour, and where an image button puts its
// picture.
#pragma once

#include <cstdint>
#include <functional>

#include "Rgb.h"
#include "layout/DynamicLayoutLogic.h"

namespace travo {

// --- Button styles, dialog codes and text formats, with their old values

// Types: the low four bits of a button's style.
inline constexpr unsigned kBsPushButton = 0;
inline constexpr unsigned kBsDefPushButton = 1;
inline constexpr unsigned kBsCheckBox = 2;
inline constexpr unsigned kBsAutoCheckBox = 3;
inline constexpr unsigned kBsRadioButton = 4;
inline constexpr unsigned kBs3State = 5;
inline constexpr unsigned kBsAuto3State = 6;
inline constexpr unsigned kBsGroupBox = 7;
inline constexpr unsigned kBsUserButton = 8;
inline constexpr unsigned kBsAutoRadioButton = 9;
inline constexpr unsigned kBsPushBox = 10;
inline constexpr unsigned kBsOwnerDraw = 11;
inline constexpr unsigned kBsTypeMask = 0xF;
// Where an image button places its picture.
inline constexpr unsigned kBsLeft = 0x100;
inline constexpr unsigned kBsRight = 0x200;
inline constexpr unsigned kBsCenter = 0x300;
inline constexpr unsigned kBsTop = 0x400;
inline constexpr unsigned kBsBottom = 0x800;
inline constexpr unsigned kBsVCenter = 0xC00;

// Answers to a dialog's question which keys a control wants.
inline constexpr unsigned kDlgcWantAllKeys = 0x4;
inline constexpr unsigned kDlgcDefPushButton = 0x10;
inline constexpr unsigned kDlgcUndefPushButton = 0x20;
inline constexpr unsigned kDlgcRadioButton = 0x40;
inline constexpr unsigned kDlgcStatic = 0x100;
inline constexpr unsigned kDlgcButton = 0x2000;

// Text format flags.
inline constexpr unsigned kDtLeft = 0x0;
inline constexpr unsigned kDtCenter = 0x1;
inline constexpr unsigned kDtRight = 0x2;
inline constexpr unsigned kDtVCenter = 0x4;
inline constexpr unsigned kDtBottom = 0x8;
inline constexpr unsigned kDtWordBreak = 0x10;
inline constexpr unsigned kDtSingleLine = 0x20;
inline constexpr unsigned kDtNoPrefix = 0x800;
// A themed button's caption: one line, centred vertically; with the icon
// above it: at the bottom, centred.
inline constexpr unsigned kCaptionFormatDefault = kDtSingleLine | kDtWordBreak | kDtVCenter;               // 0x34
inline constexpr unsigned kCaptionFormatIconAbove = kDtSingleLine | kDtWordBreak | kDtBottom | kDtCenter;  // 0x39

// Icon alignments of a themed button.
inline constexpr int kIconLeft = 1;
inline constexpr int kIconRight = 2;
inline constexpr int kIconAbove = 3;

// --- Owner-drawn buttons in dialogs

// What a button keeps of the style it was created with.
struct OddButtonType {
  unsigned initialType = 15;  // 15: not attached yet
  bool canBeDefault = false;  // created as a push button or default push button
  bool isDefault = false;     // created as the default push button
};
// A default push button is recorded as a push button that is default.
OddButtonType OddButtonTypeFromStyle(unsigned style);

// The answer to the dialog-code question: `defaultAnswer` with the radio
// bit for a radio type, exactly kDlgcStatic for a group box, then the
// default or non-default push-button bit for a button that can be or is
// the default one.
unsigned OddButtonDlgCode(unsigned defaultAnswer, unsigned initialType, bool canBeDefault, bool isDefault);

// --- Press, toggle and hover state of a themed button

// What a button does with one input.
struct ButtonReaction {
  bool invalidate = false;
  int setPushed = -1;  // -1 unchanged, 0 released, 1 pushed
  bool click = false;  // the parent hears a click
  bool passOn = true;  // the standard button behaviour runs as well
  bool operator==(const ButtonReaction&) const = default;
};

enum class ButtonKey { Space, Enter, Other };

// Left-button presses and Space or Enter on a themed button. In toggle
// mode a press flips the toggle state at once and a release outside flips
// it back; otherwise the button is pushed while a key or a double click
// holds it and clicks when it is let go.
class ButtonPressLogic {
 public:
  bool toggleMode = false;
  bool toggleState = false;
  bool leftDown = false;
  bool pressedByKey = false;

  // A character typed on the button (auto-repeat included).
  ButtonReaction OnChar(ButtonKey key);
  // The key is let go.
  ButtonReaction OnKeyUp(ButtonKey key);
  ButtonReaction OnLButtonDown();
  ButtonReaction OnLButtonUp(bool inside);
  ButtonReaction OnLButtonDblClk();

  // Whether the face shows pressed: the pushed state, or in toggle mode the
  // toggle state (its opposite while the left button is held outside).
  bool ShowsPressed(bool pushed, bool mouseInside) const;
};

// The hover highlight: the mouse moving in or out switches it and starts the
// check timer; the timer takes it away once the cursor is gone, so it goes
// within one period of the mouse leaving however fast it left.
class HoverLogic {
 public:
  static constexpr int kTimerId = 123;
  static constexpr int kPeriodMs = 500;

  struct Reaction {
    bool startTimer = false;
    bool stopTimer = false;
    bool invalidate = false;
  };
  bool hot = false;
  bool timerRunning = false;

  Reaction OnMouseMove(bool cursorInside);
  Reaction OnTimer(bool cursorInside);
};

// The themed state of a push button's background: pressed, else hot under
// the mouse, else defaulted with the focus, else normal.
int ThemedButtonState(bool pressed, bool focused, bool hot);

// --- Icon and caption of a themed button

struct ButtonFaceInput {
  LayoutRect item;
  bool hasIcon = false;
  LayoutSize icon;  // 32 x 32 when its size cannot be read
  int alignment = kIconLeft;
  bool hasCaption = false;
  unsigned captionFormat = kCaptionFormatDefault;
  bool pressedClassic = false;  // pressed in the classic look: contents move by 1 pixel
};

struct ButtonFaceLayout {
  LayoutPoint icon;     // top-left of the icon
  LayoutRect caption;   // where the caption is drawn
  unsigned textFormat;  // the caption's text format
};

// `measure` gives the size a caption takes in a rectangle with a format
// (only called when there is a caption and an icon).
ButtonFaceLayout LayoutButtonFace(const ButtonFaceInput& input,
                                  const std::function<LayoutSize(const LayoutRect&, unsigned)>& measure);

// --- Clock button

// Grey 100,100,100 at 0 turning red towards 100 (whole percent, each
// channel modulo 256); green 22,224,89 from 100 on.
Rgb ClockSectorColour(double percent);

// The pie over a clock button's face: from twelve o'clock clockwise to the
// value's angle. Angles in degrees, counter-clockwise from three o'clock;
// when the start and end directions coincide the whole circle is filled.
struct ClockSector {
  bool visible = false;  // false when the face is too small for a circle
  LayoutRect box;        // the circle's box
  LayoutPoint start;     // the point on the circle at the value's angle
  LayoutPoint end;       // (centre x, 0): straight up
  double startDegrees = 0;
  double spanDegrees = 0;  // 360 for a full circle
};
ClockSector ComputeClockSector(const LayoutRect& item, double percent);

// --- Image button

struct ImageButtonInput {
  LayoutSize item;          // the button's size (its rectangle starts at 0,0)
  LayoutSize border{1, 1};  // the system's border width and height
  LayoutSize bitmap;
  unsigned style = 0;  // kBsLeft ... kBsVCenter bits; 0 centres
  bool stretch = false;
  bool sunken = false;  // pressed, or toggled in toggle mode
  bool toggledInToggleMode = false;
};

struct ImageButtonLayout {
  LayoutRect face;         // item less twice the border on each side
  LayoutRect target;       // where the image is drawn (its size is the copied size)
  LayoutPoint source;      // the part of the bitmap copied starts here
  bool stretched = false;  // the whole bitmap is stretched to target
  bool highlightFill = false;
  LayoutRect highlight;  // filled before the image when toggled in toggle mode
};
ImageButtonLayout LayoutImageButton(const ImageButtonInput& input);

// Whether the pixel is one of the dithered half of a disabled image: every
// second pixel, shifted by one on odd rows.
inline bool IsDitheredPixel(int x, int y) { return ((x + y) & 1) == 0; }

}  // namespace travo
