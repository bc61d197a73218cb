// Reader of chromatic-dispersion text files and the formatter that turns
// their values and dispersion fit into rows and a table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Values of one CD text file.
struct CDFileValues {
  std::string instrumentType, instrumentSerialNo, instrumentFwRev;
  std::string moduleType, moduleSerialNo, moduleFwRev, moduleCalibrated;
  std::string commentLabels[5];
  std::string commentContents[5];

  int32_t domain = 0;                    // 0 frequency domain, else wavelength domain
  int32_t rangeStart = 0, rangeEnd = 0;  // pm
  int32_t stepWidth = 0;                 // tenths of a pm
  int32_t dBySlope = 0;
  int32_t absDisp = 0;
  int32_t absDispMin = 0, absDispMax = 0;  // ps/nm
  int32_t relDispMin = 0, relDispMax = 0;  // ps/(nm km)
  int32_t autoFit = 0;
  int32_t equation = 0;
  int32_t autoLength = 0;
  int32_t fiberLength = 0;  // manual, mm

  int32_t timestamp = 0;            // seconds since 1970 UTC
  int32_t measuredFiberLength = 0;  // mm
  int32_t lambda[4] = {};           // pm
  int32_t tof[4] = {};              // ps
};

// Largest table the import builds, in rows.
constexpr int64_t kMaxCDRows = 1000000;

CDFileValues& CDValues();
// Every value empty or 0, as before the first file.
void ResetCDValues();

// Reads the file into CDValues() and the fit input: 0, 103 when the file
// cannot be opened, 107 when it holds no section header.
short ReadCDTextFile(const char* path);

short FormatCDResults(std::vector<std::string>& labels, std::vector<std::string>& values, double*& table,
                      std::vector<std::string>& columnTitles, std::vector<std::string>& columnUnits,
                      std::vector<std::string>& columnAttributes, int32_t& rowCount, int32_t columnIndex[8]);

double NmToTHz(double nm);
double THzToNm(double thz);
