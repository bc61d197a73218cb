// The "Controller" search library: a bounded pattern search over the five
// channel values of a polarization controller that minimises a criterion the
// caller measures.
//
// The caller hands over the search parameters (seven arrays of up to five
// values: start values, first step, lower and upper bound, deviation, least
// step, step shrink factor), takes the values to apply
// (ControllerGetSetValues), measures the criterion at them and reports it
// (ControllerPolStabilize), which gives the next values to apply. The search
// probes one channel at a time, up then down by that channel's step: a
// better criterion is kept and the step grows (up to half the range), two
// failed probes shrink the step (down to the least step). Values are kept in
// [lower, upper) by wrapping, as the channels are periodic. The best
// criterion seen is ControllerMinCriterion.
//
// The state is process-wide; the library is meant for one caller at a time
// on one thread.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int kMaxChannels = 5;
constexpr int kArrays = 7;
constexpr int kVersion = 100;
constexpr double kTwoPi = 6.283185307179586;

using Values = std::array<double, kMaxChannels>;

struct Search {
  int count = kMaxChannels;
  std::array<Values, kArrays> parameters{};
  Values base{};   // the best values so far
  Values trial{};  // the values handed out, awaiting their criterion
  Values step{};   // the present step of each channel
  double best = std::numeric_limits<double>::infinity();
  bool haveBase = false;  // the base values have a criterion
  int channel = 0;
  int direction = 1;
  uint32_t random = 0x2545F491u;

  Search() { Defaults(); }

  void Defaults() {
    static constexpr double kDefaults[kArrays] = {1.5, 0.01, 0.0, 6.28, 0.0, 0.0001, 0.5};
    count = kMaxChannels;
    for (int a = 0; a < kArrays; ++a) parameters[static_cast<size_t>(a)].fill(kDefaults[a]);
    Restart();
  }

  double Lower(int j) const { return parameters[2][static_cast<size_t>(j)]; }
  double Span(int j) const {
    const double span = parameters[3][static_cast<size_t>(j)] - Lower(j);
    return std::isfinite(span) && span > 0.0 ? span : kTwoPi;
  }
  double LeastStep(int j) const {
    const double least = parameters[5][static_cast<size_t>(j)];
    return std::isfinite(least) && least > 0.0 ? least : 1e-6;
  }
  double Shrink(int j) const {
    const double shrink = parameters[6][static_cast<size_t>(j)];
    return std::isfinite(shrink) && shrink > 0.0 && shrink < 1.0 ? shrink : 0.5;
  }
  double Wrap(int j, double value) const {
    if (!std::isfinite(value)) value = Lower(j);
    double offset = std::fmod(value - Lower(j), Span(j));
    if (offset < 0.0) offset += Span(j);
    return Lower(j) + offset;
  }
  double ClampStep(int j, double value) const {
    if (!std::isfinite(value)) value = LeastStep(j);
    const double most = Span(j) / 2.0;
    if (value > most) value = most;
    if (value < LeastStep(j)) value = LeastStep(j);
    return value;
  }

  // Back to the start values with the first steps; nothing measured yet.
  void Restart() {
    for (int j = 0; j < kMaxChannels; ++j) {
      base[static_cast<size_t>(j)] = Wrap(j, parameters[0][static_cast<size_t>(j)]);
      step[static_cast<size_t>(j)] = ClampStep(j, parameters[1][static_cast<size_t>(j)]);
    }
    trial = base;
    best = std::numeric_limits<double>::infinity();
    haveBase = false;
    channel = 0;
    direction = 1;
  }

  void Probe(double gain) {
    trial = base;
    const size_t j = static_cast<size_t>(channel);
    trial[j] = Wrap(channel, base[j] + direction * step[j] * gain);
  }

  void NextChannel() {
    channel = (channel + 1) % count;
    direction = 1;
  }

  // The criterion measured at the trial values; the next trial.
  void Report(double gain, double criterion) {
    if (!std::isfinite(gain) || gain <= 0.0) gain = 1.0;
    // A reading that is no number never counts as better.
    if (std::isnan(criterion)) criterion = std::numeric_limits<double>::infinity();
    const size_t j = static_cast<size_t>(channel);
    if (!haveBase) {
      base = trial;
      best = criterion;
      haveBase = true;
    } else if (criterion < best) {
      base = trial;
      best = criterion;
      step[j] = ClampStep(channel, step[j] * 2.0);
      NextChannel();
    } else if (direction > 0) {
      direction = -1;
    } else {
      step[j] = ClampStep(channel, step[j] * Shrink(channel));
      NextChannel();
    }
    Probe(gain);
  }
};

Search& State() {
  static Search search;
  return search;
}

void CopyOut(const Values& from, double* to) {
  if (!to) return;
  for (int j = 0; j < kMaxChannels; ++j) to[j] = from[static_cast<size_t>(j)];
}

}  // namespace

#define CONTROLLER_EXPORT extern "C" __attribute__((visibility("default")))

// Present in every version: the caller's check that this is the library.
CONTROLLER_EXPORT int DLLTest() { return 1; }

CONTROLLER_EXPORT int DLLVersion() { return kVersion; }

// Starts a new search from the present parameters. The mode and flags are
// kept for callers that pass them; this search has one mode.
CONTROLLER_EXPORT int ControllerInitialize(int mode, int flags) {
  (void)mode;
  (void)flags;
  State().Restart();
  return 0;
}

// Takes the parameters (count 1 to 5; every array must be given) and starts
// the search anew. -1, with nothing changed, for a bad count or a missing
// array.
CONTROLLER_EXPORT int ControllerSetParameter(int count, const double* start, const double* firstStep,
                                             const double* lower, const double* upper, const double* deviation,
                                             const double* leastStep, const double* shrink) {
  const double* arrays[kArrays] = {start, firstStep, lower, upper, deviation, leastStep, shrink};
  if (count < 1 || count > kMaxChannels) return -1;
  for (const double* array : arrays)
    if (!array) return -1;
  Search& search = State();
  search.count = count;
  for (int a = 0; a < kArrays; ++a)
    for (int j = 0; j < kMaxChannels; ++j)
      search.parameters[static_cast<size_t>(a)][static_cast<size_t>(j)] = j < count ? arrays[a][j] : 0.0;
  search.Restart();
  return 0;
}

CONTROLLER_EXPORT int ControllerGetParameter(int* count, double* start, double* firstStep, double* lower, double* upper,
                                             double* deviation, double* leastStep, double* shrink) {
  Search& search = State();
  if (count) *count = search.count;
  double* arrays[kArrays] = {start, firstStep, lower, upper, deviation, leastStep, shrink};
  for (int a = 0; a < kArrays; ++a) CopyOut(search.parameters[static_cast<size_t>(a)], arrays[a]);
  return 0;
}

// Sets the deviation of every channel; the search keeps it and does not use
// it.
CONTROLLER_EXPORT int ControllerSetDeviation(double deviation) {
  State().parameters[4].fill(deviation);
  return 0;
}

// Random start values within the bounds (a fixed pseudo-random sequence);
// the search starts anew from them.
CONTROLLER_EXPORT int ControllerRandomSetValues(double* values) {
  Search& search = State();
  for (int j = 0; j < kMaxChannels; ++j) {
    search.random = search.random * 1664525u + 1013904223u;
    const double unit = static_cast<double>(search.random >> 8) / static_cast<double>(1u << 24);
    search.parameters[0][static_cast<size_t>(j)] = search.Lower(j) + unit * search.Span(j);
  }
  search.Restart();
  CopyOut(search.trial, values);
  return 0;
}

// The values to apply next.
CONTROLLER_EXPORT int ControllerGetSetValues(double* values) {
  if (!values) return -1;
  CopyOut(State().trial, values);
  return 0;
}

// The criterion measured at the values last handed out; `values` receives
// the next values to apply. `gain` scales the probe steps (1 unchanged).
CONTROLLER_EXPORT int ControllerPolStabilize(double gain, double criterion, double* values) {
  Search& search = State();
  search.Report(gain, criterion);
  CopyOut(search.trial, values);
  return 0;
}

// Nothing is recorded beyond the search state.
CONTROLLER_EXPORT int ControllerDumpData() { return 0; }

// The best criterion reported since the search started; 0 before any.
CONTROLLER_EXPORT double ControllerMinCriterion() {
  const Search& search = State();
  return search.haveBase && std::isfinite(search.best) ? search.best : 0.0;
}
