// The PMD/PDL/Loss application's settings in the shipped program, in
// emulation: what a script set is what the program leaves in the settings
// file when it ends, under the keys, in the order and of the kind that
// profiles of earlier versions hold (a number the store keeps as an
// integer, any other as its text).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRecords.h"
#include "PropertyList.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

constexpr const char* kTarget = "CompTest1";

TEST(ProgramSettingsKept, WhatAScriptSetIsSavedUnderTheKeysProfilesHold) {
  const fs::path root = travo::e2e::FreshFolder("settings-kept");
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmPDL", "1");
  const std::string section = settings.LastDevice();
  RunningProgram program(TRAVO_PROGRAM, root, settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kTarget, "Activate").status, 0) << program.Output();
  for (const char* command :
       {"Set WavelengthStep,0.1", "Set WavelengthStart,1530", "Set WavelengthStop,1560", "Set UseLambdaLog,0",
        "Set SamplingPeriod,20", "Set UseExternalTrigger,1", "Set UseLivePower,0", "Set LiveWavelength,1555"})
    ASSERT_EQ(program.Send(kTarget, command).status, 0) << command;
  ASSERT_EQ(program.Stop(), 0) << program.Output();

  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary((root / "common/Trevanor/travo_settings.cfg").string()), 0);
  const CPropertyElement* found = saved.Find(section);
  ASSERT_TRUE(found && found->GetChildList()) << "no section " << section;
  const CPropertyList& stored = *found->GetChildList();

  // The application's keys in the order the section holds them (the device
  // base's own left out), each with its kind and value.
  struct Key {
    const char* name;
    bool whole;
    double value;
  };
  const std::vector<Key> expected = {
      {"UseInternalRef", true, 1},     {"KeepRawData", true, 1},         {"InternalRefValidMinutes", false, 0},
      {"WavelengthStep", false, 0.1},  {"WavelengthStart", false, 1530}, {"WavelengthStop", false, 1560},
      {"SweepRateMain", false, 20},    {"Resolution", false, 1},         {"PowerResolution", false, 1},
      {"PowerDynamic", false, 10},     {"UseLambdaLogging", true, 0},    {"PowerMain", false, 1},
      {"SamplingPeriod", false, 20},   {"SamplingTime", false, 5},       {"SamplingTimeRef", false, 0},
      {"UseExternalTrigger", true, 1}, {"RecordTriggerEvents", true, 0}, {"UseLivePower", true, 0},
      {"LiveWavelength", false, 1555}};
  std::vector<std::string> names, expectedNames;
  stored.GetNames(names);
  for (const Key& key : expected) expectedNames.push_back(key.name);
  std::vector<std::string> held;
  for (const std::string& name : names)
    if (std::find(expectedNames.begin(), expectedNames.end(), name) != expectedNames.end()) held.push_back(name);
  EXPECT_EQ(held, expectedNames);
  for (const Key& key : expected) {
    SCOPED_TRACE(key.name);
    const CPropertyElement* element = stored.Find(key.name);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, key.whole ? CPropertyElement::typeDouble : CPropertyElement::typeString);
    EXPECT_NEAR(stored.GetDouble(key.name, -1.0), key.value, 1e-9);
  }
}

}  // namespace
