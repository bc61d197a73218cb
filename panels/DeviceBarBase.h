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
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "SettingBinding.h"
#include "bars/DynamicDialog.h"

class CDeviceGeneric;
class CEditFormat;
class CFormatCombo;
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

  // ---- The bound controls (SettingBinding.h), one loop each.
  // The bindings of this bar (Bind).
  std::span<const travo::bar::Binding> GetBindings() const { return m_bindings; }
  // Shows the application's value of every bound control. A control the
  // user changed since it was last shown keeps what the user did, unless a
  // "Set" of its setting (a script's) came after the user's last action on
  // it: the later action wins, by the order the two happened in, not by
  // when this refresh arrives or whether the value differs. The field then
  // shows the application's value and the status line says that the
  // typing was replaced. Where that order is not known (LastSetOrder), a
  // value that changed since it was shown counts as the later action.
  // An edit that has the keyboard focus is left alone, text, selection and
  // cursor: the same rule is applied when the focus leaves it (before the
  // bar's handler of the leave runs), and by a write while it is in it.
  // A value that did not change leaves every control as it is.
  void ShowBound();
  // Writes every bound control the user changed since it was last shown,
  // through the bar's one road (WriteSetting). Text that is no number is
  // refused as "Set" refuses it, the field keeps its value; a number beyond
  // the field's range is cut to it; a value the application refuses or keeps
  // otherwise shows what it keeps. Each is told in the status line and the
  // customer log with the field's label and unit.
  void WriteBound();
  // The same for the one bound control `id`; false when it has none or
  // nothing was written.
  bool WriteBoundControl(unsigned id);
  // The number in `edit` without touching what it shows: the user's typing
  // when it is a number, else the value last shown.
  double ReadField(CEditFormat* edit);

  // ---- Fields (docking values are read by the holder and reported to
  // remote peers as "DialogBarInfo").
  int m_bShowByDefault = 1;
  unsigned m_nDockingSides = kAlignTop | kAlignBottom;
  unsigned m_nInitialDockBar = kDockBarTop;
  int m_bCanLog = 0;
  int m_bBusy = 0;
  int m_bIsLogging = 0;

 protected:
  // A bound edit the focus leaves shows what a command set while the user
  // was in it (ShowBound's rule), then the dialog's handlers of the leave run.
  bool eventFilter(QObject* watched, QEvent* event) override;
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
  // Binds this bar's controls to their settings (a table that lives as
  // long as the bar): each edit gets its range as its limits.
  void Bind(std::span<const travo::bar::Binding> bindings);
  // A check box the bar shows by hand: ShowChecked shows the application's
  // value and remembers it; IsToggled tells whether the user clicked it
  // since and it now shows another state (the bound ones go through
  // ShowBound and WriteBound). As with an edit's shown text and typing, a
  // state the program sets (setChecked, ShowChecked) is never the user's:
  // only a click is (travo::TickAsUser stands for it).
  void ShowChecked(QCheckBox* box, bool on);
  bool IsToggled(QCheckBox* box) const;
  // An edit the bar shows by hand (a value no setting declares) on a
  // refresh: shown as a bound field is. The field the user is in keeps its
  // text and selection; the last value given shows when the user leaves it
  // having typed nothing, before the bar's handler of the leave runs.
  void ShowField(CEditFormat* edit, double value);
  // The same edit shown at once, also while the user is in it (after a
  // step of the user's own that leaves the focus there, such as a spin
  // click), with nothing held back for the leave.
  void ShowNow(CEditFormat* edit, double value);
  // The one road between this bar and its application. A command target
  // that carries out the bar's commands itself and holds the setting
  // (CDeviceGeneric::HoldsSetting) is read and written by the setting's
  // accessor (ReadDeclared, WriteDeclared): the road a script's "Get" and
  // "Set" take, with the busy refusal, the rule, the side effects, the noted
  // order and the property-set event, also for a setting no "Set" names. A
  // peer's application (a command target that sends elsewhere) and a
  // setting held in the settings list go by "Get"/"Set" text of the
  // binding's names, to the same road at the other end. While the target
  // sends a command of its own nothing is read or written. Read: false when
  // nothing answers. Write: the status (0 taken). No bar has a road of its
  // own: neither is virtual.
  bool ReadSetting(const travo::bar::Binding& binding, double& value);
  int WriteSetting(const travo::bar::Binding& binding, double value);
  // Whether the bound control may be written now: by default unless it is a
  // read-only edit.
  virtual bool WritesBound(const travo::bar::Binding& binding);
  // The order number of the last "Set" of the binding's setting at its
  // application (travo::NextActionOrder; 0: never), against which a user's
  // change of the control is the earlier or the later action. None when the
  // order is not known here: a command target that sends to another target than
  // itself (a peer's application) or one that has noted no Set.
  virtual std::optional<uint64_t> LastSetOrder(const travo::bar::Binding& binding);
  // Why the application keeps `kept` for the value `sent` (both with their
  // unit), as told after "<label> has been changed to <kept>. Reason: ".
  // By default "its application keeps <kept> for <sent>"; a bar that knows
  // who holds the value names it.
  virtual std::string KeptReason(const travo::bar::Binding& binding, const std::string& kept, const std::string& sent);

 private:
  // The bar tests read a typed number through the rule every write uses,
  // and watch what goes down the road.
  friend struct DeviceBarBaseTestAccess;
  std::function<void(const travo::bar::Binding&, double)> m_writeWatch;
  const travo::bar::Binding* BindingOf(const QWidget* control) const;
  // The command target when it carries out the bar's commands itself and
  // holds the setting `name` in its table; else null (the text road).
  CDeviceGeneric* AccessorTarget(std::string_view name) const;
  QWidget* ControlOf(const travo::bar::Binding& binding) const;
  // Shows `value` (in the setting's unit) in the bound control, also over
  // the user's typing and in a focused field (the caller decided that it
  // goes), and remembers it as shown.
  void ShowValue(const travo::bar::Binding& binding, double value);
  // ShowBound of one control; `inUseToo` also for an edit that has the
  // focus. True when the application's value replaced the user's change.
  bool ShowOne(const travo::bar::Binding& binding, bool inUseToo);
  // The typed number of a bound or unbound edit, refused (false, told, the
  // shown value back) when it is no number; cut to the range and told.
  bool TypedNumber(CEditFormat* edit, const travo::bar::Binding* binding, double& value);
  bool WriteOne(const travo::bar::Binding& binding);
  void Tell(const std::string& text);

  // Watches the clicks of every check box of the bar not watched yet.
  void WatchChecks();

  std::map<const QCheckBox*, bool> m_shownChecks;
  // Per edit shown by hand that the user was in at a refresh, the value
  // it is to show once left (ShowField).
  std::map<const QObject*, double> m_heldFields;
  // The check boxes whose clicks are watched (travo::MarkUserClick).
  std::set<const QCheckBox*> m_watchedChecks;
  std::span<const travo::bar::Binding> m_bindings;
  // The value each bound control last showed, in the setting's unit.
  std::map<unsigned, double> m_shownValues;
  // Per bound control the user changed since it was last shown, the order
  // number of the user's last action on it (travo::NextActionOrder).
  std::map<unsigned, uint64_t> m_actedOrder;
  // The bound controls whose user actions are watched.
  std::set<unsigned> m_watched;
  CDeviceGeneric* m_pDevice = nullptr;
  std::string m_TargetName;
  CDeviceGeneric* m_pCommandTarget = nullptr;
  // The Data Log button was made in the row of the standard buttons.
  bool m_bStandardDataLog = false;
};
