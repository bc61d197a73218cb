#include "PolarimeterBarLogic.h"

#include "Format.h"
#include "services/AppDeviceEvents.h"

namespace travo {

std::vector<PolTriggerItem> PolTriggerItems(bool modelKX9) {
  std::vector<PolTriggerItem> items{{0, "None"}, {2, "TTL High"}, {3, "TTL Low"}};
  if (modelKX9) {
    items.push_back({4, "Tolvane"});
  } else {
    items.push_back({4, "SOP Change"});
    items.push_back({8, "PreTrig TTL Low"});
    items.push_back({7, "PreTrig TTL High"});
  }
  return items;
}

bool PolIsPreTriggerSource(int code) { return code == 4 || code == 7 || code == 8; }

double PolSamplingRateLimit(int triggerSource) {
  return PolIsPreTriggerSource(triggerSource) ? kPolPreTriggerRateLimit : kPolSamplingRateLimit;
}

bool PolBarTakesHint(int hint) { return hint == travo::kDeviceEventRefresh || hint == travo::kDeviceEventUpdated; }

double PolSpinRate(double value, int delta) { return delta < 0 ? value * 2.0 : value / 2.0; }

int PolSpinCount(int value, int delta) {
  if (delta < 0) {
    // Doubling stops at the largest int instead of overflowing.
    constexpr int kMax = 0x7FFFFFFF;
    return value > kMax / 2 ? kMax : value < -(kMax / 2) ? -kMax : value * 2;
  }
  return value / 2;
}

int PolShownSamples(int triggerSource, int samples, int postTriggerSamples) {
  return PolIsPreTriggerSource(triggerSource) ? postTriggerSamples : samples;
}

bool PolStartEnabled(bool hasPolarimeter, int mode) { return hasPolarimeter && mode == kPolModeOneshot; }

PolBarVisibility PolVisibility(int mode, int triggerSource) {
  PolBarVisibility v;
  v.traceSensitivity = mode == kPolModeTrace;
  v.preTrigger = PolIsPreTriggerSource(triggerSource);
  v.sensitivityButton = triggerSource == 4;
  return v;
}

PolTriggerSwitch PolPlanTriggerSwitch(int oldSource, int newSource, double shownRate) {
  PolTriggerSwitch plan;
  const bool wasPre = PolIsPreTriggerSource(oldSource);
  const bool isPre = PolIsPreTriggerSource(newSource);
  plan.rateLimit = PolSamplingRateLimit(newSource);
  plan.capRate = isPre && shownRate > kPolPreTriggerRateCap;
  plan.intoPreTrigger = isPre && !wasPre;
  plan.outOfPreTrigger = wasPre && !isPre;
  return plan;
}

bool PolEdgeLockChecked(int variable) { return variable > 1; }

int PolEdgeLockVariable(bool checked) { return checked ? kPolEdgeLockValue : kPolEdgeLockOff; }

double PolIntervalToMs(double seconds) { return seconds / 0.001; }

double PolIntervalToSeconds(double milliseconds) { return milliseconds * 0.001; }

std::string PolBarCaption(const std::string& serial) { return StrFormat("Pol. #%s", serial.c_str()); }

std::string PolAsymmetryLine(const float factors[4]) {
  return StrFormat("Asym : %8.5f %8.5f %8.5f %8.5f\r\n", factors[0], factors[1], factors[2], factors[3]);
}

std::string PolCalibrationText(const float factors[4], const double matrix[4][4], int volumeSize, int used, int sbsFree,
                               int sdFree) {
  std::string text = PolAsymmetryLine(factors);
  for (int row = 0; row < 4; ++row)
    text += StrFormat("%s: %.4e %.4e %.4e %.4e\r\n", row == 0 ? "PMInv" : "     ", matrix[row][0], matrix[row][1],
                      matrix[row][2], matrix[row][3]);
  text += StrFormat("VolumeSize: 0x%X Used: 0x%X SBSFree: 0x%X SDFree: 0x%X\r\n", static_cast<unsigned>(volumeSize),
                    static_cast<unsigned>(used), static_cast<unsigned>(sbsFree), static_cast<unsigned>(sdFree));
  return text;
}

std::string PolAsymCalText(int code, const float factors[4]) {
  return StrFormat("ErrorCode: 0x%X\r\n", static_cast<unsigned>(code)) + PolAsymmetryLine(factors);
}

std::string PolAppendDebugMessage(const std::string& text, const std::string& message) {
  std::string result = text + message;
  if (result.size() <= kPolDebugTextLimit) return result;
  // Drop whole lines from the front; a single line longer than the limit
  // keeps only its tail.
  size_t cut = result.size() - kPolDebugTextLimit;
  const size_t lineEnd = result.find('\n', cut == 0 ? 0 : cut - 1);
  if (lineEnd != std::string::npos && lineEnd + 1 < result.size()) cut = lineEnd + 1;
  return result.substr(cut);
}

}  // namespace travo
