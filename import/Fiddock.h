// Fiddock: import of PMD result files (".pmr") and chromatic-dispersion text
// files (".cd") into objects that the measurement table record copies.
//
// This is the one header that the library and its callers share. The import
// objects are created inside the library, handed back through the out
// parameter and deleted by the caller with `delete` (both sides share one
// run-time and heap). The members are read directly by the caller, so their
// order and types are part of the interface.
//
// Status codes: 0 success, 79 the file cannot be imported, 107 no record data.
// No exception leaves the library. One import runs at a time: the library
// keeps process-wide state, which every import resets before it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define FIDDOCK_EXPORT __attribute__((visibility("default")))

enum : int {
  kFiddockOk = 0,
  kFiddockCannotImport = 79,
  kFiddockNoRecord = 107,
};

class CMeasRecordView;

class FIDDOCK_EXPORT CTravoPMRFile {
 public:
  // Columns of the trace table whose position columnIndex records.
  enum Column { kDGD = 0, kMaxDGD, kLoss, kSecondOrderPMD, kPCD, kDepol, kDOP, kColumnKinds };

  CTravoPMRFile();
  ~CTravoPMRFile();
  CTravoPMRFile(const CTravoPMRFile&) = delete;
  CTravoPMRFile& operator=(const CTravoPMRFile&) = delete;

  // Fills the rows and the trace table from the record stores of the file
  // just read; 0, or 107 when no record view can be made.
  short ParseFile();

  std::vector<std::string> labels;  // info row labels, in order
  std::vector<std::string> values;  // one value per label
  std::string workText;             // scratch, no meaning outside
  std::string workText2;
  double* traceData;  // rowCount x columnTitles.size(), row-major; owned (new[])
  std::vector<std::string> columnTitles;
  std::vector<std::string> columnUnits;  // empty when the file has no trace table
  std::vector<std::string> columnAttributes;
  int32_t rowCount;
  int32_t columnIndex[kColumnKinds];  // -1 when absent
  CMeasRecordView* record;            // alive during ParseFile only

 protected:
  short WriteInfo();
  short WriteTransmitterInfo();
  short WriteParameters();
  short WriteResults();
  short WriteTraces();

 private:
  void AddRow(std::string label, std::string value);
};

class FIDDOCK_EXPORT CTravoCDFile {
 public:
  // Columns of the result table, in the order of columnIndex.
  enum Column { kNumber = 0, kPassFail, kX, kAbsoluteD, kRelativeD, kSlope, kRatio, kRGD, kColumnKinds };

  CTravoCDFile();
  ~CTravoCDFile();
  CTravoCDFile(const CTravoCDFile&) = delete;
  CTravoCDFile& operator=(const CTravoCDFile&) = delete;

  // Fills the rows and the table from the values of the file just read and
  // their dispersion fit; always 0.
  short ParseFile();

  std::vector<std::string> labels;
  std::vector<std::string> values;
  std::string workText;  // unused by the import
  std::string workText2;
  double* tableData;  // rowCount x 8, row-major; owned (new[])
  std::vector<std::string> columnTitles;
  std::vector<std::string> columnUnits;  // columnUnits[columnIndex[kX]] is "nm" or "THz"
  std::vector<std::string> columnAttributes;
  int32_t rowCount;
  int32_t columnIndex[kColumnKinds];  // -1 while unset
};

// Imports a PMD result file (extension "pmr", any case). 0 and *out set to a
// new object, or 79 with *out null.
FIDDOCK_EXPORT int Fiddock(std::string path, CTravoPMRFile** out);

// Imports a chromatic-dispersion text file (extension "cd", any case).
// 0 and *out set to a new object, or 79 with *out null.
FIDDOCK_EXPORT int CDImport(std::string path, CTravoCDFile** out);
