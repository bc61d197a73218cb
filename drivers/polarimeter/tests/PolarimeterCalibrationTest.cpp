// The polarimeter driver's calibration data and service reads against the
// simulated instrument.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "NumMatrix.h"
#include "SimVelkPolarimeterCal.h"
#include "VelkDriverPolarimeter.h"
#include "VelkTestSupport.h"

namespace {

using travo::sim::SimCalEntry;
using travo::sim::SimCalHeader;

constexpr uint32_t kPowerCalK = 0x392F2D7A;

class PolarimeterCalTest : public travo::test::VelkTest {
 protected:
  void TearDown() override {
    m_pol.reset();
    VelkTest::TearDown();
  }

  // A polarimeter on the simulated transport; `prepare` sets up the
  // instrument before the connect.
  CVelkDriverPolarimeter& Connected(const std::function<void()>& prepare = {}) {
    int channel = VelkAPI_SetDescriptor(-1, "Sim", "VelkSim.dll", "velk", 0, 5000);
    EXPECT_GE(channel, 0);
    m_model = std::make_unique<travo::sim::SimVelkModel>(*travo::sim::SimTransport::Instance().Link("velk").instrument);
    m_model->Polarimeter().Enable();
    if (prepare) prepare();
    m_pol = std::make_unique<CVelkDriverPolarimeter>(0);
    m_pol->SetDescriptor("Sim::velk");
    EXPECT_EQ(m_pol->SetLinkHandle(channel), 0);
    EXPECT_EQ(m_pol->Connect(), 0);
    return *m_pol;
  }

  CVelkDriverPolarimeter& Emulated() {
    m_pol = std::make_unique<CVelkDriverPolarimeter>(1);
    EXPECT_EQ(m_pol->Connect(), 0);
    return *m_pol;
  }

  // Whether an INFO line with exactly this text was written.
  bool LoggedInfo(const std::string& text) {
    for (const auto& line : m_log.LogLines())
      if (line.kind == travo::RecordingAppLog::LogKind::Info && line.text == text) return true;
    return false;
  }

  std::unique_ptr<CVelkDriverPolarimeter> m_pol;
};

// A file value that the table turns into exactly `target` (k x value in float).
float FileValueFor(float target) {
  const float k = std::bit_cast<float>(kPowerCalK);
  float x = target / k;
  while (k * x < target) x = std::nextafter(x, 1e30f);
  while (k * x > target) x = std::nextafter(x, 0.0f);
  EXPECT_EQ(k * x, target);
  return x;
}

CCalibrationMatrix Scaling(double s0, double s123) {
  CCalibrationMatrix e;
  e.m_Matrix[0][0] = s0;
  for (int i = 1; i < 4; ++i) e.m_Matrix[i][i] = s123;
  return e;
}

void SaveSet(const std::string& path, const std::vector<CCalibrationMatrix>& entries) {
  CCalibrationSet set;
  for (const CCalibrationMatrix& e : entries) set.Add(e);
  ASSERT_EQ(set.SaveToFile(path), 0);
}

}  // namespace

TEST_F(PolarimeterCalTest, PowerCalibrationFileGivesTheNoiseFloorOfTheGain) {
  CVelkDriverPolarimeter& pol = Connected([&] {
    travo::sim::SetPowerCalibration(Model(), {1.0f, 2.0f, 3.0f, FileValueFor(8192.0f)});
  });
  ASSERT_EQ(pol.GetGainCalibration().GetSize(), 4);
  EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(pol.GetGainCalibrationValue(0))), kPowerCalK);
  EXPECT_EQ(pol.GetGainCalibrationValue(3), 8192.0);

  // Gain 3: floor 8192 x 0.4 / 8192 = 0.4; rows at or below it get a power
  // between half the floor and the floor.
  pol.SetChannelGain(0, 3);
  float rows[] = {0.4f, 0.1f, 0.2f, 0.3f, 0.40001f, 0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f};
  pol.ApplyCalibration(rows, 3);
  for (float s0 : {rows[0], rows[8]}) {
    EXPECT_GE(s0, 0.2f);
    EXPECT_LE(s0, 0.4f);
  }
  EXPECT_EQ(rows[4], 0.40001f);
  EXPECT_EQ(rows[1], 0.1f);

  // An unknown gain, or one beyond the table, has no floor.
  for (int gain : {-1, 4}) {
    pol.SetChannelGain(0, gain);
    float row[] = {0.0f, 0.0f, 0.0f, 0.0f};
    pol.ApplyCalibration(row, 1);
    EXPECT_EQ(row[0], 0.0f) << gain;
  }
}

TEST_F(PolarimeterCalTest, PowerCalibrationFactorScalesTheTable) {
  CVelkDriverPolarimeter& pol = Connected([&] { travo::sim::SetPowerCalibration(Model(), {2.0f}, 4.0f); });
  EXPECT_FLOAT_EQ(static_cast<float>(pol.GetGainCalibrationValue(0)), std::bit_cast<float>(kPowerCalK) * 8.0f);
}

TEST_F(PolarimeterCalTest, WithoutPowerCalibrationFileTheTableIsEmpty) {
  CVelkDriverPolarimeter& pol = Connected();
  EXPECT_EQ(pol.GetGainCalibrationValue(0), -1.0);
  EXPECT_EQ(pol.GetGainCalibrationValue(pol.GetMaxGain()), -1.0);
  pol.SetChannelGain(0, 0);
  float row[] = {0.0f, 0.0f, 0.0f, 0.0f};
  pol.ApplyCalibration(row, 1);
  EXPECT_EQ(row[0], 0.0f);
}

TEST_F(PolarimeterCalTest, UserCalibrationFileCorrectsRowsOnlyWhenItLoads) {
  CVelkDriverPolarimeter& pol = Emulated();
  const std::string good = m_temp.File("good.cal"), bad = m_temp.File("bad.cal"), cut = m_temp.File("cut.cal");
  SaveSet(good, {Scaling(2.0, 0.5), Scaling(9.0, 9.0)});
  SaveSet(bad, {Scaling(2.0, 0.5)});
  std::vector<uint8_t> bytes = travo::test::ReadBytes(bad);
  bytes[3] ^= 1;  // wrong tag
  travo::test::WriteBytes(bad, bytes);
  bytes[3] ^= 1;
  bytes.resize(bytes.size() - 136 - 4 - 8);  // cut before the wavelength
  travo::test::WriteBytes(cut, bytes);

  struct Case {
    std::string file;
    int active;
    const char* name;
    float s0;  // of the row (1, 0.5, 0.5, 0.5) afterwards
  };
  const Case cases[] = {
      {good, 1, "good", 2.0f},
      {bad, 0, "", 1.0f},                         // 69: nothing applied
      {m_temp.File("missing.cal"), 0, "", 1.0f},  // 79
      {cut, 1, "cut", 1.0f},                      // loads, without entries
      {"", 0, "", 1.0f},
  };
  for (const Case& c : cases) {
    pol.LoadUserCalibration(good.c_str());
    pol.LoadUserCalibration(c.file.c_str());
    EXPECT_EQ(pol.IsUserCalActive(), c.active) << c.file;
    EXPECT_EQ(pol.GetUserCalFile(), *c.name ? c.file : std::string()) << c.file;
    float row[] = {1.0f, 0.5f, 0.5f, 0.5f};
    pol.ApplyCalibration(row, 1);
    EXPECT_EQ(row[0], c.s0) << c.file;
  }
  pol.LoadUserCalibration(good.c_str());
  float row[] = {1.0f, 0.5f, -0.5f, 0.25f};
  pol.ApplyCalibration(row, 1);
  EXPECT_EQ(row[1], 0.25f);
  EXPECT_EQ(row[2], -0.25f);
  EXPECT_EQ(row[3], 0.125f);
}

TEST_F(PolarimeterCalTest, SetUserCalibrationKeepsTheChosenEntryAsDefault) {
  CVelkDriverPolarimeter& pol = Emulated();
  CCalibrationSet set;
  set.m_Description = "three";
  for (double s : {1.0, 2.0, 3.0}) set.Add(Scaling(s, s));
  pol.SetUserCalibration(set, 2);
  ASSERT_EQ(pol.GetUserCal().GetCount(), 1);
  EXPECT_EQ(pol.GetUserCal().GetEntry(0).m_Matrix[0][0], 3.0);
  EXPECT_EQ(pol.GetUserCal().m_Description, "three");
  EXPECT_EQ(pol.GetUserCalFile(), "Default");
  EXPECT_EQ(pol.IsUserCalActive(), 1);
  pol.SetUserCalibration(set, -1);
  EXPECT_EQ(pol.GetUserCal().GetCount(), 3);
  pol.SetUserCalibration(set, 3);
  EXPECT_EQ(pol.GetUserCal().GetCount(), 0);
}

TEST_F(PolarimeterCalTest, ReferenceSopSetAppliesAfterTheUserCalibration) {
  CVelkDriverPolarimeter& pol = Emulated();
  CCalibrationSet user;
  user.Add(Scaling(2.0, 2.0));
  pol.SetUserCalibration(user, 0);
  CCalibrationMatrix swap;  // S1 <- S2, S2 <- S1
  swap.m_Matrix[0][0] = swap.m_Matrix[3][3] = 1.0;
  swap.m_Matrix[1][2] = swap.m_Matrix[2][1] = 1.0;
  pol.GetRefSOPSet().Add(swap);
  float row[] = {1.0f, 0.25f, 0.5f, 0.0f};
  pol.ApplyCalibration(row, 1);
  EXPECT_EQ(row[1], 0.5f);  // not in use yet
  pol.SetRefSOPUse(1);
  float row2[] = {1.0f, 0.25f, 0.5f, 0.0f};
  pol.ApplyCalibration(row2, 1);
  EXPECT_EQ(row2[0], 2.0f);
  EXPECT_EQ(row2[1], 1.0f);
  EXPECT_EQ(row2[2], 0.5f);
}

TEST_F(PolarimeterCalTest, GainVectorAndMatrixComeFromTheChannelsVariables) {
  CVelkDriverPolarimeter& pol = Connected([&] {
    // Channel 1 at gain 2 of 14 steps: gain vector at 3.20.(4 x (14 + 2)) + i.
    for (int i = 0; i < 4; ++i) Model().SetVariableFloat(3, 20, 64 + i, 10.0f + i);
    for (int i = 0; i < 16; ++i) Model().SetVariableFloat(3, 21, 16 + i, i % 5 == 0 ? 2.0f : 0.0f);
  });
  pol.SetChannelGain(1, 2);
  float gains[4] = {};
  EXPECT_EQ(pol.ReadGainVector(1, gains), 0);
  EXPECT_EQ(gains[0], 10.0f);
  EXPECT_EQ(gains[3], 13.0f);
  CNumMatrix m;
  EXPECT_EQ(pol.ReadCalibrationMatrix(1, m), 0);
  ASSERT_EQ(m.GetRows(), 4u);
  EXPECT_EQ(m[2][2], 2.0);
  EXPECT_EQ(m[2][1], 0.0);

  // The acquired rows, seen through twice the identity, are fully
  // polarised once the inverse is applied.
  double error = -1.0;
  EXPECT_EQ(pol.CheckCalibration(1, gains, &error), CVelkDriverPolarimeter::kBufferEmpty);
  CMeasurementSOP& acquisition = pol.GetAcquisition();
  ASSERT_EQ(acquisition.SetRowCount(2), 0);
  acquisition.GetStokesRows()[0] = CStokesVector(2.0f, 2.0f, 0.0f, 0.0f);
  acquisition.GetStokesRows()[1] = CStokesVector(4.0f, 0.0f, 0.0f, 2.0f);
  EXPECT_EQ(pol.CheckCalibration(1, gains, &error), 0);
  EXPECT_NEAR(error, 0.25 / 2, 1e-12);  // second row: DOP 0.5
  Model().FailRead(3, 21, 31, 7);
  EXPECT_EQ(pol.CheckCalibration(1, gains, &error), 7);
}

TEST_F(PolarimeterCalTest, EmulatedInstrumentCalibrationAndGuards) {
  CVelkDriverPolarimeter unconnected(1);
  float gains[4] = {};
  CNumMatrix m;
  EXPECT_EQ(unconnected.ReadGainVector(0, gains), 52);
  EXPECT_EQ(unconnected.ReadCalibrationMatrix(0, m), 52);
  CVelkDriverPolarimeter& pol = Emulated();
  EXPECT_EQ(pol.ReadGainVector(0, gains), 0);
  EXPECT_EQ(gains[3], 4.0f);
  EXPECT_EQ(pol.ReadCalibrationMatrix(0, m), 0);
  EXPECT_EQ(m[3][3], 4.0);
  EXPECT_EQ(m[0][0], 1.0);
  EXPECT_EQ(m[1][0], 0.0);
}

// --- Service -----------------------------------------------------------------

namespace {

// Entry with m00 = base and a slope of `perNm` on it, offsets 0x100.
SimCalEntry Entry(float base, float perNm) {
  SimCalEntry e;
  e.offset = {0x100, 0x100, 0x100, 0x100};
  for (int i = 0; i < 4; ++i) e.matrix[i][i] = base;
  e.slope[0][0] = perNm;
  return e;
}

}  // namespace

TEST_F(PolarimeterCalTest, DebugMemoryRunsFromAToBThroughTheEntries) {
  CVelkDriverPolarimeter& pol = Connected([&] {
    travo::sim::SetCalData(Model(), SimCalHeader{31.5f, 1550.0f, 10.0f, -1}, {Entry(1.0f, 0.5f), Entry(10.0f, 1.0f)});
    // d0 = 0x110 - 0x100 = 16 in every sample; the top 4 bits are not data.
    travo::sim::SetDebugMemory(Model(), {{0xF110, 0x100, 0x100, 0x100}, {0x110, 0x100, 0x100, 0x100}});
  });
  EXPECT_EQ(pol.LoadDebugMemory(), 0);
  EXPECT_EQ(pol.GetDebugMemory().size(), 16u);
  EXPECT_TRUE(LoggedInfo("Debug Memory Loaded"));
  pol.ConvertDebugMemory(1547.0, 1556.0);
  EXPECT_TRUE(LoggedInfo("Debug CalDataHeader Loaded: T=31.50°"));
  CMeasurementSOP& converted = pol.GetDebugMeasurement();
  ASSERT_EQ(converted.GetRowCount(), 2);
  EXPECT_EQ(converted.GetStokes(0).S0, 16.0f * 2.0f);   // 1547 nm: entry 0 + 2 nm
  EXPECT_EQ(converted.GetStokes(1).S0, 16.0f * 11.0f);  // 1556 nm: entry 1 + 1 nm
  EXPECT_EQ(converted.GetStokes(1).S1, 0.0f);
  // The raw words are reduced to their data bits in place.
  uint16_t first;
  std::memcpy(&first, pol.GetDebugMemory().data(), 2);
  EXPECT_EQ(first, 0x110);

  struct Lookup {
    float wavelength;
    float m00;
  };
  for (Lookup c : {Lookup{1547.0f, 2.0f}, Lookup{1556.0f, 11.0f}, Lookup{1530.0f, 1.0f}, Lookup{1600.0f, 10.0f},
                   Lookup{1555.0f, 10.0f}}) {
    CVelkDriverPolarimeter::CalDataEntry entry;
    EXPECT_EQ(pol.GetCalEntry(c.wavelength, entry), 0);
    EXPECT_EQ(entry.matrix[0][0], c.m00) << c.wavelength;
    EXPECT_EQ(entry.matrix[1][1], c.m00 == 2.0f ? 1.0f : c.m00 == 11.0f ? 10.0f : c.m00) << c.wavelength;
  }
}

TEST_F(PolarimeterCalTest, OneSampleTakesWavelengthA) {
  CVelkDriverPolarimeter& pol = Connected([&] {
    travo::sim::SetCalData(Model(), SimCalHeader{}, {Entry(1.0f, 0.5f), Entry(10.0f, 1.0f)});
    travo::sim::SetDebugMemory(Model(), {{0x110, 0x100, 0x100, 0x100}});
  });
  pol.LoadDebugMemory();
  pol.ConvertDebugMemory(1548.0, 1600.0);
  EXPECT_EQ(pol.GetDebugMeasurement().GetStokes(0).S0, 16.0f * 2.5f);
}

TEST_F(PolarimeterCalTest, RawWordsLoseTheirTopBitsBeforeTheOffset) {
  CVelkDriverPolarimeter pol(1);
  CVelkDriverPolarimeter::CalDataEntry entry;
  for (int i = 0; i < 4; ++i) entry.matrix[i][i] = 1.0f;
  entry.matrix[1][0] = -2.0f;
  entry.offset[0] = 0x100;
  uint16_t raw[4] = {0xF123, 0x0FFF, 0x0000, 0x8001};
  CStokesVector out;
  pol.ConvertRawSample(raw, entry, out);
  EXPECT_EQ(out.S0, 35.0f);
  EXPECT_EQ(out.S1, 0x0FFF - 70.0f);
  EXPECT_EQ(out.S3, 1.0f);
  EXPECT_EQ(raw[0], 0x123);
  EXPECT_EQ(raw[3], 1);
}

TEST_F(PolarimeterCalTest, OnlyEntriesTheReplyHoldsCount) {
  struct Case {
    int32_t named;
    size_t given;
    size_t kept;
  };
  for (Case c : {Case{5, 2, 2}, Case{1, 2, 1}, Case{0, 2, 0}, Case{-3, 1, 0}, Case{0x7FFFFFFF, 0, 0}}) {
    m_pol.reset();
    CVelkDriverPolarimeter& pol = Connected([&] {
      std::vector<SimCalEntry> entries(c.given, Entry(1.0f, 0.0f));
      travo::sim::SetCalData(Model(), SimCalHeader{25.0f, 1550.0f, 10.0f, c.named}, entries);
      travo::sim::SetDebugMemory(Model(), {{0x110, 0x100, 0x100, 0x100}});
    });
    pol.LoadDebugMemory();
    int thrown = 0;
    try {
      pol.ConvertDebugMemory(1550.0, 1550.0);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(pol.GetCalDataEntries().size(), c.kept) << c.named;
    EXPECT_EQ(thrown, c.kept == 0 ? CVelkDriverPolarimeter::kOutsideCalibration : 0) << c.named;
  }
}

TEST_F(PolarimeterCalTest, OneEntryCoversOnlyItsOwnSpan) {
  CVelkDriverPolarimeter& pol = Connected([&] {
    travo::sim::SetCalData(Model(), SimCalHeader{}, {Entry(3.0f, 1.0f)});
    travo::sim::SetDebugMemory(Model(), {{0x110, 0x100, 0x100, 0x100}});
  });
  pol.LoadDebugMemory();
  pol.ConvertDebugMemory(1560.0, 1560.0);
  EXPECT_EQ(pol.GetDebugMeasurement().GetStokes(0).S0, 0.0f);
  CVelkDriverPolarimeter::CalDataEntry entry;
  EXPECT_EQ(pol.GetCalEntry(1560.0f, entry), CVelkDriverPolarimeter::kOutsideCalibration);
  EXPECT_EQ(pol.GetCalEntry(1554.0f, entry), 0);
  EXPECT_EQ(entry.matrix[0][0], 3.0f);  // no interpolation with one entry
}

TEST_F(PolarimeterCalTest, ServiceReadsFailWithTheirCodes) {
  CVelkDriverPolarimeter& pol = Connected([&] {
    Model().Polarimeter().SetCalDataReply(std::vector<uint8_t>(1875, 0));
    travo::sim::SetDebugMemory(Model(), {{0x110, 0x100, 0x100, 0x100}}, 0);
  });
  auto thrownBy = [](const std::function<void()>& call) {
    try {
      call();
    } catch (int code) {
      return code;
    }
    return 0;
  };
  EXPECT_EQ(thrownBy([&] { pol.LoadDebugMemory(); }), 13);
  CVelkDriverPolarimeter::CalDataHeader header;
  std::vector<CVelkDriverPolarimeter::CalDataEntry> entries;
  EXPECT_EQ(pol.ReadCalDataHeader(header, entries), 10);
  EXPECT_EQ(thrownBy([&] { pol.ConvertDebugMemory(1550.0, 1560.0); }), 10);
  Model().Outputs().SetSystemBlock(18, {});
  Model().Files().SetSystemValue19(8);
  Instrument().SetHandler(0, 18, 0, [](const travo::sim::SimRequest&) { return travo::sim::SimReply::Error(7); });
  EXPECT_EQ(thrownBy([&] { pol.LoadDebugMemory(); }), 7);
}

TEST_F(PolarimeterCalTest, SystemValueAndDarkOperation) {
  CVelkDriverPolarimeter unconnected(0);
  float value = 0.0f;
  EXPECT_EQ(unconnected.ReadSystemValue14(&value), 52);
  EXPECT_EQ(unconnected.RunDarkOperation(), 52);

  CVelkDriverPolarimeter& pol = Connected([&] { Model().SetVariableFloat(0, 14, 0, 21.25f); });
  EXPECT_EQ(pol.ReadSystemValue14(&value), 0);
  EXPECT_EQ(value, 21.25f);
  EXPECT_EQ(pol.GetSystemValue14(), 21.25f);
  ASSERT_EQ(pol.ReadSettings(), 0);
  EXPECT_TRUE(pol.IsSettingsRead());
  EXPECT_EQ(pol.RunDarkOperation(), 0);
  EXPECT_EQ(Model().Polarimeter().DarkOperations(), 1);
  EXPECT_FALSE(pol.IsSettingsRead());

  m_pol.reset();
  CVelkDriverPolarimeter& emulated = Emulated();
  EXPECT_EQ(emulated.ReadSystemValue14(&value), 0);
  EXPECT_EQ(value, 20.0f);
  EXPECT_EQ(emulated.RunDarkOperation(), 0);
}
