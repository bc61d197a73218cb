#include "KestrelonKeyboard.h"

#include "Clock.h"
#include "services/AppEnvironment.h"

using travo::Clock;
using travo::KeypadFocus;
using travo::KeypadWindow;
namespace vk = travo::vk;

namespace {

// Quadrature decoding: counts by previous state (rows) and new state
// (columns). Leaving state 0 never counts.
constexpr int kWheelTable[4][4] = {
    {0, 0, 0, 0},
    {0, 0, +1, -1},
    {0, -1, 0, +1},
    {0, +1, -1, 0},
};

// Key codes in the order new presses are emitted, with the key line each one
// sits on and whether that line is active low.
struct KeyLine {
  uint32_t code;
  int line;
  bool activeLow;
};
constexpr KeyLine kKeyLines[] = {
    {0x02, 0, true}, {0x04, 1, true},  {0x08, 2, true},  {0x10, 3, true},
    {0x01, 4, true}, {0x20, 6, false}, {0x40, 7, false},
};

}  // namespace

CKestrelonKeyboard::CKestrelonKeyboard(uint16_t basePort, travo::IKeypadSink& sink)
    : CLPTExpanderClass(basePort), m_sink(sink), m_lastKey01Tick(Clock().GetTickCount()) {
  Start(true);
}

CKestrelonKeyboard::CKestrelonKeyboard(uint16_t basePort, std::unique_ptr<travo::IParallelPort> port,
                                       travo::IKeypadSink& sink, bool startPolling)
    : CLPTExpanderClass(basePort, std::move(port)), m_sink(sink), m_lastKey01Tick(Clock().GetTickCount()) {
  Start(startPolling);
}

void CKestrelonKeyboard::Start(bool startPolling) {
  for (int line = 0; line < 8; ++line) {
    if (ScanKey(line)) m_keyByte |= static_cast<uint8_t>(1u << line);
  }
  PublishSnapshot();
  if (!IsOpen() || !startPolling) return;
  m_thread.Start([this](travo::WorkerThread& self) {
    // The pause ends early at a stop request (also a pause of 0).
    while (!self.WaitForStop(m_interval.load())) PollStep();
  });
}

CKestrelonKeyboard::~CKestrelonKeyboard() {
  m_thread.Stop();
  SetDiagnosticsLog(nullptr);
}

void CKestrelonKeyboard::SetDiagnosticsLog(std::FILE* log) {
  std::lock_guard lock(m_logMutex);
  if (m_log && m_log != log) std::fclose(m_log);
  m_log = log;
}

void CKestrelonKeyboard::PollStep() {
  const int line = m_scanIndex;
  if (ScanKey(line))
    m_keyByte |= static_cast<uint8_t>(1u << line);
  else
    m_keyByte &= static_cast<uint8_t>(~(1u << line));
  m_scanIndex = (line + 1) % 8;

  const uint8_t status = ReadStatus();
  const int state = ((status & 0x20) ? 1 : 0) + ((status & 0x80) ? 2 : 0);
  m_wheelCount += kWheelTable[m_prevWheelState][state];
  {
    std::lock_guard lock(m_logMutex);
    if (m_log) std::fprintf(m_log, "%d\t%d\n", state, m_wheelCount);
  }

  const uint32_t now = Clock().GetTickCount();
  if (state != m_prevWheelState || ((m_keyByte ^ m_prevKeyByte) & 0x1F) != 0) {
    m_interval = 0;
    m_lastChange = now;
    m_changeNoted = true;
  } else if (!m_changeNoted) {
    m_interval = kNormalIntervalMs;
  } else if (now - m_lastChange > kBurstMs) {
    m_changeNoted = false;
    m_interval = kNormalIntervalMs;
  }

  if (m_wheelCount - m_wheelStepBase > 3) {
    EmitKey(kWheelUp);
    m_wheelStepBase += 4;
  } else if (m_wheelCount - m_wheelStepBase < -3) {
    EmitKey(kWheelDown);
    m_wheelStepBase -= 4;
  }

  m_prevWheelState = state;
  m_lastStatus = status;
  m_prevKeyByte = m_keyByte;

  uint32_t keys = 0;
  for (const KeyLine& k : kKeyLines) {
    const bool high = (m_keyByte >> k.line) & 1;
    if (high != k.activeLow) keys |= k.code;
  }
  for (const KeyLine& k : kKeyLines) {
    if ((keys & k.code) && !(m_prevKeyBits & k.code)) EmitKey(k.code);
  }
  m_prevKeyBits = keys;
  m_keyBits = keys;
  PublishSnapshot();
}

void CKestrelonKeyboard::PublishSnapshot() {
  std::lock_guard lock(m_snapshotMutex);
  m_snapshot = Snapshot{m_prevWheelState, m_wheelCount, m_keyBits, m_keyByte};
}

CKestrelonKeyboard::Snapshot CKestrelonKeyboard::GetSnapshot() const {
  std::lock_guard lock(m_snapshotMutex);
  return m_snapshot;
}

void CKestrelonKeyboard::Press(int virtualKey, unsigned modifiers) { m_sink.PressKey(virtualKey, modifiers); }

void CKestrelonKeyboard::EmitKey(uint32_t code) {
  if (code == kKey01) {
    const uint32_t now = Clock().GetTickCount();
    const bool doublePress = now - m_lastKey01Tick < kDoublePressMs;
    m_lastKey01Tick = now;
    if (doublePress) {
      travo::AppEnvironment().ShowOnScreenKeyboard();
      return;
    }
  }

  int mode = m_mode.load();
  switch (m_sink.ForegroundKind()) {
    case KeypadWindow::None:
      break;
    case KeypadWindow::Dialog:
      mode = 4;
      break;
    case KeypadWindow::NumberOrListDialog:
      mode = 6;
      break;
    case KeypadWindow::TextDialog:
      mode = 7;
      break;
    case KeypadWindow::Other:
      if (mode == 4) mode = 1;
      break;
  }
  if (mode == 1 && (m_sink.IsApplicationBarVisible() || !m_sink.HasMainWindow())) mode = 5;
  const KeypadFocus focus = m_sink.FocusKind();

  // The keys 0x02 to 0x10 act alike in most modes: Enter, Escape, Left and
  // Right, each back to mode 1.
  auto common = [&](int enterMode, int escapeMode) {
    switch (code) {
      case kKey02:
        Press(vk::kEnter);
        mode = enterMode;
        break;
      case kKey04:
        Press(vk::kEscape);
        mode = escapeMode;
        break;
      case kKey08:
        Press(vk::kLeft);
        mode = 1;
        break;
      case kKey10:
        Press(vk::kRight);
        mode = 1;
        break;
      default:
        break;
    }
  };

  switch (mode) {
    case 1:
      if (code == kKey01) {
        Press(vk::kAlt);
        mode = 2;
      } else if (code == kWheelDown)
        Press(vk::kDown);
      else if (code == kWheelUp)
        Press(vk::kUp);
      else
        common(1, 1);
      break;
    case 2:
      if (code == kKey01) {
        Press(vk::kEnter);
        mode = 3;
      } else if (code == kWheelDown)
        Press(vk::kLeft);
      else if (code == kWheelUp)
        Press(vk::kRight);
      else
        common(3, 1);
      break;
    case 3:
      if (code == kKey01) {
        Press(vk::kEnter);
        mode = 1;
      } else if (code == kWheelDown)
        Press(vk::kDown);
      else if (code == kWheelUp)
        Press(vk::kUp);
      else
        common(1, 2);
      break;
    case 4:
      if (code == kKey01) {
        if (focus == KeypadFocus::Button) Press(vk::kSpace);
        mode = 1;
      } else if (code == kKey08 && focus == KeypadFocus::TabControl) {
        Press(vk::kTab, travo::kKeypadControl | travo::kKeypadShift);
        mode = 1;
      } else if (code == kKey10 && focus == KeypadFocus::TabControl) {
        Press(vk::kTab, travo::kKeypadControl);
        mode = 1;
      } else if (code == kWheelDown) {
        if (focus == KeypadFocus::ListView)
          Press(vk::kLeft);
        else
          Press(vk::kTab);
      } else if (code == kWheelUp) {
        if (focus == KeypadFocus::ListView)
          Press(vk::kRight);
        else
          Press(vk::kTab, travo::kKeypadShift);
      } else {
        common(1, 1);
      }
      break;
    case 5:
      switch (code) {
        case kKey01:
          Press(vk::kSpace);
          mode = 1;
          break;
        case kKey02:
          Press(vk::kEnter);
          mode = 1;
          break;
        case kKey04:
          Press(vk::kAlt);
          mode = 2;
          break;
        case kKey08:
          m_sink.PostCommand(travo::cmd::kPlotPrevTab);
          mode = 1;
          break;
        case kKey10:
          m_sink.PostCommand(travo::cmd::kPlotNextTab);
          mode = 1;
          break;
        case kWheelDown:
          m_sink.PostCommand(travo::cmd::kBarPrevFocus);
          break;
        case kWheelUp:
          m_sink.PostCommand(travo::cmd::kBarNextFocus);
          break;
        default:
          break;
      }
      break;
    case 6:
    case 7:
      if (code == kKey01) {
        Press(vk::kEnter);
        mode = 1;
      } else if (code == kWheelDown)
        Press(mode == 6 ? vk::kDown : vk::kLeft);
      else if (code == kWheelUp)
        Press(mode == 6 ? vk::kUp : vk::kRight);
      else
        common(1, 1);
      break;
    default:
      break;
  }
  m_mode = mode;
}
