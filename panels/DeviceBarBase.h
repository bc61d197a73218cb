// CDeviceBarBase: the dialog at the heart of every control bar of a device or
// measurement application.
//
// It gives each bar:
// - the link to the object it controls: the attached device (not owned) and
//   an optional separate command target with its target name;
// - the text command protocol of named properties ("Get <name>",
//   "Set <name>,<value>"), sent through the command target's
//   SendDeviceCommand* to the target name, so a bar drives its device the way
//   a remote client does. While the target is itself dispatching a command
//   (its outgoing command depth is not 0) nothing is sent: reads give the
//   default, writes 17;
// - the five optional standard buttons Exit (1305), Help (1306), Apply
//   (1307), Properties (1308) and Data Log (1309), CXButtonXP each; a bar
//   creates only those it has (AddStandardButtons), and every operation on a
//   button first checks that it exists;
// - the device-state flags Busy, CanLog and IsLogging, re-read before every
//   enabling decision of the command-UI pass, and the data-logging toggle.
//
// Derived bars build their controls in their constructor (travo::
// SetControlId), register them with the layout in OnInitDialog after calling
// this OnInitDialog, and map Apply (1307) themselves. Enter, Escape and
// close requests never close a bar (cdxCDynamicBarDlg).
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "bars/DynamicDialog.h"

class CDeviceGeneric;
class CEditFormat;
class CXButtonXP;
class QCheckBox;

class CDeviceBarBase : public cdxCDynamicBarDlg {
  Q_OBJECT
  DECLARE_DYNAMIC(CDeviceBarBase)

 public:
  // Control ids of the standard buttons.
  enum : unsigned { kIdExit = 1305, kIdHelp = 1306, kIdApply = 1307, kIdProperties = 1308, kIdDataLog = 1309 };
  // Masks for AddStandardButtons.
  enum : unsigned {
    kButtonExit = 0x01,
    kButtonHelp = 0x02,
    kButtonApply = 0x04,
    kButtonProperties = 0x08,
    kButtonDataLog = 0x10,
    kButtonsAll = 0x1F,
  };
  // Icons of the buttons (":/icons/<n>").
  enum : int {
    kIconExit = 296,
    kIconHelp = 297,
    kIconStartLogging = 299,
    kIconStopLogging = 300,
    kIconApply = 305,
    kIconProperties = 306,
  };
  // Docking values: the sides a holder may dock at (top 0x2000 | bottom
  // 0x8000; left 0x1000, right 0x4000) and the dock bars (top 0xE81B, left
  // 0xE81C, right 0xE81D, bottom 0xE81E, floating 0xE81F).
  static constexpr unsigned kAlignLeft = 0x1000, kAlignTop = 0x2000, kAlignRight = 0x4000, kAlignBottom = 0x8000;
  static constexpr unsigned kDockBarTop = 0xE81B, kDockBarFloat = 0xE81F;

  explicit CDeviceBarBase(unsigned templateId, QWidget* parent = nullptr);
  ~CDeviceBarBase() override;

  // ---- The bar operations, in their fixed order.
  // Attaches the bar. A measurement application then gets
  // UpdateFromDevice(0, 0, 0), UpdateData(false) and OnDeviceAttached.
  virtual void SetDevice(CDeviceGeneric* device);
  // From now on property commands are sent by `target` addressed to `name`.
  virtual void SetCommandTarget(const std::string& name, CDeviceGeneric* target);
  // Help button: the device's help topic.
  virtual void OnHelp();
  // A change the device announces (hint 0: everything); nothing here.
  virtual void UpdateFromDevice(int value1, int hint, int value2);
  // The apply hook of application bars; nothing here.
  virtual void OnDeviceAttached();
  // Command-UI rules: always enabled; enabled while not Busy; enabled while
  // Busy. The two state rules leave the control alone when the state cannot
  // be read (no device, or not active).
  virtual void OnUpdateEnable(CCmdUI* cmdUI);
  virtual void OnUpdateNotBusy(CCmdUI* cmdUI);
  virtual void OnUpdateBusy(CCmdUI* cmdUI);
  // Re-reads everything the bar shows; nothing here.
  virtual void RefreshFromDevice();
  // Reads Busy, CanLog and IsLogging (in that order) from an attached,
  // active device; false (flags kept) otherwise.
  virtual bool UpdateDeviceState();
  // Exit button: makes the device the application's current one and runs
  // the application's Deactivate.
  virtual void OnExit();
  // Properties button: sends "PropertiesDialog".
  virtual void OnProperties();
  // Data Log button: starts or stops logging when the device can log.
  virtual void OnDataLog();
  // Enabled exactly when CanLog; then "Start Logging" (icon 299) or "Stop
  // Logging" (icon 300) on the Data Log button.
  virtual void OnUpdateDataLog(CCmdUI* cmdUI);
  // ---- Added after the fourteen: members to controls (false) or controls
  // to members (true); the base has none and answers true.
  virtual bool UpdateData(bool saveAndValidate = true);

  // ---- Property access.
  CDeviceGeneric* GetDevice() const { return m_pDevice; }
  // The command target when set, else the attached device.
  CDeviceGeneric* GetCommandTarget() const;
  // The target name when set, else the attached device's target name, else
  // empty.
  std::string GetTargetName() const;
  double GetPropertyDouble(const std::string& name, double def);
  int GetPropertyInt(const std::string& name, int def);
  // Empty (or `def` when given) when nothing answers.
  std::string GetPropertyString(const std::string& name, const char* def = nullptr);
  int SetProperty(const std::string& name, const std::string& value);
  // "Set %s,%d" and "Set %s,%e".
  int SetPropertyInt(const std::string& name, int value);
  int SetPropertyDouble(const std::string& name, double value);

  // Initialisation: the dynamic layout, the icons 296/305/306/297 of Exit,
  // Apply, Properties and Help and their layout (keep the distance to the
  // right and bottom edges, as the Data Log button made with them does),
  // tool tips on.
  bool OnInitDialog() override;

  // The standard button of that id, null when the bar has none.
  CXButtonXP* GetButton(unsigned id) const;

  // What the user typed into `edit` of this bar, the road every bar writes
  // an edit into its application by: false when the text is still the
  // value the bar last showed (nothing to write). A value beyond the edit's
  // limits (its declared ones, ApplyDeclaredLimits) is cut to them, shown
  // cut, and the cut is told in the status line and the customer log.
  bool TakeTyped(CEditFormat* edit, double& value);
  bool TakeTyped(CEditFormat* edit, int& value);

  // ---- Fields (docking values are read by the holder and reported to
  // remote peers as "DialogBarInfo").
  int m_bShowByDefault = 1;
  unsigned m_nDockingSides = kAlignTop | kAlignBottom;
  unsigned m_nInitialDockBar = kDockBarTop;
  int m_bCanLog = 0;
  int m_bBusy = 0;
  int m_bIsLogging = 0;

 protected:
  // Creates the standard button `id` (1305..1309) at `geometry` with
  // `caption`; an existing one is returned as it is.
  CXButtonXP* AddStandardButton(unsigned id, const QRect& geometry, const QString& caption);
  // Creates the buttons of `mask` in one row at the bottom right of the
  // bar's present size, left to right Data Log, Properties, Help, Apply,
  // Exit, each 24 high and 72 wide (Data Log 96) or as wide as its caption
  // and icon need (Data Log: either caption), with 4 pixels between them
  // and a margin of 6. Give the bar its size first.
  void AddStandardButtons(unsigned mask);
  // Shows or hides the controls of these ids; an id without a control is
  // skipped.
  void ShowControls(std::initializer_list<unsigned> ids, bool shown);
  // Enables or disables the control of that id, when the bar has one.
  void EnableControl(unsigned id, bool enabled);
  // Gives each edit of `bar` that shows a declared setting the limits its
  // declaration gives it (travo::setting::DeclaredBarEdits); TakeTyped then
  // names the setting when it tells a cut.
  void ApplyDeclaredLimits(std::string_view bar);
  // A check box that shows a setting of the application: ShowChecked shows
  // the application's value and remembers it; IsToggled tells whether the
  // user changed it since, so a write-back sends only that (as the edits'
  // IsEdited and the lists' IsPicked tell theirs).
  void ShowChecked(QCheckBox* box, bool on);
  bool IsToggled(QCheckBox* box) const;

 private:
  // Tells that `typed` in `edit` was cut to `value`.
  void TellCut(CEditFormat* edit, const std::string& typed, double value);

  std::map<const QCheckBox*, bool> m_shownChecks;
  // The class name ApplyDeclaredLimits found this bar's edits under.
  std::string_view m_declaredBar;
  CDeviceGeneric* m_pDevice = nullptr;
  std::string m_TargetName;
  CDeviceGeneric* m_pCommandTarget = nullptr;
  // The Data Log button was made in the row of the standard buttons.
  bool m_bStandardDataLog = false;
};
