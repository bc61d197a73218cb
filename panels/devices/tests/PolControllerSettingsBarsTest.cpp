// The controller's timing, scrambling and slider bars offscreen, against a
// controller whose driver records what reaches it. Pictures of the three
// bars stay in build/test-artifacts for a reviewer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <climits>
#include <memory>
#include <type_traits>

#include "DeviceBars.h"
#include "DevicePolControllerCypress.h"
#include "DevicePolControllerDSP.h"
#include "FormattedEdits.h"
#include "InstrumentTestSupport.h"
#include "PanelBars.h"
#include "PolControllerDSP.h"
#include "PolControllerSettingsBar.h"
#include "PolControllerSliderBar.h"
#include "PolarimeterSettingsBar.h"
#include "PromptHost.h"
#include "RecordingPolController.h"
#include "Tamsel.h"
#include "TestSupport.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

void SaveScreenshot(QWidget& widget, const char* name) {
  QDir().mkpath(QStringLiteral(TRAVO_TEST_ARTIFACTS));
  const QString path = QStringLiteral(TRAVO_TEST_ARTIFACTS "/%1.png").arg(QString::fromLatin1(name));
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

template <class W>
W* Ctl(QWidget* bar, unsigned id) {
  auto* widget = dynamic_cast<W*>(FindControl(bar, static_cast<int>(id)));
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// The application's services a bar reaches, recorded.
struct BarServices {
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  RecordingAppEnvironment environment;
  ScopedAppEnvironment scopedEnvironment{environment};
  ScriptedPromptHost host;
  ScopedPromptHost scopedHost{host};
};

// A bar inside a stand-in docking window (whose caption the bar sets),
// attached to a recording controller.
template <class Bar>
class ControllerBarTest : public ::testing::Test, protected BarServices {
 protected:
  explicit ControllerBarTest(int type = 1) {
    auto driver = std::make_unique<FakeControllerDriver>(log);
    fake = driver.get();
    device = std::make_unique<FakeControllerDevice>(std::move(driver), log, type);
    holder.resize(600, 260);
    bar = new Bar();
    bar->SetOwnerDevice(device.get());
    bar->CreateInBar(&holder);
    holder.show();
  }

  template <class W>
  W* Get(unsigned id) {
    return Ctl<W>(bar, id);
  }
  std::string Text(unsigned id) { return Get<CEditFormat>(id)->GetText(); }
  void Type(unsigned id, const char* text) { Get<CEditFormat>(id)->Type(text); }
  // The user picks the list entry of `code`, which applies at once.
  void Choose(unsigned id, int code) {
    Pick(id, code);
    bar->OnCommand(id, CCmdTarget::kSelChange);
  }
  // The entry shows picked, not yet applied.
  void Pick(unsigned id, int code) {
    auto* list = Get<CFormatCombo>(id);
    list->Pick(list->findData(code));
  }
  std::string Said() const { return status.StatusTexts().empty() ? "" : status.StatusTexts().back().text; }
  void Click(unsigned id) { QTest::mouseClick(Get<QAbstractButton>(id), Qt::LeftButton, {}, QPoint(5, 5)); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const PromptRecord& r : host.Requests())
      if (r.kind == PromptKind::MessageBox) texts.push_back(r.text);
    return texts;
  }

  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  ControllerLog log;
  FakeControllerDriver* fake = nullptr;
  std::unique_ptr<FakeControllerDevice> device;
  QWidget holder;
  Bar* bar = nullptr;  // owned by the holder
};

using Timing = CPolControllerTimingBar;
using SettingsBarTest = ControllerBarTest<CPolControllerSettingsBar>;
using ScrambleBarTest = ControllerBarTest<CPolControllerScrambleBar>;

TEST_F(SettingsBarTest, StartsWithItsInitialFields) {
  EXPECT_EQ(Text(Timing::kIdPrescaler), "0");
  EXPECT_EQ(Text(Timing::kIdRate), "5.000");
  EXPECT_EQ(Text(Timing::kIdHoldOff), "0.000");
  EXPECT_EQ(Text(Timing::kIdSeqLength), "0");
  EXPECT_FALSE(Get<CEditFormat>(Timing::kIdSeqLength)->isEnabled());
  auto* timeBase = Get<QComboBox>(Timing::kIdTimeBase);
  ASSERT_EQ(timeBase->count(), 3);
  EXPECT_EQ(timeBase->currentText(), "Polarimeter Clock");
  EXPECT_EQ(timeBase->itemData(2).toInt(), 2);
  auto* sync = Get<QComboBox>(Timing::kIdSync);
  ASSERT_EQ(sync->count(), 6);
  EXPECT_EQ(sync->currentText(), "Polmet Oneshot");
  EXPECT_EQ(sync->itemText(2), "External Repeat");
  EXPECT_TRUE(Get<QPushButton>(Timing::kIdLoadSequence)->isVisible());
  EXPECT_EQ(bar->GetToolTipText(Timing::kIdLoadSequence), "Upload Sequence");
  EXPECT_EQ(bar->GetToolTipText(Timing::kIdRate), "Repetition Rate in kHz");
  EXPECT_FALSE(bar->GetToolTipText(Timing::kIdPrescaler));
  EXPECT_TRUE(log.empty());
  SaveScreenshot(holder, "pol_controller_settings_bar");
}

TEST_F(SettingsBarTest, ApplySendsWhatChangedInTheControllersOrderAndPlaysTheSequence) {
  bar->RefreshFromDevice();
  fake->mode = 7;
  Pick(Timing::kIdTimeBase, 0);
  Pick(Timing::kIdSync, 2);
  Type(Timing::kIdRate, "2.5");
  Type(Timing::kIdHoldOff, "1.5");
  Type(Timing::kIdPrescaler, "7");
  log.clear();
  Click(CDeviceBarBase::kIdApply);
  EXPECT_EQ(log, (ControllerLog{"SetRepetitionRate 2.500", "SetTimeBase 0", "SetSynchronization 2", "SetHoldOff 1500",
                                "SetPrescaler 7", "SetScramblingMode 32"}));
  EXPECT_EQ(fake->mode, 32);

  // Nothing changed since: Apply only plays the sequence again, whatever
  // mode the controller was left in.
  fake->mode = 10;
  log.clear();
  Click(CDeviceBarBase::kIdApply);
  EXPECT_EQ(log, ControllerLog{"SetScramblingMode 32"});
}

TEST_F(SettingsBarTest, LeavingAnEditAppliesExceptTheHoldOff) {
  const struct {
    unsigned id;
    const char* typed;
    bool applies;
  } cases[] = {
      {Timing::kIdPrescaler, "7", true},
      {Timing::kIdRate, "2.5", true},
      {Timing::kIdHoldOff, "1.5", false},  // goes with Apply or another control's action
      {Timing::kIdSeqLength, "4", true},
  };
  for (const auto& c : cases) {
    log.clear();
    Type(c.id, c.typed);
    bar->OnCommand(c.id, CCmdTarget::kEditKillFocus);
    EXPECT_EQ(!log.empty(), c.applies) << c.id;
  }
  // The typed hold-off is sent with the next action.
  log.clear();
  Click(CDeviceBarBase::kIdApply);
  EXPECT_EQ(fake->holdOff, 1500);
}

TEST_F(SettingsBarTest, TinyAndHugeHoldOffsAndNoRateAreToldAsTheControllerKeepsThem) {
  bar->RefreshFromDevice();
  Choose(Timing::kIdTimeBase, 0);
  fake->takenRate = 0.998f;
  Type(Timing::kIdRate, "0");
  log.clear();
  bar->ApplyTiming();
  EXPECT_EQ(log.front(), "SetRepetitionRate 1.000");
  EXPECT_EQ(Text(Timing::kIdRate), "0.998");  // what the controller took
  EXPECT_EQ(Said(), "Rep.Rate has been changed to 0.998 kHz. Reason: the controller's timer needs a rate above 0 kHz");

  Type(Timing::kIdHoldOff, "0.0005");
  bar->ApplyTiming();
  EXPECT_EQ(fake->holdOff, 0);
  EXPECT_EQ(Text(Timing::kIdHoldOff), "0.000");
  EXPECT_EQ(Said(),
            "Hold off has been changed to 0 ms. Reason: the controller counts its hold-off in whole microseconds");

  Type(Timing::kIdHoldOff, "1e12");
  bar->ApplyTiming();
  EXPECT_EQ(fake->holdOff, INT_MAX);
  EXPECT_EQ(Text(Timing::kIdHoldOff), "2147483.647");
  // The limit in plain digits, as the field shows it.
  bool told = false;
  for (const auto& text : status.StatusTexts())
    told = told || text.text ==
                       "Hold off has been changed to 2147483.647 ms. Reason: the value typed, 1e12, is outside "
                       "0 to 2147483.647 ms";
  EXPECT_TRUE(told) << "the cut of 1e12 is not told in plain digits: " << Said();

  // A timer picked while the controller holds no rate starts at 1 kHz.
  fake->takenRate = 0.0f;
  Choose(Timing::kIdTimeBase, 1);
  fake->rate = 0.0f;
  log.clear();
  Choose(Timing::kIdTimeBase, 0);
  EXPECT_EQ(log, (ControllerLog{"SetRepetitionRate 1.000", "SetTimeBase 0", "SetScramblingMode 32"}));
  EXPECT_EQ(Text(Timing::kIdRate), "1.000");
}

TEST_F(SettingsBarTest, EditsFollowTimeBaseAndSync) {
  bar->RefreshFromDevice();
  struct Case {
    int timeBase, sync;
    bool rate, holdOff;
  } const cases[] = {
      {2, 0, false, false}, {2, 3, false, false}, {2, 5, false, false}, {0, 1, true, false},
      {0, 2, true, true},   {1, 1, false, false}, {1, 4, false, true},
  };
  for (const Case& c : cases) {
    Choose(Timing::kIdSync, c.sync);
    Choose(Timing::kIdTimeBase, c.timeBase);
    EXPECT_EQ(Get<CEditFormat>(Timing::kIdRate)->isEnabled(), c.rate) << c.timeBase << "/" << c.sync;
    EXPECT_EQ(Get<CEditFormat>(Timing::kIdHoldOff)->isEnabled(), c.holdOff) << c.timeBase << "/" << c.sync;
  }
}

TEST_F(SettingsBarTest, RefreshStopsTheStabilizerReadsAndAppliesAndShows) {
  device->stabilizer = true;
  device->stabilizeOn = 1;
  fake->seqLength = 250;
  fake->holdOff = 2000;
  fake->mode = 10;
  fake->prescaler = 9;
  bar->RefreshFromDevice();
  EXPECT_EQ(log, (ControllerLog{"SetStabilize 0", "ReadSettings", "SetScramblingMode 32"}));
  EXPECT_EQ(holder.windowTitle(), "Contr. #ID42");
  EXPECT_FALSE(Get<QCheckBox>(Timing::kIdStabilize)->isVisible());
  EXPECT_EQ(Text(Timing::kIdSeqLength), "250");
  // The bar shows what the controller holds and writes none of its own
  // fields over it: a script may have set them while the bar was hidden.
  EXPECT_EQ(fake->holdOff, 2000);
  EXPECT_EQ(Text(Timing::kIdHoldOff), "2.000");
  EXPECT_EQ(Text(Timing::kIdPrescaler), "9");
  EXPECT_FALSE(Get<CEditFormat>(Timing::kIdSeqLength)->isEnabled());  // mode 32 now

  // The Stabilize switch reaches the device and shows what it says.
  log.clear();
  auto* stabilize = Get<QCheckBox>(Timing::kIdStabilize);
  stabilize->show();
  QTest::mouseClick(stabilize, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(log, ControllerLog{"SetStabilize 1"});
  EXPECT_TRUE(stabilize->isChecked());
}

TEST_F(SettingsBarTest, SpinsStepTheirEditAndApply) {
  bar->RefreshFromDevice();
  Choose(Timing::kIdTimeBase, 0);
  log.clear();
  auto* spin = Ctl<UpDownControl>(bar, Timing::kIdRateSpin);
  spin->Step(-1);  // up
  EXPECT_EQ(log.front(), "SetRepetitionRate 5.001");
  Ctl<UpDownControl>(bar, Timing::kIdPrescalerSpin)->Step(-1);
  EXPECT_EQ(fake->prescaler, 1);
}

TEST_F(SettingsBarTest, LoadSequenceUploadsShowsRowsAndSends) {
  TempDir dir;
  fake->channels = 2;
  WriteText(dir.File("three.asc"), "1 2 3\n4 5 6\n");
  WriteText(dir.File("two.asc"), "1 2\n3 4\n5 6\n7 8\n");
  host.PushFileCancel();
  Click(Timing::kIdLoadSequence);
  host.PushFilePaths({dir.File("three.asc")});
  Click(Timing::kIdLoadSequence);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Messages(), std::vector<std::string>{"The file has 3 columns instead of 2 columns."});

  host.PushFilePaths({dir.File("two.asc")});
  Click(Timing::kIdLoadSequence);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "WriteChannelBlock 2 4");
  EXPECT_EQ(log.back(), "SetScramblingMode 32");
  EXPECT_EQ(Text(Timing::kIdSeqLength), "4");
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);
}

// The emulated DSP controller behind both timing bars: what the user types
// and leaves with Tab, or applies, stays in the bar (it used to fall back to
// the emulation's zeros), and nothing is reported as refused.
template <class Bar>
void TypedTimingStaysInTheBar() {
  BarServices services;
  ControllerLog log;
  auto driver = std::make_unique<CDriverPolControllerDSP>(1);
  ASSERT_EQ(driver->Connect(), 0);
  FakeControllerDevice device(std::move(driver), log);
  QWidget holder;
  auto* bar = new Bar();
  bar->SetOwnerDevice(&device);
  bar->CreateInBar(&holder);
  holder.show();
  bar->RefreshFromDevice();
  auto* timeBase = Ctl<CFormatCombo>(bar, Timing::kIdTimeBase);
  timeBase->Pick(timeBase->findData(0));
  bar->OnCommand(Timing::kIdTimeBase, CCmdTarget::kSelChange);
  const struct {
    unsigned id;
    const char* typed;
    const char* shown;
  } cases[] = {{Timing::kIdRate, "2.5", "2.500"}, {Timing::kIdPrescaler, "10", "10"}};
  for (const auto& c : cases) {
    Ctl<CEditFormat>(bar, c.id)->Type(c.typed);
    bar->OnCommand(c.id, CCmdTarget::kEditKillFocus);
    EXPECT_EQ(Ctl<CEditFormat>(bar, c.id)->GetText(), c.shown) << c.id;
  }
  // The scramble bar's Seq. Length, left with Tab and stepped with its spin:
  // each length is uploaded and the controller keeps it (it used to snap
  // back to the emulation's 12).
  auto* length = Ctl<CEditFormat>(bar, Timing::kIdSeqLength);
  const bool scramble = std::is_same_v<Bar, CPolControllerScrambleBar>;
  if (scramble) {
    length->Type("300");
    bar->OnCommand(Timing::kIdSeqLength, CCmdTarget::kEditKillFocus);
    EXPECT_EQ(length->GetText(), "300");
    Ctl<UpDownControl>(bar, Timing::kIdSeqLengthSpin)->Step(-1);  // up
    EXPECT_EQ(length->GetText(), "301");
  }
  bar->ApplyTiming();
  for (const auto& c : cases) EXPECT_EQ(Ctl<CEditFormat>(bar, c.id)->GetText(), c.shown) << c.id;
  if (scramble) {
    EXPECT_EQ(length->GetText(), "301");
    int kept = 0;
    ASSERT_EQ(device.GetPolControllerDriver()->GetSeqLength(&kept), 0);
    EXPECT_EQ(kept, 301);
  }
  EXPECT_EQ(timeBase->currentData().toInt(), 0);
  EXPECT_TRUE(services.host.Requests().empty());
}

TEST(EmulatedControllerTimingBars, TypedValuesStayAfterTabAndApply) {
  TypedTimingStaysInTheBar<CPolControllerSettingsBar>();
  TypedTimingStaysInTheBar<CPolControllerScrambleBar>();
}

class UsbSettingsBarTest : public ControllerBarTest<CPolControllerSettingsBar> {
 protected:
  UsbSettingsBarTest() : ControllerBarTest(0) { fake->timingSupported = false; }
};

TEST_F(UsbSettingsBarTest, TypeZeroHidesLoadSequenceAndKeepsItsFieldsWithoutTiming) {
  EXPECT_FALSE(Get<QPushButton>(Timing::kIdLoadSequence)->isVisible());
  bar->RefreshFromDevice();
  EXPECT_FALSE(Get<QPushButton>(Timing::kIdLoadSequence)->isVisible());
  EXPECT_EQ(log, (ControllerLog{"ReadSettings", "SetScramblingMode 32"}));
  EXPECT_EQ(Text(Timing::kIdRate), "5.000");
}

// A controller that keeps no timing: its timing fields cannot be changed,
// and nothing typed into one is sent or said to be taken.
TEST_F(UsbSettingsBarTest, TimingTheControllerDoesNotHaveIsGreyedAndNeverSent) {
  bar->RefreshFromDevice();
  for (const bar::Binding& binding : CPolControllerSettingsBar::Bindings())
    EXPECT_FALSE(FindControl(bar, static_cast<int>(binding.control))->isEnabled()) << binding.label;
  Type(Timing::kIdPrescaler, "10");
  log.clear();
  bar->OnCommand(Timing::kIdPrescaler, CCmdTarget::kEditKillFocus);
  EXPECT_EQ(log, ControllerLog{"SetScramblingMode 32"});
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ScrambleBarTest, RandomizeUploadsThenSendsAndRefreshDoesBoth) {
  EXPECT_EQ(Get<QComboBox>(Timing::kIdSync)->currentText(), "Polmet Repeat");
  EXPECT_EQ(FindControl(bar, static_cast<int>(Timing::kIdLoadSequence)), nullptr);
  SaveScreenshot(holder, "pol_controller_scramble_bar");
  // The length typed is the controller's first, as "Set SeqLength" writes
  // it; the random sequence of it is Randomize's own.
  Type(Timing::kIdSeqLength, "300");
  Click(Timing::kIdRandomize);
  EXPECT_EQ(log, (ControllerLog{"SetSeqLength 300", "UploadRandomSequence 300", "SetScramblingMode 32"}));
  EXPECT_TRUE(Get<CEditFormat>(Timing::kIdSeqLength)->isEnabled());  // mode 32 in the scrambling bar
  // Randomize again: a new sequence of the length held.
  log.clear();
  Click(Timing::kIdRandomize);
  EXPECT_EQ(log, (ControllerLog{"UploadRandomSequence 300", "SetScramblingMode 32"}));

  // No length is at least one point.
  Type(Timing::kIdSeqLength, "0");
  log.clear();
  bar->OnRandomize();
  EXPECT_EQ(log, (ControllerLog{"SetSeqLength 1", "UploadRandomSequence 1", "SetScramblingMode 32"}));
  EXPECT_EQ(Said().rfind("Seq. Length has been changed to 1", 0), 0u) << Said();
  // Nor longer than "Set SeqLength" takes: a typed 2147483647 asked for a
  // table of billions of rows. The cut is told under the field's label.
  for (const char* typed : {"65536", "2147483647"}) {
    Type(Timing::kIdSeqLength, typed);
    log.clear();
    bar->OnRandomize();
    EXPECT_EQ(log, (ControllerLog{"SetSeqLength 65535", "UploadRandomSequence 65535", "SetScramblingMode 32"}))
        << typed;
    ASSERT_FALSE(status.StatusTexts().empty());
    EXPECT_EQ(status.StatusTexts().back().text.rfind("Seq. Length has been changed to 65535", 0), 0u)
        << status.StatusTexts().back().text;
    EXPECT_EQ(Get<CEditFormat>(Timing::kIdSeqLength)->GetText(), "65535");
  }

  // The controller's own "Randomize" takes the length it holds, not one
  // typed and not applied.
  Type(Timing::kIdSeqLength, "20");
  log.clear();
  bar->ApplyEditValue();
  EXPECT_EQ(log, (ControllerLog{"UploadRandomSequence 65535", "SetScramblingMode 32"}));
  EXPECT_EQ(Text(Timing::kIdSeqLength), "20");

  log.clear();
  bar->RefreshFromDevice();
  EXPECT_EQ(holder.windowTitle(), "Contr. #ID42");
  EXPECT_EQ(log, (ControllerLog{"SetScramblingMode 32", "UploadRandomSequence 65535", "SetScramblingMode 32"}));
  EXPECT_GE(fake->modeQueries, 1);
}

// ---- Sliders.

class SliderBarTest : public ControllerBarTest<CPolControllerSliderBar> {
 protected:
  static constexpr float kMax = 6.2831853f;
  std::vector<int> Positions() {
    std::vector<int> positions;
    for (int e = 0; e < kSliderElements; ++e) positions.push_back(bar->Slider(e)->value());
    return positions;
  }
  std::string Sent(int element, int position) {
    return StrFormat("SetChannelValue %d %.4f", element, static_cast<double>(SliderValueForPosition(position, kMax)));
  }
};

TEST_F(SliderBarTest, UpdateSlidersMapsTheElementsWithOneWrap) {
  fake->values = {0.0f, kMax / 2, kMax / 2 + 0.01f, -kMax / 2, 1.0f};
  bar->UpdateSliders();
  EXPECT_EQ(Positions(), (std::vector<int>{16383, 32767, 52, 0, 21598}));
  for (int e = 0; e < kSliderElements; ++e) {
    EXPECT_EQ(bar->Ramp().Applied(e), bar->Slider(e)->value());
    EXPECT_EQ(bar->Ramp().Target(e), bar->Slider(e)->value());
  }
  EXPECT_TRUE(log.empty());
  // Minimum at the top.
  EXPECT_TRUE(bar->Slider(0)->invertedAppearance());
  EXPECT_EQ(bar->Slider(0)->orientation(), Qt::Vertical);
  SaveScreenshot(holder, "pol_controller_slider_bar");
}

TEST_F(SliderBarTest, TheSlidersFollowTheirControllersStateEvents) {
  fake->values = {0.0f, kMax / 2, 0.0f, 0.0f, 0.0f};
  bar->UpdateFromDevice(0, 4, 0);
  EXPECT_EQ(bar->Slider(1)->value(), 32767);
  // Another object's event, or another hint, leaves them.
  fake->values = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  bar->UpdateFromDevice(0, 4, 1);
  for (int hint : {1, 2, 8, 16}) bar->UpdateFromDevice(0, hint, 0);
  EXPECT_EQ(bar->Slider(1)->value(), 32767);
}

TEST_F(SliderBarTest, UnusableFullScaleLeavesTheSlidersAndSendsNothing) {
  bar->Slider(1)->setValue(1234);
  fake->values = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  for (float max : {0.0f, std::nanf("")}) {
    fake->maxRetardation = max;
    log.clear();
    bar->RefreshFromDevice();
    EXPECT_EQ(log, ControllerLog{"SetScramblingMode 0"});
    EXPECT_EQ(bar->Slider(1)->value(), 1234);
  }
}

TEST_F(SliderBarTest, RefreshSetsManualModeAndEveryElementToItsSlider) {
  fake->values = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  bar->RefreshFromDevice();
  EXPECT_EQ(holder.windowTitle(), "Controller #ID42");
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "SetScramblingMode 0");
  for (int e = 0; e < kSliderElements; ++e) EXPECT_EQ(log[static_cast<size_t>(e) + 1], Sent(e, 16383));
}

TEST_F(SliderBarTest, DragRampsToTheTargetAndStoresIt) {
  bar->OnSliderScroll(0, CPolControllerSliderBar::Scroll::ThumbTrack, kSliderMax);
  EXPECT_TRUE(bar->RampTimerActive());
  EXPECT_EQ(settings.GetSettingInt("PolController", "WPL0", -1), kSliderMax);
  int steps = 0;
  while (bar->RampTimerActive() && steps < 100) {
    bar->OnRampTimer();
    ++steps;
  }
  EXPECT_EQ(steps, 65);  // 64 moves, then the pass that finds it there
  ASSERT_EQ(log.size(), 64u);
  EXPECT_EQ(log.front(), Sent(0, 512));
  EXPECT_EQ(log.back(), Sent(0, kSliderMax));

  // A message box holds the ramp.
  bar->OnSliderScroll(0, CPolControllerSliderBar::Scroll::ThumbPosition, 0);
  counters.RaiseMessageBoxCount();
  log.clear();
  bar->OnRampTimer();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(bar->RampTimerActive());
  counters.LowerMessageBoxCount();
  bar->OnRampTimer();
  EXPECT_EQ(log, ControllerLog{Sent(0, kSliderMax - 512)});
}

TEST_F(SliderBarTest, KeysPageAtOnceAndStepThroughTheRamp) {
  auto* slider = bar->Slider(2);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_PageDown);
  const int paged = slider->value();
  EXPECT_GT(paged, 0);
  EXPECT_EQ(log, ControllerLog{Sent(2, paged)});
  EXPECT_FALSE(bar->RampTimerActive());
  EXPECT_EQ(bar->Ramp().Target(2), paged);

  log.clear();
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(slider->value(), kSliderMax);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(bar->RampTimerActive());
  EXPECT_EQ(bar->Ramp().Target(2), kSliderMax);
  EXPECT_EQ(settings.GetSettingInt("PolController", "WPL2", -1), kSliderMax);
}

TEST_F(SliderBarTest, MemoryButtonsStoreWithCtrlAndRecallWithoutOffset) {
  const std::vector<int> shown = {100, 200, 300, 400, 32767};
  for (int e = 0; e < kSliderElements; ++e) bar->Slider(e)->setValue(shown[static_cast<size_t>(e)]);
  bar->UseMemory(1, true);
  EXPECT_EQ(settings.GetSettingInt("PolController", "WPLStore012", -1), 300);
  EXPECT_EQ(settings.GetSettingInt("PolController", "WPLStore014", -1), 32767);
  EXPECT_TRUE(log.empty());

  // Slot 3 never stored: the present positions.
  bar->UseMemory(3, false);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[4], StrFormat("SetChannelValue 4 %.4f", static_cast<double>(kMax)));
  EXPECT_EQ(Positions(), shown);

  for (int e = 0; e < kSliderElements; ++e) bar->Slider(e)->setValue(0);
  log.clear();
  bar->UseMemory(1, false);
  EXPECT_EQ(Positions(), shown);
  EXPECT_EQ(log[2], StrFormat("SetChannelValue 2 %.4f", static_cast<double>(RecalledValueForPosition(300, kMax))));
  EXPECT_EQ(bar->Ramp().Target(2), 0);  // the recall moves no ramp

  // The buttons themselves: Ctrl stores, a plain click recalls.
  bar->Slider(0)->setValue(777);
  QTest::mouseClick(Get<QPushButton>(CPolControllerSliderBar::kIdMemoryFirst + 4), Qt::LeftButton, Qt::ControlModifier,
                    QPoint(5, 5));
  EXPECT_EQ(settings.GetSettingInt("PolController", "WPLStore040", -1), 777);
  bar->Slider(0)->setValue(0);
  QTest::mouseClick(Get<QPushButton>(CPolControllerSliderBar::kIdMemoryFirst + 4), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(bar->Slider(0)->value(), 777);
}

TEST_F(SliderBarTest, UpdateButtonOnlyInServiceMode) {
  EXPECT_FALSE(Get<QPushButton>(CPolControllerSliderBar::kIdUpdate)->isVisible());
  environment.SetServiceMode(true);
  QWidget other;
  auto* serviceBar = new CPolControllerSliderBar();
  serviceBar->CreateInBar(&other);
  other.show();
  EXPECT_TRUE(Ctl<QPushButton>(serviceBar, CPolControllerSliderBar::kIdUpdate)->isVisible());
  const std::vector<QString> labels = {"λ/4", "λ/4", "λ/2", "λ/4", "λ/4"};
  for (int e = 0; e < kSliderElements; ++e)
    EXPECT_EQ(Ctl<QLabel>(serviceBar, CPolControllerSliderBar::kIdLabelFirst + static_cast<unsigned>(e))->text(),
              labels[static_cast<size_t>(e)]);
}

// ---- Made by name, as the controller devices make them.

TEST(PolControllerBarFactories, DevicesReachTheBarsThroughTheirInterfaces) {
  QMainWindow frame;
  SetBarFrameLocator([&frame] { return &frame; });
  RegisterDeviceBars();
  RecordingAppDevices app;
  ScopedAppDevices appScope(app);
  app.SetHasMainFrame(true);
  ControllerLog log;
  FakeControllerDevice device(std::make_unique<FakeControllerDriver>(log), log);

  auto settings = CreateDeviceBar(kPolControllerSettingsBarClass, &device, "Controller", 1);
  auto scramble = CreateDeviceBar(kPolControllerScrambleBarClass, &device, "Scrambling", 2);
  auto sliders = CreateDeviceBar(kPolControllerSliderBarClass, &device, "Controller", 3);
  ASSERT_TRUE(settings && scramble && sliders);
  EXPECT_EQ(settings->Bar().GetClassName(), "CPolControllerSettingsBar");
  EXPECT_EQ(scramble->Bar().GetClassName(), "CPolControllerScrambleBar");
  EXPECT_EQ(sliders->Bar().GetClassName(), "CPolControllerSliderBar");
  IPolControllerSettingsBar* settingsBar = BarInterface<IPolControllerSettingsBar>(settings.get());
  ASSERT_NE(settingsBar, nullptr);
  ASSERT_NE(BarInterface<IPolControllerScrambleBar>(scramble.get()), nullptr);
  ASSERT_NE(BarInterface<IPolControllerSliderBar>(sliders.get()), nullptr);

  settingsBar->SetSequenceLength(77);
  settingsBar->SendToController();
  EXPECT_EQ(log.back(), "SetScramblingMode 32");
  settings->Show(true);
  settings->Bar().RefreshFromDevice();
  EXPECT_EQ(settings->Bar().GetCaption(), "Contr. #ID42");
  sliders->Bar().RefreshFromDevice();
  EXPECT_EQ(sliders->Bar().GetCaption(), "Controller #ID42");
  SetBarFrameLocator({});
}

// A controller device on a simulated instrument, with the real bars (and
// stand-ins for the bars other engineers' classes stand for, when this
// build has none) in a main window.
class ControllerOnInstrumentTest : public InstrumentTest {
 protected:
  void SetUp() override {
    usb::SetUsbLayer(&m_usb);
    SetBarFrameLocator([this] { return &m_frame; });
    RegisterDeviceBars();
    for (const char* barClass : {kPolControllerSOPTableBarClass, kPolControllerDebugBarClass}) {
      if (CreateDeviceBar(barClass, nullptr, "probe", 99)) continue;
      RegisterBarFactory(barClass, [barClass](CObject*, const std::string& title, unsigned) {
        return std::unique_ptr<IBarHolder>(new StandInHolder(title, barClass));
      });
    }
    m_app.SetHasMainFrame(true);
  }
  void TearDown() override {
    if (m_device && m_device->IsActive()) m_device->Deactivate();
    for (int channel = 0; channel < link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    usb::SetUsbLayer(nullptr);
    RegisterDeviceBars();
    SetBarFrameLocator({});
  }

  class StandInHolder : public IBarHolder {
   public:
    StandInHolder(const std::string& title, const char* barClass) : m_bar(title, barClass) {}
    IDeviceBar& Bar() override { return m_bar; }
    void Show(bool shown) override { m_shown = shown; }
    bool IsShown() const override { return m_shown; }

   private:
    RecordingDeviceBar m_bar;
    bool m_shown = false;
  };

  QMainWindow m_frame;
  sim::SimEzUsb m_usb;
  CDeviceGeneric* m_device = nullptr;  // the one made, deactivated at the end
};

// The DSP controller on a simulated instrument makes and shows the real
// bars: the timing bars leave it playing its sequence, the slider bar in
// manual mode with every element where its slider is, and its remote
// command "Randomize" reaches the scrambling bar.
class DspControllerBarsTest : public ControllerOnInstrumentTest {
 protected:
  void SetUp() override {
    ControllerOnInstrumentTest::SetUp();
    sim::SimUsbDevice& instrument = m_usb.Attach(0, 0x1008, "C3", "KX-3");
    m_model = std::make_unique<sim::SimVelkModel>(*instrument.instrument);
    m_model->SetIdentityKey("MDL", "KX-3");
    m_model->SetIdentityKey("SWREV", "4.20");
    m_model->PolController().Enable(2);
    device = Listed<CDevicePolControllerDSP>();
    m_device = device;
    device->GetDSPDriver()->SetDescriptor("USB::C3");
    device->GetDSPDriver()->SetModelCode("KX-3");
    ASSERT_EQ(device->CreateBars(nullptr), 0);
    ASSERT_EQ(device->Activate(), 0);
  }

  std::unique_ptr<sim::SimVelkModel> m_model;
  CDevicePolControllerDSP* device = nullptr;
};

TEST_F(DspControllerBarsTest, TheDeviceShowsTheRealBars) {
  const std::string id = device->GetDSPDriver()->GetIdString();
  ASSERT_EQ(device->ShowBar(CDevicePolControllerDSP::kBarSettings, 1), 0);
  EXPECT_EQ(device->GetBar(CDevicePolControllerDSP::kBarSettings)->GetCaption(), "Contr. #" + id);
  ASSERT_FALSE(m_model->PolController().HardwareModes().empty());
  EXPECT_EQ(m_model->PolController().HardwareModes().back(), 2);  // the sequence plays

  ASSERT_EQ(device->ShowBar(CDevicePolControllerDSP::kBarSlider, 1), 0);
  EXPECT_EQ(device->GetBar(CDevicePolControllerDSP::kBarSlider)->GetCaption(), "Controller #" + id);
  EXPECT_EQ(m_model->PolController().HardwareModes().back(), 0);  // elements by hand
  const std::vector<float> values = m_model->PolController().ChannelValues();
  ASSERT_GE(values.size(), 5u);
  for (size_t e = 0; e < 5; ++e) EXPECT_NEAR(values[e], 0.0, 0.001) << e;  // every slider in the middle

  ASSERT_EQ(device->ShowBar(CDevicePolControllerDSP::kBarScramble, 1), 0);
  m_model->PolController().ClearRequests();
  std::string reply;
  EXPECT_EQ(device->ExecuteCommand("Randomize", nullptr, 0, reply), 0);
  EXPECT_FALSE(m_model->PolController().Requests().empty());
  EXPECT_EQ(m_model->PolController().HardwareModes().back(), 2);
}

// A user's typing and a script's "Set" reach the DSP controller's timing by
// one road: what the bar writes "Get" reads, what a script sets the shown
// bar shows, and a timer rate of 0 is 1 kHz either way, told once.
TEST_F(DspControllerBarsTest, TheBarAndAScriptMeetOnTheControllersTiming) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  ASSERT_EQ(device->ShowBar(CDevicePolControllerDSP::kBarSettings, 1), 0);
  auto* bar =
      dynamic_cast<CPolControllerTimingBar*>(device->GetBar(CDevicePolControllerDSP::kBarSettings)->GetBarObject());
  ASSERT_NE(bar, nullptr);
  auto get = [&](const std::string& name) {
    std::string reply;
    EXPECT_EQ(device->ExecuteCommand("Get " + name, nullptr, 0, reply), 0) << name;
    return reply;
  };
  auto set = [&](const std::string& nameAndValue) {
    std::string reply;
    return device->ExecuteCommand("Set " + nameAndValue, nullptr, 0, reply);
  };
  auto field = [&](unsigned id) { return Ctl<CEditFormat>(bar, id)->GetText(); };
  auto* timeBase = Ctl<CFormatCombo>(bar, Timing::kIdTimeBase);
  timeBase->Pick(timeBase->findData(0));
  bar->OnCommand(Timing::kIdTimeBase, CCmdTarget::kSelChange);
  EXPECT_EQ(get("TimeBase"), "0");

  const struct {
    unsigned id;
    const char* typed;
    const char* name;
    const char* read;  // what "Get" reads after
    const char* shown;
  } typedCases[] = {
      {Timing::kIdRate, "2.5", "RepetitionRate", "2.500000", "2.500"},
      {Timing::kIdHoldOff, "1.5", "HoldOff", "1500", "1.500"},
      {Timing::kIdHoldOff, "0.0005", "HoldOff", "0", "0.000"},
      {Timing::kIdPrescaler, "7", "Prescaler", "7", "7"},
  };
  for (const auto& c : typedCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.typed);
    Ctl<CEditFormat>(bar, c.id)->Type(c.typed);
    bar->ApplyTiming();
    EXPECT_EQ(get(c.name), c.read);
    EXPECT_EQ(field(c.id), c.shown);
  }
  const struct {
    const char* set;
    unsigned id;
    const char* shown;
    const char* name;
    const char* read;
  } scriptCases[] = {
      {"RepetitionRate,12.25", Timing::kIdRate, "12.250", "RepetitionRate", "12.250000"},
      {"HoldOff,5", Timing::kIdHoldOff, "5.000", "HoldOff", "5000"},
      {"Prescaler,9", Timing::kIdPrescaler, "9", "Prescaler", "9"},
  };
  for (const auto& c : scriptCases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(set(c.set), 0);
    EXPECT_EQ(field(c.id), c.shown);
    EXPECT_EQ(get(c.name), c.read);
  }

  // No rate: 1 kHz held and shown, told once on either road.
  size_t from = status.StatusTexts().size();
  auto toldOneKilohertz = [&] {
    std::vector<std::string> told;
    const auto texts = status.StatusTexts();
    for (size_t i = from; i < texts.size(); ++i)
      if (texts[i].text.find("has been changed to 1") != std::string::npos) told.push_back(texts[i].text);
    return told;
  };
  EXPECT_EQ(set("RepetitionRate,0"), 0);
  EXPECT_EQ(field(Timing::kIdRate), "1.000");
  ASSERT_EQ(toldOneKilohertz().size(), 1u);
  EXPECT_EQ(toldOneKilohertz()[0].rfind("RepetitionRate has been changed to 1 kHz", 0), 0u);
  EXPECT_EQ(set("RepetitionRate,3"), 0);
  from = status.StatusTexts().size();
  Ctl<CEditFormat>(bar, Timing::kIdRate)->Type("0");
  bar->ApplyTiming();
  EXPECT_EQ(get("RepetitionRate"), "1.000000");
  EXPECT_EQ(field(Timing::kIdRate), "1.000");
  ASSERT_EQ(toldOneKilohertz().size(), 1u);
  EXPECT_EQ(toldOneKilohertz()[0].rfind("Rep.Rate has been changed to 1 kHz", 0), 0u) << toldOneKilohertz()[0];
}

// The USB controller keeps no timing: the settings bar it makes and shows
// greys every timing field, sends nothing typed into one, and "Get" names
// none of them on it.
TEST_F(ControllerOnInstrumentTest, TheUsbControllersBarGreysTheTimingItDoesNotKeep) {
  m_usb.Attach(0, 0x1007).firmwareClass = 0x71;  // in its own firmware
  auto* device = Listed<CDevicePolControllerCypress>();
  m_device = device;
  ASSERT_EQ(device->CreateBars(nullptr), 0);
  ASSERT_EQ(device->Activate(), 0);
  ASSERT_EQ(device->ShowBar(CDevicePolControllerCypress::kBarSettings, 1), 0);
  auto* bar =
      dynamic_cast<CPolControllerTimingBar*>(device->GetBar(CDevicePolControllerCypress::kBarSettings)->GetBarObject());
  ASSERT_NE(bar, nullptr);
  for (const bar::Binding& binding : CPolControllerSettingsBar::Bindings()) {
    EXPECT_FALSE(FindControl(bar, static_cast<int>(binding.control))->isEnabled()) << binding.label;
    std::string reply;
    EXPECT_EQ(device->ExecuteCommand("Get " + std::string(binding.ReadName()), nullptr, 0, reply), 17)
        << binding.ReadName();
  }
  Ctl<CEditFormat>(bar, Timing::kIdPrescaler)->Type("10");
  bar->ApplyTiming();
  EXPECT_EQ(Ctl<CEditFormat>(bar, Timing::kIdPrescaler)->GetText(), "10");
  for (const bar::Binding& binding : CPolControllerSettingsBar::Bindings())
    EXPECT_FALSE(FindControl(bar, static_cast<int>(binding.control))->isEnabled()) << binding.label;
  device->Deactivate();
  API_CloseDriver("1007_0000");
}

}  // namespace
}  // namespace travo::test
