// CDeviceFujikuraSplicer: the device of a fusion splicer on a serial port, a
// command-file device ("FUJIKURA") whose command file names the splicer
// driver. Its bar works the splicer's front panel remotely through the key
// operations; the splice measurement sends a key or command text with
// SendKeyCommand and then polls PopLine for the splicer's answer.
//
// Key commands and PopLine run on the caller's thread (the GUI thread for
// the bar, the measurement's worker thread for the splice measurement); the
// driver guards its answer queue, the device adds no lock. With a driver of
// another class, keys are ignored and PopLine answers the empty text.
#pragma once

#include <string>

#include "DeviceGenericEasy.h"

class CDriverCOMInstrument;

class CDeviceFujikuraSplicer : public CDeviceGenericEasy {
  DECLARE_DYNCREATE(CDeviceFujikuraSplicer)

 public:
  static constexpr const char* kSplicerBarClass = "CDeviceFujikuraSplicerBar";

  CDeviceFujikuraSplicer();
  CDeviceFujikuraSplicer(int type, const std::string& commandFile);

  // The driver as a serial-instrument driver, null when it is none.
  CDriverCOMInstrument* GetCOMDriver();

  // Sends the text through the splicer driver (written, then 100 ms for the
  // answer to reach the line queue); nothing without a splicer driver.
  void SendKeyCommand(const std::string& text);
  // The oldest answer line the driver queued; empty when none or without a
  // splicer driver.
  std::string PopLine();

  // The front-panel keys.
  void KeyMenu() { SendKeyCommand("$MENU\r\n"); }
  void KeyLeft() { SendKeyCommand("$LEFT\r\n"); }
  void KeyRight() { SendKeyCommand("$RIGHT\r\n"); }
  void KeyUp() { SendKeyCommand("$UP\r\n"); }
  void KeyDown() { SendKeyCommand("$DOWN\r\n"); }
  void KeyExit() { SendKeyCommand("$EXIT\r\n"); }
  void KeyEnter() { SendKeyCommand("$ENT\r\n"); }
  void KeyHelp() { SendKeyCommand("$HELP\r\n"); }
  void KeyArc() { SendKeyCommand("$ARC\r\n"); }
  void KeyXY() { SendKeyCommand("$XY\r\n"); }
  void KeyReset() { SendKeyCommand("$RESET\r\n"); }
  void KeyHeat() { SendKeyCommand("$HEAT\r\n"); }
  void KeySet() { SendKeyCommand("$SET\r\n"); }
};
