// The vendor VISA backend against a stub library that exports the VISA C
// calls and records them, and the box that tells of a missing library.
#include <gtest/gtest.h>

#include <string>

#include "Library.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "Visa.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

class VisaVendor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_stub.Load("VisaStub")) << m_stub.LastError();
    m_calls = reinterpret_cast<const char* (*)()>(m_stub.GetProc("VisaStub_Calls"));
    reinterpret_cast<void (*)()>(m_stub.GetProc("VisaStub_Reset"))();
  }
  std::string Calls() { return m_calls(); }

  Library m_stub;
  const char* (*m_calls)() = nullptr;
};

TEST_F(VisaVendor, EveryCallReachesTheLibraryWithItsArguments) {
  std::string error;
  auto visa = LoadVendorVisa("VisaStub", &error);
  ASSERT_TRUE(visa) << error;
  ViSession rm = 0, instrument = 0;
  ASSERT_EQ(visa->OpenDefaultRM(rm), kViSuccess);
  ASSERT_EQ(visa->Open(rm, "GPIB0::20::INSTR", instrument), kViSuccess);
  EXPECT_EQ(instrument, 100u);
  uint32_t timeout = 0;
  EXPECT_EQ(visa->GetAttribute(instrument, kViAttrTimeout, timeout), kViSuccess);
  EXPECT_EQ(timeout, 2000u);
  EXPECT_EQ(visa->SetAttribute(instrument, kViAttrTimeout, 16000), kViSuccess);
  uint32_t written = 0;
  EXPECT_EQ(visa->Write(instrument, "*IDN?", 5, written), kViSuccess);
  EXPECT_EQ(written, 5u);
  char buffer[64];
  uint32_t count = 0;
  EXPECT_EQ(visa->Read(instrument, buffer, sizeof buffer, count), kViSuccessTermChar);
  EXPECT_EQ(std::string(buffer, count), "ANSWER\n");
  uint16_t status = 0;
  EXPECT_EQ(visa->ReadSTB(instrument, status), kViSuccess);
  EXPECT_EQ(status, 0x50);
  EXPECT_EQ(visa->Open(rm, "GPIB0::NONE::INSTR", instrument), kViErrorResourceNotFound);
  EXPECT_EQ(visa->Close(100), kViSuccess);
  EXPECT_EQ(Calls(),
            "viOpenDefaultRM\n"
            "viOpen 1 GPIB0::20::INSTR 0 0\n"
            "viGetAttribute 100 3FFF001A\n"
            "viSetAttribute 100 3FFF001A 16000\n"
            "viWrite 100 *IDN?\n"
            "viRead 100 64\n"
            "viReadSTB 100\n"
            "viOpen 1 GPIB0::NONE::INSTR 0 0\n"
            "viClose 100\n");
}

TEST_F(VisaVendor, ALibraryThatIsMissingOrLacksACallIsNotUsed) {
  std::string error;
  EXPECT_FALSE(LoadVendorVisa("NoSuchVisaLibrary.so", &error));
  EXPECT_FALSE(error.empty());
  // A library without the VISA calls.
  EXPECT_FALSE(LoadVendorVisa("TestPlugin", &error));
  EXPECT_NE(error.find("viOpenDefaultRM"), std::string::npos) << error;
  EXPECT_NE(error.find("viReadSTB"), std::string::npos) << error;
}

TEST(VisaStatusValues, AreThePublishedOnes) {
  EXPECT_EQ(static_cast<uint32_t>(kViErrorNoListeners), 0xBFFF005Fu);
  EXPECT_EQ(static_cast<uint32_t>(kViErrorIo), 0xBFFF003Eu);
  EXPECT_EQ(static_cast<uint32_t>(kViErrorInterfaceNotConfigured), 0xBFFF00A5u);
  EXPECT_EQ(static_cast<uint32_t>(kViErrorResponsePending), 0xBFFF0059u);
  EXPECT_EQ(static_cast<uint32_t>(kViErrorClosingFailed), 0xBFFF0016u);
  EXPECT_EQ(static_cast<uint32_t>(kViErrorResourceNotFound), 0xBFFF0011u);
  EXPECT_EQ(kViAttrTimeout, 0x3FFF001Au);
}

TEST(MissingVisaBox, ShowsOnceWhenOurOwnBackendIsAskedForAGpibResource) {
  RecordingAppCounters counters;
  ScopedAppCounters scoped(counters);
  AllowMissingVisaReportAgain();
  auto own = MakeOwnVisa();
  ViSession rm = 0, session = 0;
  ASSERT_EQ(own->OpenDefaultRM(rm), kViSuccess);
  EXPECT_EQ(own->Open(rm, "PXI0::1::INSTR", session), kViErrorResourceNotFound);
  EXPECT_TRUE(counters.MessageBoxes().empty());
  EXPECT_EQ(own->Open(rm, "GPIB0::3::INSTR", session), kViErrorResourceNotFound);
  EXPECT_EQ(own->Open(rm, "GPIB0::4::INSTR", session), kViErrorResourceNotFound);
  auto boxes = counters.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("(" + VisaLibraryName() + ")"), std::string::npos) << boxes[0].text;
  own->Close(rm);
  AllowMissingVisaReportAgain();
}

}  // namespace
}  // namespace travo::test
