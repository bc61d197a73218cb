// The Velk driver's common variables, system flags, temperature control and
// acquisition requests against the simulated instrument model.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "MeasurementTable.h"
#include "VelkModelDriver.h"

using travo::sim::SimReply;
using travo::sim::SimRequest;
using travo::sim::SimVelkModel;

namespace travo::test {
namespace {

std::vector<uint8_t> Ints(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return bytes;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

class VelkVariablesTest : public VelkModelDriverTest {};

TEST_F(VelkVariablesTest, ReadsTakeTheValueByType) {
  Connect();
  const size_t logged = m_log.LogLines().size();
  model->SetVariable(2, 1, 0, 0x12345678);
  model->SetVariableFloat(2, 2, 0, 1.5f);
  model->SetVariableText(2, 3, 0, "oru2");
  int32_t raw = 0;
  int whole = 0;
  short low = 0;
  float f = 0;
  std::string text;
  EXPECT_EQ(driver->CommonVariableGet(2, 1, 0, raw), 0);
  EXPECT_EQ(driver->CommonVariableGetInt(2, 1, 0, whole), 0);
  EXPECT_EQ(driver->CommonVariableGetShort(2, 1, 0, low), 0);
  EXPECT_EQ(driver->CommonVariableGetFloat(2, 2, 0, f), 0);
  EXPECT_EQ(driver->CommonVariableGetString(2, 3, 0, text), 0);
  EXPECT_EQ(raw, 0x12345678);
  EXPECT_EQ(whole, 0x12345678);
  EXPECT_EQ(low, 0x5678);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(text, "oru2");
  // The traffic log shows each value by the type the instrument reports.
  std::vector<std::string> lines;
  const auto logLines = m_log.LogLines();
  for (size_t i = logged; i < logLines.size(); ++i)
    if (logLines[i].category == "VelkDevice") lines.push_back(logLines[i].text);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"CommonVariableGet 2.1.0 = 305419896", "CommonVariableGet 2.1.0 = 305419896",
                                      "CommonVariableGet 2.1.0 = 305419896", "CommonVariableGet 2.2.0 = 1.5",
                                      "CommonVariableGet 2.3.0 = oru2"}));

  // A failing read leaves -1 in every numeric output.
  model->FailRead(2, 1, 0, 100);
  EXPECT_EQ(driver->CommonVariableGetInt(2, 1, 0, whole), 100);
  EXPECT_EQ(driver->CommonVariableGetShort(2, 1, 0, low), 100);
  model->FailRead(2, 2, 0, 100);
  EXPECT_EQ(driver->CommonVariableGetFloat(2, 2, 0, f), 100);
  EXPECT_EQ(whole, -1);
  EXPECT_EQ(low, -1);
  EXPECT_EQ(f, -1.0f);

  int a = 0, b = 0;
  std::string name;
  instrument->SetHandler(0, 17, 13, [](const SimRequest&) {
    return SimReply::Data(Concat(Ints({7, 8}), Bytes({'T', 'e', 0})));
  });
  EXPECT_EQ(driver->CommonVariableGetInfo(2, 1, a, b, name), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(name, "Te");
}

// A reply shorter than the fixed part a request reads gives 10; the reply is
// released, so the next request works.
TEST_F(VelkVariablesTest, ShortRepliesGiveTenAndAreReleased) {
  Connect();
  struct Case {
    const char* name;
    uint16_t typeCode;
    uint8_t command;
    uint8_t module;
    size_t fixedPart;
    std::function<int(CVelkDriverGeneric&)> call;
  };
  const uint8_t data[1] = {1};
  const std::vector<Case> cases = {
      {"variable", 0, 16, 13, 4,
       [](auto& d) {
         int v;
         return d.CommonVariableGetInt(0, 1, 0, v);
       }},
      {"information", 0, 17, 13, 8,
       [](auto& d) {
         int a, b;
         std::string n;
         return d.CommonVariableGetInfo(0, 1, a, b, n);
       }},
      {"block 19", 0, 19, 0, 4,
       [](auto& d) {
         int32_t v;
         return d.QuerySystemBlock19(v);
       }},
      {"volume info", 1, 8, 7, 16,
       [](auto& d) {
         int a, b, c, e;
         return d.GetVolumeInfo("V", a, b, c, e);
       }},
      {"file info", 1, 9, 0, 4,
       [](auto& d) {
         int v, e;
         return d.GetInstrumentFileInfo("V", "f", v, e);
       }},
      {"file checksum", 1, 10, 0, 2,
       [](auto& d) {
         uint16_t c;
         return d.GetInstrumentFileChecksum("V", "f", c);
       }},
      {"file write", 1, 5, 0, 4,
       [&](auto& d) {
         int s;
         return d.WriteInstrumentFile("V", "f", data, 1, s);
       }},
      {"flash write", 1, 1, 0, 4,
       [&](auto& d) {
         int32_t r;
         return d.FlashWriteBlock(0, 0, data, 1, r);
       }},
      {"flash checked", 1, 12, 0, 2,
       [&](auto& d) {
         uint16_t r;
         return d.FlashWriteBlockChecked(0, 0, data, 1, r);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> shortReply(c.fixedPart - 1, 0x11);
    instrument->SetHandler(c.typeCode, c.command, c.module,
                           [shortReply](const SimRequest&) { return SimReply::Data(shortReply); });
    EXPECT_EQ(c.call(*driver), 10);
    const std::vector<uint8_t> fullReply(c.fixedPart, 0);
    instrument->SetHandler(c.typeCode, c.command, c.module,
                           [fullReply](const SimRequest&) { return SimReply::Data(fullReply); });
    EXPECT_EQ(c.call(*driver), 0);
  }
}

TEST_F(VelkVariablesTest, WritesAskForTheSettingsAgain) {
  Connect();
  ASSERT_EQ(driver->ReadSettings(), 0);
  ASSERT_TRUE(driver->IsSettingsRead());
  EXPECT_EQ(driver->CommonVariableSetInt(1, 1, 1, 5), 0);
  EXPECT_FALSE(driver->IsSettingsRead());
  ASSERT_EQ(driver->ReadSettings(), 0);
  EXPECT_EQ(driver->CommonVariableSetString(1, 1, 2, "x"), 0);
  EXPECT_FALSE(driver->IsSettingsRead());
  ASSERT_EQ(model->Writes().size(), 2u);
  EXPECT_EQ(model->Writes()[1].Text(), "x");
}

TEST_F(VelkVariablesTest, WithoutInstrument) {
  int value = 7;
  std::string text = "kept";
  EXPECT_EQ(driver->CommonVariableGetInt(0, 5, 0, value), 52);
  EXPECT_EQ(driver->CommonVariableSetInt(0, 5, 0, 1), 52);
  EXPECT_EQ(driver->CommonVariableGetString(0, 10, 0, text), 52);
  EXPECT_EQ(driver->DetectTemperatureElements(0, value), 52);

  CVelkDriverGeneric emulated(1, 0);
  ASSERT_EQ(emulated.Connect(), 0);
  EXPECT_EQ(emulated.CommonVariableGetInt(0, 5, 0, value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(emulated.CommonVariableGetString(0, 10, 0, text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(emulated.DetectTemperatureElements(1, value), 0);
  EXPECT_EQ(value, 1);
}

// Each switch of the flag word 0.5.0 changes its own two bits and keeps
// every other bit as read.
TEST_F(VelkVariablesTest, FlagSwitchesWriteOnlyTheirField) {
  Connect();
  struct Case {
    const char* name;
    std::function<int(CVelkDriverGeneric&)> call;
    uint32_t mask;
    uint32_t pattern;
    const char* info;
  };
  const std::vector<Case> cases = {
      {"A on", [](auto& d) { return d.SetSystemFlagA(1); }, 0x30, 0x20, nullptr},
      {"A off", [](auto& d) { return d.SetSystemFlagA(0); }, 0x30, 0x10, nullptr},
      {"B on", [](auto& d) { return d.SetSystemFlagB(1); }, 0x0C, 0x04, nullptr},
      {"B off", [](auto& d) { return d.SetSystemFlagB(0); }, 0x0C, 0x08, nullptr},
      {"trigger on", [](auto& d) { return d.SetPolarimeterOutputTrigger(1); }, 0xC000, 0x4000,
       "Polarimeter Output Trigger On"},
      {"trigger off", [](auto& d) { return d.SetPolarimeterOutputTrigger(0); }, 0xC000, 0x8000,
       "Polarimeter Output Trigger Off"},
      {"sync on", [](auto& d) { return d.SetPolControllerTriggerSync(1); }, 0x30000, 0x10000,
       "PolCon Output Trigger Sync On"},
      {"sync off", [](auto& d) { return d.SetPolControllerTriggerSync(0); }, 0x30000, 0x20000,
       "PolCon Output Trigger Sync Off"},
  };
  for (uint32_t start : {0x00000000u, 0xFFFBFFFFu}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << std::hex << start);
      model->SetVariable(0, 5, 0, static_cast<int32_t>(start));
      model->ClearWrites();
      const size_t logged = m_log.LogLines().size();
      EXPECT_EQ(c.call(*driver), 0);
      auto writes = model->WritesOf(0, 5, 0);
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(static_cast<uint32_t>(writes[0].Int()), (start & ~c.mask) | c.pattern);
      if (c.info) {
        bool found = false;
        for (size_t i = logged; i < m_log.LogLines().size(); ++i)
          found = found ||
                  (m_log.LogLines()[i].kind == RecordingAppLog::LogKind::Info && m_log.LogLines()[i].text == c.info);
        EXPECT_TRUE(found);
      }
    }
  }
  // A failed read of the word writes nothing and gives the read's error.
  model->FailRead(0, 5, 0, 100);
  model->ClearWrites();
  EXPECT_EQ(driver->SetSystemFlagB(1), 100);
  EXPECT_TRUE(model->Writes().empty());
}

TEST_F(VelkVariablesTest, OpticalSwitchWritesOnChangeOrWhenForced) {
  EXPECT_EQ(driver->SetOpticalSwitch(1, 1), 107);  // no switch known before a connect
  model->SetVariable(0, 5, 0, 0x1000);             // the instrument has one
  Connect();
  ASSERT_EQ(driver->HasOpticalSwitch(), 1);
  EXPECT_EQ(driver->SetOpticalSwitch(1, 0), 0);
  EXPECT_EQ(driver->SetOpticalSwitch(1, 0), 0);
  auto writes = model->WritesOf(0, 5, 0);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(writes[0].Int()) & 0xC00, 0x800u);
  EXPECT_EQ(driver->GetOpticalSwitchState(), 1);

  model->ClearWrites();
  EXPECT_EQ(driver->SetOpticalSwitch(1, 1), 0);
  EXPECT_EQ(driver->SetOpticalSwitch(1, 1), 0);
  EXPECT_EQ(model->WritesOf(0, 5, 0).size(), 2u);

  model->ClearWrites();
  EXPECT_EQ(driver->SetOpticalSwitch(0, 0), 0);
  writes = model->WritesOf(0, 5, 0);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(writes[0].Int()) & 0xC00, 0x400u);
  EXPECT_EQ(driver->GetOpticalSwitchState(), 0);
}

class VelkTemperatureTest : public VelkModelDriverTest {
 protected:
  std::array<float, 4> Outputs() { return model->Outputs().Outputs(); }
};

TEST_F(VelkTemperatureTest, DetectionFindsTheSimulatedElements) {
  Connect();
  struct Case {
    int kind0, kind1;    // as fitted
    int found0, found1;  // after the detection's swap
    int swap;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {2, 3, 2, 3, 0}, {3, 1, 3, 1, 0},
      {0, 2, 2, 0, 1}, {2, 2, 2, 2, 1}, {3, 3, 3, 3, 1}, {0, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind0 << "," << c.kind1);
    model->Outputs().SetElements(c.kind0, c.kind1);
    const uint64_t before = m_clock.GetTickCount64();
    int kind0 = -1, kind1 = -1;
    EXPECT_EQ(driver->DetectTemperatureElements(0, kind0), 0);
    EXPECT_GT(m_clock.GetTickCount64(), before);  // the elements were given time
    EXPECT_EQ(driver->DetectTemperatureElements(7, kind1), 0);
    EXPECT_EQ(kind0, c.found0);
    EXPECT_EQ(kind1, c.found1);
    EXPECT_EQ(driver->GetTemperatureChannelSwap(), c.swap);
    EXPECT_EQ(driver->GetTemperatureElementKind(0), c.found0);
    EXPECT_EQ(driver->GetTemperatureElementKind(1), c.found1);
  }
}

TEST_F(VelkTemperatureTest, AFailedDetectionKeepsWhatWasFound) {
  Connect();
  model->Outputs().SetElements(0, 2);
  int kind = -1;
  ASSERT_EQ(driver->DetectTemperatureElements(0, kind), 0);
  model->Outputs().SetElements(1, 1);
  model->FailRead(0, 18, 0, 100);
  kind = -1;
  EXPECT_EQ(driver->DetectTemperatureElements(0, kind), 100);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(driver->GetTemperatureChannelSwap(), 1);
  EXPECT_EQ(driver->GetTemperatureElementKind(0), 2);
}

TEST_F(VelkTemperatureTest, ControlDrivesTheOutputsOfItsChannel) {
  Connect();
  using Levels = std::array<float, 4>;
  struct Case {
    int channel, mode;
    Levels outputs;
  };
  // Elements of kinds 1 and 2: two outputs per channel, the others at rest.
  const Case plain[] = {
      {0, 2, {-1, 1, 1, -1}},  {1, 2, {1, -1, -1, 1}}, {5, 2, {1, -1, -1, 1}},  // above 1: channel 1
      {-3, 2, {-1, 1, 1, -1}},                                                  // negative: channel 0
      {0, 1, {1, 1, 1, -1}},   {1, 1, {1, -1, 1, 1}},  {0, 0, {1, -1, 1, -1}},
  };
  for (const Case& c : plain) {
    SCOPED_TRACE(testing::Message() << c.channel << "/" << c.mode);
    EXPECT_EQ(driver->SetTemperatureControl(c.channel, c.mode), 0);
    EXPECT_EQ(Outputs(), c.outputs);
  }
  EXPECT_TRUE(model->WritesOf(0, 24, 0).empty());

  // Swapped channels: channel 0 drives outputs 2 and 3.
  model->Outputs().SetElements(0, 2);
  int kind = 0;
  ASSERT_EQ(driver->DetectTemperatureElements(0, kind), 0);
  ASSERT_EQ(driver->GetTemperatureChannelSwap(), 1);
  EXPECT_EQ(driver->SetTemperatureControl(0, 2), 0);
  EXPECT_EQ(Outputs(), (Levels{1, -1, -1, 1}));

  // A kind-3 element: one output and the drive direction.
  model->Outputs().SetElements(3, 0);
  ASSERT_EQ(driver->DetectTemperatureElements(0, kind), 0);
  ASSERT_EQ(kind, 3);
  model->ClearWrites();
  EXPECT_EQ(driver->SetTemperatureControl(0, 1), 0);
  EXPECT_EQ(Outputs(), (Levels{-1, 1, -1, -1}));
  EXPECT_EQ(driver->SetTemperatureControl(0, 2), 0);
  EXPECT_EQ(Outputs(), (Levels{-1, 1, -1, -1}));
  EXPECT_EQ(driver->SetTemperatureControl(0, 0), 0);
  EXPECT_EQ(Outputs(), (Levels{-1, -1, -1, -1}));
  auto directions = model->WritesOf(0, 24, 0);
  ASSERT_EQ(directions.size(), 2u);
  EXPECT_EQ(directions[0].Int(), 2);  // cooling channel 0
  EXPECT_EQ(directions[1].Int(), 0);  // heating
}

class VelkAcquisitionTest : public VelkModelDriverTest {};

TEST_F(VelkAcquisitionTest, BlocksBecomeWholeRows) {
  Connect();
  // Mode 3: 16-bit samples, three columns; two rows and a part row.
  std::vector<uint8_t> samples;
  for (int16_t v : {1, 2, 3, 4, 5, 6, 7}) {
    samples.push_back(static_cast<uint8_t>(v));
    samples.push_back(static_cast<uint8_t>(v >> 8));
  }
  model->Outputs().QueueBlock(3, samples);
  CMeasurementTable table;
  ASSERT_EQ(driver->ReadAcquisitionBlock(3, table), 0);
  ASSERT_EQ(table.GetRowCount(), 2);
  ASSERT_EQ(table.GetColumnCount(), 3);
  EXPECT_EQ(*table.GetShortCell(1, 2), 6);

  // Other modes: 32-bit samples, two columns.
  model->Outputs().QueueBlock(2, Ints({FloatBits(0.5f), FloatBits(1.5f), FloatBits(2.5f), FloatBits(3.5f), 9}));
  ASSERT_EQ(driver->ReadAcquisitionBlock(0, table), 0);
  ASSERT_EQ(table.GetRowCount(), 2);
  ASSERT_EQ(table.GetColumnCount(), 2);
  EXPECT_EQ(*table.GetFloatCell(1, 1), 3.5f);

  // No columns: no rows can be cut; the table stays and the next request works.
  model->Outputs().QueueBlock(0, Ints({1, 2}));
  EXPECT_EQ(driver->ReadAcquisitionBlock(0, table), 10);
  EXPECT_EQ(table.GetRowCount(), 2);
  EXPECT_EQ(driver->SetAcquisitionState(4), 0);
  EXPECT_EQ(model->Outputs().AcquisitionStates(), std::vector<int32_t>{4});
}

TEST_F(VelkAcquisitionTest, SystemBlocks) {
  Connect();
  model->Outputs().SetSystemBlock(18, {1, 2, 3});
  model->Outputs().SetSystemBlock(27, {9});
  model->Files().SetSystemValue19(-5);
  ASSERT_EQ(driver->QuerySystemBlock18(), 0);
  EXPECT_EQ(driver->GetSystemBlock(), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(driver->QuerySystemBlock27(), 0);
  EXPECT_EQ(driver->GetSystemBlock(), (std::vector<uint8_t>{9}));
  int32_t value = 0;
  ASSERT_EQ(driver->QuerySystemBlock19(value), 0);
  EXPECT_EQ(value, -5);
}

}  // namespace
}  // namespace travo::test
