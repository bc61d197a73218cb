// A DSP boot monitor behind the link's port interface, for tests.
//
// It speaks at one rate only: bytes written at any other rate are lost (or,
// with garbageAtOtherRates, answered with misframed bytes). Its replies
// arrive at the line's speed on travo::Clock() (ten bit times a character),
// so a slow rate really delays a marker past a wait. Reopening the port
// drops what was still on its way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "DspMonitorLink.h"

namespace travo::dspmon::test {

// Recorded replies of a C6713 board.
inline constexpr std::string_view kRecordedHelp =
    "\r\nBoot monitor V2.4\r\n u  upload\r\n l  load\r\n !  new bios\r\n i  info\r\n d  dump\r\n"
    "enter command [h for help]";
inline constexpr std::string_view kRecordedModule =
    "\r\nD.Module   : DSP-Board KX-1100 TMS320C6713\r\nHW-Rev  : 3.1\r\nBIOS-Rev:I.3 \r\n"
    "Serial : 0815\r\nSet options with i\r\nenter command [h for help]";
inline constexpr std::string_view kRecordedModulePage =
    "\r\nJTAG : enabled\r\nUser : service\r\nenter command [h for help]";
inline constexpr std::string_view kRecordedListing =
    "\r\n[DSP]\r\ndspclk=225MHz\r\nbaudrate=115200\r\nhandshake=XON/XOFF\r\naddress = 12        \r\n"
    "[PROGRAM]\r\nload=main.hex\r\n";
inline constexpr std::string_view kHexEndRecord = ":00000001FF";

class FakeDspMonitor : public IDspMonitorPort {
 public:
  enum class Mode { kBios, kDiag, kInitDiag, kMain, kCommand };

  explicit FakeDspMonitor(uint32_t rate = 57600, Mode mode = Mode::kBios) : monitorRate(rate), mode(mode) {}

  // ---- Behaviour ----
  uint32_t monitorRate;
  Mode mode;
  std::set<uint32_t> failingRates;   // opens at these rates fail (error 1)
  bool garbageAtOtherRates = false;  // answer misframed bytes at other rates
  int ignoreHandshakeCommands = 0;   // this many "5" go unanswered
  Mode modeAfterDiagLoad = Mode::kInitDiag;
  uint32_t configQuietMs = 100;         // a configuration ends this long after its last byte
  int failWriteAt = -1;                 // the n-th write (0-based) fails with 4
  int failReadAt = -1;                  // the n-th read fails with 4
  std::deque<std::string> helpReplies;  // answers to "h" before the recorded help
  std::string moduleReply{kRecordedModule};
  std::string modulePageReply{kRecordedModulePage};
  std::string listingReply{kRecordedListing};

  // ---- What happened ----
  std::vector<uint32_t> opens;      // every open, by rate
  std::vector<std::string> writes;  // every write, at any rate
  std::string configReceived;       // last configuration upload
  std::string hexReceived;          // last Intel-hex or BIOS upload
  bool dtr = false, rts = true;

  // ---- IDspMonitorPort ----
  int Open(int, uint32_t baud, int) override {
    opens.push_back(baud);
    m_Pending.clear();
    m_Open = !failingRates.count(baud);
    m_Rate = baud;
    m_LineFreeUs = NowUs();
    return m_Open ? 0 : 1;
  }
  void Close() override {
    m_Open = false;
    m_Pending.clear();
  }
  bool IsOpen() const override { return m_Open; }
  int Write(std::string_view bytes) override {
    if (!m_Open) return 1;
    int index = static_cast<int>(writes.size());
    writes.emplace_back(bytes);
    if (index == failWriteAt) return 4;
    if (m_Rate != monitorRate) {
      if (garbageAtOtherRates) Emit("\xF8\x80\x1E");
      return 0;
    }
    for (char c : bytes) Take(c);
    return 0;
  }
  int Read(std::string& out, size_t maxBytes) override {
    if (!m_Open) return 1;
    if (m_Reads++ == failReadAt) return 4;
    FinishQuietConfig();
    uint64_t now = NowUs();
    while (maxBytes > 0 && !m_Pending.empty() && m_Pending.front().first <= now) {
      out.push_back(m_Pending.front().second);
      m_Pending.pop_front();
      --maxBytes;
    }
    return 0;
  }
  int SetDtr(bool on) override {
    dtr = on;
    return 0;
  }
  int SetRts(bool on) override {
    rts = on;
    return 0;
  }

  // Every chunk written after the first `skip` writes.
  std::vector<std::string> WritesFrom(size_t skip) const {
    return {writes.begin() + static_cast<std::ptrdiff_t>(std::min(skip, writes.size())), writes.end()};
  }

 private:
  enum class Receive { kCommand, kConfig, kHex, kLoadAddress, kIdn };

  static uint64_t NowUs() { return Clock().GetTickCount64() * 1000; }

  void Emit(std::string_view text) {
    uint64_t charUs = 10'000'000ull / (m_Rate ? m_Rate : 1);
    uint64_t t = std::max(NowUs(), m_LineFreeUs);
    for (char c : text) {
      t += charUs;
      m_Pending.emplace_back(t, c);
    }
    m_LineFreeUs = t;
  }

  void FinishQuietConfig() {
    if (m_Receive == Receive::kConfig && !configReceived.empty() &&
        NowUs() >= m_LastInputUs + configQuietMs * 1000ull) {
      m_Receive = Receive::kCommand;
      Emit("\r\nupload finished successful\r\nenter command [h for help]");
    }
  }

  void Take(char c) {
    FinishQuietConfig();
    switch (m_Receive) {
      case Receive::kConfig:
        configReceived.push_back(c);
        m_LastInputUs = NowUs();
        Emit(std::string_view(&c, 1));
        return;
      case Receive::kHex:
        hexReceived.push_back(c);
        Emit(std::string_view(&c, 1));
        if (hexReceived.size() >= kHexEndRecord.size() &&
            hexReceived.compare(hexReceived.size() - kHexEndRecord.size(), kHexEndRecord.size(), kHexEndRecord) == 0) {
          m_Receive = Receive::kCommand;
          Emit("\r\nUpload finished successful\r\n");
        }
        return;
      case Receive::kLoadAddress:
        if (c != '\r') {
          m_Line.push_back(c);
          return;
        }
        m_Receive = Receive::kCommand;
        if (m_Line == "180000") {
          mode = modeAfterDiagLoad;
          Emit(Banner());
        } else if (m_Line == "8000") {
          Emit(moduleReply);
        }
        return;
      case Receive::kIdn:
        m_Line.push_back(c);
        if (c == '\n') {
          m_Receive = Receive::kCommand;
          if (m_Line == "*idn?\r\n") Emit("*0,\"Kestrelon Works KX-1100,0815,2.3\"\r\n");
        }
        return;
      case Receive::kCommand:
        break;
    }
    switch (mode) {
      case Mode::kBios:
        return BiosCommand(c);
      case Mode::kDiag:
      case Mode::kInitDiag:
        return DiagCommand(c);
      case Mode::kMain:
        if (c == '*') {
          m_Line = "*";
          m_Receive = Receive::kIdn;
        }
        return;
      case Mode::kCommand:
        return;
    }
  }

  std::string Banner() const {
    return std::string("\r\nKestrelon Works KXxxx ") + (mode == Mode::kDiag ? "Diag" : "InitDiag") +
           " V1.2\r\n 1 memory test\r\n 5 hardware handshake\r\n 6 instrument protocol\r\n";
  }

  void DiagCommand(char c) {
    if (c == '5') {
      if (ignoreHandshakeCommands > 0) {
        --ignoreHandshakeCommands;
        return;
      }
      Emit("Set RS232-Handshake [RTS/CTS]\r\n");
    } else if (c == '6') {
      Emit("command at RS232 port\r\n");
      mode = Mode::kCommand;
    } else {
      Emit(Banner());
    }
  }

  void BiosCommand(char c) {
    char prefix = m_Prefix;
    m_Prefix = 0;
    if (prefix == 'u' && c == 'c') {
      configReceived.clear();
      m_Receive = Receive::kConfig;
      m_LastInputUs = NowUs();
      Emit("ready to receive Config file, start upload now\r\n");
    } else if (prefix == 'u' && c == 'i') {
      hexReceived.clear();
      m_Receive = Receive::kHex;
      Emit("ready to receive Intel-Hex File\r\n");
    } else if (prefix == '!' && c == 'y') {
      hexReceived.clear();
      m_Receive = Receive::kHex;
    } else if (prefix == 'd' && c == 'c') {
      Emit("\r\nconfig\r\n");
      m_Prefix = 'C';
    } else if (prefix == 'C' && c == 'c') {
      Emit(listingReply);
    } else if (c == 'u' || c == '!' || c == 'd') {
      m_Prefix = c;
    } else if (c == 'l') {
      m_Line.clear();
      m_Receive = Receive::kLoadAddress;
    } else if (c == 'h') {
      if (helpReplies.empty()) {
        Emit(kRecordedHelp);
      } else {
        Emit(helpReplies.front());
        helpReplies.pop_front();
      }
    } else if (c == 'i') {
      Emit(modulePageReply);
    } else if (c != '\r' && c != '\n') {
      Emit("?\r\nenter command [h for help]");
    }
  }

  bool m_Open = false;
  uint32_t m_Rate = 0;
  uint64_t m_LineFreeUs = 0;
  uint64_t m_LastInputUs = 0;
  int m_Reads = 0;
  char m_Prefix = 0;
  Receive m_Receive = Receive::kCommand;
  std::string m_Line;
  std::deque<std::pair<uint64_t, char>> m_Pending;
};

}  // namespace travo::dspmon::test
