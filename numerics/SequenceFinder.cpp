#include "SequenceFinder.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Format.h"
#include "PromptHost.h"
#include "Rand.h"

namespace travo {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr int kNotSupported = 64;
constexpr int kBadArgument = 17;
constexpr int kCallLimitExceeded = 65;
constexpr int kPolarimeterLocked = 81;

// Oversampling, samples per acquisition and the trigger variable of the
// polarimeter (module 3).
constexpr int kPolarimeterModule = 3;
constexpr int kOversampling = 6;
constexpr int kSampleCount = 16;
constexpr int kTriggerVariable = 3;

// A configuration call that the controller does not support is no failure.
int Tolerated(int status) { return status == kNotSupported ? 0 : status; }

// S1..S3 of a Stokes vector divided by their length.
bool Direction(const float* stokes, double* s) {
  double length =
      std::sqrt(double(stokes[1]) * stokes[1] + double(stokes[2]) * stokes[2] + double(stokes[3]) * stokes[3]);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int i = 0; i < 3; ++i) s[i] = stokes[i + 1] / length;
  return true;
}

float Distance3(const double* a, const double* b) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return static_cast<float>(std::sqrt(sum));
}

float Wrap(float angle) {
  if (!std::isfinite(angle)) return 0.0f;
  while (angle >= kTwoPi) angle -= kTwoPi;
  while (angle < 0.0f) angle += kTwoPi;
  return angle;
}

SequenceTable DefaultTargets() {
  SequenceTable t;
  t.rows = 6;
  t.columns = 3;
  t.cells = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
  return t;
}

bool TableFits(const SequenceTable& t) {
  return t.rows >= 0 && t.columns >= 0 && t.cells.size() == static_cast<size_t>(t.rows) * t.columns;
}

}  // namespace

// ---------------------------------------------------------------------------
// CSequenceFinder

CSequenceFinder::CSequenceFinder() : m_targets(DefaultTargets()) {
  // Pairs of moves: a plate alone, then the plate with its neighbour.
  for (int plate = 0; plate < 5; ++plate) {
    for (int i = 0; i < 2; ++i) {
      m_movePlate1.push_back(plate);
      m_movePlate2.push_back(-1);
    }
    for (int i = 0; i < 2; ++i) {
      m_movePlate1.push_back(plate);
      m_movePlate2.push_back((plate + 1) % 5);
    }
  }
  m_moveCount = static_cast<int>(m_movePlate1.size());
}

CSequenceFinder::~CSequenceFinder() {
  if (m_log) std::fclose(m_log);
}

float CSequenceFinder::StepSize(float e0) {
  float step = (e0 / 0.04f) * 0.001f * kPi;
  return std::clamp(step, 0.012566371f, 0.15707964f);
}

void CSequenceFinder::StoreSequence(StoredSequence& series) {
  series.clear();
  if (m_controller) m_channels = m_controller->GetChannelCount();
  series.push_back(m_targets);
  for (const std::vector<float>* values : {&m_retardations, &m_orientations}) {
    SequenceTable table;
    if (m_channels > 0 && values->size() == static_cast<size_t>(m_targets.rows) * m_channels) {
      table.rows = m_targets.rows;
      table.columns = m_channels;
      table.cells.assign(values->begin(), values->end());
    }
    series.push_back(std::move(table));
  }
}

int CSequenceFinder::LoadSequence(const StoredSequence& series) {
  if (series.size() < 3) return -1;
  int channels = m_controller ? m_controller->GetChannelCount() : m_channels;
  const SequenceTable& targets = series[0];
  const SequenceTable& retardations = series[1];
  const SequenceTable& orientations = series[2];
  // Settings for every target and every channel, or nothing is taken.
  if (channels < 1 || targets.rows < 1 || targets.columns != 3 || !TableFits(targets)) return -1;
  for (const SequenceTable* t : {&retardations, &orientations})
    if (!TableFits(*t) || t->rows != targets.rows || t->columns < channels) return -1;

  m_channels = channels;
  m_targets = targets;
  const size_t cells = static_cast<size_t>(targets.rows) * channels;
  m_retardations.assign(cells, 0.0f);
  m_orientations.assign(cells, 0.0f);
  for (int row = 0; row < targets.rows; ++row) {
    for (int c = 0; c < channels; ++c) {
      m_retardations[static_cast<size_t>(row) * channels + c] = static_cast<float>(retardations.At(row, c));
      m_orientations[static_cast<size_t>(row) * channels + c] = static_cast<float>(orientations.At(row, c));
    }
  }
  return 0;
}

void CSequenceFinder::SetTargets(const SequenceTable& targets) {
  if (targets == m_targets) return;
  m_targets = targets;
  if (!TableFits(m_targets)) m_targets = SequenceTable{};
  m_orientations.clear();
  m_retardations.clear();
}

int CSequenceFinder::AdjustController(const StepObserver& notified) {
  std::unique_ptr<IProgressWindow> progress = PromptHost().OpenProgress("Adjusting polarization controller ...");
  int error = StartSearch();
  if (error == 0) {
    while (!progress->IsCancelled()) {
      int more = Search(&error);
      progress->SetText(m_progressText);
      progress->SetPercentDouble(m_progress * 100.0);
      if (notified) notified(*this);
      if (more != 1) break;
    }
  }
  StopSearch();
  progress->Close();
  if (error == 0 && m_callLimit != -1 && m_callCount > m_callLimit) return kCallLimitExceeded;
  return error;
}

int CSequenceFinder::StartSearch() {
  m_progressText.clear();
  m_progress = 0.0;
  m_callCount = 0;
  m_lockedHere = false;
  if (!m_controller || !m_polarimeter) return kBadArgument;
  // Someone else's acquisition must not be disturbed.
  if (m_polarimeter->IsLocked() || !m_polarimeter->Lock()) return kPolarimeterLocked;
  m_lockedHere = true;

  m_external = m_controller->GetIdString() != m_polarimeter->GetIdString();
  m_channels = m_controller->GetChannelCount();
  if (m_channels < 1 || m_targets.rows < 1 || m_targets.columns < 3) return kBadArgument;
  m_errors.assign(m_targets.rows, 0.0f);

  int error = PreparePolarimeter();
  if (error == 0) InitializeSettings();
  m_delay = m_controller->GetSequenceDelay(m_external);
  if (error == 0) error = Tolerated(m_controller->SetRepetitionRate(m_repetitionRate));
  if (error == 0) error = Tolerated(m_controller->SetTimeBase(m_external ? 0 : 1));
  if (error == 0) error = Tolerated(m_controller->SetSynchronization(m_external ? 3 : 5));
  if (error == 0) {
    int holdOff =
        m_external && m_repetitionRate > 0.0f ? static_cast<int>(m_delay * (1.0f / m_repetitionRate) * 1000.0f) : 0;
    m_controller->SetHoldOff(holdOff);
    m_controller->SetPrescaler(0);
  }
  if (error == 0) error = UploadSequence();
  if (error == 0) error = StartPolarimeterAcquisition();
  if (error == 0) {
    m_moveIndex = 0;
    m_firstPlate = m_movePlate1[0];
    m_secondPlate = m_movePlate2[0];
    m_targetIndex = m_targets.rows - 1;
    m_sampleIndex = m_targetIndex + m_delay;
    m_state = 0;
    m_tries = 0;
    m_done = false;
    m_running = true;
    m_reached = false;
    m_reachedInRow = 0;
    m_currentThreshold = 4.0f * m_finalThreshold;
    m_lowestRow = m_targets.rows;
  } else {
    StopController();
  }
  return error;
}

int CSequenceFinder::Search(int* error) {
  ++m_callCount;
  const int targets = m_targets.rows;
  m_progressText = StrFormat(
      "SeqIdx=%d/%d E=%.3f", m_targetIndex, targets,
      m_targetIndex >= 0 && m_targetIndex < static_cast<int>(m_errors.size()) ? m_errors[m_targetIndex] : 0.0f);
  m_progress = targets > 0 ? double(m_targetIndex) / targets : 0.0;
  *error = ReadPolarimeterSamples();
  if (*error != 0) return 0;

  do {
    m_reached = false;
    float distance = 0.0f;
    switch (m_state) {
      case 0:
        if (MeasureDistance(m_targetIndex, m_sampleIndex, &distance)) {
          m_e0 = distance;
          if (!(m_e0 < m_currentThreshold)) {
            TurnMove(m_probeStep);
            *error = UploadSequence();
            m_state = 1;
          } else {
            m_reached = true;
            m_errors[m_targetIndex] = m_e0;
            ++m_tries;
            WriteLog();
            m_state = 0;
          }
        }
        break;
      case 1:
        if (MeasureDistance(m_targetIndex, m_sampleIndex, &distance)) {
          TurnMove(-m_probeStep);
          *error = UploadSequence();
          m_state = 2;
        }
        break;
      case 2: {
        // m_measured still holds the sample at the probe position.
        double t[3] = {m_target[1], m_target[2], m_target[3]};
        double m[3] = {m_measured[1], m_measured[2], m_measured[3]};
        m_e1 = Distance3(t, m);
        m_gradient = (m_e1 - m_e0) / m_probeStep;
        m_stepSize = StepSize(m_e0);
        m_stepSign = m_gradient > 0.0f ? -1.0f : 1.0f;
        TurnMove(m_stepSize * m_stepSign);
        *error = UploadSequence();
        m_state = 3;
        break;
      }
      case 3:
        if (MeasureDistance(m_targetIndex, m_sampleIndex, &distance)) {
          m_e2 = distance;
          if (m_e2 > m_e0) {
            TurnMove(-m_stepSize * m_stepSign);
            *error = UploadSequence();
          }
          m_errors[m_targetIndex] = m_e2;
          ++m_tries;
          WriteLog();
          m_state = 0;
        }
        break;
      default:
        m_state = 0;
        break;
    }
    if (*error != 0) return 0;
  } while (m_reached && !IsDone());
  return IsDone() ? 0 : 1;
}

void CSequenceFinder::StopSearch() {
  if (m_polarimeter) {
    if (m_polarimeter->StopAcquisition() == 0)
      m_polarimeter->CommonVariableSetInt(kPolarimeterModule, kOversampling, 0, m_savedOversampling);
  }
  if (m_log) {
    std::fclose(m_log);
    m_log = nullptr;
  }
  if (m_lockedHere && m_polarimeter) m_polarimeter->Unlock();
  m_lockedHere = false;
}

int CSequenceFinder::PreparePolarimeter() {
  int error = m_polarimeter->CommonVariableGetInt(kPolarimeterModule, kOversampling, 0, &m_savedOversampling);
  if (error == 0) error = StopController();
  if (error == 0) error = m_polarimeter->MeasureReference(0.0);
  return error;
}

int CSequenceFinder::StartPolarimeterAcquisition() {
  int error = 0;
  if (m_repetitionRate > 0.0f) {
    error = m_polarimeter->SetSamplingRate(m_repetitionRate);
    if (error == 0) error = m_polarimeter->CommonVariableSetInt(kPolarimeterModule, kOversampling, 0, 1);
  } else if (m_repetitionRate == 0.0f && !m_external) {
    error = m_polarimeter->CommonVariableSetInt(kPolarimeterModule, kOversampling, 0, 1);
  }
  const int samples = m_targets.rows + m_controller->GetSequenceDelay(m_external);
  if (error == 0) error = m_polarimeter->StopAcquisition();
  if (error == 0) error = m_polarimeter->CommonVariableSetInt(kPolarimeterModule, kSampleCount, 0, samples);
  if (error == 0) error = m_polarimeter->CommonVariableSetInt(kPolarimeterModule, kTriggerVariable, 0, 0);
  if (error == 0) error = m_polarimeter->SetAcquisitionActive(true);
  return error;
}

int CSequenceFinder::ReadPolarimeterSamples() { return m_polarimeter->ReadAcquiredSamples(); }

void CSequenceFinder::WriteLog() {
  const int targets = m_targets.rows;
  if (m_log) {
    std::fprintf(m_log, "%d %d %d %d %d ", m_sampleIndex, m_targetIndex, m_moveIndex, m_firstPlate, m_secondPlate);
    std::fprintf(m_log, "%.2f %.2f %.2f ", m_targets.At(m_targetIndex, 0), m_targets.At(m_targetIndex, 1),
                 m_targets.At(m_targetIndex, 2));
    std::fprintf(m_log, "%f %f %f %f %f ", m_e0, m_e1, m_gradient, m_stepSize, m_stepSign);
    for (int c = 0; c < m_channels; ++c)
      std::fprintf(m_log, "%f ", m_orientations[static_cast<size_t>(m_targetIndex) * m_channels + c]);
    for (float e : m_errors) std::fprintf(m_log, "%f ", e);
    std::fprintf(m_log, "\n");
  }
  m_reachedInRow = m_reached ? m_reachedInRow + 1 : 0;
  m_done = false;
  if (m_reachedInRow >= targets) {
    if (m_currentThreshold <= m_finalThreshold) {
      m_done = true;
      return;
    }
    m_currentThreshold *= 0.5f;
    m_reachedInRow = 0;
    m_reached = false;
  }
  if (m_reached || m_tries > m_triesLimit || m_errors[m_targetIndex] < m_currentThreshold) {
    m_tries = 0;
    --m_targetIndex;
    --m_sampleIndex;
    if (m_targetIndex < 0) {
      m_running = false;
      m_targetIndex += targets;
      m_sampleIndex += targets;
    }
  } else {
    TakeMove(m_moveIndex + 1);
  }
}

void CSequenceFinder::TakeMove(int index) {
  // The table names five plates; a move that needs a plate the controller
  // lacks is passed over.
  for (int i = 0; i < m_moveCount; ++i) {
    int candidate = (index + i) % m_moveCount;
    if (m_movePlate1[candidate] < m_channels && m_movePlate2[candidate] < m_channels) {
      m_moveIndex = candidate;
      break;
    }
  }
  m_firstPlate = m_movePlate1[m_moveIndex];
  m_secondPlate = m_movePlate2[m_moveIndex];
}

void CSequenceFinder::RotatePlate(int row, int plate, float delta) {
  if (row < 0 || row >= m_targets.rows || plate < 0 || plate >= m_channels) return;
  if (m_orientations.size() != static_cast<size_t>(m_targets.rows) * m_channels) return;
  if (row < m_lowestRow) m_lowestRow = row;
  float* values = &m_orientations[static_cast<size_t>(row) * m_channels];
  values[plate] = Wrap(values[plate] + delta);
  // The next target (the row before) starts from this solution.
  if (row == m_lowestRow && row > 0) std::copy(values, values + m_channels, values - m_channels);
}

void CSequenceFinder::TurnMove(float delta) {
  RotatePlate(m_targetIndex, m_firstPlate, delta);
  if (m_secondPlate >= 0) RotatePlate(m_targetIndex, m_secondPlate, delta);
}

bool CSequenceFinder::MeasureDistance(int row, int index, float* distance) {
  if (index < 0 || index >= m_polarimeter->GetSampleCount()) return false;
  float sample[4];
  if (!m_polarimeter->GetSample(index, sample)) return false;
  float target[4] = {1.0f, static_cast<float>(m_targets.At(row, 0)), static_cast<float>(m_targets.At(row, 1)),
                     static_cast<float>(m_targets.At(row, 2))};
  double t[3], m[3];
  if (!Direction(target, t)) t[0] = t[1] = t[2] = 0.0;
  if (!Direction(sample, m)) m[0] = m[1] = m[2] = 0.0;
  for (int i = 0; i < 3; ++i) {
    m_target[i + 1] = static_cast<float>(t[i]);
    m_measured[i + 1] = static_cast<float>(m[i]);
  }
  m_target[0] = m_measured[0] = 1.0f;
  *distance = Distance3(t, m);
  return true;
}

void CSequenceFinder::InitializeSettings() {
  const size_t cells = static_cast<size_t>(m_targets.rows) * m_channels;
  m_orientations.assign(cells, 0.0f);
  m_retardations.assign(cells, 0.0f);
  for (size_t i = 0; i < cells; ++i) {
    m_orientations[i] = static_cast<float>(Rand()) / 32767.0f * kPi;
    m_retardations[i] = static_cast<int>(i % m_channels) == 2 ? 0.5f : 0.25f;
  }
}

int CSequenceFinder::UploadSequence() {
  int error = m_controller->WriteVoltageBlock(m_orientations.data(), m_retardations.data(), m_channels, m_targets.rows);
  if (error == 0) error = m_controller->SetSequenceMode(m_sequenceMode);
  if (error == 0) error = m_controller->WriteSettings(32);
  return error;
}

int CSequenceFinder::StopController() {
  int error = m_polarimeter->StopAcquisition();
  if (error == 0) error = m_controller->WriteSettings(0);
  return error;
}

// ---------------------------------------------------------------------------
// CSequenceFinderFullIterate

CSequenceFinderFullIterate::CSequenceFinderFullIterate() = default;
CSequenceFinderFullIterate::~CSequenceFinderFullIterate() = default;

void CSequenceFinderFullIterate::InitializeSettings() {
  const int n = GetIntermediateCount();
  m_intermediate = n;
  // A run cancelled in coarse mode leaves the working table in place (unless
  // new targets replaced it since): take the main rows back first.
  if (m_expanded && m_targets == m_working) {
    const int stride = m_userTargets.rows > 0 ? m_targets.rows / m_userTargets.rows : 1;
    std::vector<float> orientations, retardations;
    if (m_orientations.size() == static_cast<size_t>(m_targets.rows) * m_channels) {
      for (int i = 0; i < m_userTargets.rows; ++i) {
        auto from = static_cast<size_t>(i) * stride * m_channels;
        orientations.insert(orientations.end(), m_orientations.begin() + from,
                            m_orientations.begin() + from + m_channels);
        retardations.insert(retardations.end(), m_retardations.begin() + from,
                            m_retardations.begin() + from + m_channels);
      }
    }
    m_targets = m_userTargets;
    m_orientations = std::move(orientations);
    m_retardations = std::move(retardations);
    m_expanded = false;
  }
  m_userTargets = m_targets;
  const int users = m_userTargets.rows;
  const int stride = n + 1;

  SequenceTable working;
  working.rows = users * stride;
  working.columns = 3;
  working.cells.reserve(static_cast<size_t>(working.rows) * 3);
  for (int i = 0; i < users; ++i)
    for (int k = 0; k < stride; ++k)
      for (int c = 0; c < 3; ++c) working.cells.push_back(m_userTargets.At(i, c));

  const size_t cells = static_cast<size_t>(working.rows) * n;
  std::vector<float> orientations(cells, 0.0f), retardations(cells, 0.25f);
  const bool earlier = m_orientations.size() == static_cast<size_t>(users) * n &&
                       m_retardations.size() == static_cast<size_t>(users) * n;
  if (earlier) {
    for (int i = 0; i < users; ++i) {
      std::copy_n(&m_orientations[static_cast<size_t>(i) * n], n, &orientations[static_cast<size_t>(i) * stride * n]);
      std::copy_n(&m_retardations[static_cast<size_t>(i) * n], n, &retardations[static_cast<size_t>(i) * stride * n]);
    }
  }
  m_targets = working;
  m_working = std::move(working);
  m_orientations = std::move(orientations);
  m_retardations = std::move(retardations);
  m_expanded = true;
  m_errors.assign(users, 0.0f);

  m_records.assign(users, TargetRecord{});
  for (TargetRecord& rec : m_records) {
    rec.response.assign(static_cast<size_t>(n) * 3, 0.0);
    rec.probeDistance.assign(n, 0.0f);
    rec.lastTurn.assign(n, 0.0f);
  }
  m_coarse = true;
  m_state = 0;
  PlanMoves();
  DeleteDebugFiles();
}

void CSequenceFinderFullIterate::DeleteDebugFiles() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (::fnmatch("SOPCtrlDebug*.m", entry->d_name, 0) != 0) continue;
    // A shared temporary folder holds other users' files and links to
    // anywhere: only our own regular files go.
    std::string path = folder + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

void CSequenceFinderFullIterate::PlanTarget(int target) {
  TargetRecord& rec = m_records[target];
  const int n = m_intermediate;
  rec.plate1.assign(n, 0);
  rec.plate2.assign(n, -1);
  rec.dir1.assign(n, 1);
  rec.dir2.assign(n, 1);
  for (int k = 0; k < n; ++k) {
    int neighbour = (k + 1) % n;
    switch (rec.pass % 4) {
      case 0:
        rec.plate1[k] = k;
        break;
      case 1:
        rec.plate1[k] = k;
        rec.plate2[k] = neighbour != k ? neighbour : -1;
        break;
      case 2:
        rec.plate1[k] = k;
        rec.plate2[k] = neighbour != k ? neighbour : -1;
        rec.dir2[k] = -1;
        break;
      default:
        rec.plate1[k] = Rand() % n;
        rec.dir1[k] = Rand() % 2 ? 1 : -1;
        break;
    }
  }
}

void CSequenceFinderFullIterate::ApplyStep(int row, const TargetRecord& rec, int step, float angle) {
  const int n = m_intermediate;
  float* values = &m_orientations[static_cast<size_t>(row) * n];
  values[rec.plate1[step]] = Wrap(values[rec.plate1[step]] + rec.dir1[step] * angle);
  if (rec.plate2[step] >= 0) values[rec.plate2[step]] = Wrap(values[rec.plate2[step]] + rec.dir2[step] * angle);
}

void CSequenceFinderFullIterate::PlanMoves() {
  if (!m_coarse) return;
  const int n = m_intermediate;
  const int stride = n + 1;
  for (int i = 0; i < static_cast<int>(m_records.size()); ++i) {
    PlanTarget(i);
    const size_t main = static_cast<size_t>(i) * stride * n;
    for (int k = 0; k < n; ++k) {
      const size_t row = main + static_cast<size_t>(k + 1) * n;
      std::copy_n(&m_orientations[main], n, &m_orientations[row]);
      std::copy_n(&m_retardations[main], n, &m_retardations[row]);
      if (m_records[i].open) ApplyStep(i * stride + k + 1, m_records[i], k, m_angleStep);
    }
  }
}

bool CSequenceFinderFullIterate::SampleDirection(int index, double* s) {
  if (index < 0 || index >= m_polarimeter->GetSampleCount()) return false;
  float sample[4];
  return m_polarimeter->GetSample(index, sample) && Direction(sample, s);
}

void CSequenceFinderFullIterate::EvaluateTargets() {
  const int n = m_intermediate;
  const int stride = m_coarse ? n + 1 : 1;
  for (int i = 0; i < static_cast<int>(m_records.size()); ++i) {
    TargetRecord& rec = m_records[i];
    rec.evaluated = false;
    float tv[4] = {1.0f, static_cast<float>(m_userTargets.At(i, 0)), static_cast<float>(m_userTargets.At(i, 1)),
                   static_cast<float>(m_userTargets.At(i, 2))};
    double target[3], measured[3];
    const int main = m_delay + i * stride;
    if (!Direction(tv, target) || !SampleDirection(main, measured)) continue;
    rec.evaluated = true;
    std::copy_n(measured, 3, rec.measured);
    rec.distance = Distance3(target, measured);
    rec.open = rec.distance > m_tolerance;
    m_errors[i] = rec.distance;
    if (!m_coarse || !rec.open) continue;
    float largest = 0.0f;
    for (int k = 0; k < n; ++k) {
      double probe[3];
      if (!SampleDirection(main + k + 1, probe)) std::copy_n(measured, 3, probe);
      for (int c = 0; c < 3; ++c) rec.response[static_cast<size_t>(k) * 3 + c] = probe[c] - measured[c];
      rec.probeDistance[k] = Distance3(probe, measured);
      largest = std::max(largest, rec.probeDistance[k]);
    }
    // Probes that hardly move the SOP give no direction to follow.
    rec.usable = largest >= 0.2f * m_angleStep;
  }
}

int CSequenceFinderFullIterate::GetFoundCount() const {
  int found = 0;
  for (const TargetRecord& rec : m_records) found += rec.open ? 0 : 1;
  return found;
}

int CSequenceFinderFullIterate::SolveMoves(const TargetRecord& rec, const double* wanted,
                                           std::vector<double>& coefficients, double* L) {
  const int n = m_intermediate;
  double sumSquares = 0.0;
  for (double r : rec.response) sumSquares += r * r;
  *L = std::max(std::sqrt(sumSquares), 0.002);
  double goal[3];
  for (int c = 0; c < 3; ++c) goal[c] = *L * wanted[c];
  coefficients.assign(n, 0.0);
  double sum[3] = {0, 0, 0};
  auto residual = [&](const double* s) {
    double e = 0.0;
    for (int c = 0; c < 3; ++c) e += (goal[c] - s[c]) * (goal[c] - s[c]);
    return std::sqrt(e);
  };
  int accepted = 0;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    double e = residual(sum);
    if (e <= 0.0001 || accepted >= 30) break;
    const double step = e / *L;
    const int k = iteration % n;
    const double* r = &rec.response[static_cast<size_t>(k) * 3];
    double trial[3];
    for (int c = 0; c < 3; ++c) trial[c] = sum[c] + step * r[c];
    const double t = residual(trial) - e;
    if (t == 0.0) continue;
    const double change = t > 0.0 ? -step : step;
    double candidate[3];
    for (int c = 0; c < 3; ++c) candidate[c] = sum[c] + change * r[c];
    if (residual(candidate) < e) {
      coefficients[k] += change;
      std::copy_n(candidate, 3, sum);
      ++accepted;
    }
  }
  return accepted > 0 ? 0 : kBadArgument;
}

void CSequenceFinderFullIterate::UpdateSettings() {
  const int n = m_intermediate;
  const int stride = n + 1;
  for (int i = 0; i < static_cast<int>(m_records.size()); ++i) {
    TargetRecord& rec = m_records[i];
    if (!rec.evaluated || !rec.open) continue;
    const int mainRow = m_coarse ? i * stride : i;
    float* main = &m_orientations[static_cast<size_t>(mainRow) * n];

    if (rec.bestDistance != -1.0f && !(rec.distance < rec.bestDistance)) {
      // The last pass made it worse: go back past where it started and try
      // another plan with smaller steps.
      for (int p = 0; p < n; ++p) main[p] = Wrap(main[p] - 1.3f * rec.lastTurn[p]);
      std::fill(rec.lastTurn.begin(), rec.lastTurn.end(), 0.0f);
      rec.bestDistance = -1.0f;
      rec.stepScale = std::max(rec.stepScale * 0.5f, 0.05f);
      ++rec.pass;
      continue;
    }
    rec.stepScale = std::min(rec.stepScale * 2.0f, 1.0f);

    double target[3];
    float tv[4] = {1.0f, static_cast<float>(m_userTargets.At(i, 0)), static_cast<float>(m_userTargets.At(i, 1)),
                   static_cast<float>(m_userTargets.At(i, 2))};
    Direction(tv, target);
    // Towards the target along the sphere; for nearly opposite points that
    // direction is undefined, so aim at a point beside the target instead.
    double dot = 0.0;
    for (int c = 0; c < 3; ++c) dot += target[c] * rec.measured[c];
    if (dot < -0.98) {
      int smallest = 0;
      for (int c = 1; c < 3; ++c)
        if (std::fabs(target[c]) < std::fabs(target[smallest])) smallest = c;
      target[smallest] += 1.0;
      double length = std::sqrt(target[0] * target[0] + target[1] * target[1] + target[2] * target[2]);
      for (double& v : target) v /= length;
      dot = 0.0;
      for (int c = 0; c < 3; ++c) dot += target[c] * rec.measured[c];
    }
    double wanted[3];
    for (int c = 0; c < 3; ++c) wanted[c] = target[c] - dot * rec.measured[c];
    double length = std::sqrt(wanted[0] * wanted[0] + wanted[1] * wanted[1] + wanted[2] * wanted[2]);
    std::vector<double> coefficients;
    double L = 0.0;
    if (length > 0.0)
      for (double& v : wanted) v /= length;
    if (length > 0.0 && rec.usable && SolveMoves(rec, wanted, coefficients, &L) == 0) {
      const double gain = std::min(rec.distance / L, 3.0) * (m_coarse ? 0.5 : 0.6);
      std::vector<float> moves(n);
      float largest = 0.0f;
      for (int k = 0; k < n; ++k) {
        moves[k] = static_cast<float>(m_angleStep * coefficients[k] * gain * rec.stepScale);
        largest = std::max(largest, std::fabs(moves[k]));
      }
      if (largest > 0.1f)
        for (float& m : moves) m *= 0.1f / largest;
      rec.bestDistance = rec.distance;
      std::fill(rec.lastTurn.begin(), rec.lastTurn.end(), 0.0f);
      for (int k = 0; k < n; ++k) {
        rec.lastTurn[rec.plate1[k]] += rec.dir1[k] * moves[k];
        if (rec.plate2[k] >= 0) rec.lastTurn[rec.plate2[k]] += rec.dir2[k] * moves[k];
        ApplyStep(mainRow, rec, k, moves[k]);
      }
    } else {
      rec.usable = false;
    }
    if (m_coarse && !rec.usable) {
      // Out of a flat spot along the probe that moved the SOP most.
      int best = 0;
      for (int k = 1; k < n; ++k)
        if (rec.probeDistance[k] > rec.probeDistance[best]) best = k;
      ApplyStep(mainRow, rec, best, 0.03f);
      rec.bestDistance = -1.0f;
    }
  }
  PlanMoves();
}

void CSequenceFinderFullIterate::EndCoarseMode() {
  const int n = m_intermediate;
  const int stride = n + 1;
  std::vector<float> orientations, retardations;
  for (int i = 0; i < m_userTargets.rows; ++i) {
    const size_t from = static_cast<size_t>(i) * stride * n;
    orientations.insert(orientations.end(), m_orientations.begin() + from, m_orientations.begin() + from + n);
    retardations.insert(retardations.end(), m_retardations.begin() + from, m_retardations.begin() + from + n);
  }
  m_targets = m_userTargets;
  m_orientations = std::move(orientations);
  m_retardations = std::move(retardations);
  m_expanded = false;
  m_coarse = false;
}

int CSequenceFinderFullIterate::Search(int* error) {
  ++m_callCount;
  *error = 0;
  m_targetIndex = 0;
  if (m_callLimit != -1 && m_callCount > m_callLimit && m_coarse) {
    // Out of calls: keep what was found, play it and settle.
    EndCoarseMode();
    *error = StartPolarimeterAcquisition();
    if (*error == 0) *error = UploadSequence();
    m_state = 1;
    return *error == 0 ? 1 : 0;
  }
  *error = ReadPolarimeterSamples();
  if (*error != 0) return 0;
  const int users = m_userTargets.rows;
  switch (m_state) {
    case 0: {
      EvaluateTargets();
      UpdateSettings();
      m_done = false;
      if (GetFoundCount() == users) {
        EndCoarseMode();
        *error = StartPolarimeterAcquisition();
      }
      if (*error == 0) *error = UploadSequence();
      const int found = GetFoundCount();
      m_progressText = StrFormat("Coarse Mode %d/%d SOPs found.", found, users);
      m_progress = users > 0 ? double(found) / users : 0.0;
      if (!m_coarse) m_state = 1;
      break;
    }
    case 1:
    case 2:
      ++m_state;
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      EvaluateTargets();
      UpdateSettings();
      *error = UploadSequence();
      m_progressText = StrFormat("Fine Mode %d/%d runs.", m_state - 3, 4);
      m_progress = (m_state - 3) / 4.0;
      ++m_state;
      break;
    default:
      m_done = true;
      break;
  }
  if (*error != 0) return 0;
  return m_done ? 0 : 1;
}

}  // namespace travo
