// The gallery device: names, data and plots by document kind, closing and
// the measurement properties sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "DeviceGallery.h"
#include "DeviceTestSupport.h"
#include "FileUtils.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "RecordKinds.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "services/AppDocuments.h"
#include "services/AppGallery.h"
#include "services/AppResultDisplay.h"

namespace {

using travo::test::DeviceTest;

// The one local record is added over and over, and each add counts as a record of its own, so
// records = 3 gives a series of three. The ASSERT ends only this helper when an add fails; the
// calling test runs on and its own checks then report the wrong count.
void AddSop(CStoredDoc& doc, int records) {
  CMeasurementSOP sop;
  sop.SetRowCount(3);
  for (int i = 0; i < records; ++i) ASSERT_EQ(doc.Add(sop), 0);
}

// Builds the one record that the PMD tests work on: type 3, which gives a document of kind 3, with
// four rows of sixteen values. Column 0 climbs from 1550 to 1553 and the other columns hold 1 + k
// + r, so row 2, column 5 is 8. The PDf table and the list of shown plots are optional because
// both change which plots the gallery offers.
void AddFullPmd(CStoredDoc& doc, bool withPDf, const std::string& shownPlots = {}) {
  CMeasurementPMD pmd;
  pmd.SetMeasurementType(3);
  // The key is written just for a non-empty list, so a default record has no such property at all
  // rather than an empty one.
  if (!shownPlots.empty()) pmd.GetProperties().SetString(CMeasurementPMD::kShownPlotsKey, shownPlots);
  pmd.SetRowCount(4);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 16; ++k) pmd.SetRowFloat(r, k, k == 0 ? 1550.0f + r : 1.0f + k + r);
  // The title ties this table to the PDf plots, whose GetPlotTitle returns the same text.
  // Ownership moves to the record with the call, so the table must be filled in before it.
  if (withPDf) {
    auto table = std::make_unique<CMeasurementTable>();
    table->SetTitle("PDf");
    pmd.AddSubData(std::move(table));
  }
  ASSERT_EQ(doc.Add(pmd), 0);
}

// Collects the names in index order, so a comparison with an expected list checks the order of the
// plots as well as which ones are there.
std::vector<std::string> PlotNames(CDeviceGeneric& device) {
  std::vector<std::string> names;
  for (int i = 0; i < device.GetPlotCount(); ++i) names.push_back(device.GetPlotName(i));
  return names;
}

// Each recorder is declared before the scope object that installs it. Members are destroyed in
// reverse order, so a scope ends while its recorder still exists; swapping a pair would leave the
// scope holding a dead object. The other helpers used below, such as m_app, m_ui, m_events and
// m_prompts, come from the base fixture.
class DeviceGalleryTest : public DeviceTest {
 protected:
  travo::RecordingAppGallery m_gallery;
  travo::ScopedAppGallery m_galleryScope{m_gallery};
  travo::RecordingAppDocuments m_documents;
  travo::ScopedAppDocuments m_documentsScope{m_documents};
  travo::RecordingAppResultDisplay m_display;
  travo::ScopedAppResultDisplay m_displayScope{m_display};
  travo::test::TempDir m_dir;
};

// The name is the application's title, or the file name of the path when the title is empty, or
// "Untitled" when both are. The count follows in brackets from two records up: three records
// titled "run" give "run(3)", a single one gives plain "run".
TEST_F(DeviceGalleryTest, NameCountsTheRecordsOfSeriesKinds) {
  struct Case {
    int records;
    std::string title;  // from the application
    std::string path;
    std::string name;
  } cases[] = {
      {3, "run", "", "run(3)"},
      {1, "run", "", "run"},
      {2, "", "/data/scan.tvb", "scan.tvb(2)"},
      {1, "", "", "Untitled"},
  };
  for (const Case& c : cases) {
    CStoredDoc doc;
    AddSop(doc, c.records);
    if (!c.path.empty()) doc.SetPathName(c.path, false);
    m_gallery.SetDocumentTitle(&doc, c.title);
    CDeviceGallery gallery(&doc);
    EXPECT_EQ(gallery.GetName(), c.name);
    EXPECT_EQ(gallery.GetRecordCount(0), c.records);
    // The record added last is the current one at first, so three records start at index 2.
    EXPECT_EQ(gallery.GetCurrentRecord(0), c.records - 1);
    EXPECT_EQ(gallery.GetDriverIcon(), "Poincare.ico");
  }
}

TEST_F(DeviceGalleryTest, WithoutDocumentOrKindNothingIsShown) {
  CDeviceGallery none;
  CStoredDoc empty;  // kind 0
  CDeviceGallery emptyKind(&empty);
  // A gallery with no document and one whose document is still empty must give the same answers,
  // so both run through the same checks.
  for (CDeviceGallery* gallery : {&none, &emptyKind}) {
    EXPECT_EQ(gallery->GetCurrentMeasurement(0), nullptr);
    EXPECT_EQ(gallery->GetPlotSeries(0), nullptr);
    EXPECT_EQ(gallery->GetRecordCount(0), 0);
    EXPECT_EQ(gallery->GetCurrentRecord(0), 0);
    // There is no series to step through here, so index 5 must simply be ignored; the checks after
    // it show that the gallery still answers as an empty one.
    gallery->SetCurrentRecord(0, 5);
    EXPECT_EQ(gallery->GetPlotCount(), 0);
    EXPECT_EQ(gallery->GetDriverIcon(), "");
    EXPECT_EQ(gallery->GetDeviceCategory(), CDeviceGeneric::kCategoryGallery);
  }
  EXPECT_EQ(none.GetDeviceIDString(), "Gallery");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the name begins with "Gallery".
  EXPECT_EQ(none.GetTargetName().rfind("Gallery", 0), 0u);
}

TEST_F(DeviceGalleryTest, SeriesKindsShowTheirSeriesAndCurrentRecord) {
  CStoredDoc doc;
  AddSop(doc, 3);
  CDeviceGallery gallery(&doc);
  // Addresses are compared, not contents: the gallery has to hand out the document's own series,
  // so that changes to the document show in its plots.
  EXPECT_EQ(gallery.GetPlotSeries(0), &doc.GetFirstSeries());
  // The gallery starts on the last record, index 2, so moving to 1 is a real change that the two
  // checks below can see.
  gallery.SetCurrentRecord(0, 1);
  EXPECT_EQ(gallery.GetCurrentRecord(0), 1);
  EXPECT_EQ(gallery.GetCurrentMeasurement(0), doc.GetFirstSeries().GetAt(1));
  EXPECT_EQ(PlotNames(gallery), (std::vector<std::string>{"Poincare", "Stokes (norm)", "Stokes", "DOP", "Power"}));
  EXPECT_EQ(gallery.GetPlotView(0), nullptr);  // no window host templates here
}

// Every kind of the table, added to a document by the one add: the gallery
// shows the document's series, steps through the records of a measured kind
// only, and lists the plots of what the kind's records hold. A kind this
// list does not know fails, so a new row gets its plots checked here.
TEST_F(DeviceGalleryTest, EveryKindShowsItsSeriesAndThePlotsOfItsContent) {
  // Both table kinds share this list. Their records are built below with the columns x, P1 and P2,
  // and x is the wavelength axis, which gets no plot.
  const std::vector<std::string> kColumns = {"P1", "P2"};
  const struct {
    int type;
    std::vector<std::string> plots;
    // Kept apart from plots because the opening plot need not be the first in the list: kind 3
    // lists PDL first but opens on DGD.
    const char* first;  // the plot it opens on
  } cases[] = {
      {1, {"Poincare", "Stokes (norm)", "Stokes", "DOP", "Power"}, "Poincare"},
      {2, {"DGD", "PDL", "Power/Loss"}, "DGD"},
      {3, {"PDL", "Power/Loss", "DGD"}, "DGD"},
      {4, kColumns, "P1"},
      {5, kColumns, "P1"},
  };
  // The loop runs over the program's own table of kinds and looks each one up in the cases.
  // Looping over the cases instead would let a newly added kind pass unchecked.
  for (const travo::records::RecordKind& kind : travo::records::Kinds()) {
    SCOPED_TRACE(kind.name);
    const auto* c =
        std::find_if(std::begin(cases), std::end(cases), [&](const auto& e) { return e.type == kind.type; });
    ASSERT_NE(c, std::end(cases)) << "no plots listed for this kind";
    std::unique_ptr<CMeasurementGeneric> record = travo::records::NewRecord(kind);
    // A table has no plots until it has value columns beside its axis, so it needs a size, column
    // names and a wavelength column. The other records just need rows.
    if (auto* table = DynamicDowncast<CMeasurementTable>(record.get())) {
      table->SetCellTypeFloat();
      table->SetSize(3, 3);
      table->GetColumnNames() = {"x", "P1", "P2"};
      table->SetWavelengthColumn(0);
    } else {
      record->SetRowCount(3);
    }
    CStoredDoc doc;
    // Two adds are needed to tell the first record from the last in the checks below.
    ASSERT_EQ(doc.Add(*record), 0);
    ASSERT_EQ(doc.Add(*record), 0);
    CDeviceGallery gallery(&doc);
    EXPECT_EQ(gallery.GetPlotSeries(0), doc.GetSeries());
    EXPECT_EQ(gallery.GetRecordCount(0), 2);
    gallery.SetCurrentRecord(0, 0);
    EXPECT_EQ(gallery.GetCurrentRecord(0), 0);
    // After the step to record 0 a measured kind returns the measurement at index 0. For the other
    // kinds the step has no effect: GetCurrentRecord still answers 0, yet the measurement stays
    // the last one, at index 1.
    EXPECT_EQ(gallery.GetCurrentMeasurement(0), doc.GetSeries()->GetAt(kind.measured ? 0 : 1));
    // Both groups hold two records, but the count goes into the name of measured kinds alone.
    EXPECT_EQ(gallery.GetName(), kind.measured ? "Untitled(2)" : "Untitled");
    EXPECT_EQ(PlotNames(gallery), c->plots);
    // An empty plot list has the default index -1, which must not be passed on to GetPlotName, so
    // the test stops here if there are no plots.
    ASSERT_GT(gallery.GetPlotCount(), 0);
    EXPECT_EQ(gallery.GetPlotName(gallery.GetDefaultPlotIndex()), c->first);
  }
}

TEST_F(DeviceGalleryTest, ASopRecordWithAPERResultOpensOnThePolarPERPlot) {
  // The PER application's trace carries its result; a plain SOP record (even
  // one whose property list is not empty) does not.
  struct Case {
    const char* property;
    std::vector<std::string> plots;
  } cases[] = {
      {"PERCurrent", {"PER", "Poincare", "Stokes (norm)", "Stokes", "DOP", "Power"}},
      {"TLSPower", {"Poincare", "Stokes (norm)", "Stokes", "DOP", "Power"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    CMeasurementSOP trace;
    trace.SetRowCount(3);
    // The property's name decides, not its value: both cases store 20.0, and only PERCurrent
    // brings the PER plot to the front of the list.
    trace.GetProperties().SetDouble(c.property, 20.0);
    CStoredDoc doc;
    ASSERT_EQ(doc.Add(trace), 0);
    CDeviceGallery gallery(&doc);
    EXPECT_EQ(PlotNames(gallery), c.plots);
    // Type 14 belongs to the PER plot and type 1 to Poincare, the two plots that can come first
    // here.
    EXPECT_EQ(gallery.GetPlotType(0), c.plots[0] == "PER" ? 14u : 1u);
  }
}

TEST_F(DeviceGalleryTest, TablePlotsLeaveOutAxisAndStarredColumns) {
  CMeasurementTable table;
  table.SetCellTypeFloat();
  table.SetSize(4, 5);
  // Of the five columns, 0 and 4 drop out as wavelength and frequency axes and 1 drops out for its
  // star, which leaves columns 2 and 3 to plot.
  table.GetColumnNames() = {"x", "*raw", "P1", "P2", "f"};
  table.SetWavelengthColumn(0);
  table.SetFrequencyColumn(4);
  // The table reaches the document through a file this time, not through Add. The kind must then
  // be found from what was read, and the gallery takes its name from the path.
  const std::string path = m_dir.File("table.tvb");
  ASSERT_EQ(table.SaveBinaryFile(path), 0);
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  ASSERT_EQ(doc.GetKind(), 4);

  CDeviceGallery gallery(&doc);
  ASSERT_EQ(PlotNames(gallery), (std::vector<std::string>{"P1", "P2"}));
  // The plot's flags name its column.
  EXPECT_EQ(gallery.GetPlotFlags(0), 2u);
  // Plot index and column index differ because skipped columns still count: P2 is plot 1 but sits
  // in column 3 of the table.
  EXPECT_EQ(gallery.GetPlotFlags(1), 3u);
  EXPECT_EQ(gallery.GetPlotType(0), 15u);
  // Table documents keep no current record.
  EXPECT_EQ(gallery.GetRecordCount(0), 1);
  EXPECT_EQ(gallery.GetName(), "table.tvb");
}

// PDL, Power/Loss and DGD are there in each case. The others join when their result number is
// displayed or when the record's own list names them, and they take their fixed places in the
// order whatever the order of the numbers. In the last case PSP comes from the record's list and
// SOPMD from displayed result 2.
TEST_F(DeviceGalleryTest, OptionalPmdPlotsFollowTheDisplayedResults) {
  struct Case {
    std::vector<int> displayed;
    bool withPDf;
    std::vector<std::string> plots;
    std::string shownPlots;  // the record's own list of plots its application showed
  } cases[] = {
      {{}, true, {"PDL", "Power/Loss", "DGD"}, ""},
      {{13, 2, 12}, false, {"PDL", "Power/Loss", "PDLPSP", "DGD", "SOPMD", "DOP"}, ""},
      {{14, 15, 3, 4}, false, {"PDL", "Power/Loss", "TE/TM", "DGD", "PSP", "PCD", "Depol"}, ""},
      // The PDf plots want their table as well as their result.
      {{8, 9}, false, {"PDL", "Power/Loss", "DGD"}, ""},
      {{8, 9}, true, {"PDL", "Power/Loss", "DGD", "PDf", "PDLambda"}, ""},
      {{9}, true, {"PDL", "Power/Loss", "DGD", "PDLambda"}, ""},
      // A result whose application showed optional plots whatever the
      // options say opens with them; a name no plot has changes nothing.
      {{}, false, {"PDL", "Power/Loss", "DGD", "PSP", "SOPMD"}, "DGD;PDL;Power/Loss;PSP;SOPMD"},
      {{2}, false, {"PDL", "Power/Loss", "DGD", "PSP", "SOPMD"}, "PSP;Nothing"},
  };
  for (const Case& c : cases) {
    // The display object belongs to the fixture and outlives the loop pass, so each case sets its
    // list, even an empty one, to replace that of the case before.
    m_display.SetDisplayedProperties(c.displayed);
    CStoredDoc doc;
    AddFullPmd(doc, c.withPDf, c.shownPlots);
    ASSERT_EQ(doc.GetKind(), 3);
    CDeviceGallery gallery(&doc);
    ASSERT_EQ(PlotNames(gallery), c.plots) << c.displayed.size();
    for (int i = 0; i < gallery.GetPlotCount(); ++i) {
      // Both plots draw on the same table and so carry the same title; the flags, 2 for PDf and 3
      // for PDLambda, tell them apart.
      if (gallery.GetPlotName(i) == "PDf" || gallery.GetPlotName(i) == "PDLambda") {
        EXPECT_EQ(gallery.GetPlotTitle(i), "PDf");
        EXPECT_EQ(gallery.GetPlotFlags(i), gallery.GetPlotName(i) == "PDf" ? 2u : 3u);
      }
    }
  }
}

TEST_F(DeviceGalleryTest, DeleteDeviceClosesOnlyWhatTheUserLets) {
  struct Case {
    bool modified;
    int answer;  // to the save-modified question; 0: not asked
    bool closed;
  } cases[] = {
      {true, travo::IDCANCEL, false},
      {true, travo::IDNO, true},
      {false, 0, true},
  };
  for (const Case& c : cases) {
    // These recorders are local to the loop pass and take the place of the fixture's own, so the
    // calls and questions of one case are not counted in the next.
    travo::RecordingAppGallery gallery;
    travo::ScopedAppGallery galleryScope{gallery};
    travo::ScriptedPromptHost prompts;
    travo::ScopedPromptHost promptScope{prompts};
    CStoredDoc doc;
    AddSop(doc, 1);
    doc.SetModifiedFlag(c.modified);
    gallery.SetDocumentTitle(&doc, "run");
    // The device is a plain pointer that the test has to free: the close hook deletes it when the
    // document closes, and the end of the loop does so otherwise.
    auto* device = Listed<CDeviceGallery>();
    device->AttachDocument(&doc);
    // The application deletes the gallery devices when a document closes.
    bool deleted = false;
    // The hook runs inside DeleteDevice, so on the closing path the device is gone before that
    // call returns. DeleteDevice must therefore not use its members after it has asked for the
    // close.
    gallery.SetCloseHook([&](CObject*) {
      delete device;
      deleted = true;
    });
    if (c.answer) prompts.PushMessageBoxResult(c.answer);

    EXPECT_EQ(device->DeleteDevice(), 0);
    // The device leaves the list whatever the answer.
    EXPECT_EQ(m_app.GetDeviceIndex(device, nullptr), -1);
    EXPECT_EQ(gallery.AppCalls(),
              c.closed ? std::vector<std::string>{"CloseDocument run"} : std::vector<std::string>{});
    // The count is asserted first because the checks below index the first request. An unmodified
    // document must close without a question.
    ASSERT_EQ(prompts.Requests().size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(prompts.Requests()[0].text, "Save changes to run?");
      // The mask strips the icon and default-button bits, so the check covers just the set of
      // buttons.
      EXPECT_EQ(prompts.Requests()[0].flags & travo::MB_TYPEMASK, travo::MB_YESNOCANCEL);
    }
    // After Cancel the document stays open and the hook has not run, so the device is still to be
    // freed.
    if (!deleted) delete device;
  }
}

TEST_F(DeviceGalleryTest, YesSavesBeforeClosingAndAFailedSaveKeepsTheDocument) {
  CStoredDoc doc;
  AddSop(doc, 1);
  doc.SetPathName(m_dir.File("kept.tvb"), false);
  m_gallery.SetDocumentTitle(&doc, "kept");
  CDeviceGallery gallery(&doc);
  // The answer is queued before the command because the question is asked and answered while the
  // command runs.
  m_prompts.PushMessageBoxResult(travo::IDYES);
  // The node's kind travels in the high word of the argument, hence the shift by 16.
  EXPECT_TRUE(gallery.OnMenuCommand(travo::cmd::kDeviceCloseWindow, CDeviceGeneric::kNodeDevice << 16));
  EXPECT_TRUE(FileExists(m_dir.File("kept.tvb")));
  EXPECT_EQ(m_gallery.AppCalls(), std::vector<std::string>{"CloseDocument kept"});

  // A save that fails leaves the document open.
  CStoredDoc other;
  AddSop(other, 1);
  // The folders in this path do not exist under the temporary directory, so the save has nowhere
  // to write and fails.
  other.SetPathName(m_dir.File("missing/folder/x.tvb"), false);
  CDeviceGallery second(&other);
  m_prompts.PushMessageBoxResult(travo::IDYES);
  // The command still returns true: it was handled, even though the document could not be saved.
  EXPECT_TRUE(second.OnMenuCommand(travo::cmd::kDeviceCloseWindow, CDeviceGeneric::kNodeDevice << 16));
  // The one call is that of the first half of the test, so no second close was asked for.
  EXPECT_EQ(m_gallery.AppCalls().size(), 1u);
  EXPECT_TRUE(other.IsModified());
}

TEST_F(DeviceGalleryTest, PropertiesOkReevaluatesAndTellsTheDevices) {
  CStoredDoc doc;
  AddFullPmd(doc, false);
  doc.SetModifiedFlag(false);
  CMeasurementSeries& series = doc.GetSecondSeries();
  CMeasurementGeneric* record = series.GetAt(-1);
  // Flag lives in the series alone, while Shared is in both lists with different values, 1 in the
  // record and 5 in the series, to show how the merged page treats a clash.
  series.GetProperties().SetInt("Flag", 0);
  record->GetProperties().SetInt("Shared", 1);
  series.GetProperties().SetInt("Shared", 5);
  // With the result taken out, its return is the sign that the record was evaluated again.
  record->GetProperties().Remove("PMD");  // an evaluated result
  CDeviceGallery gallery(&doc);

  // Cancel changes nothing.
  m_ui.SetMeasurementProperties(travo::IDCANCEL,
                                [](travo::MeasurementPropertiesSheet& sheet) { sheet.checkBoxes->SetInt("Flag", 1); });
  EXPECT_EQ(gallery.ShowPropertiesDialog(), travo::IDCANCEL);
  EXPECT_FALSE(record->GetProperties().Find("PMD"));
  EXPECT_EQ(series.GetProperties().GetInt("Flag"), 0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(m_events.DeviceEvents().empty());

  // The sheet is handed to the callback by reference while the dialog runs, so a copy is kept for
  // the checks that follow the call.
  travo::MeasurementPropertiesSheet shown;
  m_ui.SetMeasurementProperties(travo::IDOK, [&](travo::MeasurementPropertiesSheet& sheet) {
    // The record's entry wins on the merged page.
    EXPECT_EQ(sheet.checkBoxes->GetInt("Shared"), 1);
    sheet.checkBoxes->SetInt("Flag", 1);
    shown = sheet;
  });
  EXPECT_EQ(gallery.ShowPropertiesDialog(), travo::IDOK);
  EXPECT_EQ(shown.caption, "Measurement Properties");
  // The addresses show that the sheet works on the record's and the series' own lists here, unlike
  // the check boxes, whose changes wait for OK or Apply.
  EXPECT_EQ(shown.properties, &record->GetProperties());
  EXPECT_EQ(shown.comment, &series.GetProperties());
  // The series re-evaluated its records, the changed box went back, the
  // untouched shared entry kept each list's value.
  EXPECT_TRUE(record->GetProperties().Find("PMD"));
  EXPECT_EQ(series.GetProperties().GetInt("Flag"), 1);
  // The page showed 1, the record's value. Writing back every entry instead of the changed ones
  // would have replaced the series' 5 with that 1.
  EXPECT_EQ(series.GetProperties().GetInt("Shared"), 5);
  EXPECT_TRUE(doc.IsModified());
  // Exactly one event over the whole test, since the cancelled dialog sent none.
  ASSERT_EQ(m_events.DeviceEvents().size(), 1u);
  EXPECT_EQ(m_events.DeviceEvents()[0].mask, 2u);
  EXPECT_EQ(m_events.DeviceEvents()[0].argument, reinterpret_cast<std::intptr_t>(&gallery));
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

// Apply takes the ticked boxes in at once and tells the views; what closes
// the sheet afterwards keeps it: OK with what was typed since, Cancel
// without it.
TEST_F(DeviceGalleryTest, PropertiesApplyHoldsWhateverClosesTheSheet) {
  // In the last case 1 is ticked and applied, 2 is typed, and Cancel drops the 2, so the series
  // keeps 1. With OK instead, the 2 goes in.
  const struct {
    const char* name;
    bool apply;      // Apply after ticking 1
    int afterApply;  // then this value typed (0: nothing)
    int close;
    int expected;
  } cases[] = {
      {"OK", false, 0, travo::IDOK, 1},
      {"Apply, then OK", true, 0, travo::IDOK, 1},
      {"Apply, more, then OK", true, 2, travo::IDOK, 2},
      {"Apply, more, then Cancel", true, 2, travo::IDCANCEL, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CStoredDoc doc;
    AddFullPmd(doc, false);
    doc.SetModifiedFlag(false);
    CMeasurementSeries& series = doc.GetSecondSeries();
    CMeasurementGeneric* record = series.GetAt(-1);
    series.GetProperties().SetInt("Flag", 0);
    record->GetProperties().Remove("PMD");  // an evaluated result
    CDeviceGallery gallery(&doc);
    // Events pile up in the fixture over all cases, so each case counts from where the one before
    // ended.
    const size_t before = m_events.DeviceEvents().size();
    size_t eventsAtApply = 0;
    m_ui.SetMeasurementProperties(c.close, [&](travo::MeasurementPropertiesSheet& sheet) {
      sheet.checkBoxes->SetInt("Flag", 1);
      if (!c.apply) return;
      // A failed ASSERT leaves only this callback, but that is enough to keep an empty onApply
      // from being called.
      ASSERT_TRUE(sheet.onApply);
      sheet.onApply();
      // The views hear of it before the sheet closes.
      eventsAtApply = m_events.DeviceEvents().size() - before;
      EXPECT_EQ(series.GetProperties().GetInt("Flag"), 1);
      if (c.afterApply) sheet.checkBoxes->SetInt("Flag", c.afterApply);
    });
    // The result names the button that closed the sheet, so Cancel is returned even when an
    // earlier Apply has already changed the document.
    EXPECT_EQ(gallery.ShowPropertiesDialog(), c.close);
    EXPECT_EQ(series.GetProperties().GetInt("Flag"), c.expected);
    EXPECT_TRUE(record->GetProperties().Find("PMD")) << "re-evaluated";
    EXPECT_TRUE(doc.IsModified());
    if (c.apply) {
      EXPECT_EQ(eventsAtApply, 1u);
    }
    // No exact number is asked for, because closing with OK after Apply may send another event;
    // the last one is checked instead.
    ASSERT_GT(m_events.DeviceEvents().size(), before);
    EXPECT_EQ(m_events.DeviceEvents().back().mask, CDeviceGallery::kEventMeasurementEdited);
    EXPECT_EQ(m_events.DeviceEvents().back().argument, reinterpret_cast<std::intptr_t>(&gallery));
  }
}

TEST_F(DeviceGalleryTest, ContextMenuAndItsCommands) {
  CStoredDoc doc;
  AddSop(doc, 1);
  const std::string path = m_dir.File("menu.tvb");
  doc.SetPathName(path, false);
  CDeviceGallery gallery(&doc);
  travo::RecordingMenu menu;
  EXPECT_EQ(gallery.ShowContextMenu(menu, CDeviceGeneric::kNodeDevice << 16), 1);
  std::vector<unsigned> ids;
  for (const auto& item : menu.Items()) ids.push_back(item.id);
  // The whole list is compared, so an entry added, dropped or moved in the menu has to be changed
  // here too.
  EXPECT_EQ(ids, (std::vector<unsigned>{travo::cmd::kDeviceDelete, travo::cmd::kGallerySave, travo::cmd::kGalleryExport,
                                        275, travo::cmd::kDeviceProperties}));

  const unsigned node = CDeviceGeneric::kNodeDevice << 16;
  // Each command is asked for its state in turn, and the answers are left in the recording menu.
  // Of these four, kServerProperties is the one a gallery turns off.
  for (unsigned id : {travo::cmd::kServerProperties, travo::cmd::kGallerySave, travo::cmd::kGalleryExport,
                      travo::cmd::kDeviceCloseWindow})
    gallery.OnUpdateMenuCommand(id, node, menu);
  EXPECT_FALSE(menu.At(travo::cmd::kServerProperties).enabled);
  EXPECT_TRUE(menu.At(travo::cmd::kGallerySave).enabled);
  EXPECT_TRUE(menu.At(travo::cmd::kGalleryExport).enabled);
  EXPECT_TRUE(menu.At(travo::cmd::kDeviceCloseWindow).enabled);

  // Save writes the document where it lives.
  EXPECT_TRUE(gallery.OnMenuCommand(travo::cmd::kGallerySave, node));
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(doc.IsModified());
}

}  // namespace
