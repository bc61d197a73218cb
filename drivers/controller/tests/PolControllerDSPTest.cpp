// The DSP controller driver against the simulated controller: channel counts,
// the settings cache, the mode maps, the datagram payloads, the stored
// sequence, the state dump and the two routines that use the polarimeter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "DspTestSupport.h"
#include "Rand.h"

namespace travo::test {
namespace {

// Builds an expected payload from 32-bit words, low byte first as the instrument's datagrams carry
// them: {1} becomes 01 00 00 00. Floats go in through Bits().
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// Copies the bit pattern instead of converting the value: 0.5f gives 0x3F000000, where a cast
// would give 0. This lets payloads and stored floats be compared exactly, NaNs included.
uint32_t Bits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The inverse of Bits(), for floats that no literal can express, such as a NaN with a chosen
// payload.
float FromBits(uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The controller requests of one address, in order.
std::vector<sim::SimRequest> Of(const std::vector<sim::SimRequest>& requests, int typeCode, int command) {
  std::vector<sim::SimRequest> out;
  for (const auto& r : requests)
    if (r.typeCode == typeCode && r.command == command) out.push_back(r);
  return out;
}

using DspTest = DspControllerTest;

// The wavelength (3, 1) and the sequence length (4, 13) are placed in the instrument before the
// connect, so finding them in the driver proves that Connect() read them. The first hardware mode
// sent must be 0, before anything else is asked to play.
TEST_F(DspTest, ConnectSwitchesScramblingOffAndReadsSettingsAndWavelength) {
  SimDsp();
  m_model->SetVariableFloat(3, 1, 0, 1310.0f);
  m_model->SetVariable(4, 13, 0, 40);
  ASSERT_EQ(dsp->Connect(), 0);
  ASSERT_FALSE(Ctl().HardwareModes().empty());
  EXPECT_EQ(Ctl().HardwareModes().front(), 0);
  EXPECT_EQ(dsp->GetWavelength(), 1310.0f);
  int length = 0;
  // Clears the traffic log, so that the empty request list below speaks for GetSeqLength() alone.
  Forget();
  EXPECT_EQ(dsp->GetSeqLength(&length), 0);
  EXPECT_EQ(length, 40);
  EXPECT_TRUE(Requests().empty());  // the cache was valid
  EXPECT_EQ(dsp->GetIdString(), dsp->GetSerialNumber());
  // The sequence search receives this value as its sequence delay, through the controller
  // adapter's GetSequenceDelay().
  EXPECT_EQ(dsp->GetModeCode(1), 3);
  EXPECT_EQ(dsp->GetModeCode(0), 2);

  // A step that fails after the base's connect disconnects again.
  dsp->Disconnect();
  ASSERT_EQ(dsp->SetLinkHandle(m_channel), 0);
  // The wavelength read fails with 17, after the base class has already connected. Connect() must
  // pass the 17 on and must not leave a half-initialised connection open.
  m_model->FailRead(3, 1, 0, 17);
  EXPECT_EQ(dsp->Connect(), 17);
  EXPECT_FALSE(dsp->IsConnected());
}

TEST_F(DspTest, HardwareTypeGivesTheChannelCountAndChannelsOutsideItSendNothing) {
  ConnectedDsp();
  // Variable (0, 2) holds the hardware type, and ReadSettings() derives the channel count from it.
  // Type 3 is unknown to the driver and gives no channels rather than an error.
  const struct { int type, channels; } cases[] = {{0, 6}, {1, 4}, {2, 5}, {3, 0}};
  for (const auto& c : cases) {
    m_model->SetVariable(0, 2, 0, c.type);
    ASSERT_EQ(dsp->ReadSettings(), 0);
    EXPECT_EQ(dsp->GetChannelCount(), c.channels) << "type " << c.type;
  }
  m_model->SetVariable(0, 2, 0, 1);
  ASSERT_EQ(dsp->ReadSettings(), 0);
  Forget();
  // Type 1 has four channels, so 3 is the last valid index and 4 the first refused. The check
  // comes before any traffic.
  EXPECT_EQ(dsp->SetChannelValue(4, 1.0f), CDriverPolControllerDSP::kOutOfRange);
  EXPECT_EQ(dsp->SetChannelValue(-1, 1.0f), CDriverPolControllerDSP::kOutOfRange);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(dsp->SetChannelValue(3, 2.5f), 0);
  EXPECT_EQ(Ctl().ChannelValues(), (std::vector<float>{0, 0, 0, 2.5f}));
}

// The mode packs two settings into one number, 2 x start trigger + repeat. Mode 5 writes repeat 1
// to (4, 7) and start trigger 2 to (4, 9), and the getter puts them together again. Mode 6 would
// need a start trigger of 3, so it is refused with 64 before either half is written.
TEST_F(DspTest, SynchronizationCombinesRepeatAndStartTrigger) {
  ConnectedDsp();
  for (int mode = 0; mode <= 5; ++mode) {
    m_model->ClearWrites();
    ASSERT_EQ(dsp->SetSynchronization(mode), 0);
    const auto writes = m_model->Writes();
    ASSERT_EQ(writes.size(), 2u) << mode;
    EXPECT_EQ(writes[0].Where(), std::make_tuple(4, 7, 0));
    EXPECT_EQ(writes[0].Int(), mode % 2);
    EXPECT_EQ(writes[1].Where(), std::make_tuple(4, 9, 0));
    EXPECT_EQ(writes[1].Int(), mode / 2);
    int back = -1;
    ASSERT_EQ(dsp->GetSynchronization(&back), 0);
    EXPECT_EQ(back, mode);
  }
  m_model->ClearWrites();
  EXPECT_EQ(dsp->SetSynchronization(6), 64);
  EXPECT_EQ(dsp->SetSynchronization(-1), 64);
  EXPECT_TRUE(m_model->Writes().empty());
}

TEST_F(DspTest, SettersWriteTheirVariableAndGettersReadAgainAfterAWrite) {
  ConnectedDsp();
  using Setter = int (CDriverPolControllerDSP::*)(int);
  using Getter = int (CDriverPolControllerDSP::*)(int*);
  // One table drives all the integer settings through member pointers. A case that gives no value
  // uses 21, which differs from the 22 the instrument is given later, so a stale cache cannot pass
  // for a fresh read.
  const struct {
    Setter set;
    Getter get;
    int id;
    int value = 21;
  } cases[] = {
      {&CDriverPolControllerDSP::SetSeqLength, &CDriverPolControllerDSP::GetSeqLength, 13},
      // Three time bases: 0 to 2.
      {&CDriverPolControllerDSP::SetTimeBase, &CDriverPolControllerDSP::GetTimeBase, 8, 2},
      {&CDriverPolControllerDSP::SetConfig, &CDriverPolControllerDSP::GetConfig, 10},
      {&CDriverPolControllerDSP::SetPrescaler, &CDriverPolControllerDSP::GetPrescaler, 11},
      {&CDriverPolControllerDSP::SetHoldOff, &CDriverPolControllerDSP::GetHoldOff, 12},
      {&CDriverPolControllerDSP::SetTimerShift, &CDriverPolControllerDSP::GetTimerShift, 15},
  };
  for (const auto& c : cases) {
    m_model->ClearWrites();
    ASSERT_EQ((dsp.get()->*c.set)(c.value), 0);
    ASSERT_EQ(m_model->WritesOf(4, c.id, 0).size(), 1u) << c.id;
    EXPECT_EQ(m_model->WritesOf(4, c.id, 0)[0].Int(), c.value);
    // The instrument changed it since: the getter reads it anew.
    m_model->SetVariable(4, c.id, 0, 22);
    int value = 0;
    ASSERT_EQ((dsp.get()->*c.get)(&value), 0);
    EXPECT_EQ(value, 22) << c.id;
  }
  ASSERT_EQ(dsp->SetRepetitionRate(2.5f), 0);
  ASSERT_EQ(m_model->WritesOf(4, 5, 0).size(), 1u);
  EXPECT_EQ(m_model->WritesOf(4, 5, 0)[0].Float(), 2.5f);
  float rate = 0;
  ASSERT_EQ(dsp->GetRepetitionRate(&rate), 0);
  EXPECT_EQ(rate, 2.5f);

  // Oversampling: the automatic bit first, then the count.
  m_model->SetVariable(4, 10, 0, 0x01);
  // The automatic bit is changed within the cached configuration word, so the cache must hold the
  // instrument's 0x01 first. Setting 0x10 then gives 0x11 and keeps the bit that was there.
  ASSERT_EQ(dsp->ReadSettings(), 0);
  m_model->ClearWrites();
  ASSERT_EQ(dsp->SetOversampling(7, 1), 0);
  const auto writes = m_model->Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].Where(), std::make_tuple(4, 10, 0));
  EXPECT_EQ(writes[0].Int(), 0x11);
  EXPECT_EQ(writes[1].Where(), std::make_tuple(4, 14, 0));
  EXPECT_EQ(writes[1].Int(), 7);
  // Bits already as asked are not written again.
  m_model->ClearWrites();
  // The word is 0x11: 0x10 is already set and 0x40, the drift compensation, already clear.
  // Switching the compensation on afterwards gives 0x11 + 0x40 = 0x51.
  ASSERT_EQ(dsp->SetOversamplingAuto(1), 0);
  ASSERT_EQ(dsp->SetDriftCompensation(0), 0);
  EXPECT_TRUE(m_model->Writes().empty());
  ASSERT_EQ(dsp->SetDriftCompensation(1), 0);
  ASSERT_EQ(m_model->WritesOf(4, 10, 0).size(), 1u);
  EXPECT_EQ(m_model->WritesOf(4, 10, 0)[0].Int(), 0x51);
}

// An emulated driver has no instrument, so its settings cache plays that part: setters store into
// it and getters answer from it. Values never set come from defaults, such as 1550 for the
// wavelength and 12 for the sequence length. The range check on the synchronization mode still
// applies.
TEST_F(DspTest, EmulationKeepsWhatIsSetAndAnswersTheDefaultsOfTheRest) {
  CDriverPolControllerDSP emulated(1);
  ASSERT_EQ(emulated.Connect(), 0);
  EXPECT_EQ(emulated.GetWavelength(), 1550.0f);
  EXPECT_EQ(emulated.SetHoldOff(5), 0);
  EXPECT_EQ(emulated.SetSynchronization(3), 0);
  EXPECT_EQ(emulated.SetRepetitionRate(2.5f), 0);
  EXPECT_EQ(emulated.SetPrescaler(10), 0);
  EXPECT_EQ(emulated.SetScramblingMode(32), 0);
  int value = -1;
  float rate = -1;
  // What a bar sent reads back as sent (the instrument keeps it too).
  EXPECT_EQ(emulated.GetHoldOff(&value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(emulated.GetSynchronization(&value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(emulated.GetPrescaler(&value), 0);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(emulated.GetScramblingMode(&value), 0);
  EXPECT_EQ(value, 32);
  EXPECT_EQ(emulated.GetRepetitionRate(&rate), 0);
  EXPECT_EQ(rate, 2.5f);
  EXPECT_EQ(emulated.GetSeqLength(&value), 0);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(emulated.SetSynchronization(6), 64);
  // The 9s are markers. Five channels are written as zeros, and the sixth entry must keep its 9.
  float values[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(emulated.ReadChannelValues(values), 0);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[4], 0.0f);
  EXPECT_EQ(values[5], 9.0f);
  EXPECT_EQ(emulated.SetStabilizer(1), 0);
  // Emulation accepts even a channel number that no hardware type has; a connected driver refuses
  // it.
  EXPECT_EQ(emulated.SetChannelValue(99, 1.0f), 0);
  // A sequence upload (the scramble bar's Randomize) is kept at its length,
  // as the instrument keeps it; the probe of no rows changes nothing.
  EXPECT_EQ(emulated.UploadRandomSequence(300), 0);
  // With no rows the data pointer is not needed and may be null. The length must stay 300 and not
  // fall to 0.
  EXPECT_EQ(emulated.WriteSequenceBlock(nullptr, 0, 0), 0);
  EXPECT_EQ(emulated.GetSeqLength(&value), 0);
  EXPECT_EQ(value, 300);

  // Neither emulated nor connected: each of these calls ends with 52, so callers can tell a
  // missing connection from a refused value.
  CDriverPolControllerDSP unconnected(0);
  EXPECT_EQ(unconnected.SetChannelValue(0, 1.0f), 52);
  EXPECT_EQ(unconnected.SetStabilizer(1), 52);
  EXPECT_EQ(unconnected.SetScramblingMode(10), 52);
  EXPECT_EQ(unconnected.ReadChannelValues(values), 52);
}

// Several codes share one hardware mode, so the answer needs the cached code as well. Hardware 2
// means 7 if 7 was set and otherwise 32; hardware 0 and 1 mean 0 and 10 whatever was set. For a
// hardware mode the query does not know, such as 5, 8 or 99, the cached code stands.
TEST_F(DspTest, QueryScramblingModeTranslatesTheHardwareMode) {
  ConnectedDsp();
  const struct {
    int cached, hardware, expected;
  } cases[] = {
      {7, 2, 7},  {32, 2, 32}, {0, 2, 32}, {10, 2, 32}, {5, 0, 0},
      {7, 1, 10}, {32, 0, 0},  {4, 5, 4},  {10, 8, 10}, {32, 99, 32},
  };
  for (const auto& c : cases) {
    // Setting the mode fills the cache and also changes the instrument, so the hardware mode of
    // the case has to be put in afterwards.
    ASSERT_EQ(dsp->SetScramblingMode(c.cached), 0);
    m_model->SetVariable(4, 6, 0, c.hardware);
    int mode = -1;
    ASSERT_EQ(dsp->QueryScramblingMode(&mode), 0);
    EXPECT_EQ(mode, c.expected) << "cached " << c.cached << " hardware " << c.hardware;
  }
}

// GetScramblingMode() goes through a settings read, which overwrites the cached code with the raw
// hardware mode before translating. Hardware 2 therefore caches 2, no longer finds a 7 and becomes
// 32, while hardware 5 caches 5 and keeps it. QueryScramblingMode() leaves the cached code in
// place and can answer 7 for the same instrument state.
TEST_F(DspTest, ASettingsReadCachesTheRawModeBeforeTranslatingIt) {
  ConnectedDsp();
  const struct {
    int hardware, expected;
  } cases[] = {{0, 0}, {1, 10}, {2, 32}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
  for (const auto& c : cases) {
    ASSERT_EQ(dsp->SetScramblingMode(7), 0);  // even a cached 7 does not survive a read of 2
    m_model->SetVariable(4, 6, 0, c.hardware);
    int mode = -1;
    ASSERT_EQ(dsp->GetScramblingMode(&mode), 0);
    EXPECT_EQ(mode, c.expected) << "hardware " << c.hardware;
  }
}

TEST_F(DspTest, SetScramblingModeSendsTheHardwareMode) {
  ConnectedDsp();
  // Codes 7, 8 and 32 all play as hardware mode 2, 10 becomes 1 and 33 becomes 8. The others in
  // the table, such as 6, 99 and -3, send 0, so an unknown code stops the scrambling and is not
  // reported as an error.
  const struct {
    int code, hardware;
  } cases[] = {{0, 0}, {1, 0}, {6, 0}, {7, 2}, {8, 2}, {9, 0}, {10, 1}, {32, 2}, {33, 8}, {-3, 0}, {99, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(dsp->SetScramblingMode(c.code), 0);
    EXPECT_EQ(Ctl().HardwareModes().back(), c.hardware) << "code " << c.code;
  }
  // 33 leaves the cached code: the query keeps 10 for the unknown hardware 8.
  ASSERT_EQ(dsp->SetScramblingMode(10), 0);
  ASSERT_EQ(dsp->SetScramblingMode(33), 0);
  int mode = -1;
  ASSERT_EQ(dsp->QueryScramblingMode(&mode), 0);
  EXPECT_EQ(mode, 10);
}

// The stored sequence must be uploaded before the mode is sent, because the mode starts the
// playing. With an empty store there is nothing to upload, and the mode goes out alone.
TEST_F(DspTest, SequenceModesUploadTheStoredSequenceFirst) {
  ConnectedDsp();
  ASSERT_EQ(dsp->SetScramblingMode(7), 0);  // nothing stored: the mode only
  ASSERT_EQ(Ctl().Requests().size(), 1u);
  const float orientation[] = {0.5f, 1.0f, 1.5f, 2.0f};
  const float retardation[] = {0.25f, 0.5f, 0.75f, 1.0f};
  // SaveSequence() and LoadSequence() answer 1 for success and 0 for failure, unlike the calls
  // that return a status, where 0 is success.
  ASSERT_EQ(dsp->SaveSequence(2, 2, orientation, retardation), 1);
  for (int code : {7, 8}) {
    Forget();
    ASSERT_EQ(dsp->SetScramblingMode(code), 0);
    const auto requests = Ctl().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 11);
    // The first word is the number of plates per row; orientation and retardation then alternate,
    // plate by plate and row by row. The number of rows is not sent: 9 words less the count make
    // 8, or 2 rows of 2 plates with 2 values each.
    EXPECT_EQ(requests[0].data, Bytes({2, Bits(0.5f), Bits(0.25f), Bits(1.0f), Bits(0.5f), Bits(1.5f), Bits(0.75f),
                                       Bits(2.0f), Bits(1.0f)}));
    EXPECT_EQ(requests[1].command, 9);
    EXPECT_EQ(requests[1].data, Bytes({2}));
  }
}

TEST_F(DspTest, BlockPayloadsMatchByteForByte) {
  ConnectedDsp();
  // Three channels in two rows. This block is made of 16-bit values throughout, its leading
  // channel count included, so -2 appears as 0xFE, 0xFF; the float blocks below lead with a 32-bit
  // count.
  const short raw[] = {1, -2, 3, 4, 5, -6};
  ASSERT_EQ(dsp->WriteSequenceBlock(raw, 3, 2), 0);
  int length = 0;
  EXPECT_EQ(dsp->GetSeqLength(&length), 0);  // the upload set the sequence length
  EXPECT_EQ(length, 2);
  const float values[] = {1.5f, -2.25f};
  ASSERT_EQ(dsp->WriteChannelBlock(values, 1, 2), 0);
  const float orientation[] = {0.5f, 1.0f};
  const float retardation[] = {0.25f, 0.5f};
  ASSERT_EQ(dsp->WriteWaveplateBlock(orientation, retardation, 2, 1), 0);
  // The call takes no count: the array must hold one value for each channel of the connected type,
  // which is five for type 2.
  const float five[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  ASSERT_EQ(dsp->SetChannelValues(five), 0);
  ASSERT_EQ(dsp->SetStabilizer(1), 0);
  ASSERT_EQ(dsp->WriteSequenceBlock(raw, 3, 0), 0);  // no rows: nothing sent

  const auto requests = Ctl().Requests();
  // Six block calls but five requests, because the one without rows sends nothing. The expected
  // entries follow the order of the calls.
  ASSERT_EQ(requests.size(), 5u);
  const struct {
    int typeCode, command, module;
    std::vector<uint8_t> data;
  } expected[] = {
      {4, 2, 9, {3, 0, 1, 0, 0xFE, 0xFF, 3, 0, 4, 0, 5, 0, 0xFA, 0xFF}},
      {4, 3, 16, Bytes({1, Bits(1.5f), Bits(-2.25f)})},
      {4, 11, 16, Bytes({2, Bits(0.5f), Bits(0.25f), Bits(1.0f), Bits(0.5f)})},
      {4, 5, 16, Bytes({Bits(0.1f), Bits(0.2f), Bits(0.3f), Bits(0.4f), Bits(0.5f)})},
      {6, 41, 13, Bytes({1})},
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].typeCode, expected[i].typeCode) << i;
    EXPECT_EQ(requests[i].command, expected[i].command) << i;
    EXPECT_EQ(requests[i].module, expected[i].module) << i;
    EXPECT_EQ(requests[i].data, expected[i].data) << i;
  }
  // The stabilizer works at the held wavelength and shows in the status
  // word.
  int word = 0;
  // Switching the stabilizer on writes the driver's wavelength to (3, 1) as well, so the
  // instrument works with the value the driver holds.
  ASSERT_EQ(m_model->WritesOf(3, 1, 0).size(), 1u);
  EXPECT_EQ(m_model->WritesOf(3, 1, 0)[0].Float(), dsp->GetWavelength());
  EXPECT_EQ(dsp->GetStatusWord(&word), 0);
  EXPECT_EQ(word & 0x20, 0x20);
}

TEST_F(DspTest, ReadChannelValuesRefusesAnAnswerLongerThanTheChannels) {
  ConnectedDsp();
  // Three values for five channels are accepted and fill the first three entries; a short answer
  // is not an error.
  Ctl().SetChannelValuesReply(std::vector<float>{1, 2, 3});
  float values[6] = {};
  ASSERT_EQ(dsp->ReadChannelValues(values), 0);
  EXPECT_EQ(values[2], 3.0f);
  EXPECT_EQ(dsp->GetCachedChannelValues()[1], 2.0f);
  // Six values are one more than the channels that a caller provides room for, so the answer is
  // refused as a whole.
  Ctl().SetChannelValuesReply(std::vector<float>{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(dsp->ReadChannelValues(values), CDriverPolControllerDSP::kOutOfRange);
  // The refusal leaves the read early, and the transport lock must be released on that path too,
  // or the next exchange on the channel would be blocked.
  EXPECT_TRUE(SimTransportLockFree());
}

TEST_F(DspTest, StoredSequencesKeepEveryFloatBitAndTheDefaultRetardations) {
  ConnectedDsp();
  // A quiet and a signalling NaN, minus zero, the smallest denormal, infinity and about one third:
  // values that storage as decimal text or a trip through arithmetic could alter. The retardations
  // use the inverted patterns, so mixing up the two arrays shows.
  const uint32_t patterns[] = {0x7FC12345u, 0xFFBFFFFFu, 0x80000000u, 0x00000001u, 0x7F800000u, 0x3EAAAAABu};
  std::vector<float> orientation, retardation;
  for (uint32_t p : patterns) {
    orientation.push_back(FromBits(p));
    retardation.push_back(FromBits(~p));
  }
  ASSERT_EQ(dsp->SaveSequence(2, 3, orientation.data(), retardation.data()), 1);
  int rows = 0, columns = 0;
  float* o = nullptr;
  float* r = nullptr;
  ASSERT_EQ(dsp->LoadSequence(&rows, &columns, &o, &r), 1);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 3);
  for (int i = 0; i < 6; ++i) {
    // Compared as bits, since a NaN is unequal even to itself and minus zero compares equal to
    // zero.
    EXPECT_EQ(Bits(o[i]), patterns[i]) << i;
    EXPECT_EQ(Bits(r[i]), ~patterns[i]) << i;
  }
  // LoadSequence() allocates both arrays with new[] and hands them over; the caller must release
  // each of them after every successful load.
  delete[] o;
  delete[] r;

  // Without retardations: quarter waves, a half wave in column 2.
  ASSERT_EQ(dsp->SaveSequence(1, 4, orientation.data(), nullptr), 1);
  ASSERT_EQ(dsp->LoadSequence(&rows, &columns, &o, &r), 1);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.25f}));
  delete[] o;
  delete[] r;
}

TEST_F(DspTest, SequencesTooLargeToLoadBackAreNotWritten) {
  ConnectedDsp();
  const float two[] = {0.5f, 1.0f};
  ASSERT_EQ(dsp->SaveSequence(1, 2, two, two), 1);
  // Both sizes pass one million entries: 1001 x 1000 = 1001000, and 1 x 1000001 is just one over.
  // The null data pointers show that the size is judged before any data is touched, and the 1 x 2
  // sequence saved earlier must still be recorded.
  for (const auto& [rows, columns] : {std::pair{1001, 1000}, std::pair{1, 1000001}}) {
    EXPECT_EQ(dsp->SaveSequence(rows, columns, nullptr, nullptr), 0) << rows << "x" << columns;
    EXPECT_EQ(m_settings.GetSettingInt("PolController", "SeqSize", 0), 1);
    EXPECT_EQ(m_settings.GetSettingInt("PolController", "SeqCols", 0), 2);
  }
}

TEST_F(DspTest, UnusableStoredSizesGiveNoSequence) {
  ConnectedDsp();
  // The last case multiplies to 10^12, which does not fit 32 bits; wrapped into an int it would be
  // -727379968, so a test for "too large" on such a product would miss it.
  const struct { int columns, size; } cases[] = {{3, 0}, {0, 4}, {-1, 5}, {1001, 1000}, {1000000, 1000000}};
  for (const auto& c : cases) {
    m_settings.WriteSettingInt("PolController", "SeqCols", c.columns);
    m_settings.WriteSettingInt("PolController", "SeqSize", c.size);
    int rows = -1, columns = -1;
    // The pointers start out non-null, so the checks below prove that a failed load clears them.
    // The rows and columns still report what was stored, unusable or not.
    float* o = reinterpret_cast<float*>(1);
    float* r = reinterpret_cast<float*>(1);
    EXPECT_EQ(dsp->LoadSequence(&rows, &columns, &o, &r), 0) << c.columns << "x" << c.size;
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(rows, c.size);
    EXPECT_EQ(columns, c.columns);
  }
}

TEST_F(DspTest, DumpStateReadsEveryValueFresh) {
  ConnectedDsp();
  // The old line must survive the call on an unconnected driver, which adds nothing and still
  // answers 0, and must be gone after the connected dump, which replaces the contents.
  std::vector<std::string> lines = {"old"};
  CDriverPolControllerDSP unconnected(0);
  EXPECT_EQ(unconnected.DumpState(lines), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"old"});

  // All the values change behind the driver's back after the connect, so a dump taken from the
  // settings cache would show the old ones. The 2 and the -1 have no name in their lists and are
  // printed as numbers marked with "!!!".
  m_model->SetVariableFloat(4, 5, 0, 1.5f);
  m_model->SetVariable(4, 6, 0, 8);
  m_model->SetVariable(4, 7, 0, 2);
  m_model->SetVariable(4, 8, 0, 1);
  m_model->SetVariable(4, 9, 0, -1);
  // 0x41 is 0x40 + 0x01. The dump lists seven bits from 0x40 down to 0x01, so the first and the
  // last of the Config lines show 1 and the five between them 0.
  m_model->SetVariable(4, 10, 0, 0x41);
  m_model->SetVariable(4, 11, 0, 3);
  m_model->SetVariable(4, 12, 0, 310);
  m_model->SetVariable(4, 13, 0, 6);
  m_model->SetVariable(4, 14, 0, 4);
  m_model->SetVariable(4, 15, 0, 9);
  m_model->SetVariableFloat(4, 17, 0, 0.25f);
  m_model->SetVariable(4, 18, 0, 5);
  ASSERT_EQ(dsp->DumpState(lines), 0);
  const std::vector<std::string> expected = {
      "RepRate           : 1.50000 kHz\r\n",
      "ScramblingMode    : POLCONSCRAMBLER_RELOAD\r\n",
      "Synchronization   : 2 !!!\r\n",
      "Timebase          : POLCONTIMEBASE_ADC\r\n",
      "SeqStartTrigger   : -1 !!!\r\n",
      "Config            : POLCONDRIFTCOMP     =1\r\n",
      "                  : POLCONRETRIG        =0\r\n",
      "                  : POLCONOVERSAMP_AUTO =0\r\n",
      "                  : POLCONLOAD_EDMA_AUTO=0\r\n",
      "                  : POLCONLOAD_EDMA     =0\r\n",
      "                  : POLCONDAC_EDMA_AUTO =0\r\n",
      "                  : POLCONDAC_EDMA      =1\r\n",
      "Prescaler         : 3\r\n",
      "Holdoff Delay     : 310 us\r\n",
      "SeqLength         : 6\r\n",
      "Oversampling      : 4\r\n",
      "TimerShift        : 9\r\n",
      "SuggPolMetRate    : 0.2500\r\n",
      "SuggPolMetOverSmp : 5\r\n",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(DspTest, MeasureWithPolarimeterReadsTheLastRowAndGivesUpAfter101Reads) {
  ConnectedDsp(2, false);
  // The bytes are the 16-bit values 1, 2, 3 and -6 (0xFFFA), low byte first. The instrument runs
  // without its polarimeter module here, so the plain acquisition block answers.
  m_model->Outputs().QueueBlock(2, {1, 0, 2, 0, 3, 0, 0xFA, 0xFF});
  int value = 0;
  ASSERT_EQ(dsp->MeasureWithPolarimeter(&value, 1), 0);
  EXPECT_EQ(value, -6);
  ASSERT_EQ(m_model->WritesOf(3, 7, 0).size(), 1u);
  EXPECT_EQ(m_model->WritesOf(3, 7, 0)[0].Float(), 50.0f);
  ASSERT_EQ(m_model->WritesOf(3, 16, 0).size(), 1u);
  EXPECT_EQ(m_model->WritesOf(3, 16, 0)[0].Int(), 100);
  EXPECT_EQ(m_model->Outputs().AcquisitionStates().back(), 3);

  ConnectedDsp();
  // 1540 means that no data is there yet. 300 such answers are far more than the driver will wait
  // for, so it is the driver's own limit that ends the loop after 101 reads, with the value set to
  // -1.
  m_model->Polarimeter().QueueReadErrors(std::vector<int>(300, 1540));
  ASSERT_EQ(dsp->MeasureWithPolarimeter(&value, 0), 1540);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(m_model->Polarimeter().Reads().size(), 101u);
}

// --- AdjustPolarization -----------------------------------------------------

// The "n/3 SOPs found" counts the progress window showed, in order.
std::vector<int> FoundCounts(const ScriptedPromptHost& prompts) {
  std::vector<int> counts;
  for (const auto& record : prompts.Requests()) {
    if (record.kind != PromptKind::Progress) continue;
    for (const std::string& text : record.progress->texts) {
      int found = 0;
      // Window texts without the count do not match and are skipped. The format repeats the
      // driver's wording, so a change to that text empties the result and fails the tests that use
      // it.
      if (std::sscanf(text.c_str(), "Adjusting polarization controller: %d/3 SOPs found", &found) == 1)
        counts.push_back(found);
    }
  }
  return counts;
}

TEST_F(DspTest, AdjustPolarizationStopsOnceThreeStatesAreFound) {
  // A fixed seed makes the random plate values, and with them the number of passes, the same on
  // each run.
  travo::SRand(1);
  ConnectedDsp();
  // Has to come after ConnectedDsp(), as it uses the channel opened there. It also clears the
  // request log, so the blocks counted below belong to the adjustment alone.
  CVelkDriverPolarimeter& polarimeter = ConnectedPolarimeter();
  m_model->SetVariable(3, 6, 0, 2);
  ASSERT_EQ(dsp->AdjustPolarization(&polarimeter), 0);
  const std::vector<int> counts = FoundCounts(m_prompts);
  ASSERT_GE(counts.size(), 2u);  // the first pass sees only the unchanged input state
  EXPECT_EQ(counts.front(), 1);
  EXPECT_GE(counts.back(), 3);
  for (size_t i = 0; i + 1 < counts.size(); ++i) EXPECT_LT(counts[i], 3);
  EXPECT_EQ(m_model->VariableInt(3, 6, 0), 2);  // the oversampling is put back
  EXPECT_TRUE(m_prompts.Requests().back().progress->closed);

  // Every pass but the last uploaded six rows of random values within
  // 2 pi times the full scale of 2 pi, and stored them.
  const auto blocks = Of(Ctl().Requests(), 4, 3);
  // A pass that finds all three states ends the search without uploading again, hence one block
  // fewer than counts.
  ASSERT_EQ(blocks.size(), counts.size() - 1);
  float highest = 0;
  for (const auto& block : blocks) {
    // One count word, then 6 rows of 5 channels with 4 bytes each: 124 bytes.
    ASSERT_EQ(block.data.size(), 4 + 6 * 5 * 4u);
    for (size_t at = 4; at < block.data.size(); at += 4) {
      float v = 0;
      std::memcpy(&v, block.data.data() + at, 4);
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 6.2831855f * 6.2831855f);
      highest = std::max(highest, v);
    }
  }
  // The values may reach 2 pi x 2 pi, about 39.5. One above 2 pi shows that the random numbers
  // really are scaled up and do not stay within a single turn.
  EXPECT_GT(highest, 6.2831855f);
  EXPECT_EQ(m_settings.GetSettingInt("PolController", "SeqSize", 0), 6);
}

TEST_F(DspTest, AdjustPolarizationRepeatsUntilCancelledWhileNothingIsFound) {
  travo::SRand(1);
  ConnectedDsp();
  CVelkDriverPolarimeter& polarimeter = ConnectedPolarimeter();
  // A unit state with all three components equal, about 0.577 each. It lies equally far from the
  // three axes and counts for none of them, so the search cannot finish by itself.
  const double a = 1 / std::sqrt(3.0);
  Ctl().HoldOutput(std::array<double, 3>{a, a, a});
  m_prompts.PushProgressCancelAfter(3);
  ASSERT_EQ(dsp->AdjustPolarization(&polarimeter), 0);
  EXPECT_EQ(FoundCounts(m_prompts), (std::vector<int>{0, 0, 0, 0}));
  // Here each of the four passes uploads a new block, as none of them succeeds. The user's cancel
  // ends the search with 0, not with an error.
  EXPECT_EQ(Of(Ctl().Requests(), 4, 3).size(), 4u);

  // Without a polarimeter only the stored sequence goes up.
  Forget();
  EXPECT_EQ(dsp->AdjustPolarization(nullptr), 0);
  EXPECT_EQ(Of(Ctl().Requests(), 4, 3).size(), 0u);
  EXPECT_EQ(Ctl().HardwareModes().back(), 2);
}

TEST_F(DspTest, AdjustPolarizationTimesThePassByTheRepetitionRate) {
  const struct {
    float rate;
    int start, holdOff, oversamplingWrites;
  } cases[] = {{0.0f, 0, 0, 1}, {5.0f, 1, 310, 2}};
  for (const auto& c : cases) {
    ConnectedDsp();
    // Set before the polarimeter is connected: that step clears the write log, so the first writes
    // checked below come from the adjustment and not from this set-up.
    ASSERT_EQ(dsp->SetRepetitionRate(c.rate), 0);
    CVelkDriverPolarimeter& polarimeter = ConnectedPolarimeter();
    m_model->SetVariable(3, 6, 0, 3);
    Ctl().HoldOutput(std::array<double, 3>{0, 0, 1});
    // Cancels at once, so a single pass runs and its writes can be counted exactly.
    m_prompts.PushProgressCancelAfter(0);
    ASSERT_EQ(dsp->AdjustPolarization(&polarimeter), 0);
    EXPECT_EQ(m_model->WritesOf(4, 7, 0).at(0).Int(), 0) << c.rate;
    EXPECT_EQ(m_model->WritesOf(4, 9, 0).at(0).Int(), c.start) << c.rate;
    EXPECT_EQ(m_model->WritesOf(4, 12, 0).at(0).Int(), c.holdOff) << c.rate;
    const auto oversampling = m_model->WritesOf(3, 6, 0);
    // With a rate of 0 the oversampling is written once, to put the 3 back. With a rate of 5 it is
    // first set to 6 for the pass and the polarimeter samples at the repetition rate; the 3
    // follows at the end.
    ASSERT_EQ(oversampling.size(), static_cast<size_t>(c.oversamplingWrites)) << c.rate;
    if (c.rate != 0.0f) {
      EXPECT_EQ(oversampling[0].Int(), 6);
      EXPECT_EQ(m_model->Polarimeter().SamplingRates().back(), c.rate);
    }
    EXPECT_EQ(oversampling.back().Int(), 3);
    ASSERT_EQ(m_model->WritesOf(3, 16, 0).size(), 1u);
    EXPECT_EQ(m_model->WritesOf(3, 16, 0)[0].Int(), 512);
    // The polarimeter driver shares the controller's channel and goes first, as in TearDown(),
    // before the next case builds both anew.
    pol.reset();
    dsp.reset();
  }
}

TEST_F(DspTest, AdjustPolarizationGivesUpOnDataThatNeverComes) {
  ConnectedDsp();
  CVelkDriverPolarimeter& polarimeter = ConnectedPolarimeter();
  // An instrument whose data is not ready for far longer than the time-out
  // (20000 polls of 10 ms): ended by the time-out.
  m_model->Polarimeter().SetBusyPolls(20000);
  const uint64_t start = m_clock.GetTickCount64();
  EXPECT_EQ(dsp->AdjustPolarization(&polarimeter), CDriverPolControllerDSP::kNoUsableData);
  const uint64_t waited = m_clock.GetTickCount64() - start;
  EXPECT_GE(waited, static_cast<uint64_t>(kTimeoutMs));
  EXPECT_LE(waited, static_cast<uint64_t>(kTimeoutMs) + 1000);

  // Failing reads restart the acquisition, 16 times at most.
  m_model->Polarimeter().SetBusyPolls(0);
  // Exactly 16 failures are queued, so a seventeenth read would succeed. The result and the count
  // of reads together show that the driver stops at 16.
  m_model->Polarimeter().QueueReadErrors(std::vector<int>(16, 17));
  const size_t readsBefore = m_model->Polarimeter().Reads().size();
  EXPECT_EQ(dsp->AdjustPolarization(&polarimeter), CDriverPolControllerDSP::kNoUsableData);
  EXPECT_EQ(m_model->Polarimeter().Reads().size() - readsBefore, 16u);

  // Too few samples for the coverage test.
  m_model->Polarimeter().SetTotalSamples(262);
  EXPECT_EQ(dsp->AdjustPolarization(&polarimeter), CDriverPolControllerDSP::kNoUsableData);
}

// --- The simulated controller's waveplate model --------------------------------

TEST_F(DspTest, TheSimulatedPlatesTurnTheStateAndPlayTwoSamplesLate) {
  const double pi = std::numbers::pi;
  const struct {
    double orientation, retardation;
    std::array<double, 3> out;
  } plates[] = {
      {pi / 8, pi, {0, 1, 0}},      // half wave at 22.5 degrees: horizontal to diagonal
      {pi / 4, pi / 2, {0, 0, 1}},  // quarter wave at 45 degrees: to circular
      {0, pi / 2, {1, 0, 0}},       // along the axis: unchanged
  };
  for (const auto& p : plates) {
    // The input holds the three Stokes components without the intensity, while the result has the
    // intensity in front, hence the index i + 1. Angles and retardations are in radians.
    const auto s = sim::SimVelkPolController::Propagate({1, 0, 0}, {{p.orientation, p.retardation}});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[static_cast<size_t>(i) + 1], p.out[static_cast<size_t>(i)], 1e-12);
  }
  ConnectedDsp();
  const float orientation[] = {0.0f, 0.3926991f, 0.7853982f};
  // The upload takes retardations in waves and orientations in radians. Propagate() wants both in
  // radians, so 0.25 becomes 2 pi x 0.25 = pi / 2 below.
  const float retardation[] = {0.25f, 0.5f, 0.25f};
  ASSERT_EQ(dsp->WriteWaveplateBlock(orientation, retardation, 1, 3), 0);
  ASSERT_EQ(dsp->SetScramblingMode(32), 0);
  for (int k = 0; k < 7; ++k) {
    // The output runs two samples behind: sample 2 shows row 0, and samples 0 and 1 show rows 1
    // and 2 of the previous round. In C++ a negative remainder stays negative (-2 % 3 is -2), so 3
    // is added before the second remainder.
    const int row = ((k - 2) % 3 + 3) % 3;
    const auto expected =
        sim::SimVelkPolController::Propagate({1, 0, 0}, {{orientation[row], 2 * pi * retardation[row]}});
    // The tolerance is wider than for the plates above because the uploaded values are floats,
    // while those were doubles throughout.
    EXPECT_NEAR(Ctl().Output(k)[2], expected[2], 1e-6) << k;
    EXPECT_NEAR(Ctl().Output(k)[3], expected[3], 1e-6) << k;
  }
}

}  // namespace
}  // namespace travo::test
