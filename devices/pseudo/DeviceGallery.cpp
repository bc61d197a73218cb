// CDeviceGallery: one open measurement document as a device.
#include "DeviceGallery.h"

#include <algorithm>
#include <cstdint>

#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "MeasurementTable.h"
#include "PERResult.h"
#include "PromptHost.h"
#include "RecordKinds.h"
#include "StoredDoc.h"
#include "StreamPrimitives.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppGallery.h"
#include "services/AppResultDisplay.h"

IMPLEMENT_DYNCREATE(CDeviceGallery, CDeviceGeneric)

namespace {

unsigned NodeKind(unsigned context) { return (context >> 16) & 0xFF; }

// One row of the plot list of a document kind. Rows with a result id are
// added only while the application displays that result.
struct PlotRow {
  const char* name;
  unsigned type;
  unsigned option;
  unsigned viewId;
  unsigned flags;
  int shownId;  // -1: always
};

constexpr PlotRow kSopPlots[] = {
    {"Poincare", 1, 3, 0, 0, -1}, {"Stokes (norm)", 2, 3, 1, 0, -1}, {"Stokes", 13, 3, 1, 0, -1},
    {"DOP", 6, 1, 1, 0, -1},      {"Power", 5, 1, 1, 0, -1},
};
// The polar PER display of a SOP file that holds a PER result.
constexpr PlotRow kPERPlot = {"PER", 14, 3, 0, 0, -1};
constexpr PlotRow kPmdPlots[] = {
    {"DGD", 3, 1, 1, 0, -1},
    {"PDL", 4, 1, 1, 0, -1},
    {"Power/Loss", 5, 1, 1, 0, -1},
};
constexpr PlotRow kPmdFullPlots[] = {
    {"PDL", 4, 1, 1, 0, -1},   {"Power/Loss", 5, 1, 1, 0, -1}, {"PDLPSP", 7, 3, 1, 0, 13}, {"TE/TM", 8, 2, 1, 0, 14},
    {"DGD", 3, 1, 1, 0, -1},   {"PSP", 9, 3, 1, 0, 15},        {"SOPMD", 10, 1, 1, 0, 2},  {"PCD", 11, 1, 1, 0, 3},
    {"Depol", 12, 1, 1, 0, 4}, {"DOP", 6, 1, 1, 0, 12},
};

// Result ids of the two "PDf" table plots of full PMD results.
constexpr int kPDfShownId = 8;
constexpr int kPDLambdaShownId = 9;

}  // namespace

CDeviceGallery::CDeviceGallery() { SetDefaults(); }

CDeviceGallery::CDeviceGallery(CStoredDoc* document) {
  SetDefaults();
  AttachDocument(document);
}

void CDeviceGallery::SetDefaults() {
  m_DeviceIDString = "Gallery";
  m_DeviceName = "Gallery";
  m_strAppBarFile1 = "CDeviceGallery1.xml";
  m_strAppBarFile2 = "CDeviceGallerySub1.xml";
  SetTargetName(std::string());
}

CStoredDoc* CDeviceGallery::GetMeasurement() { return DynamicDowncast<CStoredDoc>(m_pAttachedPlotData); }

CMeasurementSeries* CDeviceGallery::ShownSeries() {
  CStoredDoc* document = GetMeasurement();
  return document ? document->GetSeries() : nullptr;
}

const travo::records::RecordKind* CDeviceGallery::ShownKind() {
  CStoredDoc* document = GetMeasurement();
  return document ? document->KindRow() : nullptr;
}

bool CDeviceGallery::HasRecordIndex() {
  const travo::records::RecordKind* kind = ShownKind();
  return kind && kind->measured;
}

bool CDeviceGallery::ShowsPmdResults() {
  const travo::records::RecordKind* kind = ShownKind();
  return kind && travo::records::HoldsPmdResults(*kind);
}

// ---- Data.

CMeasurementGeneric* CDeviceGallery::GetCurrentMeasurement(int plot) {
  CMeasurementSeries* series = ShownSeries();
  CMeasurementGeneric* current = series ? series->GetAt(-1) : nullptr;
  // The sphere of a result shows the raw SOP record it was evaluated from.
  if (current && IsValidPlot(plot) && GetPlotType(plot) == kSpherePlotType) return SphereRecord(current);
  return current;
}

CMeasurementGeneric* CDeviceGallery::SphereRecord(CMeasurementGeneric* record) {
  if (!record || travo::records::HoldsStokes(record)) return record;
  if (CMeasurementGeneric* raw = record->FindSubData(kRawRecordTitle); travo::records::HoldsStokes(raw)) return raw;
  // A raw record read in part from a damaged file has lost its title, which
  // is stored behind its table: the SOP sub-record without a title that
  // holds rows is that record.
  if (record->GetDamage().empty()) return nullptr;
  for (int i = 0; i < record->GetSubDataCount(); ++i) {
    CMeasurementGeneric* sop = record->GetSubDataAt(i);
    if (travo::records::HoldsStokes(sop) && sop->GetTitle().empty() && sop->GetRowCount() > 0) return sop;
  }
  return nullptr;
}

int CDeviceGallery::GetDefaultPlotIndex() {
  // A result opens with its DGD curve, as the application that measured it
  // shows it; other documents with their first plot.
  if (ShowsPmdResults())
    for (int plot = 0; plot < GetPlotCount(); ++plot)
      if (GetPlotType(plot) == kDgdPlotType) return plot;
  return CDeviceGeneric::GetDefaultPlotIndex();
}

CMeasurementSeries* CDeviceGallery::GetPlotSeries(int) { return ShownSeries(); }

int CDeviceGallery::GetRecordCount(int) {
  CMeasurementSeries* series = ShownSeries();
  return series ? series->GetCount() : 0;
}

int CDeviceGallery::GetCurrentRecord(int) { return HasRecordIndex() ? ShownSeries()->GetCurrentIndex() : 0; }

void CDeviceGallery::SetCurrentRecord(int, int index) {
  if (HasRecordIndex()) ShownSeries()->SetCurrentIndex(index);
}

int CDeviceGallery::GetDeviceCategory() { return kCategoryGallery; }

std::string CDeviceGallery::DocumentTitle(CStoredDoc& document) {
  std::string title = travo::AppGallery().GetDocumentTitle(&document);
  if (title.empty()) title = GetFileNameOfPath(document.GetPathName());
  return title.empty() ? "Untitled" : title;
}

std::string CDeviceGallery::GetName() {
  CStoredDoc* document = GetMeasurement();
  if (!document) return {};
  const std::string title = DocumentTitle(*document);
  if (HasRecordIndex() && ShownSeries()->GetCount() > 1)
    return travo::StrFormat("%s(%d)", title.c_str(), ShownSeries()->GetCount());
  return title;
}

std::string CDeviceGallery::GetDriverIcon() {
  CMeasurementGeneric* measurement = GetCurrentMeasurement(-1);
  return measurement ? measurement->GetIconFile() : std::string();
}

// ---- Plot list.

void CDeviceGallery::AttachDocument(CStoredDoc* document) {
  if (document) m_pAttachedPlotData = document;
  RemoveAllPlots();
  CStoredDoc* attached = GetMeasurement();
  if (!attached) return;
  travo::IAppResultDisplay& display = travo::AppResultDisplay();
  // The plots the application that measured the result showed come back
  // with it, as the user saw them live.
  std::vector<std::string> recordShown;
  if (CMeasurementGeneric* measurement = GetCurrentMeasurement(-1))
    SplitString(measurement->GetProperties().GetStringEx(CMeasurementPMD::kShownPlotsKey), recordShown, ";");
  auto addRows = [&](const auto& rows) {
    for (const PlotRow& row : rows)
      if (row.shownId < 0 || display.IsPropertyDisplayed(row.shownId) ||
          std::find(recordShown.begin(), recordShown.end(), row.name) != recordShown.end())
        AddPlot(row.name, row.type, row.option, row.viewId, row.flags, nullptr);
  };
  const travo::records::RecordKind* kind = attached->KindRow();
  if (!kind) return;
  switch (kind->content) {
    case travo::records::Content::kStokes: {
      // A PER measurement's trace opens as its PER result, on the plot it
      // was measured with.
      CMeasurementGeneric* measurement = GetCurrentMeasurement(-1);
      if (measurement && measurement->GetProperties().Find(travo::perresult::kPER))
        AddPlot("PER", kPERPlot.type, kPERPlot.option, kPERPlot.viewId, kPERPlot.flags, nullptr);
      addRows(kSopPlots);
      break;
    }
    case travo::records::Content::kPmd:
      addRows(kPmdPlots);
      break;
    case travo::records::Content::kFullPmd: {
      addRows(kPmdFullPlots);
      CMeasurementGeneric* measurement = GetCurrentMeasurement(-1);
      const bool hasPDf = measurement && measurement->FindSubTable("PDf");
      if (hasPDf && display.IsPropertyDisplayed(kPDfShownId)) AddPlot("PDf", 15, 1, 1, 2, "PDf");
      if (hasPDf && display.IsPropertyDisplayed(kPDLambdaShownId)) AddPlot("PDLambda", 15, 1, 1, 3, "PDf");
      break;
    }
    case travo::records::Content::kColumns:
      AddTablePlots();
      break;
  }
  // A result saved with the raw record it came from shows that record on
  // the sphere.
  if (ShowsPmdResults())
    if (CMeasurementGeneric* result = GetCurrentMeasurement(-1); result && SphereRecord(result))
      AddPlot(kRawRecordPlotName, kSpherePlotType, 3, 0, 0, nullptr);
}

void CDeviceGallery::AddTablePlots() {
  auto* table = DynamicDowncast<CMeasurementTable>(GetCurrentMeasurement(-1));
  if (!table) return;
  const std::vector<std::string>& names = table->GetColumnNames();
  for (int column = 0; column < table->GetColumnCount(); ++column) {
    // The axis columns are the x values of the other columns, not plots.
    if (column == table->GetWavelengthColumn() || column == table->GetFrequencyColumn()) continue;
    const std::string name =
        column < static_cast<int>(names.size()) ? names[static_cast<size_t>(column)] : std::string();
    // A title starting with '*' marks a column kept for reference only.
    if (!name.empty() && name[0] == '*') continue;
    AddPlot(name.empty() ? travo::StrFormat("Col %d", column) : name, 15, 1, 1, static_cast<unsigned>(column), nullptr);
  }
}

// ---- Properties sheet.

bool CDeviceGallery::HasPropertiesDialog() { return true; }

int CDeviceGallery::ShowPropertiesDialog() {
  CMeasurementSeries* series = ShownSeries();
  CMeasurementGeneric* measurement = GetCurrentMeasurement(-1);
  // The check-box page shows the series' and the record's entries as one
  // list, the record's winning where both hold a name.
  CPropertyList merged;
  if (series) merged.Merge(series->GetProperties());
  if (measurement) merged.Merge(measurement->GetProperties());
  CPropertyList before;
  before.CopyFrom(merged);

  // What the user changed on the check-box page goes back to the lists that
  // hold those entries; entries left alone stay as they were in each list.
  // Apply does it at once (a Cancel afterwards keeps it), OK at the end.
  auto takeIn = [&] {
    for (int i = 0; i < merged.GetCount(); ++i) {
      CPropertyElement* edited = merged.GetElement(i);
      CPropertyElement* original = before.Find(edited->m_Name);
      if (original && original->FormatValue() == edited->FormatValue() && original->m_Type == edited->m_Type) continue;
      if (series && series->GetProperties().Find(edited->m_Name)) series->GetProperties().SetElement(*edited);
      if (measurement && measurement->GetProperties().Find(edited->m_Name))
        measurement->GetProperties().SetElement(*edited);
    }
    before.CopyFrom(merged);
    if (series) series->EvaluateAllResults();
    if (CStoredDoc* document = GetMeasurement()) document->SetModifiedFlag(true);
    travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, kEventMeasurementEdited,
                                                  reinterpret_cast<std::intptr_t>(this));
  };
  travo::MeasurementPropertiesSheet sheet;
  sheet.properties = measurement ? &measurement->GetProperties() : nullptr;
  sheet.comment = series ? &series->GetProperties() : sheet.properties;
  sheet.checkBoxes = &merged;
  sheet.onApply = takeIn;
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::DeviceUi().ShowMeasurementProperties(sheet);
  }
  if (result == travo::IDOK) takeIn();
  return result;
}

// ---- Closing.

int CDeviceGallery::AskSaveChanges(const std::string& name) {
  travo::ScopedMessageBoxCount modal;
  return travo::PromptHost().MessageBox(travo::StrFormat("Save changes to %s?", name.c_str()), std::string(),
                                        travo::MB_YESNOCANCEL | travo::MB_ICONEXCLAMATION);
}

bool CDeviceGallery::SaveDocument(CStoredDoc& document) {
  // Which file a document without one goes to is the user's to say, through
  // the document windows.
  if (document.GetPathName().empty()) return travo::AppGallery().SaveDocumentAs(&document);
  return document.DoSave(document.GetPathName(), true);
}

bool CDeviceGallery::SaveModified(CStoredDoc& document) {
  if (!document.IsModified()) return true;
  const std::string name = document.GetPathName().empty() ? DocumentTitle(document) : document.GetPathName();
  const int answer = AskSaveChanges(name);
  if (answer == travo::IDCANCEL) return false;
  if (answer == travo::IDNO) return true;
  return SaveDocument(document);
}

int CDeviceGallery::DeleteDevice() {
  CStoredDoc* document = GetMeasurement();
  const bool close = document && SaveModified(*document);
  // The device leaves the list before the document closes: closing may
  // destroy the gallery devices, this one included.
  const int status = CDeviceGeneric::DeleteDevice();
  if (close) travo::AppGallery().CloseDocument(document);
  return status;
}

// ---- Menu.

int CDeviceGallery::ShowContextMenu(travo::IMenuBuilder& menu, unsigned) {
  menu.AddItem(travo::cmd::kDeviceDelete, "Close");
  menu.AddItem(travo::cmd::kGallerySave, "Save");
  menu.AddItem(travo::cmd::kGalleryExport, "Export");
  menu.AddItem(travo::cmd::kPostProcessing, "Post Processing");
  menu.AddItem(travo::cmd::kDeviceProperties, "Properties");
  return 1;
}

bool CDeviceGallery::OnMenuCommand(unsigned commandId, unsigned context) {
  CStoredDoc* document = GetMeasurement();
  if (commandId == travo::cmd::kDeviceCloseWindow && NodeKind(context) == kNodeDevice) {
    if (document && SaveModified(*document)) travo::AppGallery().CloseDocument(document);
    return true;
  }
  if (commandId == travo::cmd::kGallerySave) {
    if (document) SaveDocument(*document);
    return true;
  }
  if (commandId == travo::cmd::kGalleryExport) {
    if (document) document->ExportCurrent();
    return true;
  }
  return CDeviceGeneric::OnMenuCommand(commandId, context);
}

bool CDeviceGallery::OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) {
  const bool handled = CDeviceGeneric::OnUpdateMenuCommand(commandId, context, menu);
  switch (commandId) {
    case travo::cmd::kServerProperties:
      menu.Enable(commandId, false);
      return true;
    case travo::cmd::kGallerySave:
    case travo::cmd::kGalleryExport:
      menu.Enable(commandId, true);
      return true;
    case travo::cmd::kDeviceCloseWindow:
      // The gallery closes its document from its own node.
      if (NodeKind(context) == kNodeDevice) menu.Enable(commandId, true);
      return handled;
    default:
      return handled;
  }
}
