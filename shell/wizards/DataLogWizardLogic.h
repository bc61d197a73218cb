// The data-logging wizard's two pages, without widgets.
//
// Before a device starts logging, the wizard asks whether every measurement
// goes into one document or each into its own file, the time between
// measurements, the largest number of measurements and the beginning of the
// file names. The answers are written straight into the device's settings
// list (not owned), where its logging reads them:
//
//   "DataLogMultipleDocs"  int, 0 one document, 1 a file each (default 1)
//   "DataLogInterval"      double, seconds (default 1.0), shown "%.1f"
//   "DataLogMax"           int, 0 no limit (default 0)
//   "DataLogFilenameBody"  text (default "Log")
//
// The dialog (CWizardDataLog) writes the page elements into Page() before
// Next and shows Page() after every call. GUI thread only.
#pragma once

#include <string>

class CPropertyList;

namespace travo {

struct DataLogWizardPage {
  int radioGroup = 1;        // 0 single document, 1 multiple documents
  std::string interval;      // "LoggingInterval"
  std::string maximum;       // "LoggingMax"
  std::string filenameBody;  // "FilenameBody"
};

class DataLogWizardLogic {
 public:
  static constexpr const char* kTitle = "Data Logging";
  static constexpr int kModePage = 340;
  static constexpr int kParametersPage = 339;

  explicit DataLogWizardLogic(CPropertyList& settings) : m_Settings(settings) {}

  // Shows state 0.
  void Start();
  // Writes the page's values; true when the wizard ends with OK.
  bool Next();
  // Back to state 0.
  void Previous();

  int State() const { return m_nState; }
  int PrevState() const { return m_nPrevState; }
  DataLogWizardPage& Page() { return m_Page; }
  // The page of the current state (340 mode, 339 parameters).
  int PageNumber() const { return m_nState == 1 ? kParametersPage : kModePage; }

  // The field read as a decimal number, as far as it goes ("2.5 s" is 2.5);
  // 0.0 when it does not start with one or is not finite, and for a
  // negative value.
  static double ParseInterval(const std::string& text);
  // The field read as a decimal integer; 0 when it does not start with one
  // and for a negative value; above the int range it is the largest int.
  static int ParseMaximum(const std::string& text);
  // "%.1f", whatever the locale.
  static std::string FormatInterval(double seconds);

 private:
  void ShowState(int state);

  CPropertyList& m_Settings;
  int m_nState = 0;
  int m_nPrevState = 0;
  DataLogWizardPage m_Page;
};

}  // namespace travo
