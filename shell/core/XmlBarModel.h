// The application XML bars without their window: the bar file read into its
// settings and button records, the buttons' faces (caption, icon, enabled),
// the property values shown on them, what a click does and how the bar
// follows the device of the active plot window.
//
// Bar files live in the program's "ApplicationBars" folder. Their root is
// ApplicationBar; every setting is a child element whose text is the value.
// Every device access goes through the application's remote-command path
// (IAppDevices::ExecuteRemoteCommand): "Get <name>" and "Set <name>,<text>".
// What needs a window (posting a menu command, another bar, an error box,
// the keypads) goes through IXmlBarHost; list choices through the prompt
// host.
//
// Display formats come from the file, so they are never handed to printf as
// they are: numbers go through travo::FormatNumber (one numeric conversion,
// the value passed as that conversion's type), strings are shown unformatted.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CDeviceGeneric;

namespace travo {

// The bar-wide settings of a bar file.
struct XmlBarSettings {
  std::string title;
  bool horizontal = false;
  int buttonWidth = 32;
  int buttonHeight = 32;
  int iconWidth = 0;
  int iconHeight = 0;
  // The dock bar to dock at first (59421: the right side).
  unsigned dockAlignment = 59421;
};

// One Button element.
struct XmlBarButton {
  enum : int { kMenuCommand = 0, kLoadBar = 1, kRemoteCommand = 2, kProperty = 3 };
  int type = -1;
  std::string text;
  int icon = 0;
  // 0: enabled only while the bar device is idle; above 0: only while it is
  // busy; negative: not tied to busy.
  int busyEnable = -1;
  int readOnly = 0;
  int commandId = -1;
  std::string filename;
  // The Target element's text; without one, type 1 loads into this bar and
  // types 2 and 3 address the bar device.
  std::optional<std::string> target;
  std::string command;
  int ignoreErrors = 1;
  std::string name;
  std::string dataType = "int";
  std::string formatString = "%d";
  std::string formatStringEdit = "%d";
  std::string onVarSet;
  std::string dynCombo;
  std::string combo;
};

// What a button shows.
struct XmlBarButtonFace {
  std::string text;
  int icon = 0;
  bool enabled = true;
};

struct XmlBarRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Buttons beyond this count are not made (their command ids would run into
// the program's own commands).
inline constexpr size_t kMaxXmlBarButtons = 1000;
// Button and icon sizes are held to this many pixels.
inline constexpr int kMaxXmlBarSize = 4096;

// The path of bar file `name` in ProgramFolder() + "ApplicationBars/", each
// part of the name matched without regard to case.
std::string ApplicationBarsFilePath(const std::string& name);

// Reads a bar file. Sizes and the dock alignment not given keep the values
// `settings` holds; Title and Orientation fall back to "" (vertical).
// `buttons` gets one record per Button element, in document order. 0; the
// XML reader's status when the file cannot be read (nothing changed); 1
// when the root is not ApplicationBar (nothing changed).
int ReadXmlBarFile(const std::string& path, XmlBarSettings& settings, std::vector<XmlBarButton>& buttons);

// The reply of "Get <name>" shown by data type: "double" with `format`,
// "dbm" 10 log10 of the value with `format`, "int" with `format`, "bool"
// "on" or "off", "string" as it is; another data type shows nothing.
std::string FormatXmlBarValue(const std::string& dataType, const std::string& reply, const std::string& format);

// The text sent by "Set": for "dbm" the entered dBm value converted back to
// 10^(y/10) ("%.6lg"); none when a dbm text is no number. Other data types
// send the text as it is.
std::optional<std::string> XmlBarSetText(const std::string& dataType, const std::string& text);

// The index of the choice nearest to `value` (each choice read as a
// number, a text that is none as 0); the first of equally near ones; -1 for
// no choices.
int NearestXmlBarChoice(const std::vector<std::string>& choices, double value);

// What the model needs of the windows.
class IXmlBarHost {
 public:
  virtual ~IXmlBarHost() = default;
  // The device of the active chart or Poincaré view; null when none.
  virtual CDeviceGeneric* GetActivePlotDevice() = 0;
  // Posts a menu command to the main window.
  virtual void PostCommand(unsigned id) = 0;
  // Loads `file` into bar `bar` (1 or 2; negative: this bar) and builds its
  // buttons.
  virtual void LoadIntoBar(int bar, const std::string& file) = 0;
  // The error box of a failed remote command, shown with the tick held.
  virtual void ShowCommandError(const std::string& text, int status) = 0;
  // The on-screen keypad, the text keypad when `textKeypad`, preset with
  // `text` and `format`; true after OK with the entered text in `text`.
  virtual bool EditValue(std::string& text, const std::string& format, bool textKeypad) = 0;
};

class XmlBarModel {
 public:
  static constexpr unsigned kFirstCommandId = 5000;
  static constexpr uint32_t kRefreshIntervalMs = 1000;

  explicit XmlBarModel(IXmlBarHost& host);

  // 1 or 2, set before the first load.
  void SetBarNumber(int bar) { m_nBarNumber = bar; }
  int GetBarNumber() const { return m_nBarNumber; }

  // Forgets the buttons and the file, then reads `fileName` (resolved in
  // the bar folder). 0, or the reader's status / 1 with no buttons.
  int Load(const std::string& fileName);
  void Clear();
  bool IsLoaded() const { return m_loaded; }
  const std::string& GetFileName() const { return m_fileName; }
  const XmlBarSettings& Settings() const { return m_settings; }
  const std::vector<XmlBarButton>& Buttons() const { return m_buttons; }

  // Button `index`: at (index x width, 1) when horizontal, else at
  // (1, index x height), width x height.
  XmlBarRect ButtonRect(size_t index) const;
  // Caption, icon and enabled state now (asks the device for type 3).
  XmlBarButtonFace ButtonFace(size_t index);

  // The bar device while it is registered, else null.
  CDeviceGeneric* BarDevice() const;
  // The target of a type 2 or 3 button.
  std::string TargetOf(const XmlBarButton& button) const;
  // "Get <Name>" shown by DataType with `format`; empty when Name is empty
  // or the command fails.
  std::string GetValue(const XmlBarButton& button, const std::string& format);
  // "Set <Name>,<text>" (dbm converted); the status is not checked.
  void SetValue(const XmlBarButton& button, const std::string& text);

  // A command id of this bar's buttons runs that button: true. Others:
  // false.
  bool OnCommand(unsigned id);
  // The button's action. Works on a copy of the record, so the action may
  // load another file into this bar.
  void RunButton(size_t index);

  // What the window does after an event.
  enum class EventAction { None, Rebuild, Refresh };
  // Event 1 follows the active plot device (Rebuild when a file was
  // loaded); 0 refreshes; 4 refreshes while the bar device is registered
  // and the last refresh is older than the interval.
  EventAction OnDeviceEvent(uint32_t event);
  // Timer 2: the interval has passed since the last refresh.
  bool RefreshDue() const;
  // Notes the refresh time (travo::Clock()).
  void NoteRefresh();

 private:
  void RunProperty(const XmlBarButton& button);
  void SendOnVarSet(const XmlBarButton& button);
  // The reply text of "Get <name>" to the button's target; empty when the
  // command fails.
  std::string GetReply(const XmlBarButton& button, const std::string& name);

  IXmlBarHost& m_host;
  int m_nBarNumber = -1;
  XmlBarSettings m_settings;
  std::vector<XmlBarButton> m_buttons;
  bool m_loaded = false;
  std::string m_fileName;
  CDeviceGeneric* m_pBarDevice = nullptr;
  uint32_t m_lastRefresh = 0;
};

}  // namespace travo
