#include "SimSplicer.h"

#include <algorithm>
#include <cmath>

namespace travo::sim {

namespace {

// The turn of a motor command "&MTRA-<TL|TR>-<F|R>-<nnnn>" in degrees, as the
// relative angle of the axes changes; false when the text is not one.
bool ParseMotorCommand(const std::string& text, double& turn) {
  static const std::string kPrefix = "&MTRA-";
  if (text.size() != kPrefix.size() + 9 || text.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const std::string motor = text.substr(6, 2);
  const char direction = text[9];
  if ((motor != "TL" && motor != "TR") || text[8] != '-' || (direction != 'F' && direction != 'R') || text[10] != '-')
    return false;
  int tenths = 0;
  for (size_t i = 11; i < 15; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    tenths = tenths * 10 + (text[i] - '0');
  }
  turn = tenths * 0.1 * (direction == 'F' ? 1.0 : -1.0) * (motor == "TL" ? 1.0 : -1.0);
  return true;
}

}  // namespace

SimSplicer::SimSplicer(double angleDegrees)
    : m_angle(angleDegrees), m_line([this](const std::string& text) { return Answer(text); }) {}

SimSplicer::~SimSplicer() = default;

double SimSplicer::Angle() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_angle;
}

void SimSplicer::SetAngle(double degrees) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_angle = degrees;
}

double SimSplicer::FoldAngle(double degrees) {
  double a = std::fmod(std::fabs(degrees), 180.0);
  return a > 90.0 ? 180.0 - a : a;
}

double SimSplicer::SpliceAngle() const { return FoldAngle(Angle()); }

void SimSplicer::Send(const std::string& text) { m_line.Write(text + "\r\n"); }

void SimSplicer::RequestAlignment(int tenths) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alignTarget = tenths;
  }
  Send("&RMT-ALN" + std::to_string(tenths));
}

void SimSplicer::Reset() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alignTarget = -1;
  }
  Send("$RESET");
}

bool SimSplicer::Aligning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_alignTarget >= 0;
}

std::vector<std::string> SimSplicer::Texts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts;
}

void SimSplicer::ClearTexts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts.clear();
}

std::vector<std::string> SimSplicer::MotorCommands() const {
  std::vector<std::string> commands;
  for (auto& text : Texts())
    if (text.rfind("&MTRA-", 0) == 0) commands.push_back(text);
  return commands;
}

bool SimSplicer::WaitForTexts(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound, [&] { return m_texts.size() >= count; });
}

bool SimSplicer::WaitForText(const std::string& text, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound,
                            [&] { return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end(); });
}

std::string SimSplicer::Answer(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string reply;
  if (double turn = 0.0; ParseMotorCommand(text, turn)) {
    m_angle += turn;
    reply = std::string(kMotorAck) + "\r\n";
    if (m_alignTarget >= 0) reply += "&RMT-ALN" + std::to_string(m_alignTarget) + "\r\n";
  } else if (text == kFinish) {
    m_alignTarget = -1;
  }
  m_texts.push_back(text);
  m_changed.notify_all();
  return reply;
}

}  // namespace travo::sim
