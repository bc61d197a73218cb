#include "SimScpiLaser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "Clock.h"
#include "SimScpi.h"

namespace travo::sim {

namespace {

struct Command {
  std::string path;  // upper case, no leading ':', slot digits removed
  int slot = 0;
  std::string argument;  // upper case, trimmed
  bool query = false;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Command Parse(const std::string& line) {
  Command command;
  std::string text = Upper(line);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty() && text[0] == ':') text.erase(0, 1);
  size_t blank = text.find(' ');
  std::string head = text.substr(0, blank);
  if (blank != std::string::npos) {
    command.argument = text.substr(blank + 1);
    while (!command.argument.empty() && command.argument.front() == ' ') command.argument.erase(0, 1);
  }
  command.query = !head.empty() && head.back() == '?';
  size_t keywordEnd = head.find(':');
  if (keywordEnd == std::string::npos) keywordEnd = head.size();
  if (command.query && keywordEnd == head.size()) --keywordEnd;
  size_t digits = keywordEnd;
  while (digits > 0 && head[digits - 1] >= '0' && head[digits - 1] <= '9') --digits;
  if (digits < keywordEnd && digits > 0 && head[0] != '*') {
    command.slot = std::atoi(head.substr(digits, keywordEnd - digits).c_str());
    head.erase(digits, keywordEnd - digits);
  }
  command.path = head;
  return command;
}

// The number at the start of an argument such as "1.550000e+03NM".
double Number(const std::string& argument) {
  double value = 0.0;
  const char* begin = argument.c_str();
  if (*begin == '+') ++begin;
  std::from_chars(begin, argument.c_str() + argument.size(), value);
  return value;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "%e"-like, independent of the process locale, with a line end.
std::string Reply(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
  (void)ec;
  return std::string(buffer, end) + "\n";
}

std::string Reply(int value) { return std::to_string(value) + "\n"; }

std::string DoubleBlock(const std::vector<double>& values) {
  std::string bytes(values.size() * 8, '\0');
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    for (int b = 0; b < 8; ++b) bytes[i * 8 + static_cast<size_t>(b)] = static_cast<char>(bits >> (8 * b));
  }
  std::string length = std::to_string(bytes.size());
  return "#" + std::to_string(length.size()) + length + bytes + "\n";
}

}  // namespace

SimScpiLaser::SimScpiLaser(SimScpi& model, bool withSlots) : m_model(model), m_withSlots(withSlots) {
  m_model.SetLineHandler(
      [this](const std::string& line, std::optional<std::string>& answer) { return Handle(line, answer); });
}

SimScpiLaser::~SimScpiLaser() { m_model.SetLineHandler(nullptr); }

void SimScpiLaser::SetSlotIdn(int slot, const std::string& idn) {
  std::lock_guard lock(m_mutex);
  SlotLocked(slot).idn = idn;
}

void SimScpiLaser::SetFlagNeverRises(bool never) {
  std::lock_guard lock(m_mutex);
  m_flagNeverRises = never;
}

void SimScpiLaser::SetCheckAnswer(const std::string& answer) {
  std::lock_guard lock(m_mutex);
  m_check = answer;
}

void SimScpiLaser::SetHwInfo(const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_hwinfo = text;
}

void SimScpiLaser::SetModuleTemperatureAnswer(const std::string& answer) {
  std::lock_guard lock(m_mutex);
  m_moduleTemperature = answer;
}

void SimScpiLaser::SetQuestionableCondition(int condition) {
  std::lock_guard lock(m_mutex);
  m_questionable = condition;
}

void SimScpiLaser::SetLambdaLogAnswer(const std::string& raw) {
  std::lock_guard lock(m_mutex);
  m_logAnswer = raw;
}

void SimScpiLaser::SetTriggerOutput(std::function<void()> pulse) {
  std::lock_guard lock(m_mutex);
  m_triggerOutput = std::move(pulse);
}

SimScpiLaser::Slot SimScpiLaser::GetSlot(int slot) const {
  std::lock_guard lock(m_mutex);
  return m_slots[slot >= 0 && slot < 3 ? slot : 0];
}

SimScpiLaser::Slot& SimScpiLaser::SlotLocked(int slot) { return m_slots[slot >= 0 && slot < 3 ? slot : 0]; }

void SimScpiLaser::UpdateSweepLocked(Slot& slot) {
  if (!slot.running) return;
  double durationMs = slot.speed > 0 ? (slot.stop - slot.start) / slot.speed * 1000.0 : 0.0;
  if (static_cast<double>(Clock().GetTickCount64() - slot.runStartMs) < durationMs) return;
  slot.running = false;
  if (slot.flag == 2) slot.flag = 3;
  slot.log.clear();
  if (slot.llog && slot.step > 0) {
    int n = static_cast<int>(std::floor((slot.stop - slot.start) / slot.step + 1e-9)) + 1;
    for (int i = 0; i < n; ++i) slot.log.push_back((slot.start + i * slot.step) * 1e-9);
  }
}

bool SimScpiLaser::Handle(const std::string& line, std::optional<std::string>& answer) {
  answer.reset();
  const Command c = Parse(line);
  const std::string& p = c.path;
  const std::string& a = c.argument;
  std::lock_guard lock(m_mutex);
  Slot& s = SlotLocked(c.slot);
  UpdateSweepLocked(s);

  if (p == "*OPC?") {
    answer = Reply(1);
    return true;
  }
  if (p[0] == '*') return false;  // identification, status byte: the model's own
  if (p == "SLOT:IDN?") {
    if (!m_withSlots) return false;
    answer = s.idn + "\n";
    return true;
  }
  if (p.rfind("SPEC:", 0) == 0) {
    if (p == "SPEC:PRIVATE:HWINFO?") {
      answer = m_hwinfo;
    } else if (a.find("PLOOP") == std::string::npos) {
      answer = m_moduleTemperature + "\n";
    }
    return true;
  }
  if (p == "STAT:QUES:COND?") {
    answer = Reply(m_questionable);
    return true;
  }

  // Wavelength.
  if (p == "SOUR:CHANNEL:WAV" || p == "SOUR:WAV") {
    s.wavelength = Number(a) * 1e-9;
  } else if (p == "SOUR:WAVE:CW") {
    s.wavelength = Number(a);
  } else if (p == "SOUR:CHANNEL:WAV?" || p == "SOUR:WAVE:CW?") {
    answer = Reply(s.wavelength);
  } else if (p == "SOUR:CHAN:WAV:FIXED?" || p == "SOUR:CHAN:WAV:SWE:START?") {
    answer = Reply(a == "MIN" ? 1.46e-6 : 1.64e-6);
  } else if (p == "SOUR:CHAN:WAV:SWE:SPEED?") {
    answer = Reply(a == "MIN" ? 0.5e-9 : 40e-9);
    // Power.
  } else if (p == "SOUR:POWER:UNIT" || p == "SOUR:POW:UNIT") {
    s.dbm = a == "DBM";
  } else if ((p == "SOUR:POWER?" || p == "SOUR:POW:LEV:IMM:AMP?") && a.empty()) {
    answer = Reply(s.dbm ? 10.0 * std::log10(s.power / 1e-3) : s.power);
  } else if (p == "SOUR:CHAN:POW?" || p == "SOUR:POW:LEV:IMM:AMP?") {
    answer = Reply(a == "MIN" ? 1e-5 : 1e-2);
  } else if (p == "SOUR:CHAN:WAV:SWE:PMAX?") {
    answer = Reply(5e-3);
  } else if (p == "SOUR:POWER" || p == "SOUR:POW:IMM" || p == "SOUR:POW:LEV:IMM:AMP") {
    bool dbm = EndsWith(a, "DBM") || (!EndsWith(a, "MW") && p == "SOUR:POW:LEV:IMM:AMP" && s.dbm);
    double value = Number(a);
    s.power = dbm ? 1e-3 * std::pow(10.0, value / 10.0) : EndsWith(a, "MW") ? value * 1e-3 : value;
    // Output.
  } else if (p == "OUTPUT:CHANNEL:STATE" || p == "OUTP:STATE") {
    s.state = a == "ON" ? 1 : 0;
  } else if (p == "OUTPUT:CHANNEL:STATE?" || p == "OUTP:STATE?") {
    answer = Reply(s.state);
    // Sweep.
  } else if (p == "SOUR:WAV:SWE:STAR") {
    s.start = Number(a);
  } else if (p == "SOUR:WAV:SWE:STOP") {
    s.stop = Number(a);
  } else if (p == "SOUR:WAV:SWE:SPE") {
    s.speed = Number(a);
  } else if (p == "SOUR:WAV:SWE:STEP") {
    s.step = Number(a);
  } else if (p == "SOUR:WAV:SWE:STEP:NEXT") {
    s.wavelength += s.step * 1e-9;
    if (m_triggerOutput) m_triggerOutput();
  } else if (p == "SOUR:WAV:SWE:LLOG") {
    s.llog = static_cast<int>(Number(a));
  } else if (p == "SOUR:WAV:SWE") {
    s.armed = static_cast<int>(Number(a));
    s.running = false;
    s.flag = s.armed && !m_flagNeverRises ? 1 : 0;
  } else if (p == "SOUR:WAV:SWE:SOFT") {
    if (s.armed && s.flag == 1) {
      s.flag = 2;
      s.running = true;
      s.runStartMs = Clock().GetTickCount64();
    }
  } else if (p == "SOUR:WAV:SWE:STATE") {
    s.running = a == "START";
    s.runStartMs = Clock().GetTickCount64();
  } else if (p == "SOUR:WAV:SWE:FLAG?") {
    answer = Reply(s.flag);
  } else if (p == "SOUR:WAV:SWE:STATE?") {
    answer = Reply(s.running ? 1 : 0);
  } else if (p == "SOUR:CHAN:WAV:SWE:CHEC?") {
    answer = m_check + "\n";
  } else if (p == "SOUR:CHAN:READ:DATA?") {
    answer = m_logAnswer ? *m_logAnswer : DoubleBlock(s.log);
    // Amplitude modulation.
  } else if (p == "SOUR:CHANNEL:AM:STAT") {
    s.amState = a == "ON" ? 1 : 0;
  } else if (p == "SOUR:CHANNEL:AM:SOUR") {
    s.amSource = a == "BACK" ? 6 : 0;
  } else if (p == "SOUR:CHANNEL:AM:STAT?") {
    answer = Reply(s.amState);
  } else if (p == "SOUR:CHANNEL:AM:SOUR?") {
    answer = Reply(s.amSource);
  } else if (c.query) {
    return false;  // the model's table, or no answer
  }
  return true;
}

}  // namespace travo::sim
