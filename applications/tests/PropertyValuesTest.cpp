// What "Set" takes, for every numeric property of every device and
// application class, each created by name as the program creates it: a text
// that is not all one number of the property's kind, or a number outside its
// limits, is refused with 17 (or the answer its rule gives above its limits)
// and changes nothing a script reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "DeviceClasses.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "Object.h"

namespace {

using Rule = CDeviceGeneric::ValueRule;

// Writable properties that take words or file names, not numbers.
const std::set<std::string> kWordProperties = {"LoggingFilenameBody", "DynamicRange", "TriggerSource", "Sequence",
                                               "VoltageSequence"};

std::string Number(double value) { return travo::StrFormat("%.17g", value); }

struct Refused {
  std::string text;
  int answer;
};

// Texts the rule must refuse: no number, a number with something behind it,
// and the numbers just outside its limits, each with what "Set" answers (17,
// or the rule's answer above its limits).
std::vector<Refused> RefusedTexts(const Rule& rule) {
  std::vector<Refused> texts;
  for (const char* text : {"abc", "12abc", "0x10", "1 2", "nan", "inf"}) texts.push_back({text, 17});
  const bool whole = rule.kind == Rule::kWhole || rule.kind == Rule::kWholeValue;
  if (whole) texts.push_back({"1.5", 17});
  if (rule.low > -1e307) {
    const double step = whole ? 1.0 : std::max(1e-3, std::fabs(rule.low) * 1e-6);
    texts.push_back({Number(rule.lowOpen ? rule.low : rule.low - step), 17});
  }
  if (rule.high < 1e307)
    texts.push_back({Number((whole ? std::floor(rule.high) : rule.high) +
                            (whole ? 1.0 : std::max(1e-3, std::fabs(rule.high) * 1e-6))),
                     rule.aboveAnswer});
  return texts;
}

struct Read {
  int status;
  std::string reply;
  bool operator==(const Read& other) const { return status == other.status && reply == other.reply; }
};

Read Get(CDeviceGeneric& device, const std::string& name) {
  Read read{0, {}};
  read.status = device.ExecuteCommand("Get " + name, nullptr, 0, read.reply);
  return read;
}

TEST(PropertyValues, EveryNumericPropertyRefusesWhatItCannotTake) {
  int checked = 0;
  const int classes =
      travo::test::ForEachDeviceClass([&](const std::string& className, const CRuntimeClass*, CDeviceGeneric& device) {
        const auto& names = device.GetPropertyNames();
        const auto& flags = device.GetPropertyFlags();
        const auto& rules = device.GetPropertyRules();
        ASSERT_EQ(rules.size(), names.size()) << className;
        std::set<std::string> seen;
        for (size_t i = 0; i < names.size(); ++i) {
          // "Set" and "Get" find the first entry of a name.
          if (!seen.insert(names[i]).second) continue;
          if (!(flags[i] & CDeviceGeneric::kPropWrite) || (flags[i] & CDeviceGeneric::kPropString)) continue;
          SCOPED_TRACE(className + " " + names[i]);
          if (rules[i].kind == Rule::kAny) {
            // A writable property that takes a number must say which.
            EXPECT_TRUE(kWordProperties.count(names[i])) << "a writable property without a value rule";
            continue;
          }
          const Read before = Get(device, names[i]);
          for (const auto& [text, answer] : RefusedTexts(rules[i])) {
            SCOPED_TRACE("\"" + text + "\"");
            std::string reply;
            EXPECT_EQ(device.ExecuteCommand("Set " + names[i] + "," + text, nullptr, 0, reply), answer);
            EXPECT_EQ(Get(device, names[i]), before);
            ++checked;
          }
        }
      });
  EXPECT_GE(classes, 25);
  EXPECT_GE(checked, 300);
}

// Values inside `rule` to write, most telling first: a switch is tried with
// its two states and with a non-zero value that is not 1.
std::vector<std::string> TakenTexts(const Rule& rule) {
  if (rule.isSwitch) return {"0", "1", "5"};
  std::vector<std::string> texts;
  for (double value : {1551.25, 12.5, 3.0, 0.5, 1.0, 70.0, 0.0, -1.0}) {
    const std::string text = travo::StrFormat("%.12g", value);
    double taken = 0.0;
    if (rule.Takes(text, taken)) texts.push_back(text);
  }
  return texts;
}

bool ReadsAsNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// The properties that take any number of their kind and keep the value
// within limits the reference gives, reporting the change: what a value
// written reads back as.
struct Kept {
  const char* name;
  double (*reads)(CDeviceGeneric& device, double written);
};

double SOPTableRows(CDeviceGeneric& device) { return std::atof(Get(device, "SOPTableSize").reply.c_str()); }

const Kept kKept[] = {
    // 0 to 2.
    {"TraceSensitivity", [](CDeviceGeneric&, double written) { return std::clamp(written, 0.0, 2.0); }},
    // A negative length is 0, no limit.
    {"LoggingMax", [](CDeviceGeneric&, double written) { return std::max(written, 0.0); }},
    // A row the table does not have selects its last row.
    {"SOPTableIndex",
     [](CDeviceGeneric& device, double written) {
       const double rows = SOPTableRows(device);
       return written < 0.0 || written >= rows ? rows - 1.0 : written;
     }},
};

const Kept* FindKept(const std::string& name) {
  for (const Kept& kept : kKept)
    if (name == kept.name) return &kept;
  return nullptr;
}

// Every readable and writable numeric property of every class, set to
// values inside its limits: a value taken (0) reads back as written, in the
// unit it was written in (within the three decimals some replies carry); a
// switch reads 1 for any non-zero value; a property that keeps its value
// within limits reads back what its rule makes of the value; a value refused
// changes nothing read back.
TEST(PropertyValues, EveryPropertyReadsBackWhatItTook) {
  int taken = 0;
  std::set<std::string> keptSeen;
  const int classes =
      travo::test::ForEachDeviceClass([&](const std::string& className, const CRuntimeClass*, CDeviceGeneric& device) {
        const auto& names = device.GetPropertyNames();
        const auto& flags = device.GetPropertyFlags();
        const auto& rules = device.GetPropertyRules();
        std::set<std::string> seen;
        for (size_t i = 0; i < names.size(); ++i) {
          if (!seen.insert(names[i]).second) continue;
          constexpr unsigned readWrite = CDeviceGeneric::kPropRead | CDeviceGeneric::kPropWrite;
          if ((flags[i] & readWrite) != readWrite || rules[i].kind == Rule::kAny) continue;
          SCOPED_TRACE(className + " " + names[i]);
          const Kept* kept = FindKept(names[i]);
          for (const std::string& text : TakenTexts(rules[i])) {
            SCOPED_TRACE("\"" + text + "\"");
            const Read before = Get(device, names[i]);
            std::string reply;
            const int status = device.ExecuteCommand("Set " + names[i] + "," + text, nullptr, 0, reply);
            const Read after = Get(device, names[i]);
            if (status != 0) {
              EXPECT_EQ(after, before) << "refused with " << status;
              continue;
            }
            ++taken;
            ASSERT_EQ(after.status, 0) << "taken, but not read back";
            double written = 0.0, read = 0.0;
            ASSERT_TRUE(ReadsAsNumber(text, written));
            ASSERT_TRUE(ReadsAsNumber(after.reply, read)) << after.reply;
            if (rules[i].isSwitch || (flags[i] & CDeviceGeneric::kPropBool)) written = written != 0.0 ? 1.0 : 0.0;
            if (kept) {
              written = kept->reads(device, written);
              keptSeen.insert(kept->name);
            }
            EXPECT_NEAR(read, written, 5e-4 * std::max(1.0, std::fabs(written))) << after.reply;
          }
        }
      });
  EXPECT_GE(classes, 25);
  EXPECT_GE(taken, 100);
  // Each rule above was met: a property renamed or gone leaves no rule behind.
  EXPECT_EQ(keptSeen.size(), std::size(kKept));
}

// The limits the quantities have, wherever they stand: a power above 0 mW,
// a gain a step of the polarimeter, a resolution and a sampling time from 0;
// a sweep's wavelengths, step and rate are any finite number, which the run
// mends (a text that is no finite number is refused).
TEST(PropertyValues, TheApplicationsLimits) {
  CAlgorithmPDL application;
  struct Case {
    const char* name;
    const char* refused;
    const char* taken;  // a value the table takes (the inactive application may still answer 52)
  };
  const Case cases[] = {
      {"WavelengthStart", "1545abc", "1545"},
      {"WavelengthStart", "1546 nm", " 1546 "},
      {"WavelengthStart", "0x5F0", "1.52e3"},
      {"WavelengthStart", "inf", "-5"},
      {"WavelengthStop", "nan", "0"},
      {"WavelengthStop", "1e400", "20000"},
      {"WavelengthStep", "abc", "-1"},
      {"WavelengthStep", "-inf", "0"},
      {"WavelengthStep", "0.05nm", "250"},
      {"NRResolution", "-1", "0.5"},
      {"Resolution", "-1", "250"},
      {"SweepRate", "-inf", "-20"},
      {"SweepRate", "20 nm/s", "1001"},
      {"TLSPower", "inf", "1e9"},
      {"TLSPower", "0", "0.5"},
      {"TLSPower", "-1", "8"},
      {"CurrentGain", "999", "13"},
      {"CurrentGain", "-1", "0"},
      {"ReferenceIdx", "-2", "-1"},
      {"ExtHoldOff", "-1", "70"},
      {"SamplingTime", "-0.1", "5"},
      {"SamplingPeriod", "-1", "100000"},
      {"LiveWavelength", "-1550", "1550"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.refused + " / " + c.taken);
    std::string reply;
    EXPECT_EQ(application.ExecuteCommand(std::string("Set ") + c.name + "," + c.refused, nullptr, 0, reply), 17);
    EXPECT_NE(application.ExecuteCommand(std::string("Set ") + c.name + "," + c.taken, nullptr, 0, reply), 17);
  }
}

}  // namespace
