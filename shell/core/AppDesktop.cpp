/*
 * Picks the tone or wave for a sound kind, supplies a desktop that logs calls as text, and adapts
 * the program's GPIB master to the replaceable link interface. The recording desktop guards its
 * log, separator and Escape flag with one mutex, so calls from several threads end up in a single
 * order.
 */
#include "AppDesktop.h"

#include "Format.h"
#include "VelkGpibMaster.h"

namespace travo {

// Embedded mode beeps even when playSounds is false, since that flag is looked at only for waves.
// Kind 2 gives a 600 Hz, 200 ms beep when embedded, else wave 249; an unlisted kind gives all
// zeros, which means silence.
AppSound AppSoundFor(int kind, bool embedded, bool playSounds) {
  AppSound sound;
  int hz = 0, ms = 0, wave = 0;
  switch (kind) {
    case 1:
    case 5:
      hz = 1000, ms = 100, wave = 250;
      break;
    case 2:
      hz = 600, ms = 200, wave = 249;
      break;
    case 3:
    case 4:
      hz = 600, ms = 130, wave = 249;
      break;
    default:
      return sound;
  }
  if (embedded) {
    sound.beepHz = hz;
    sound.beepMs = ms;
  } else if (playSounds) {
    sound.wave = wave;
  }
  return sound;
}

void RecordingAppDesktop::Beep(int frequencyHz, int durationMs) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(StrFormat("Beep %d %d", frequencyHz, durationMs));
}

void RecordingAppDesktop::PlayWave(int resourceNumber) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(StrFormat("Wave %d", resourceNumber));
}

char RecordingAppDesktop::GetDecimalSeparator() {
  std::lock_guard lock(m_mutex);
  return m_decimal;
}

// Reading consumes the press: several presses before one call count once, and the next call
// returns false.
bool RecordingAppDesktop::IsEscapePressed() {
  std::lock_guard lock(m_mutex);
  const bool pressed = m_escape;
  m_escape = false;
  return pressed;
}

void RecordingAppDesktop::ProcessMessages() {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("Messages");
}

void RecordingAppDesktop::ProcessRemoteCommandMessages() {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("Remote");
}

void RecordingAppDesktop::SetDecimalSeparator(char separator) {
  std::lock_guard lock(m_mutex);
  m_decimal = separator;
}

void RecordingAppDesktop::PressEscape() {
  std::lock_guard lock(m_mutex);
  m_escape = true;
}

std::vector<std::string> RecordingAppDesktop::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

void RecordingAppDesktop::ClearCalls() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

namespace {

class VelkLink final : public IGpibMasterLink {
 public:
  int Open(const std::string& serialNumber) override { return TheVelkGpibMaster().Open(serialNumber); }
  int Close(int force) override { return TheVelkGpibMaster().Close(force); }
  bool IsOpen() override { return TheVelkGpibMaster().IsOpen() != 0; }
};

}  // namespace

// Built on first use and without state of its own; each call looks up the master again.
IGpibMasterLink& VelkGpibMasterLink() {
  static VelkLink link;
  return link;
}

}  // namespace travo
