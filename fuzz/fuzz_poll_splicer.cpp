// Any bytes as the splicer's texts into the PER application's splicer
// polling: the input is cut at line ends into texts, one taken per poll as
// the splicer device yields them. Whatever the texts, the application sends
// only well-formed texts, leaves a valid splicer state, and its alignment
// worker stops at the end of each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "AlgorithmPoincarePER.h"
#include "Clock.h"
#include "DeviceFujikuraSplicer.h"

namespace {

class FuzzPER : public CAlgorithmPoincarePER {
 public:
  explicit FuzzPER(CDeviceFujikuraSplicer* splicer) { m_pSplicer = splicer; }
  ~FuzzPER() override { m_pSplicer = nullptr; }
  std::deque<std::string> texts;

 protected:
  std::string TakeSplicerText() override {
    if (texts.empty()) return {};
    std::string text = std::move(texts.front());
    texts.pop_front();
    return text;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answers' waits must not really wait.
  static travo::FakeClock clock;
  static travo::ScopedClock installedClock(clock);
  // A splicer without a driver: texts to it are formatted and dropped.
  static CDeviceFujikuraSplicer splicer;
  static FuzzPER app(&splicer);

  const std::string input(reinterpret_cast<const char*>(data), size);
  app.texts.clear();
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string text = input.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    app.texts.push_back(std::move(text));
    start = end + 1;
  }
  while (!app.texts.empty()) {
    app.PollSplicer();
    const int state = app.GetSplicerState();
    if (state < CAlgorithmPoincarePER::kSplicerIdle || state > CAlgorithmPoincarePER::kSplicerPower) std::abort();
  }
  app.StopAlignThread();
  if (app.IsAlignWorkerRunning() || app.GetSplicerState() != CAlgorithmPoincarePER::kSplicerIdle) std::abort();
  return 0;
}
