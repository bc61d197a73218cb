#include "LaserText.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "Format.h"
#include "LambdaLog.h"
#include "ScpiBlock.h"
#include "StringUtil.h"

namespace travo::laser {

namespace {

// Puts the calling thread in the C locale for its lifetime.
class ThreadCLocale {
 public:
  ThreadCLocale() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale != static_cast<locale_t>(nullptr)) m_previous = uselocale(cLocale);
  }
  ~ThreadCLocale() {
    if (m_previous != static_cast<locale_t>(nullptr)) uselocale(m_previous);
  }
  ThreadCLocale(const ThreadCLocale&) = delete;
  ThreadCLocale& operator=(const ThreadCLocale&) = delete;

 private:
  locale_t m_previous = static_cast<locale_t>(nullptr);
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Slack for the 0.01 nm quantisation of the log step: 100 / 2000 / 0.01 is
// 5.000000000000001 in doubles and must not round up to 6.
constexpr double kQuantumSlack = 1e-9;

}  // namespace

std::string ScpiFormat(const char* fmt, ...) {
  ThreadCLocale cLocale;
  va_list args;
  va_start(args, fmt);
  std::string text = StrFormatV(fmt, args);
  va_end(args);
  return text;
}

std::optional<double> ParseScpiNumber(std::string_view text) { return ParseLeadingNumber(text); }

std::optional<std::vector<double>> ParseDoubleBlock(std::string_view block) {
  const ScpiBlockExtent extent = FindScpiBlock(block);
  if (extent.kind != ScpiBlockExtent::kDefinite || block.size() < extent.size) return std::nullopt;
  const size_t bytes = extent.size - extent.header;
  if (bytes % 8 != 0) return std::nullopt;
  // Only the line end may follow the data.
  const std::string_view rest = block.substr(extent.size);
  if (rest != "" && rest != "\n" && rest != "\r\n") return std::nullopt;
  const size_t n = bytes / 8;
  if (n > static_cast<size_t>(CLambdaLog::kMaxPoints)) return std::nullopt;
  std::vector<double> values(n);
  const char* data = block.data() + extent.header;
  for (size_t i = 0; i < n; ++i) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | static_cast<uint8_t>(data[i * 8 + static_cast<size_t>(b)]);
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

std::optional<std::string> DetectLaserModel(std::string_view identification) {
  static constexpr std::string_view kMakers[] = {"Zazarav", "Hewlett", "ZAZARAV", "HEWLETT"};
  bool maker = false;
  for (std::string_view word : kMakers) maker = maker || identification.find(word) != std::string_view::npos;
  if (!maker) return std::nullopt;
  size_t comma = identification.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view model = identification.substr(comma + 1);
  model = model.substr(0, model.find(','));
  if (model.substr(0, 2) == "HP") model.remove_prefix(2);
  int digits = 0;
  for (char c : model) digits += IsDigit(c) ? 1 : 0;
  if (digits != 5) return std::nullopt;
  if (model.substr(0, 3) != "816" && model.substr(0, 3) != "819") return std::nullopt;
  return std::string(model);
}

double ParseFirmwareVersion(std::string_view identification) {
  size_t mark = identification.find(",V");
  if (mark == std::string_view::npos) return 0.0;
  std::string_view rest = identification.substr(mark + 2);
  size_t paren = rest.find('(');
  if (paren == std::string_view::npos) return 0.0;
  return ParseLeadingNumber(rest.substr(0, paren)).value_or(0.0);
}

std::optional<double> ParseHwInfoValue(std::string_view text, std::string_view label) {
  if (label.empty()) return std::nullopt;
  size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at + label.size());
  line = line.substr(0, line.find_first_of("\r\n"));
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(equals + 1);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  return ParseLeadingNumber(value.substr(0, value.find_first_of(" \t")));
}

std::optional<double> ParseQuotedTemperature(std::string_view text, bool meanOfTwo) {
  size_t quote = text.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(quote + 1);
  size_t end = rest.find_first_of(", \"");
  std::optional<double> first = ParseLeadingNumber(rest.substr(0, end));
  if (!first || !meanOfTwo) return first;
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view second = rest.substr(comma + 1);
  std::optional<double> other = ParseLeadingNumber(second.substr(0, second.find('"')));
  if (!other) return std::nullopt;
  return (*first + *other) / 2.0;
}

std::optional<std::vector<uint32_t>> ParseTickCounters(const uint8_t* bytes, size_t count) {
  if (count % 4 != 0 || (count != 0 && !bytes)) return std::nullopt;
  std::vector<uint32_t> counters(count / 4);
  for (size_t i = 0; i < counters.size(); ++i) {
    const uint8_t* p = bytes + i * 4;
    counters[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                  static_cast<uint32_t>(p[3]) << 24;
  }
  return counters;
}

int ConvertTicksToLambdaLog(const uint8_t* bytes, size_t count, double clock, double filter, const LambdaGrid& grid,
                            CLambdaLog& log) {
  std::optional<std::vector<uint32_t>> counters = ParseTickCounters(bytes, count);
  if (!counters) return kResultFailed;
  if (!(clock > 0.0) || !(grid.speed > 0.0) || !(grid.step > 0.0)) return kResultBadLog;
  double points = (grid.stop - grid.start) / grid.step + 1.0;
  if (!(points >= 1.0) || points > CLambdaLog::kMaxPoints) return kResultBadLog;
  int m = static_cast<int>(points);

  std::vector<double> kept;
  std::vector<double> wavelengths;
  try {
    kept.reserve(counters->size());
    wavelengths.resize(static_cast<size_t>(m));
  } catch (const std::bad_alloc&) {
    return kResultNoMemory;
  }
  const uint32_t first = counters->empty() ? 0 : counters->front();
  for (size_t i = 0; i < counters->size(); ++i) {
    double t = static_cast<double>(static_cast<uint32_t>((*counters)[i] - first)) / 4.0 / 2.0 / clock / 1000.0;
    if (i == 0) {
      kept.push_back(t);
      continue;
    }
    if (t == 0.0) break;
    if (t <= kept.back()) continue;
    if (filter != 0.0 && t - kept.back() < filter) continue;
    kept.push_back(t);
  }
  if (kept.size() < 2) return kResultBadLog;

  const double perSecond = grid.speed / grid.step;
  const size_t lastSegment = kept.size() - 2;
  size_t k = 0;
  double time = 0.0;
  for (int j = 0; j < m; ++j) {
    while (k < lastSegment && time > kept[k + 1]) ++k;
    double from = static_cast<double>(k) * grid.step + grid.start;
    double fraction = (time - kept[k]) / (kept[k + 1] - kept[k]);
    wavelengths[static_cast<size_t>(j)] = (from + fraction * grid.step) / 1e9;
    time += 1.0 / perSecond;
  }

  if (log.SetSize(m) != 0) return kResultFailed;
  std::memcpy(log.GetWavelengths(), wavelengths.data(), wavelengths.size() * sizeof(double));
  log.m_dStart = grid.start;
  log.m_dStop = grid.stop;
  log.m_dSpeed = grid.speed;
  log.m_dStep = grid.step;
  return kResultOk;
}

double LambdaLogStep(double start, double stop, double speed) {
  double step = std::floor(speed / 2000.0 / 0.01 + kQuantumSlack) * 0.01;
  if (step < 0.01) step = 0.01;
  double range = stop - start;
  if (static_cast<long long>(range / step) > 2000) step = std::ceil(range / 2000.0 / 0.01 - kQuantumSlack) * 0.01;
  return step;
}

double RoundToPicometre(double nm) { return static_cast<double>(static_cast<long long>(nm * 1000.0 + 0.5)) / 1000.0; }

int BuildEvenLambdaLog(const LambdaGrid& grid, CLambdaLog& log) {
  if (!(grid.step > 0.0)) return kResultBadLog;
  double points = std::floor((grid.stop - grid.start) / grid.step + kQuantumSlack) + 1.0;
  if (!(points >= 1.0) || points > CLambdaLog::kMaxPoints) return kResultBadLog;
  int n = static_cast<int>(points);
  if (log.SetSize(n) != 0) return kResultNoMemory;
  double* values = log.GetWavelengths();
  for (int i = 0; i < n; ++i) values[i] = (grid.start + i * grid.step) * 1e-9;
  log.m_dStart = grid.start;
  log.m_dStop = grid.stop;
  log.m_dSpeed = grid.speed;
  log.m_dStep = grid.step;
  return kResultOk;
}

}  // namespace travo::laser
