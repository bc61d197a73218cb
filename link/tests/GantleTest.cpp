// The GPIB transport under the driver library, through the SCPI simulator
// served as a SOCKET resource of our own VISA backend: packets travel as
// definite-length blocks both ways, and a reply packet comes from a Velk
// instrument model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library.h"
#include "PromptHost.h"
#include "SimInstrument.h"
#include "SimScpi.h"
#include "TransportApi.h"
#include "VelkDriverDll.h"
#include "Visa.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

std::string Block(const std::vector<uint8_t>& bytes) {
  const std::string length = std::to_string(bytes.size());
  return "#" + std::to_string(length.size()) + length + std::string(bytes.begin(), bytes.end());
}

class GantleTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_gantle.Load("Gantle.dll")) << m_gantle.LastError();
    m_putTx = reinterpret_cast<API_PutTx_t>(m_gantle.GetProc("API_PutTx"));
    m_getRxBufferN = reinterpret_cast<API_GetRxBufferN_t>(m_gantle.GetProc("API_GetRxBufferN"));
    m_getRxCount = reinterpret_cast<API_GetRxCount_t>(m_gantle.GetProc("API_GetRxCount"));
    m_putGetBurst = reinterpret_cast<API_PutGetBurst_t>(m_gantle.GetProc("API_PutGetBurst"));
    m_close = reinterpret_cast<API_CloseDriver_t>(m_gantle.GetProc("API_CloseDriver"));
  }
  void TearDown() override {
    for (int channel : m_channels) VelkAPI_Close(channel);
    if (m_close) m_close(m_resource.c_str());
  }

  sim::SimScpi m_scpi;
  sim::SimScpiServer m_server{m_scpi};
  const std::string m_resource = m_server.Resource();
  Library m_gantle;
  API_PutTx_t m_putTx = nullptr;
  API_GetRxBufferN_t m_getRxBufferN = nullptr;
  API_GetRxCount_t m_getRxCount = nullptr;
  API_PutGetBurst_t m_putGetBurst = nullptr;
  API_CloseDriver_t m_close = nullptr;
  std::vector<int> m_channels;
};

TEST_F(GantleTransport, BytesGoOutAndComeBackAsBlocks) {
  EXPECT_EQ(m_putGetBurst(nullptr, 0, nullptr, 0, nullptr, 0), 0);  // byte mode
  // Line ends and zeros inside a block are data.
  const std::string reply("\x8A\n\0xyz", 6);
  m_scpi.SetBinaryAnswer("#13ABC", reply);
  ASSERT_EQ(m_putTx(m_resource.c_str(), 0, reinterpret_cast<const unsigned char*>("ABC"), 3), 3);
  unsigned char buffer[8] = {};
  ASSERT_EQ(m_getRxBufferN(m_resource.c_str(), 0, buffer, 4, 2000), 4);
  EXPECT_EQ(m_getRxCount(m_resource.c_str(), 0), 2);
  ASSERT_EQ(m_getRxBufferN(m_resource.c_str(), 0, buffer + 4, 2, 2000), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), reply);
  EXPECT_EQ(m_scpi.ReceivedTexts(), std::vector<std::string>{"#13ABC"});
}

TEST_F(GantleTransport, DatagramThroughTheDriverLibrary) {
  // The identity request as the library sends it: one final '4' fragment
  // holding the datagram header; the instrument's reply packet answers it.
  sim::SimInstrument instrument;
  sim::SimPacket request;
  request.payload = {8, 0, 0, 0, 0, 0, 0, 0};
  std::vector<sim::SimPacket> replies = instrument.OnPacket(request);
  ASSERT_EQ(replies.size(), 1u);
  const std::vector<uint8_t> replyBytes = replies[0].Bytes();
  m_scpi.SetBinaryAnswer(Block(request.Bytes()), std::string(replyBytes.begin(), replyBytes.end()));

  const int channel = VelkAPI_SetDescriptor(-1, "Gpib", "Gantle.dll", m_resource.c_str(), 0, 2000);
  ASSERT_GE(channel, 0);
  m_channels.push_back(channel);
  unsigned char header[8];
  int length = 0;
  ASSERT_EQ(VelkAPI_SendDatagram(channel, nullptr, 0, 0, 0, 0, 0, header, &length), 0);
  ASSERT_GT(length, 0);
  std::string identity(reinterpret_cast<const char*>(VelkAPI_SendDatagramGet(channel)), static_cast<size_t>(length));
  VelkAPI_SendDatagramRelease(channel, length);
  EXPECT_EQ(identity, instrument.Identity());
}

TEST_F(GantleTransport, GpibChannelWithoutAVendorLibraryIsNotPresentAndSaysWhy) {
  RecordingAppCounters counters;
  ScopedAppCounters scoped(counters);
  AllowMissingVisaReportAgain();
  // No library named: the "GPIB" prefix chooses this transport.
  const int channel = VelkAPI_SetDescriptor(-1, "Gpib", "", "GPIB0::9::INSTR", 0, 2000);
  ASSERT_GE(channel, 0);
  m_channels.push_back(channel);
  EXPECT_EQ(VelkAPI_Open(channel), 70);
  auto boxes = counters.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("(" + VisaLibraryName() + ")"), std::string::npos) << boxes[0].text;
  AllowMissingVisaReportAgain();
}

}  // namespace
}  // namespace travo::test
