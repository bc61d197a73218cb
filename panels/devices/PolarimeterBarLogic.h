// What the polarimeter bars decide, without a widget: the trigger sources the
// settings bar offers, the sampling-rate limit and the rate cap of the
// pre-trigger sources, the halving and doubling of the spin buttons, which
// controls show and which are enabled, the edge-lock values, the sensitivity
// dialog's units, the captions and the texts of the debug bar.
#pragma once

#include <string>
#include <vector>

namespace travo {

// Acquisition modes as the settings bar's mode combo lists them.
inline constexpr int kPolModeHold = 0;
inline constexpr int kPolModeContinuous = 1;
inline constexpr int kPolModeOneshot = 2;
inline constexpr int kPolModeTrace = 3;

// Upper limits of the sampling-rate edit (kHz): with a pre-trigger source the
// instrument samples at most 330 kHz, and a switch to one brings a higher
// rate down to 300 kHz.
inline constexpr double kPolSamplingRateLimit = 1050.0;
inline constexpr double kPolPreTriggerRateLimit = 330.0;
inline constexpr double kPolPreTriggerRateCap = 300.0;
// The edge-lock variable's value while "Lock to Edges" is on (off is 1).
inline constexpr int kPolEdgeLockValue = 5;
inline constexpr int kPolEdgeLockOff = 1;
// The debug text keeps at most this many characters; the oldest lines go.
inline constexpr size_t kPolDebugTextLimit = 30000;

struct PolTriggerItem {
  int code;
  std::string text;
};

// The trigger combo's entries in order: "None" (0), "TTL High" (2),
// "TTL Low" (3), then on a KX-9 "Tolvane" (4) alone, else "SOP Change" (4),
// "PreTrig TTL Low" (8), "PreTrig TTL High" (7).
std::vector<PolTriggerItem> PolTriggerItems(bool modelKX9);

// Sources 4, 7 and 8 describe an acquisition by pre- and post-trigger counts.
bool PolIsPreTriggerSource(int code);
double PolSamplingRateLimit(int triggerSource);

// The bars react to "everything changed" (0) and "settings changed" (4).
bool PolBarTakesHint(int hint);

// The spin buttons: a negative delta doubles, zero or positive halves.
double PolSpinRate(double value, int delta);
int PolSpinCount(int value, int delta);

// The count the samples edit shows: the post-trigger count for a pre-trigger
// source, else the sample count.
int PolShownSamples(int triggerSource, int samples, int postTriggerSamples);

// Start works only in "Oscilloscope (Oneshot)" with a polarimeter present.
bool PolStartEnabled(bool hasPolarimeter, int mode);

struct PolBarVisibility {
  bool traceSensitivity = false;   // the edit and its label, in Trace mode
  bool preTrigger = false;         // the pre-trigger edit and its spin
  bool sensitivityButton = false;  // for the SOP-change source only
};
PolBarVisibility PolVisibility(int mode, int triggerSource);

// What a change of the trigger source asks of the other settings.
struct PolTriggerSwitch {
  double rateLimit = kPolSamplingRateLimit;
  bool capRate = false;          // set the rate to kPolPreTriggerRateCap
  bool intoPreTrigger = false;   // post-trigger count := sample count
  bool outOfPreTrigger = false;  // stop, re-read, sample count := post-trigger count
};
PolTriggerSwitch PolPlanTriggerSwitch(int oldSource, int newSource, double shownRate);

// "Lock to Edges" is checked while the variable is above 1.
bool PolEdgeLockChecked(int variable);
int PolEdgeLockVariable(bool checked);

// The sensitivity dialog shows the interval in milliseconds; the driver
// keeps seconds.
double PolIntervalToMs(double seconds);
double PolIntervalToSeconds(double milliseconds);

// "Pol. #<serial>".
std::string PolBarCaption(const std::string& serial);

// The debug bar's texts.
std::string PolAsymmetryLine(const float factors[4]);
// The asymmetry line, the four matrix rows (the first labelled "PMInv", the
// others with five blanks) and the flash volume figures.
std::string PolCalibrationText(const float factors[4], const double matrix[4][4], int volumeSize, int used, int sbsFree,
                               int sdFree);
// "ErrorCode: 0x<code>" and the asymmetry line.
std::string PolAsymCalText(int code, const float factors[4]);
// The text with `message` appended, cut at the front to whole lines so that
// it holds at most kPolDebugTextLimit characters.
std::string PolAppendDebugMessage(const std::string& text, const std::string& message);

}  // namespace travo
