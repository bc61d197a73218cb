// The controller's SOP-table and debug bars offscreen, against a recording
// controller device whose notifications come back to the bar the way the
// application delivers device events; and the DSP controller making both
// bars by class name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <numbers>
#include <set>

#include "Clock.h"
#include "ControllerBars.h"
#include "DeviceBars.h"
#include "DevicePolControllerDSP.h"
#include "FieldRows.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "PolControllerDebugBar.h"
#include "PolControllerSOPTableBar.h"
#include "PolControllerTableFakes.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDevices.h"

namespace travo::test {
namespace {

using Bar = CPolControllerSOPTableBar;

void SaveScreenshot(QWidget& widget, const char* name) {
  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  const QString path = QStringLiteral(TRAVO_TEST_ARTIFACTS "/%1.png").arg(QString::fromLatin1(name));
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

class SOPTableBarTest : public ::testing::Test {
 protected:
  SOPTableBarTest() {
    device.SetTable({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    bar = std::make_unique<Bar>();
    bar->SetOwnerDevice(&device);
    device.bar = bar.get();
    bar->show();
    bar->RefreshFromDevice();
    log.clear();
  }

  template <class W>
  W* Ctl(unsigned id) {
    auto* widget = dynamic_cast<W*>(FindControl(bar.get(), static_cast<int>(id)));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  void Click(unsigned id) { QTest::mouseClick(Ctl<QAbstractButton>(id), Qt::LeftButton, {}, QPoint(5, 10)); }
  void ClickRow(int row) {
    QTableWidget* list = bar->m_pList;
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  }
  void Type(unsigned id, const char* text) {
    Ctl<CEditFormat>(id)->Type(text);
    bar->OnCommand(id, CCmdTarget::kEditKillFocus);
  }
  int SelectedRow() {
    const QModelIndexList rows = bar->m_pList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  }
  std::string Cell(int row, int column) {
    QTableWidgetItem* item = bar->m_pList->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
  }
  std::vector<uint32_t> TakeMasks() {
    std::vector<uint32_t> masks = events.Masks();
    masks.erase(masks.begin(), masks.begin() + static_cast<long>(seenEvents));
    seenEvents = events.Masks().size();
    return masks;
  }

  FakeClock clock{10000};
  ScopedClock clockScope{clock};
  ActionLog log;
  RecordingController device{log};
  DeliveringDeviceEvents events{device};
  ScopedAppDeviceEvents eventsScope{events};
  size_t seenEvents = 0;
  std::unique_ptr<Bar> bar;
};

TEST_F(SOPTableBarTest, RefreshListsTheTableAndStopsTheController) {
  log.clear();
  device.SetSOPTableIndex(2);
  device.SetHighlightTargets(1);
  device.SetStepInterval(1500.0);
  device.stabilizerOn = true;
  TakeMasks();
  bar->RefreshFromDevice();
  EXPECT_EQ(log, (ActionLog{"StopController"}));
  EXPECT_EQ(device.GetSOPTableIndex(), -1);
  ASSERT_EQ(bar->m_pList->rowCount(), 3);
  ASSERT_EQ(bar->m_pList->columnCount(), 3);
  EXPECT_EQ(bar->m_pList->horizontalHeaderItem(0)->text(), "s1");
  EXPECT_EQ(Cell(1, 1), "1.00");
  EXPECT_EQ(SelectedRow(), -1);
  EXPECT_FALSE(bar->m_pWaveplates->isChecked());
  EXPECT_TRUE(bar->m_pShowTargets->isChecked());
  EXPECT_TRUE(bar->m_pStabilize->isChecked());
  EXPECT_EQ(bar->m_pCycleInterval->GetText(), "1.50");
  EXPECT_EQ(bar->m_pWavelength->GetText(), "1550.000");
  EXPECT_EQ(bar->m_pRate->GetText(), "5.000");
  // Without trigger sources there is no criterion to name.
  EXPECT_EQ(bar->m_pCriterion->GetText(), "");
  // Others learn of it, addressed with the bar itself.
  const auto all = events.DeviceEvents();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().mask, 4u);
  EXPECT_EQ(all.back().argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(bar.get())));
}

TEST_F(SOPTableBarTest, StepsWrapAndDriveTheController) {
  device.stabilizerOn = true;
  device.SetSOPTableIndex(2);
  Click(Bar::kIdNext);
  EXPECT_EQ(log, (ActionLog{"GoToSOPTableEntry 0"}));
  EXPECT_EQ(device.GetSOPTableIndex(), 0);
  EXPECT_EQ(SelectedRow(), 0);
  log.clear();
  Click(Bar::kIdPrevious);
  EXPECT_EQ(log, (ActionLog{"GoToSOPTableEntry 2"}));
  EXPECT_EQ(SelectedRow(), 2);

  // An empty table: steps select and send nothing.
  device.SetTable({});
  bar->RefreshFromDevice();
  log.clear();
  Click(Bar::kIdNext);
  Click(Bar::kIdPrevious);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(SelectedRow(), -1);
}

TEST_F(SOPTableBarTest, RowClickRestartsAStoppedStabilizer) {
  ClickRow(1);
  EXPECT_EQ(log, (ActionLog{"GoToSOPTableEntry 1", "SetStabilize 0", "SetStabilize 1"}));
  EXPECT_EQ(device.GetSOPTableIndex(), 1);
  // The restart's event reaches the bar: Stabilize shows the stabilizer on.
  EXPECT_TRUE(bar->m_pStabilize->isChecked());
}

TEST_F(SOPTableBarTest, WaveplateListDrivesTheControllerButNeverTheStabilizer) {
  device.SetSOPTableIndex(1);
  bar->UpdateFromDevice(0, 4, 0);
  Click(Bar::kIdWaveplates);
  EXPECT_EQ(TakeMasks().back(), 2u);
  EXPECT_EQ(Cell(0, 0), "100");
  EXPECT_EQ(Cell(2, 2), "302");
  EXPECT_EQ(SelectedRow(), 1);
  log.clear();
  ClickRow(2);
  EXPECT_EQ(log, (ActionLog{"GoToSOPTableEntry 2"}));
  EXPECT_FALSE(device.stabilizerOn);

  // Leaving WP shows the SOP table again, even on the same row.
  bar->UpdateFromDevice(0, 4, 0);
  Click(Bar::kIdWaveplates);
  EXPECT_EQ(Cell(2, 2), "1.00");
  EXPECT_EQ(SelectedRow(), 2);
}

TEST_F(SOPTableBarTest, WithoutSOPStabilizingTheTableControlsGo) {
  struct Case {
    bool sop, dop;
  } const cases[] = {{false, true}, {false, false}, {true, false}};
  for (const Case& c : cases) {
    device.canSOP = c.sop;
    device.canDOP = c.dop;
    bar->UpdateFromDevice(0, 0, 0);
    for (unsigned id : {Bar::kIdImport, Bar::kIdExport, Bar::kIdPrevious, Bar::kIdNext, Bar::kIdOrthogonal})
      EXPECT_EQ(Ctl<QWidget>(id)->isVisible(), c.sop) << id;
    for (unsigned id :
         {Bar::kIdShowTargets, Bar::kIdShowControl, Bar::kIdAutoCycle, Bar::kIdCycleInterval, Bar::kIdSetAndForget})
      EXPECT_EQ(Ctl<QWidget>(id)->isEnabled(), c.sop) << id;
    EXPECT_EQ(bar->m_pList->isEnabled(), c.sop);
    EXPECT_EQ(bar->m_pWavelength->isEnabled(), c.sop || c.dop);
    EXPECT_EQ(bar->m_pRate->isEnabled(), c.sop);
    EXPECT_EQ(bar->m_pTrace->isVisible(), c.sop);
  }
}

TEST_F(SOPTableBarTest, NotificationsOfOtherObjectsAreLeftAlone) {
  device.SetStepping(1);
  events.BroadcastDeviceEvent(nullptr, 4, 12345);  // another device's change
  EXPECT_FALSE(bar->m_pAutoCycle->isChecked());
  events.BroadcastDeviceEvent(nullptr, 4, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(&device)));
  EXPECT_TRUE(bar->m_pAutoCycle->isChecked());
  // A row the device moved to is selected when it says so.
  device.SetSOPTableIndex(2);
  events.BroadcastDeviceEvent(nullptr, 4, 0);
  EXPECT_EQ(SelectedRow(), 2);
  EXPECT_EQ(bar->GetLastShownRow(), 2);
}

TEST_F(SOPTableBarTest, ControlsWriteIntoTheDevice) {
  TakeMasks();
  Click(Bar::kIdShowTargets);
  EXPECT_EQ(device.GetHighlightTargets(), 1);
  Click(Bar::kIdShowControl);
  EXPECT_EQ(device.GetShowReachedSOPs(), 1);
  EXPECT_EQ(TakeMasks(), (std::vector<uint32_t>{2, 2}));

  device.stabilizerOn = true;
  Type(Bar::kIdCycleInterval, "0.75");
  Click(Bar::kIdAutoCycle);
  EXPECT_EQ(device.GetStepping(), 1);
  EXPECT_DOUBLE_EQ(device.GetStepInterval(), 750.0);
  EXPECT_EQ(device.GetLastStepTick(), 10000u);

  log.clear();
  Click(Bar::kIdSetAndForget);
  EXPECT_EQ(device.GetSetAndForget(), 1);
  EXPECT_EQ(log, (ActionLog{"SetStabilize 1"}));
  TakeMasks();

  struct Case {
    unsigned id;
    const char* text;  // typed into the edit, else clicked
    ActionLog actions;
    std::vector<uint32_t> masks;
  } const cases[] = {
      // Bound: written by the controller's accessor, the road of a
      // script's "Set", which tells the property's change (event 4).
      {Bar::kIdWavelength, "1310.5", {"SetWavelength 1310.500"}, {4}},
      // At most 50 kHz; the time base stays.
      {Bar::kIdRate, "80", {"SetSequenceRate 50.000 -1"}, {}},
      {Bar::kIdRate, "12.5", {"SetSequenceRate 12.500 -1"}, {}},
      {Bar::kIdStabilize, nullptr, {"SetStabilize 0"}, {4}},
      {Bar::kIdSettings, nullptr, {"ShowControllerProperties"}, {4}},
      {Bar::kIdTrace, nullptr, {"AdjustSequence"}, {4}},
      {Bar::kIdImport, nullptr, {"LoadSOPTable ", "StopController"}, {4}},
  };
  for (const Case& c : cases) {
    log.clear();
    if (c.text)
      Type(c.id, c.text);
    else
      Click(c.id);
    EXPECT_EQ(log, c.actions) << c.id;
    EXPECT_EQ(TakeMasks(), c.masks) << c.id;
  }
  EXPECT_FLOAT_EQ(device.GetRepetitionRateKHz(), 12.5f);
}

// The fields the user types in while the controller's updates refresh the
// bar: the bound wavelength, and the cycle interval and repetition rate the
// bar shows by hand, alike. The selection survives a refresh, the keys
// typed over it are what the controller gets when the field is left, and a
// change made behind the bar while the user is in the field (nothing typed)
// waits until the field is left and is what the controller keeps (before,
// the interval and the rate took it at once under the user's selection,
// and a key typed next went behind the new text).
TEST_F(SOPTableBarTest, TheFieldTheUserIsInKeepsItsTextThroughRefreshes) {
  ASSERT_NO_FATAL_FAILURE(ShowActive(*bar));
  const std::function<void()> leave = [&] { bar->OnCommand(Bar::kIdApply); };
  const FieldRow rows[] = {
      {Bar::kIdWavelength, "1310.500", [&] { return device.wavelength; }, leave,
       [&](double nm) { device.wavelength = nm; }, 1480.0, "1480.000"},
      {Bar::kIdCycleInterval, "2.25", [&] { return device.GetStepInterval() / 1000.0; }, leave,
       [&](double s) { device.SetStepInterval(s * 1000.0); }, 4.0, "4.00"},
      {Bar::kIdRate, "12.500", [&] { return static_cast<double>(device.GetRepetitionRateKHz()); }, leave,
       [&](double kHz) { device.SetRepetitionRateKHz(static_cast<float>(kHz)); }, 20.0, "20.000"},
  };
  WalkFieldRows(
      rows, [&](unsigned id) { return Ctl<CEditFormat>(id); }, [&] { bar->UpdateFromDevice(0, 0, 0); }, leave);
}

TEST_F(SOPTableBarTest, OrthogonalSOPTargetsTheAntipode) {
  device.SetReading(CStokesVector(1.0f, 0.6f, 0.8f, 0.0f));
  Click(Bar::kIdOrthogonal);
  EXPECT_EQ(device.GetOrthogonalTargetOn(), 1);
  EXPECT_NEAR(device.GetOrthogonalTarget().S1, -0.6f, 1e-6);
  EXPECT_NEAR(device.GetOrthogonalTarget().S2, -0.8f, 1e-6);
  EXPECT_FLOAT_EQ(device.GetOrthogonalReference().S1, 1.0f);
}

TEST_F(SOPTableBarTest, WithoutDeviceNothingHappens) {
  Bar lone;
  lone.show();
  lone.RefreshFromDevice();
  lone.OnNext();
  lone.OnOrthogonalSOP();
  lone.OnCommand(Bar::kIdStabilize);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(lone.m_pList->rowCount(), 0);
}

// ---- The debug bar.

class DebugBarTest : public ::testing::Test {
 protected:
  DebugBarTest() {
    bar.SetOwnerDevice(&device);
    bar.show();
  }
  ActionLog log;
  RecordingController device{log};
  CPolControllerDebugBar bar;
};

TEST_F(DebugBarTest, WPSendsTheParametersWithTheChecksInOrder) {
  EXPECT_EQ(bar.m_pVT->GetText(), "13.0");
  EXPECT_EQ(bar.m_pV0->GetText(), "43.0");
  EXPECT_EQ(bar.m_pVPI->GetText(), "70.0");
  EXPECT_EQ(bar.m_pRT->GetText(), "0.25");
  QTest::mouseClick(bar.m_pWP, Qt::LeftButton);
  EXPECT_EQ(log, (ActionLog{"WriteLookupTable 0 0 13.0000 43.0000 70.0000 0.785398"}));
  EXPECT_DOUBLE_EQ(device.driver->lastAmplitude, std::numbers::pi / 4);

  log.clear();
  bar.m_pEeprom->setChecked(true);
  bar.m_pVT->Type("12.5");
  bar.m_pRT->Type("0.5");
  QTest::mouseClick(bar.m_pWP, Qt::LeftButton);
  EXPECT_EQ(log, (ActionLog{"WriteLookupTable 1 0 12.5000 43.0000 70.0000 1.570796"}));
  log.clear();
  bar.m_pEeprom->setChecked(false);
  bar.m_pQuarterWave->setChecked(true);
  QTest::mouseClick(bar.m_pWP, Qt::LeftButton);
  EXPECT_EQ(log, (ActionLog{"WriteLookupTable 0 1 12.5000 43.0000 70.0000 1.570796"}));
}

TEST_F(DebugBarTest, ApplyKeepsTheChecksAndRefreshStopsTheController) {
  bar.m_pQuarterWave->setChecked(true);
  bar.OnCommand(CDeviceBarBase::kIdApply);
  EXPECT_EQ(bar.m_nQuarterWave, 1);
  EXPECT_EQ(bar.m_nEeprom, 0);
  bar.m_pQuarterWave->setChecked(false);
  bar.RefreshFromDevice();
  EXPECT_EQ(log, (ActionLog{"StopController"}));
  EXPECT_TRUE(bar.m_pQuarterWave->isChecked());
}

TEST_F(DebugBarTest, TypeOneShowsOnlyTheStandardButtons) {
  EXPECT_TRUE(bar.m_pWP->isVisible());
  device.SetType(1);
  CPolControllerDebugBar typeOne;
  typeOne.SetOwnerDevice(&device);
  typeOne.show();
  for (unsigned id : {1047u, 1048u, 1049u, 1050u, 1073u, 1074u, 1075u, 1076u, 1010u, 1051u, 1052u})
    EXPECT_FALSE(FindControl(&typeOne, static_cast<int>(id))->isVisible()) << id;
  ASSERT_NE(typeOne.GetButton(CDeviceBarBase::kIdApply), nullptr);
  EXPECT_TRUE(typeOne.GetButton(CDeviceBarBase::kIdApply)->isVisible());
  // The attached-later case: the device arrives after the bar was shown.
  CPolControllerDebugBar later;
  later.show();
  EXPECT_TRUE(later.m_pWP->isVisible());
  later.SetOwnerDevice(&device);
  EXPECT_FALSE(later.m_pWP->isVisible());
  QTest::mouseClick(typeOne.GetButton(CDeviceBarBase::kIdApply), Qt::LeftButton);
  EXPECT_TRUE(log.empty());
}

// ---- Made by the DSP controller, by class name.

// Stands in for the controller's other bars.
class StandInBar : public CDeviceBarBase {
 public:
  StandInBar() : CDeviceBarBase(0) {}
};

TEST(PolControllerTableBarsByName, TheDSPControllerMakesAndShowsBothBars) {
  QMainWindow frame;
  SetBarFrameLocator([&frame] { return &frame; });
  RegisterDeviceBars();
  // The controller makes its other bars first; where their classes have no
  // bar here, plain bars stand in for them.
  for (const char* other :
       {kPolControllerSettingsBarClass, kPolControllerSliderBarClass, kPolControllerScrambleBarClass})
    RegisterDeviceBar<StandInBar>(other);
  RecordingAppDevices app;
  ScopedAppDevices appScope(app);
  app.SetHasMainFrame(true);
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope(events);

  {
    CDevicePolControllerDSP device;
    ASSERT_EQ(device.CreateBars(nullptr), 0);
    auto* table = frame.findChild<CPolControllerSOPTableBar*>();
    auto* debug = frame.findChild<CPolControllerDebugBar*>();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(table->GetOwnerDevice(), &device);
    EXPECT_EQ(debug->GetOwnerDevice(), &device);
    EXPECT_EQ(device.GetBar(CDevicePolControllerDSP::kBarSOPTable)->GetClassName(), "CPolControllerSOPTableBar");
    EXPECT_EQ(device.GetBar(CDevicePolControllerDSP::kBarSOPTable)->GetCaption(), "SOP Table");
    // The DSP controller (type 1) takes no drive table.
    EXPECT_TRUE(debug->m_pWP->isHidden());

    ASSERT_EQ(device.ShowBar(CDevicePolControllerDSP::kBarSOPTable, 1), 0);
    EXPECT_TRUE(table->isVisibleTo(&frame));
    // The default table of four SOPs; a model without SOP stabilizer keeps
    // the list disabled.
    EXPECT_EQ(table->m_pList->rowCount(), 4);
    EXPECT_FALSE(table->m_pList->isEnabled());
    EXPECT_TRUE(table->m_pImport->isHidden());
  }
  RegisterDeviceBars();
  SetBarFrameLocator({});
}

// ---- Pictures for a reviewer, of bars checked as a user sees them.

// The bar's picture has its size and shows more than a blank area; every
// shown control lies whole inside the bar, and every button is as wide as
// its text needs.
void ExpectWholeBar(QWidget& bar, const char* name) {
  const QImage picture = bar.grab().toImage();
  EXPECT_EQ(picture.size(), bar.size()) << name;
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 2u) << name << " is blank";
  for (QWidget* child : bar.findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                         qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractScrollArea*>(child);
    if (!control || !child->isVisibleTo(&bar) || child->parentWidget() != &bar) continue;
    const QRect where(child->mapTo(&bar, QPoint(0, 0)), child->size());
    EXPECT_TRUE(bar.rect().contains(where))
        << name << ": a " << child->metaObject()->className() << " reaches out of the bar";
    if (auto* button = qobject_cast<QPushButton*>(child)) {
      EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
          << name << ": \"" << button->text().toStdString() << "\" is cut";
    }
  }
}

TEST(PolControllerTableBarsPicture, BarsAsAUserSeesThem) {
  ActionLog log;
  RecordingController device(log);
  device.SetTable({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}});
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope(events);
  CPolControllerSOPTableBar table;
  table.SetOwnerDevice(&device);
  device.bar = &table;
  table.show();
  table.RefreshFromDevice();
  device.SetSOPTableIndex(2);
  table.UpdateFromDevice(0, 4, 0);
  // The five SOPs of the table, each in its row.
  ASSERT_EQ(table.m_pList->rowCount(), 5);
  EXPECT_EQ(table.m_pList->item(3, 1)->text().toDouble(), -1.0);
  EXPECT_EQ(table.m_pList->item(4, 2)->text().toDouble(), 1.0);
  ExpectWholeBar(table, "PolControllerSOPTableBar");
  SaveScreenshot(table, "PolControllerSOPTableBar");

  CPolControllerDebugBar debug;
  debug.SetOwnerDevice(&device);
  debug.show();
  ExpectWholeBar(debug, "PolControllerDebugBar");
  SaveScreenshot(debug, "PolControllerDebugBar");
}

}  // namespace
}  // namespace travo::test
