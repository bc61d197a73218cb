// The data-logging wizard's pages (see DataLogWizardLogic.h).
#include "wizards/DataLogWizardLogic.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "PropertyList.h"

namespace travo {

namespace {

// Skips leading blanks and one '+', which from_chars does not take.
const char* SkipLead(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p == '+' && p[1] != '-') ++p;
  return p;
}

}  // namespace

double DataLogWizardLogic::ParseInterval(const std::string& text) {
  const char* first = SkipLead(text);
  const char* last = text.c_str() + text.size();
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end == first || !std::isfinite(value) || value < 0.0) return 0.0;
  return value;
}

int DataLogWizardLogic::ParseMaximum(const std::string& text) {
  const char* first = SkipLead(text);
  const char* last = text.c_str() + text.size();
  long long value = 0;
  const auto [end, error] = std::from_chars(first, last, value, 10);
  if (error == std::errc::result_out_of_range) return *first == '-' ? 0 : INT_MAX;
  if (error != std::errc() || end == first || value < 0) return 0;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string DataLogWizardLogic::FormatInterval(double seconds) {
  char buffer[400];  // the largest double has 309 digits before the point
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
  if (error != std::errc()) return "0.0";
  return std::string(buffer, end);
}

void DataLogWizardLogic::Start() { ShowState(0); }

void DataLogWizardLogic::ShowState(int state) {
  m_nState = state == 1 ? 1 : 0;
  if (m_nState == 0) {
    m_Page.radioGroup = m_Settings.GetInt("DataLogMultipleDocs", 1);
  } else {
    m_Page.interval = FormatInterval(m_Settings.GetDouble("DataLogInterval", 1.0));
    m_Page.maximum = std::to_string(m_Settings.GetInt("DataLogMax", 0));
    m_Page.filenameBody = m_Settings.GetStringEx("DataLogFilenameBody", "Log");
  }
}

bool DataLogWizardLogic::Next() {
  m_nPrevState = m_nState;
  if (m_nState == 0) {
    m_Settings.SetInt("DataLogMultipleDocs", m_Page.radioGroup);
    ShowState(1);
    return false;
  }
  m_Settings.SetString("DataLogFilenameBody", m_Page.filenameBody);
  m_Settings.SetDouble("DataLogInterval", ParseInterval(m_Page.interval));
  m_Settings.SetInt("DataLogMax", ParseMaximum(m_Page.maximum));
  return true;
}

void DataLogWizardLogic::Previous() { ShowState(0); }

}  // namespace travo
