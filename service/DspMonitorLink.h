// The serial conversation with the DSP boot monitor, without windows.
//
// The monitor of a DSP instrument answers on an RS232 port before (or
// instead of) the instrument's main program. Two service windows talk to it:
// the boot terminal and the "DSP Init" page. Both send short command letters
// and recognise replies by plain, case-sensitive substring search for fixed
// markers. They differ in how they collect replies:
//
// - terminal style: a 100 ms receive step appends whatever arrived to the
//   terminal text (DspTerminalText); a wait searches the text after a mark.
//   The window supplies the pump (its timer messages), the default pump
//   sleeps on travo::Clock() to the next 100 ms step and runs it;
// - page-6 style: write a command, wait a settle time, read one block.
//
// Every wait runs on travo::Clock(), the port is injected (IDspMonitorPort),
// so the whole conversation runs against a fake monitor on a FakeClock. GUI
// thread only; nothing here starts a thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace travo::dspmon {

// ---- Line settings -----------------------------------------------------------

// Handshake codes of every open (the port's own codes).
inline constexpr int kHandshakeNone = 0;
inline constexpr int kHandshakeRtsCts = 1;
inline constexpr int kHandshakeXonXoff = 2;
inline constexpr uint32_t kWriteTimeoutMs = 4000;

// The rates in detection order.
inline constexpr std::array<uint32_t, 12> kTerminalBaudRates{9600, 115200, 110,   300,   600,   1200,
                                                             2400, 4800,   14400, 19200, 38400, 57600};
inline constexpr std::array<uint32_t, 6> kPage6BaudRates{9600, 115200, 14400, 19200, 38400, 57600};

// ---- Commands ------------------------------------------------------------------

inline constexpr std::string_view kCmdHelp = "h";
inline constexpr std::string_view kCmdProbe = " ";
inline constexpr std::string_view kCmdIdentify = "*idn?\r\n";
inline constexpr std::string_view kCmdUpload = "u";
inline constexpr std::string_view kCmdConfigFile = "c";
inline constexpr std::string_view kCmdIntelHexFile = "i";
inline constexpr std::string_view kCmdNewBios = "!";
inline constexpr std::string_view kCmdYes = "y";
inline constexpr std::string_view kCmdLoad = "l";
inline constexpr std::string_view kDiagAddress = "180000\r";
inline constexpr std::string_view kModuleAddress = "8000\r";
inline constexpr std::string_view kCmdHandshakeRtsCts = "5";
inline constexpr std::string_view kCmdCommandInterface = "6";
inline constexpr std::string_view kCmdModulePage = "i";
inline constexpr std::string_view kCmdDiagMenu = "d";
inline constexpr std::string_view kCmdConfigListing = "c";

// ---- Markers ---------------------------------------------------------------------

inline constexpr std::string_view kBiosPrompt = "enter command [h for help]";
inline constexpr std::string_view kDiagBanner = "Kestrelon Works KXxxx Diag";
inline constexpr std::string_view kInitDiagBanner = "Kestrelon Works KXxxx InitDiag";
inline constexpr std::string_view kMainReply = "*0,\"Kestrelon Works KX-1";
inline constexpr std::string_view kTerminalConfigReady = "ready to receive Config file, start upload now";
inline constexpr std::string_view kPage6ConfigReady = "start upload now";
inline constexpr std::string_view kIntelHexReady = "ready to receive Intel-Hex File";
inline constexpr std::string_view kConfigDone = "upload finished successful";
inline constexpr std::string_view kTerminalHexDone = "Upload finished successful";
inline constexpr std::string_view kPage6UploadDone = "successful";
inline constexpr std::string_view kHandshakeSet = "Set RS232-Handshake [RTS/CTS]";
inline constexpr std::string_view kCommandInterfaceReady = "command at RS232 port";

// ---- Limits ------------------------------------------------------------------------

// A configuration file above this size is refused, never cut.
inline constexpr size_t kMaxConfigBytes = 2000;
// A hex, DIAG or SVF file to upload is read whole up to this size.
inline constexpr size_t kMaxUploadFileBytes = 64u << 20;
inline constexpr size_t kTerminalChunkBytes = 300;
inline constexpr size_t kPage6ChunkBytes = 400;
inline constexpr uint32_t kReceivePeriodMs = 100;
// One receive step reads at most this much.
inline constexpr size_t kReceiveBytes = 3999;

// ---- Monitor states ---------------------------------------------------------------

enum class MonitorState { kUnrecognised, kBios, kDiag, kInitDiag, kMain };
// "UNRECOGNISED", "BIOS", "DIAG", "INITDIAG", "MAIN".
const char* MonitorStateName(MonitorState state);

// ---- The port ---------------------------------------------------------------------------

// The serial port the link talks through. Error codes are the port's own
// (nonzero = failed).
class IDspMonitorPort {
 public:
  virtual ~IDspMonitorPort() = default;
  // Opens (or reopens) COM`port` at `baud`, 8N1, `handshake`, write time-out
  // 4000 ms. 0 or the error.
  virtual int Open(int port, uint32_t baud, int handshake) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Writes every byte. 0 or the error.
  virtual int Write(std::string_view bytes) = 0;
  // Appends to `out` what has arrived, at most `maxBytes`, without waiting
  // for more. 0 or the error.
  virtual int Read(std::string& out, size_t maxBytes) = 0;
  virtual int SetDtr(bool on) = 0;
  virtual int SetRts(bool on) = 0;
};

// The port over CComPortBaseClass ("COMn" mapped to its device).
std::unique_ptr<IDspMonitorPort> MakeComPortDspMonitorPort();

// ---- The terminal text ------------------------------------------------------------------

// The terminal's receive buffer with its search mark. Appending to a text
// longer than 0.8 x the limit first drops its first 10000 characters; the
// mark moves back with them (to 0 when it was inside them), so a search
// after the mark still sees what came after it.
class DspTerminalText {
 public:
  static constexpr size_t kDefaultLimit = 30000;
  static constexpr size_t kTrimCount = 10000;

  explicit DspTerminalText(size_t limit = kDefaultLimit);

  const std::string& Text() const { return m_Text; }
  size_t Mark() const { return m_Mark; }
  size_t Limit() const { return m_Limit; }
  // Sets the mark (clamped to the text's end).
  void SetMark(size_t position);
  // The mark to the current end.
  void MarkEnd();
  // Trims as above, appends; with `moveMark` the mark goes to the new end.
  // True when the text was trimmed.
  bool Append(std::string_view text, bool moveMark = false);
  // Empties the text; the mark goes to 0.
  void Clear();
  std::string_view AfterMark() const;
  bool FoundAfterMark(std::string_view marker) const;
  // Counts every change, so a window can tell when to show the text again.
  uint64_t Revision() const { return m_Revision; }

 private:
  std::string m_Text;
  size_t m_Mark = 0;
  size_t m_Limit;
  uint64_t m_Revision = 0;
};

// ---- Results -----------------------------------------------------------------------------

// Terminal uploads.
enum class TerminalUpload {
  kOk,
  kNotReady,      // no "ready to receive" marker within 1 s
  kTimeout,       // no success marker within 3.5 s
  kVerifyFailed,  // configuration: the echo after the mark lacks the text
  kTooLarge,      // configuration above kMaxConfigBytes: nothing sent
  kWriteFailed,   // the port refused a write
};

// Handing the port to the instrument's command interface (CPLD update).
enum class CommandInterface {
  kOk,
  kNoHandshake,  // terminal: "5" got no answer twice
  kNotReady,     // "command at RS232 port" not seen
  kWriteFailed,
};

// Page-6 Intel-hex uploads (BIOS, DIAG, main).
enum class Page6Upload {
  kOk,          // "successful" seen
  kWriteError,  // "Write error occured. "
  kReadError,   // "Read error occured. "
  kNoSuccess,   // no success message, also after the 3 s retry
};

struct Page6ConfigResult {
  // 0 done; 1 no first reply after "u", "c" ("timeout"); 2 the ready marker
  // missing; 3 above kMaxConfigBytes (nothing sent); 4 a write failed.
  int status = 0;
  bool comparisonOk = false;
  bool uploadOk = false;
};

// ---- Configuration files -------------------------------------------------------------------

// Reads a configuration file whole: 0 read; 1 it cannot be opened or read;
// 2 it is larger than kMaxConfigBytes (`text` stays empty: nothing is cut).
int ReadConfigFile(const std::string& path, std::string& text);
// Reads a file to upload whole: false when it is missing, not a regular
// file, unreadable or larger than kMaxUploadFileBytes.
bool ReadUploadFile(const std::string& path, std::string& bytes);

// ---- The link ---------------------------------------------------------------------------------

class DspMonitorLink {
 public:
  // `port` is not owned and must outlive the link.
  explicit DspMonitorLink(IDspMonitorPort& port);

  IDspMonitorPort& Port() { return m_Port; }

  // Port number (1-based), current rate, handshake of the terminal's opens.
  void SetPortNumber(int port) { m_PortNumber = port; }
  int PortNumber() const { return m_PortNumber; }
  void SetBaudRate(uint32_t baud) { m_BaudRate = baud; }
  uint32_t BaudRate() const { return m_BaudRate; }
  void SetHandshake(int handshake) { m_Handshake = handshake; }
  int Handshake() const { return m_Handshake; }

  // ---- Terminal style ----

  DspTerminalText& Terminal() { return m_Terminal; }
  const DspTerminalText& Terminal() const { return m_Terminal; }

  // Called over and over while a terminal wait runs: it must let time pass
  // and run ReceiveStep when the receive timer is due (the window: process
  // its timer messages, or call ReceiveWhenDue). Empty restores the default
  // (ReceiveWhenDue).
  void SetPump(std::function<void()> pump);
  // Told the rate a baud search or Auto-Detect made current (the window
  // selects it in its list).
  void SetRateChosen(std::function<void(uint32_t)> chosen) { m_RateChosen = std::move(chosen); }

  // Opens the port at `baud` with the current port number and handshake;
  // failure appends "!!! Error : Could not open ComPort\r\n" (mark moved)
  // and gives -1.
  int OpenTerminalPort(uint32_t baud);
  // The receive step: reads up to 3999 bytes and appends them (mark kept).
  // True when anything came.
  bool ReceiveStep();
  // The receive timer of a wait: runs ReceiveStep when the first call is
  // made or 100 ms have passed since the last step ran. True when it ran.
  bool ReceiveWhenDue();
  // A typed character: carriage return goes out as "\r\n". 0 or the error.
  int SendTyped(char c);
  // Writes `bytes`; 0 or the error.
  int Send(std::string_view bytes);

  // 0 when `marker` shows after the mark within tenths x 100 ms, else -1.
  int WaitForText(std::string_view marker, int tenths);
  // Tries every terminal rate: open, send `command`, wait 1 s for `marker`.
  // 0 found (rate current and reported, mark to the end); -1 none answered
  // (the rate current before is reopened); -2 a port would not open.
  int FindBaudRate(std::string_view command, std::string_view marker);
  // 1 in the BIOS, else FindBaudRate's result.
  int CheckBios();
  // 2 DIAG, 3 InitDiag, else FindBaudRate's result.
  int CheckDiag();
  // Auto-Detect over the terminal rates; `state` gets the last state. 0
  // done (a state other than kUnrecognised made its rate current); -1 a port
  // would not open (the search stopped there).
  int AutoDetect(MonitorState& state);

  // In the BIOS: "u", "c", 1 s for the ready marker, the text (mark moved
  // first), 3.5 s for "upload finished successful", the echo check.
  TerminalUpload TerminalUploadConfig(std::string_view text);
  // In the BIOS: "u", "i", 1 s for the ready marker, the bytes in 300-byte
  // chunks (pump and mark before each; `progress` gets bytes sent x 100 /
  // size), 3.5 s for "Upload finished successful". Does not start the DIAG.
  TerminalUpload TerminalUploadIntelHex(std::string_view bytes, const std::function<void(int)>& progress = {});
  // Appends ">>> Boot into DIAG...\r\n" (mark moved), sends "l", "180000\r".
  int StartDiag();
  // "5" (again once without answer) for the handshake marker, then "6" for
  // "command at RS232 port"; 500 ms each.
  CommandInterface TerminalEnterCommandInterface();

  // ---- Page-6 style ----

  // The page's terminal: append a text, and the whole text replaced when a
  // port would not open (" comportError...\r\n").
  void SetPage6Output(std::function<void(const std::string&)> append, std::function<void(const std::string&)> replace);

  // 100 ms at 115200, 500 ms at any other rate.
  static uint32_t SettleTimeMs(uint32_t baud);
  // Opens 8N1 XON/XOFF, DTR on, RTS off; failure replaces the page's text
  // with " comportError...\r\n" and gives the error.
  int OpenPage6Port(int port, uint32_t baud);
  // Writes `command`, waits the settle time, reads up to `bytes` into
  // `reply` (replaced). 0 or the port's error.
  int SendAndRead(std::string_view command, size_t bytes, std::string& reply);
  // Baud detection over the page-6 rates: 0 found (the rate current); 1
  // nothing received at any rate; 2 no rate matched; 4 a port would not open.
  int DetectBaudRate();
  // Polls 1 byte every 100 ms until something came (then 200 ms more; 0),
  // giving up after 51 empty polls (1). What came is appended to `reply`.
  int WaitForFirstReply(std::string& reply);
  // After the commands (BIOS "!", "y"; DIAG and main "u", "i") and 200 ms:
  // the bytes in 400-byte chunks with 20 ms and an echo read each, then the
  // success check (2000 bytes; else 3 s more and 1000 bytes). `progress`
  // gets the percentage sent; `reply` collects the final reads.
  Page6Upload Page6UploadIntelHex(std::string_view first, std::string_view second, std::string_view bytes,
                                  const std::function<void(int)>& progress, std::string& reply);
  // From "u", "c" on (the BIOS prompt already checked and the upload
  // confirmed by the page).
  Page6ConfigResult Page6UploadConfig(std::string_view text);
  // " " and the menu; "5" unless the menu shows the handshake marker; "6"
  // and "command at RS232 port".
  CommandInterface Page6EnterCommandInterface();

 private:
  void Pump();
  void Page6Append(const std::string& text);

  IDspMonitorPort& m_Port;
  DspTerminalText m_Terminal;
  std::function<void()> m_Pump;
  std::function<void(uint32_t)> m_RateChosen;
  std::function<void(const std::string&)> m_Page6Append;
  std::function<void(const std::string&)> m_Page6Replace;
  int m_PortNumber = 1;
  uint32_t m_BaudRate = 9600;
  int m_Handshake = kHandshakeXonXoff;
  uint32_t m_NextReceive = 0;
  bool m_ReceiveStarted = false;
};

}  // namespace travo::dspmon
