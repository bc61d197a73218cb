#include "SerialAnswers.h"

#include <cstdio>

namespace travo {

void TakeCompleteLines(std::string& pending, std::vector<std::string>& lines) {
  size_t start = 0;
  for (size_t end; (end = pending.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(pending.substr(start, end - start));
  pending.erase(0, start);
}

int ParseFilterChannel(const std::string& answer, size_t echoLength) {
  if (answer.size() <= echoLength) return -1;
  std::string rest = answer.substr(echoLength);
  int channel = -1;
  if (std::sscanf(rest.c_str(), "%3d", &channel) != 1) return -1;
  return channel;
}

double ParseMultimeterReading(const std::string& answer) {
  constexpr size_t kOffset = 3, kLength = 8;
  if (answer.size() < kOffset + kLength) return kNoReading;
  std::string field = answer.substr(kOffset, kLength);
  double value = 0.0;
  if (std::sscanf(field.c_str(), "%lf", &value) != 1) return kNoReading;
  if (answer.find("DC") != std::string::npos && answer.find("mV") != std::string::npos) value /= 10.0;
  return value;
}

}  // namespace travo
