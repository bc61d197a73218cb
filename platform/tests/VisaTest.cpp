#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Clock.h"
#include "SimScpi.h"
#include "Visa.h"
#include "VisaReadBuffer.h"
#include "services/AppProfile.h"
#include "testing/TestSupport.h"

namespace travo {
namespace {

TEST(VisaStatus, ValuesAreThePublishedOnes) {
  const struct {
    int64_t ours;
    uint32_t published;
  } cases[] = {
      {kViErrorResourceNotFound, 0xBFFF0011u},
      {kViErrorTimeout, 0xBFFF0015u},
      {kViErrorClosingFailed, 0xBFFF0016u},
      {kViErrorIo, 0xBFFF003Eu},
      {kViErrorResponsePending, 0xBFFF0059u},
      {kViErrorNoListeners, 0xBFFF005Fu},
      {kViErrorInterfaceNotConfigured, 0xBFFF00A5u},
      {kViAttrTimeout, 0x3FFF001Au},
      {kViSuccessTermChar, 0x3FFF0005u},
      {kViSuccessMaxCount, 0x3FFF0006u},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<uint32_t>(c.ours), c.published);
}

TEST(VisaLibrary, NameFromTheEnvironmentOrTheDefault) {
  {
    test::ScopedEnv unset("TRAVO_VISA_LIBRARY", std::nullopt);
    EXPECT_EQ(VisaLibraryName(), "libvisa.so");
  }
  {
    test::ScopedEnv empty("TRAVO_VISA_LIBRARY", "");
    EXPECT_EQ(VisaLibraryName(), "libvisa.so");
  }
  test::ScopedEnv set("TRAVO_VISA_LIBRARY", "/opt/v/libother.so");
  EXPECT_EQ(VisaLibraryName(), "/opt/v/libother.so");
}

// Each test runs in a process of its own, so this is the process's first
// use of the layer, which makes the choice.
TEST(VisaLibrary, WithoutTheVendorLibraryOurOwnBackendServes) {
  test::ScopedEnv missing("TRAVO_VISA_LIBRARY", "/nonexistent/libnovisa.so");
  sim::SimScpi model;
  sim::SimScpiServer server(model);
  ViSession rm = 0, instrument = 0;
  ASSERT_EQ(Visa().OpenDefaultRM(rm), kViSuccess);
  ASSERT_EQ(Visa().Open(rm, server.Resource(), instrument), kViSuccess);
  EXPECT_EQ(Visa().Close(instrument), kViSuccess);
  RecordingVisa recording;
  {
    ScopedVisa scope(recording);
    EXPECT_EQ(&Visa(), &recording);
  }
  EXPECT_NE(&Visa(), &recording);
}

TEST(OwnVisa, ResourcesOtherThanSocketAndSerialAreNotFound) {
  std::unique_ptr<IVisa> visa = MakeOwnVisa();
  ViSession rm = 0;
  ASSERT_EQ(visa->OpenDefaultRM(rm), kViSuccess);
  for (const char* resource :
       {"GPIB0::20::INSTR", "USB0::1::2::3::INSTR", "TCPIP0::127.0.0.1::INSTR", "TCPIP0::127.0.0.1::x::SOCKET",
        "TCPIP0::::5025::SOCKET", "ASRL::INSTR", "ASRLx::INSTR", "ASRL1::SOCKET", "", "::"}) {
    ViSession instrument = 0;
    EXPECT_EQ(visa->Open(rm, resource, instrument), kViErrorResourceNotFound) << resource;
  }
}

// The buffer behind socket and serial reads: answers end at "\n" or at the
// caller's buffer size, and a status reply is told from answers that came
// ahead of it.
TEST(VisaReadBuffer, AnswersEndAtLineFeedOrBufferSize) {
  VisaReadBuffer input;
  char out[16];
  uint32_t count = 99;
  input.Append("AB", 2);
  EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViErrorTimeout);
  EXPECT_EQ(count, 0u);
  input.Append("C\nDEFGH", 7);
  EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViSuccessTermChar);
  EXPECT_EQ(std::string(out, count), "ABC\n");
  EXPECT_EQ(input.TakeAnswer(out, 3, count), kViSuccessMaxCount);
  EXPECT_EQ(std::string(out, count), "DEF");
  EXPECT_EQ(input.TakeAny(out, sizeof(out)), 2u);
  EXPECT_EQ(input.Size(), 0u);
}

// A definite-length block "#<d><n><n bytes>" may hold line feeds: its
// answer ends at the line feed behind its data.
TEST(VisaReadBuffer, BlocksEndBehindTheirDataNotAtALineFeedInside) {
  const std::string data("\n\r\n\0\n", 5);
  const std::string block = "#15" + data + "\n";
  char out[64];
  uint32_t count = 0;
  {
    VisaReadBuffer input;
    for (const char* part : {"#", "1", "5"}) {
      input.Append(part, 1);
      EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViErrorTimeout) << part;
    }
    input.Append(data.data(), 2);
    EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViErrorTimeout);
    input.Append(data.data() + 2, 3);
    input.Append("\nOK\n", 4);
    EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViSuccessTermChar);
    EXPECT_EQ(std::string(out, count), block);
    EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViSuccessTermChar);
    EXPECT_EQ(std::string(out, count), "OK\n");
  }
  {
    // Taken in pieces of a small buffer, the block still ends behind its data.
    VisaReadBuffer input;
    input.Append(block.data(), block.size());
    std::string whole;
    ViStatus status = kViSuccessMaxCount;
    while (status == kViSuccessMaxCount) {
      status = input.TakeAnswer(out, 3, count);
      whole.append(out, count);
    }
    EXPECT_EQ(status, kViSuccessTermChar);
    EXPECT_EQ(whole, block);
  }
  {
    // "#0" has no length: its answer ends at the first line feed.
    VisaReadBuffer input;
    input.Append("#0a\nb\n", 6);
    EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViSuccessTermChar);
    EXPECT_EQ(std::string(out, count), "#0a\n");
  }
  {
    // A read that timed out inside a block ends it: what comes next is a new
    // answer.
    VisaReadBuffer input;
    input.Append("#19abc", 6);
    EXPECT_EQ(input.TakeAny(out, sizeof(out)), 6u);
    input.Append("X\n", 2);
    EXPECT_EQ(input.TakeAnswer(out, sizeof(out), count), kViSuccessTermChar);
    EXPECT_EQ(std::string(out, count), "X\n");
  }
}

TEST(VisaReadBuffer, HoldsAtMostOneMebibyte) {
  VisaReadBuffer input;
  const std::string block(VisaReadBuffer::kMaxBuffered - 1, 'x');
  EXPECT_EQ(input.Append(block.data(), block.size()), block.size());
  EXPECT_EQ(input.Append("yz", 2), 1u);
  EXPECT_TRUE(input.Full());
}

TEST(VisaReadBuffer, StatusReplyBehindEarlierAnswers) {
  const struct {
    const char* name;
    std::string held;  // before the query
    std::string after;
    bool found;
    uint16_t status;
    bool ahead;
    std::string left;
  } cases[] = {
      {"plain", "", "16\n", true, 16, false, ""},
      {"blanks and CR", "", " 0\r\n", true, 0, false, ""},
      {"incomplete", "", "1", false, 0, false, "1"},
      {"kept earlier answer", "ABC\n", "80\n", true, 80, false, "ABC\n"},
      {"earlier answer ends later", "AB", "C\n2\n", true, 2, true, "ABC\n"},
      {"answer between", "", "ABC\n16\n", true, 16, true, "ABC\n"},
      {"out of range", "", "256\n7\n", true, 7, true, "256\n"},
      {"empty line", "", "\n5\n", true, 5, true, "\n"},
      {"block before the query", "#14\n7\n\n\n", "3\n", true, 3, false, "#14\n7\n\n\n"},
      {"block still arriving", "", "#14\n7", false, 0, false, "#14\n7"},
      {"lines inside a block's data", "", "#14\n7\n\n\n9\n", true, 9, true, "#14\n7\n\n\n"},
  };
  for (const auto& c : cases) {
    VisaReadBuffer input;
    input.Append(c.held.data(), c.held.size());
    size_t mark = input.Size();
    input.Append(c.after.data(), c.after.size());
    uint16_t status = 0;
    bool ahead = false;
    EXPECT_EQ(input.TakeStatusReply(mark, status, ahead), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(status, c.status) << c.name;
      EXPECT_EQ(ahead, c.ahead) << c.name;
    }
    char out[64];
    EXPECT_EQ(std::string(out, input.TakeAny(out, sizeof(out))), c.left) << c.name;
  }
}

// Our backend against the simulated SCPI instrument on a loopback socket.
class OwnVisaSocket : public ::testing::Test {
 protected:
  OwnVisaSocket() : m_clockScope(m_clock), m_server(m_model), m_visa(MakeOwnVisa()) {
    EXPECT_EQ(m_visa->OpenDefaultRM(m_rm), kViSuccess);
    EXPECT_EQ(m_visa->Open(m_rm, m_server.Resource(), m_session), kViSuccess);
  }
  ~OwnVisaSocket() override { m_visa->Close(m_session); }

  ViStatus Write(const std::string& text) {
    uint32_t written = 0;
    const ViStatus status = m_visa->Write(m_session, text.data(), static_cast<uint32_t>(text.size()), written);
    EXPECT_EQ(written, status == kViSuccess ? text.size() : 0u);
    return status;
  }
  ViStatus Read(std::string& text, uint32_t capacity = 256) {
    std::vector<char> buffer(capacity);
    uint32_t count = 0;
    const ViStatus status = m_visa->Read(m_session, buffer.data(), capacity, count);
    text.assign(buffer.data(), count);
    return status;
  }

  FakeClock m_clock{1000};
  ScopedClock m_clockScope;
  sim::SimScpi m_model;
  sim::SimScpiServer m_server;
  std::unique_ptr<IVisa> m_visa;
  ViSession m_rm = 0;
  ViSession m_session = 0;
};

TEST_F(OwnVisaSocket, WritesAreLinesAndReadsEndAtLineFeedOrBufferSize) {
  m_model.SetAnswer("POW?", "-3.25");
  ASSERT_EQ(Write("POW?"), kViSuccess);
  std::string text;
  EXPECT_EQ(Read(text), kViSuccessTermChar);
  EXPECT_EQ(text, "-3.25\n");
  ASSERT_EQ(Write("*IDN?\n"), kViSuccess);
  EXPECT_EQ(Read(text, 5), kViSuccessMaxCount);
  EXPECT_EQ(text, "SIMCO");
  EXPECT_EQ(Read(text), kViSuccessTermChar);
  EXPECT_EQ(text, ",SIM-1,0001,1.0\n");
  EXPECT_EQ(m_model.ReceivedTexts(), (std::vector<std::string>{"POW?", "*IDN?"}));
}

TEST_F(OwnVisaSocket, ReadEndsWhenTheTimeoutAttributePasses) {
  uint32_t timeout = 0;
  EXPECT_EQ(m_visa->GetAttribute(m_session, kViAttrTimeout, timeout), kViSuccess);
  EXPECT_EQ(timeout, 2000u);
  ASSERT_EQ(m_visa->SetAttribute(m_session, kViAttrTimeout, 30), kViSuccess);
  EXPECT_EQ(m_visa->GetAttribute(m_session, kViAttrTimeout, timeout), kViSuccess);
  EXPECT_EQ(timeout, 30u);
  EXPECT_EQ(m_visa->SetAttribute(m_session, 0x3FFF0018, 1), kViErrorAttributeNotSupported);
  ASSERT_EQ(Write("UNKNOWN?"), kViSuccess);
  std::string text = "x";
  EXPECT_EQ(Read(text), kViErrorTimeout);
  EXPECT_EQ(text, "");
}

TEST_F(OwnVisaSocket, StatusByteByQueryWithMessageAvailableOnceTheAnswerIsDue) {
  m_model.SetAnswer("MEAS?", "42.5");
  m_model.SetAnswerDelay("MEAS?", 500);
  m_model.SetStatusBits(0x40);
  ASSERT_EQ(Write("MEAS?"), kViSuccess);
  uint16_t status = 0;
  EXPECT_EQ(m_visa->ReadSTB(m_session, status), kViSuccess);
  EXPECT_EQ(status, 0x40);
  m_clock.Advance(500);
  EXPECT_EQ(m_visa->ReadSTB(m_session, status), kViSuccess);
  EXPECT_EQ(status, 0x50);
  std::string text;
  EXPECT_EQ(Read(text), kViSuccessTermChar);
  EXPECT_EQ(text, "42.5\n");
  EXPECT_EQ(m_visa->ReadSTB(m_session, status), kViSuccess);
  EXPECT_EQ(status, 0x40);
}

TEST_F(OwnVisaSocket, AnAnswerStillUnreadCountsAsAvailable) {
  m_model.SetAnswer("A?", "alpha");
  ASSERT_EQ(Write("A?"), kViSuccess);
  uint16_t status = 0;
  EXPECT_EQ(m_visa->ReadSTB(m_session, status), kViSuccess);
  EXPECT_EQ(status, 0x10);
  // Polled again before the read: the answer is here and still counts.
  EXPECT_EQ(m_visa->ReadSTB(m_session, status), kViSuccess);
  EXPECT_EQ(status, 0x10);
  std::string text;
  EXPECT_EQ(Read(text), kViSuccessTermChar);
  EXPECT_EQ(text, "alpha\n");
  EXPECT_EQ(m_visa->ReadSTB(m_session, status), kViSuccess);
  EXPECT_EQ(status, 0);
}

TEST_F(OwnVisaSocket, BinaryBlockArrivesWithItsHeader) {
  const std::string bytes("\x00\x0a\xff\x0d\x0a\x7f", 6);
  m_model.SetBinaryAnswer("CURV?", bytes);
  ASSERT_EQ(Write("CURV?"), kViSuccess);
  std::string text;
  EXPECT_EQ(Read(text), kViSuccessTermChar);
  EXPECT_EQ(text, "#16" + bytes + "\n");
}

TEST_F(OwnVisaSocket, ClosedSessionsAreInvalid) {
  EXPECT_EQ(m_visa->Close(m_session), kViSuccess);
  EXPECT_EQ(Write("X"), kViErrorInvalidObject);
  EXPECT_EQ(m_visa->Close(m_session), kViErrorInvalidObject);
  ASSERT_EQ(m_visa->Open(m_rm, m_server.Resource(), m_session), kViSuccess);
}

TEST(OwnVisa, RefusedSocketIsNotFound) {
  std::unique_ptr<IVisa> visa = MakeOwnVisa();
  ViSession rm = 0, instrument = 0;
  visa->OpenDefaultRM(rm);
  std::string resource;
  {
    sim::SimScpi model;
    sim::SimScpiServer server(model);
    resource = server.Resource();
  }
  EXPECT_EQ(visa->Open(rm, resource, instrument), kViErrorResourceNotFound);
}

TEST(OwnVisa, SerialResourceIsTheMappedPort) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  RecordingAppProfile profile;
  ScopedAppProfile scope(profile);
  profile.WriteProfileString("SerialPorts", "COM7", name);
  std::unique_ptr<IVisa> visa = MakeOwnVisa();
  ViSession rm = 0, instrument = 0;
  visa->OpenDefaultRM(rm);
  ASSERT_EQ(visa->Open(rm, "ASRL7::INSTR", instrument), kViSuccess);
  uint32_t written = 0;
  EXPECT_EQ(visa->Write(instrument, "*IDN?", 5, written), kViSuccess);
  char got[16] = {};
  ASSERT_EQ(::read(master, got, sizeof(got)), 6);
  EXPECT_EQ(std::string(got, 6), "*IDN?\n");
  ASSERT_EQ(::write(master, "S,1\n", 4), 4);
  char answer[16];
  uint32_t count = 0;
  EXPECT_EQ(visa->Read(instrument, answer, sizeof(answer), count), kViSuccessTermChar);
  EXPECT_EQ(std::string(answer, count), "S,1\n");
  EXPECT_EQ(visa->Close(instrument), kViSuccess);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace travo
