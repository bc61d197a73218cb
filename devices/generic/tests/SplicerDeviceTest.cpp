// The splicer device against a splicer played on the master side of a
// pseudo-terminal whose slave side is COM7.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "DeviceFujikuraSplicer.h"
#include "GenericTestSupport.h"
#include "PtyTestSupport.h"
#include "SerialDrivers.h"
#include "SerialLine.h"
#include "Waiting.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

class SplicerDeviceTest : public GenericDeviceTest {
 protected:
  SplicerDeviceTest() {
    char name[256] = {};
    EXPECT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    m_profile.WriteProfileString("SerialPorts", "COM7", name);
    // A driver that has not read its port number yet must not reach a real
    // port.
    m_profile.WriteProfileString("SerialPorts", "COM1", std::string(name) + "-missing");
  }
  ~SplicerDeviceTest() override {
    if (splicer && splicer->IsActive()) splicer->Deactivate();
    ::close(m_master);
    ::close(m_slave);
  }

  // A listed splicer device on Splicer.xml (port 7), active.
  void ActivateSplicer() {
    splicer = Listed<CDeviceFujikuraSplicer>();
    splicer->SetCommandFileName("Splicer.xml");
    ASSERT_EQ(splicer->CreateDriver(), 0);
    // The device browser names the device first, which reads the port number.
    EXPECT_EQ(splicer->GetName(), "FSM (COM7)");
    ASSERT_EQ(splicer->Activate(), 0);
    ASSERT_TRUE(splicer->IsActive());
  }

  // What the splicer has been sent, waiting until `count` bytes came.
  std::string Received(size_t count) { return ReadPty(m_master, count); }
  // Nothing waits on the line for the splicer.
  bool NothingSent() { return PtyIdle(m_master); }

  RecordingAppProfile m_profile;
  ScopedAppProfile m_profileScope{m_profile};
  RecordingModemLines m_lines;
  ScopedModemLines m_linesScope{m_lines};
  int m_master = -1;
  int m_slave = -1;
  CDeviceFujikuraSplicer* splicer = nullptr;
};

TEST_F(SplicerDeviceTest, EachKeyGoesOutAsItsText) {
  ActivateSplicer();
  struct Case {
    void (CDeviceFujikuraSplicer::*key)();
    const char* text;
  };
  const Case cases[] = {
      {&CDeviceFujikuraSplicer::KeyMenu, "$MENU\r\n"},   {&CDeviceFujikuraSplicer::KeyLeft, "$LEFT\r\n"},
      {&CDeviceFujikuraSplicer::KeyRight, "$RIGHT\r\n"}, {&CDeviceFujikuraSplicer::KeyUp, "$UP\r\n"},
      {&CDeviceFujikuraSplicer::KeyDown, "$DOWN\r\n"},   {&CDeviceFujikuraSplicer::KeyExit, "$EXIT\r\n"},
      {&CDeviceFujikuraSplicer::KeyEnter, "$ENT\r\n"},   {&CDeviceFujikuraSplicer::KeyHelp, "$HELP\r\n"},
      {&CDeviceFujikuraSplicer::KeyArc, "$ARC\r\n"},     {&CDeviceFujikuraSplicer::KeyXY, "$XY\r\n"},
      {&CDeviceFujikuraSplicer::KeyReset, "$RESET\r\n"}, {&CDeviceFujikuraSplicer::KeyHeat, "$HEAT\r\n"},
      {&CDeviceFujikuraSplicer::KeySet, "$SET\r\n"},
  };
  CDeviceFujikuraSplicer& device = *splicer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    (device.*c.key)();
    EXPECT_EQ(Received(std::string(c.text).size()), c.text);
  }
  splicer->SendKeyCommand("SW 1\r\n");
  EXPECT_EQ(Received(6), "SW 1\r\n");
}

TEST_F(SplicerDeviceTest, AnswerLinesArePoppedInOrderUntilNoneIsLeft) {
  ActivateSplicer();
  EXPECT_EQ(splicer->PopLine(), "");
  const std::string answer = "ANGLE 0.3\r\nREADY\r\n";
  ASSERT_EQ(::write(m_master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  std::string first;
  EXPECT_TRUE(Eventually([&] {
    m_clock.Advance(50);  // the poll thread's pause between empty reads
    first = splicer->PopLine();
    return !first.empty();
  }));
  EXPECT_EQ(first, "ANGLE 0.3");
  std::string second;
  EXPECT_TRUE(Eventually([&] {
    m_clock.Advance(50);
    second = splicer->PopLine();
    return !second.empty();
  }));
  EXPECT_EQ(second, "READY");
  EXPECT_EQ(splicer->PopLine(), "");

  // Deactivation stops the collecting thread.
  EXPECT_EQ(splicer->Deactivate(), 0);
  auto* driver = DynamicDowncast<CDriverFujikuraSplicer>(splicer->GetDriver());
  ASSERT_NE(driver, nullptr);
  EXPECT_FALSE(driver->IsPolling());
  EXPECT_EQ(splicer->GetCOMDriver(), driver);
}

TEST_F(SplicerDeviceTest, ASplicerWithAnotherDriverIgnoresTheKeys) {
  ActivateSplicer();  // a real splicer on the line, which must hear nothing
  auto* other = Listed<CDeviceFujikuraSplicer>();
  other->SetCommandFileName("Scalar.xml");
  ASSERT_EQ(other->CreateDriver(), 0);
  EXPECT_EQ(other->GetCOMDriver(), nullptr);
  other->KeyEnter();
  other->SendKeyCommand("$ENT\r\n");
  EXPECT_EQ(other->PopLine(), "");
  CDeviceFujikuraSplicer bare;
  bare.KeyEnter();
  EXPECT_EQ(bare.PopLine(), "");
  EXPECT_EQ(bare.GetCOMDriver(), nullptr);
  EXPECT_TRUE(NothingSent());
}

}  // namespace
}  // namespace travo::test
