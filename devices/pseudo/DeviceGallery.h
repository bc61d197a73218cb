// CDeviceGallery: the pseudo-device that stands for one open measurement
// document (a CStoredDoc) in the device browser's gallery.
//
// The application keeps one gallery device per open stored document and
// makes them anew whenever the set of documents changes; the document belongs
// to the application, never to the device. Through the device interface the
// document's data reach the plot views, reports and remote commands; the
// device adds the file's context menu ("Close", "Save", "Export") and the
// "Measurement Properties" sheet.
//
// The document's kind picks the series shown (the document's own, by the
// table of kinds, RecordKinds.h) and, by what the kind's records hold, the
// plot list: Stokes records (kind 1) the sphere and Stokes plots, PMD
// results (kinds 2, 3) their curves, imported tables (kinds 4, 5) a plot
// per column. A PMD result opens with its DGD curve; one saved with its raw
// SOP record adds a "Poincare" plot that shows that record. Without a
// document, or for any other kind, every data accessor answers none or 0 and
// the plot list is empty.
#pragma once

#include <string>

#include "CommandIds.h"
#include "DeviceGeneric.h"

class CStoredDoc;
namespace travo::records {
struct RecordKind;
}

class CDeviceGallery : public CDeviceGeneric {
  DECLARE_DYNCREATE(CDeviceGallery)

 public:
  // Device event broadcast after the measurement properties were confirmed.
  static constexpr uint32_t kEventMeasurementEdited = 2;
  // Plot types of the sphere and of the DGD curve.
  static constexpr unsigned kSpherePlotType = 1;
  static constexpr unsigned kDgdPlotType = 3;
  // The raw record a result carries, and the plot that shows it.
  static constexpr const char* kRawRecordTitle = "SOPRawData";
  static constexpr const char* kRawRecordPlotName = "Poincare";

  // Defaults only, no document.
  CDeviceGallery();
  // Defaults, then the document attached.
  explicit CDeviceGallery(CStoredDoc* document);

  // ---- Overridden virtual operations, in the base's order.
  // The shown series' current record; for the sphere plot of a result
  // (plot type 1) the raw SOP record it carries.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  // PMD results (kinds 2 and 3): the "DGD" plot; else the first plot.
  int GetDefaultPlotIndex() override;
  CMeasurementSeries* GetPlotSeries(int plot) override;
  int GetRecordCount(int plot) override;
  int GetCurrentRecord(int plot) override;
  void SetCurrentRecord(int plot, int index) override;
  int GetDeviceCategory() override;
  // The document's title; for a measured kind (1 to 3) with more than one
  // record "<title>(<count>)".
  std::string GetName() override;
  std::string GetDriverIcon() override;
  bool HasPropertiesDialog() override;
  // The "Measurement Properties" sheet; its result (1 = OK).
  int ShowPropertiesDialog() override;
  // Asks the document whether it may close and closes it when it may; the
  // device leaves the device list in either case. The device may be
  // destroyed by the close: the caller must not use it afterwards.
  int DeleteDevice() override;
  int ShowContextMenu(travo::IMenuBuilder& menu, unsigned context) override;
  // A command that closes the document may destroy the device (see
  // DeleteDevice).
  bool OnMenuCommand(unsigned commandId, unsigned context) override;
  bool OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) override;

  // ---- Own virtual operations.
  // Device identifier and base name "Gallery", the layout files.
  virtual void SetDefaults();
  // Keeps the document when one is given, then rebuilds the plot list.
  virtual void AttachDocument(CStoredDoc* document);

  // The attached document, or null.
  CStoredDoc* GetMeasurement();

  // What a sphere shows of `record`: a SOP record itself, of any other
  // record the raw SOP record it carries ("SOPRawData"), else null (never
  // rows of another kind read as Stokes vectors).
  static CMeasurementGeneric* SphereRecord(CMeasurementGeneric* record);

  // The framework's question before a document closes: a modified document
  // asks "Save changes to <path or title>?" (Yes saves it, SaveDocument;
  // No drops the changes). True when the document may close: unmodified,
  // No, or Yes with a save that succeeded.
  static bool SaveModified(CStoredDoc& document);
  // The question itself, "Save changes to <name>?" (Yes, No, Cancel): the
  // prompt host's answer.
  static int AskSaveChanges(const std::string& name);
  // The document to its own file; one without a file goes through the
  // application's document windows, which ask the user for one
  // (IAppGallery::SaveDocumentAs). False when cancelled or not saved.
  static bool SaveDocument(CStoredDoc& document);
  // The title the application shows for the document: its own, else the
  // file name of its path, else "Untitled".
  static std::string DocumentTitle(CStoredDoc& document);

 private:
  // The series shown for the document's kind, or null.
  CMeasurementSeries* ShownSeries();
  // The table's row of the document's kind, or null.
  const travo::records::RecordKind* ShownKind();
  // Measured kinds keep a current record; the imported (table) kinds do
  // not.
  bool HasRecordIndex();
  // The document holds PMD results (basic or full).
  bool ShowsPmdResults();
  void AddTablePlots();
};
