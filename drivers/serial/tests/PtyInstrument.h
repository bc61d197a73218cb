// A pseudo-terminal whose slave side is serial port COM7 (through the
// profile's "SerialPorts" section) and whose master side plays the
// instrument, with a fake clock, recording modem lines and recording
// settings installed.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Clock.h"
#include "SerialLine.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"

namespace travo::test {

// A fake clock whose sleeps let the instrument act: `onSleep` runs with the
// new time after every Sleep.
class SleepHookClock final : public IClock {
 public:
  SleepHookClock(FakeClock& clock, std::function<void(uint32_t)> onSleep)
      : m_clock(clock), m_onSleep(std::move(onSleep)) {}
  uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
  uint64_t GetTickCount64() override { return m_clock.GetTickCount64(); }
  void Sleep(uint32_t ms) override {
    m_clock.Advance(ms);
    m_onSleep(m_clock.GetTickCount());
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
               const std::function<bool()>& ready) override {
    return m_clock.WaitFor(lock, cv, timeoutMs, ready);
  }

 private:
  FakeClock& m_clock;
  std::function<void(uint32_t)> m_onSleep;
};

class PtyInstrument : public ::testing::Test {
 protected:
  static constexpr int kPort = 7;

  PtyInstrument()
      : m_clockScope(m_clock), m_profileScope(m_profile), m_settingsScope(m_settings), m_linesScope(m_lines) {
    char name[256] = {};
    EXPECT_EQ(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    m_path = name;
    m_profile.WriteProfileString("SerialPorts", "COM7", m_path);
  }
  ~PtyInstrument() override {
    StopAnswering();
    ::close(m_master);
    ::close(m_slave);
  }

  // Sends bytes as the instrument.
  void SendRaw(const std::string& bytes) {
    ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Sends bytes and waits until the port's side can read them, so a reader
  // that starts afterwards finds them (not while a thread reads the port).
  void Send(const std::string& bytes) {
    SendRaw(bytes);
    pollfd p{m_slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  }

  // Everything the port wrote so far.
  std::string Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answering) Drain();
    return m_received;
  }

  // Plays the instrument on a thread: every byte the port writes is added
  // to the received text, and `answer` (called with the unanswered part)
  // returns what to send back; it consumes what it answered.
  void AnswerWith(std::function<std::string(std::string&)> answer) {
    m_answering = true;
    m_answer = std::move(answer);
    m_thread = std::thread([this] {
      std::string open;
      while (m_answering) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 1) != 1) continue;
        char buffer[256];
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::string reply;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_received.append(buffer, static_cast<size_t>(n));
          open.append(buffer, static_cast<size_t>(n));
          reply = m_answer(open);
        }
        if (!reply.empty()) (void)!::write(m_master, reply.data(), reply.size());
      }
    });
  }

  void StopAnswering() {
    m_answering = false;
    if (m_thread.joinable()) m_thread.join();
  }

  FakeClock m_clock;
  RecordingAppProfile m_profile;
  RecordingAppSettings m_settings;
  RecordingModemLines m_lines;
  int m_master = -1;
  int m_slave = -1;
  std::string m_path;

 private:
  void Drain() {
    char buffer[256];
    for (;;) {
      pollfd p{m_master, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) return;
      ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n <= 0) return;
      m_received.append(buffer, static_cast<size_t>(n));
    }
  }

  ScopedClock m_clockScope;
  ScopedAppProfile m_profileScope;
  ScopedAppSettings m_settingsScope;
  ScopedModemLines m_linesScope;
  std::mutex m_mutex;
  std::atomic<bool> m_answering{false};
  std::function<std::string(std::string&)> m_answer;
  std::string m_received;
  std::thread m_thread;
};

}  // namespace travo::test
