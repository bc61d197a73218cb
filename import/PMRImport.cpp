// The PMD result file import: reads the block file into the record stores
// and turns them into info rows and a trace table.
#include <cstring>
#include <ctime>
#include <new>

#include "BinFile.h"
#include "Fiddock.h"
#include "FiddockImport.h"
#include "FiddockText.h"
#include "RecordStores.h"
#include "TextEncoding.h"

using travo::TextToUtf8;
using travo::fiddock::Format;

namespace {

std::string TrimLeadingBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Mainframe fields that were never programmed hold 0xFF.
std::string ProgrammedText(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xFF) return std::string();
  return TextToUtf8(text);
}

const char* Verdict(int32_t value, int32_t limit) { return value < limit ? "passed" : "failed"; }

}  // namespace

CTravoPMRFile::CTravoPMRFile() : traceData(nullptr), rowCount(0), record(nullptr) {
  for (int32_t& index : columnIndex) index = -1;
}

CTravoPMRFile::~CTravoPMRFile() {
  delete[] traceData;
  delete record;
}

void CTravoPMRFile::AddRow(std::string label, std::string value) {
  labels.push_back(std::move(label));
  values.push_back(std::move(value));
}

short CTravoPMRFile::ParseFile() {
  labels.clear();
  values.clear();
  delete record;
  record = new (std::nothrow) CMeasRecordView;
  if (record == nullptr) return kFiddockNoRecord;
  short rc = WriteInfo();
  if (rc == 0) rc = WriteTransmitterInfo();
  if (rc == 0) rc = WriteParameters();
  if (rc == 0) rc = WriteResults();
  if (rc == 0) rc = WriteTraces();
  delete record;
  record = nullptr;
  return rc;
}

short CTravoPMRFile::WriteInfo() {
  if (record == nullptr) return kFiddockNoRecord;
  const LTraceDocu& docu = *record->docu;
  const time_t stamp = static_cast<time_t>(docu.general[1]);
  struct tm local;
  if (localtime_r(&stamp, &local) != nullptr)
    AddRow("Date/Time", Format("%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                               local.tm_hour, local.tm_min, local.tm_sec));
  else
    AddRow("Date/Time", std::string());
  AddRow("Filename", TextToUtf8(docu.texts[0]));
  for (int i = 0; i < 5; ++i)
    AddRow(TextToUtf8(TrimLeadingBlanks(docu.labels[i])), TextToUtf8(TrimLeadingBlanks(docu.comments[i])));
  AddRow("Mainframe ID", ProgrammedText(docu.texts[1]));
  AddRow("Mainframe SN", ProgrammedText(docu.texts[2]));
  AddRow("Mainframe Rev", ProgrammedText(docu.texts[3]));
  AddRow("Module ID", TextToUtf8(docu.texts[7]));
  AddRow("Module SN", TextToUtf8(docu.texts[8]));
  AddRow("Module Rev", TextToUtf8(docu.texts[9]));
  return 0;
}

short CTravoPMRFile::WriteTransmitterInfo() {
  if (record == nullptr) return kFiddockNoRecord;
  const LTraceDocu& docu = *record->docu;
  AddRow("Tx ID", TextToUtf8(docu.texts[10]));
  AddRow("Tx SN", TextToUtf8(docu.texts[11]));
  AddRow("Tx Rev", TextToUtf8(docu.texts[12]));
  AddRow("Tx Start Position [nm]", Format("%.1f", docu.tx[1] / 1000.0));
  AddRow("Tx Stop Position [nm]", Format("%.1f", docu.tx[2] / 1000.0));
  AddRow("Tx Output Power [dBm]", Format("%.3f", docu.tx[3] / 1000000.0));
  return 0;
}

short CTravoPMRFile::WriteParameters() {
  if (record == nullptr) return kFiddockNoRecord;
  const LMeasPar& par = *record->par;
  AddRow("Start Position [nm]", Format("%.1f", par.ival[kParStart] / 1000.0));
  AddRow("Stop Position [nm]", Format("%.1f", par.ival[kParStop] / 1000.0));
  std::string mode;
  switch (par.mode) {
    case 0:
      mode = "Single Sweep";
      break;
    case 1:
      mode = "Continuous";
      break;
    case 2:
    case 3:
      mode = "Averaging - ";
      if (par.ival[kParNumAverages] != 0)
        mode += Format("Number of Sweeps %d", par.ival[kParNumAverages]);
      else
        mode += "Unlimited number of sweeps";
      break;
    default:
      break;
  }
  AddRow("Measurement Mode", mode);
  AddRow("MaxHold Mode", record->MaxHold() ? "On" : "Off");
  AddRow("Fiber Length [km]", Format("%.1f", par.dval[kParFiberLength - kParFirstDouble]));
  return 0;
}

short CTravoPMRFile::WriteResults() {
  if (record == nullptr) return kFiddockNoRecord;
  const LMeasResults& res = *record->results;
  const LMeasPar& par = *record->par;
  const int32_t pmdLimit = par.ival[kParPmdLimit];
  const int32_t dgdLimit = par.ival[kParDgdLimit];
  const int32_t lossLimit = par.ival[kParLossLimit];
  auto valid = [&res](int n) { return res.valid[n] != 0; };
  auto plain = [&](int n) { return valid(n) ? Format("%.2f", res.result[n] / 1000.0) : std::string("--.--"); };

  AddRow("PMD Value [ps]", valid(0) ? Format("%.2f (%.1f) %s", res.result[0] / 1000.0, pmdLimit / 1000.0,
                                             Verdict(res.result[0], pmdLimit))
                                    : Format(">%.2f (%.1f)", res.result[0] / 1000.0, pmdLimit / 1000.0));
  AddRow("Peak DGD [ps]", valid(5) ? Format("%.2f (%.1f) %s", res.result[5] / 1000.0, dgdLimit / 1000.0,
                                            Verdict(res.result[5], dgdLimit))
                                   : Format("--.-- (%.1f)", dgdLimit / 1000.0));
  if (record->TracePresent(kTraceMaxDGD) && record->MaxHold())
    AddRow("Peak DGD (MaxHold) [ps]", valid(10) ? Format("%.2f (%.1f) %s", res.result[10] / 1000.0, dgdLimit / 1000.0,
                                                         Verdict(res.result[10], dgdLimit))
                                                : Format("--.-- (%.1f)", dgdLimit / 1000.0));
  AddRow("PMD Coeff. [ps/sqrt(km)]", plain(1));
  if (record->TracePresent(kTraceSOPMD)) AddRow("SOPMD (avg) [ps^2]", plain(2));
  if (record->TracePresent(kTracePCD)) AddRow("PCD (avg) [ps/nm]", plain(14));
  if (record->TracePresent(kTraceDepol)) AddRow("Depol.Rate (avg) [ps^2]", plain(17));
  if (record->TracePresent(kTraceLoss)) {
    AddRow("Loss (avg) [dB]", Format("%.2f (%.1f) %s", res.result[6] / 1000000.0, lossLimit / 1000000.0,
                                     Verdict(res.result[6], lossLimit)));
    AddRow("Loss (max) [dB]", Format("%.2f (%.1f) %s", res.result[8] / 1000000.0, lossLimit / 1000000.0,
                                     Verdict(res.result[8], lossLimit)));
  }
  if (record->TracePresent(kTraceDOP))
    AddRow("DOP (avg) [%]", valid(11) ? Format("%.2f", res.result[11] / 10.0) : std::string("--.--"));
  return 0;
}

short CTravoPMRFile::WriteTraces() {
  delete[] traceData;
  traceData = nullptr;
  rowCount = 0;
  columnTitles.clear();
  columnUnits.clear();
  columnAttributes.clear();
  for (int32_t& index : columnIndex) index = -1;
  if (record == nullptr) return kFiddockNoRecord;
  if (record->present[7] == 0) return 0;

  struct Candidate {
    Column column;
    int trace;
    const char* title;
    const char* unit;
    bool present;
  };
  const bool dgdEnabled = record->trace->enable[0] != 0;
  const Candidate candidates[] = {
      {kDGD, kTraceDGD, "DGD", "ps", record->TracePresent(kTraceDGD) && dgdEnabled},
      {kMaxDGD, kTraceMaxDGD, "MaxDGD", "ps", record->TracePresent(kTraceMaxDGD) && record->MaxHold() && dgdEnabled},
      {kLoss, kTraceLoss, "Loss", "dB", record->TracePresent(kTraceLoss)},
      {kSecondOrderPMD, kTraceSOPMD, "2nd Order PMD", "ps^2", record->TracePresent(kTraceSOPMD)},
      {kPCD, kTracePCD, "PCD", "ps/nm", record->TracePresent(kTracePCD)},
      {kDepol, kTraceDepol, "Depol.", "ps^2", record->TracePresent(kTraceDepol)},
      {kDOP, kTraceDOP, "DOP", "%", record->TracePresent(kTraceDOP)},
  };
  if (!candidates[0].present && !candidates[2].present && !candidates[3].present) return 0;

  std::vector<const Candidate*> used;
  columnTitles.push_back("Wavelength");
  columnUnits.push_back("nm");
  columnAttributes.push_back("0");
  for (const Candidate& c : candidates) {
    if (!c.present) continue;
    columnIndex[c.column] = static_cast<int32_t>(columnTitles.size());
    columnTitles.push_back(c.title);
    columnUnits.push_back(c.unit);
    columnAttributes.push_back("0");
    used.push_back(&c);
  }
  const uint32_t rows = record->PointCount(used.back()->trace);
  const size_t columns = columnTitles.size();
  traceData = new double[rows * columns];
  rowCount = static_cast<int32_t>(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    double* row = traceData + r * columns;
    row[0] = record->TracePosition(r, rows) / 1000.0;
    for (size_t c = 0; c < used.size(); ++c) row[c + 1] = record->TraceValue(used[c]->trace, r);
  }
  return 0;
}

int Fiddock(std::string path, CTravoPMRFile** out) {
  if (out == nullptr) return kFiddockCannotImport;
  *out = nullptr;
  travo::fiddock::ImportGuard guard;
  try {
    if (!travo::fiddock::HasExtension(path, "pmr")) return kFiddockCannotImport;
    if (CActBinFile::Recall(path.c_str()) != 0) return kFiddockCannotImport;
    *out = new CTravoPMRFile;
    (*out)->ParseFile();
    return kFiddockOk;
  } catch (int code) {
    delete *out;
    *out = nullptr;
    return code != 0 ? code : kFiddockCannotImport;
  } catch (...) {
    delete *out;
    *out = nullptr;
    return kFiddockCannotImport;
  }
}
