// Where the front-panel keypad sends what it decodes: key presses for the
// window with the focus, commands for the main window, and the answers about
// the windows in front that steer its mode. The Qt program installs
// travo::KeypadQtSink; tests record.
//
// The keypad calls the sink from its poll thread.
#pragma once

#include "CommandIds.h"

namespace travo {

// Virtual key codes the keypad presses.
namespace vk {
inline constexpr int kTab = 0x09;
inline constexpr int kEnter = 0x0D;
inline constexpr int kAlt = 0x12;
inline constexpr int kEscape = 0x1B;
inline constexpr int kSpace = 0x20;
inline constexpr int kLeft = 0x25;
inline constexpr int kUp = 0x26;
inline constexpr int kRight = 0x27;
inline constexpr int kDown = 0x28;
}  // namespace vk

// Modifier bits of a key press: held down around the key, Control before
// Shift.
inline constexpr unsigned kKeypadControl = 1;
inline constexpr unsigned kKeypadShift = 2;

// The window in front of the application.
enum class KeypadWindow {
  None,                // no window noted: the mode stays
  Dialog,              // a plain dialog
  NumberOrListDialog,  // the number entry or list choice dialog
  TextDialog,          // the text entry dialog
  Other,               // any other window (the main window, a menu ...)
};

// The control that has the focus.
enum class KeypadFocus { Other, Button, TabControl, ListView };

class IKeypadSink {
 public:
  virtual ~IKeypadSink() = default;
  // Presses and releases `virtualKey` with the `modifiers` held.
  virtual void PressKey(int virtualKey, unsigned modifiers) = 0;
  // Posts a command to the main window (does not wait for it): the focus
  // moves between the bars (cmd::kBarNextFocus, cmd::kBarPrevFocus) and the
  // plot window's tabs (cmd::kPlotNextTab, cmd::kPlotPrevTab).
  virtual void PostCommand(int commandId) = 0;
  virtual KeypadWindow ForegroundKind() = 0;
  virtual KeypadFocus FocusKind() = 0;
  // True when the second application bar is shown.
  virtual bool IsApplicationBarVisible() = 0;
  virtual bool HasMainWindow() = 0;
};

}  // namespace travo
