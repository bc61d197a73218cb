// What the formatted edits and the format combo do, without a widget.
//
// A display format is a printf format given by a caller, a dialog
// description or a settings file. It is never handed to printf as it is:
// it is checked to hold one numeric conversion, and the value is passed as
// the type that conversion needs (a double is never given to "%d").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace travo {

enum class FormatConversion {
  Integer,   // one of d i o u x X
  Floating,  // one of e E f F g G a A
  Other,     // "%s", no conversion, several, or not a valid one
};

// The conversion of a display format, by the rules FormatNumber checks.
FormatConversion ClassifyDisplayFormat(const std::string& format);

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3), saturating at the int
// range; NaN gives 0.
int RoundHalfAway(double value);

// An integer shown through `format`. A floating format shows the number as
// a double; a format that shows no number shows it as "%d" does.
std::string FormatDisplayInt(const std::string& format, int value);
// A double shown through `format`. An integer format shows it rounded half
// away from zero; a format that shows no number shows it as "%g" does.
std::string FormatDisplayDouble(const std::string& format, double value);

// The number at the start of `text` as "%lf" reads it: leading white space,
// an optional sign, then the longest number; 0 when nothing is a number or
// the number is not finite. The decimal point is always '.'.
double ParseDisplayDouble(const std::string& text);
// The integer at the start of `text` as "%d" reads it; 0 when there is none,
// saturated at the int range when it is too long.
int ParseDisplayInt(const std::string& text);

struct ValueLimits {
  bool hasMin = false;
  bool hasMax = false;
  double min = 0.0;
  double max = 0.0;

  double Clamp(double value) const;
  // Compared as doubles; a limit that applies is truncated to an integer.
  int Clamp(int value) const;
};

// The step multiplier of a spin: x100 with Ctrl, x10 with the left Shift.
int SpinMultiplier(bool ctrl, bool leftShift);

// The window an EditFormatCore shows its text in.
class IEditWindow {
 public:
  virtual ~IEditWindow() = default;
  virtual bool HasKeyboardFocus() const = 0;
  virtual std::string WindowText() const = 0;
  virtual void SetWindowText(const std::string& text) = 0;
};

// The state and rules of a formatted edit: display format, limits, stepping
// and the rule that a value set while the user is typing does not overwrite
// what is typed. Without a window the shown and read texts are kept alone.
class EditFormatCore {
 public:
  // "%d", stepping by integers of 1.
  EditFormatCore();
  // The given format, no stepping until SetStepInt or SetStepDouble.
  explicit EditFormatCore(std::string format);

  void SetWindow(IEditWindow* window) { m_window = window; }

  const std::string& GetFormat() const { return m_format; }
  void SetFormat(const std::string& format) { m_format = format; }
  // While on (the default), setters leave a focused window alone once the
  // user has changed its text.
  void SetKeepWhileFocused(bool keep) { m_keepWhileFocused = keep; }

  void SetMin(double min);
  void SetMax(double max);
  const ValueLimits& GetLimits() const { return m_limits; }

  void SetText(const std::string& text);
  // Integer formats: SetInt of the value rounded half away from zero,
  // without the limits. Other formats: clamped, then shown.
  void SetDouble(double value);
  void SetFloat(float value) { SetDouble(static_cast<double>(value)); }
  void SetInt(int value);

  // The window's text (or the last one read when there is no window).
  std::string GetText();
  // Parses, clamps, shows the clamped value and returns it. A value the
  // user typed stays typed (shown reformatted, not as a value shown): a
  // read never cancels the user's edit.
  double GetDouble();
  float GetFloat() { return static_cast<float>(GetDouble()); }
  int GetInt();

  void SetStepInt(int step);
  void SetStepDouble(double step);
  // One spin of the up-down control beside the edit: a delta >= 0 steps
  // down, a negative delta steps up. The stepped value counts as typed.
  void Spin(int delta, bool ctrl, bool leftShift);

  // The text last put into the window.
  const std::string& ShownText() const { return m_shown; }

 private:
  bool Blocked() const;
  // The window holds text the user typed (not the one last shown).
  bool ReadsTyping();
  void Show(const std::string& text);
  // Puts `text` in as the user's typing does: not a value shown.
  void Type(const std::string& text);

  std::string m_format;
  std::string m_shown;
  std::string m_read;
  bool m_keepWhileFocused = true;
  ValueLimits m_limits;
  bool m_doubleStep = false;
  bool m_intStep = false;
  double m_step = 1.0;
  IEditWindow* m_window = nullptr;
};

// --- Format combo

// The value text of a combo item: the value string paired with the display
// text the item equals (exact match), else the item's own text.
std::string ComboValueText(const std::string& itemText, const std::vector<std::string>& displayTexts,
                           const std::vector<std::string>& valueStrings);

// The index of the value nearest to `target`; the first of equally near
// ones; -1 for no values.
int NearestIndex(const std::vector<double>& values, double target);

// --- File-name edit

// `path` shortened to fit `maxWidth` as measured by `width`: kept whole when
// it fits, else the front of the folder, "..." and the file name, else the
// front of the file name and "...". Never cuts inside a UTF-8 character.
std::string CompactPath(const std::string& path, int maxWidth, const std::function<int(const std::string&)>& width);

}  // namespace travo
