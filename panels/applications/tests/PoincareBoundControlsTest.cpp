// The Poincaré-family bars' own rules for the gain, against their
// applications, whose "Get" and "Set" a dispatcher hands to the application
// as the program's command road does: with Auto Gain ticked a typed gain is
// not written; the PER application's gain goes in while its acquisition
// goes on. What every bound control does (typed, set by a
// script, cut, refused) is walked with every bar's in the table of
// BoundControlsTest.cpp.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPoincarePERBar.h"
#include "AlgorithmPreciseSOP.h"
#include "BoundControlsStandIns.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PreciseSOPBar.h"
#include "SettingBinding.h"
#include "StreamPrimitives.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using bar::Binding;

// A bar and the application it is attached to.
struct Row {
  const char* name;
  std::function<CAlgorithmPoincareBase*()> makeApplication;
  std::function<CDeviceBarBase*()> makeBar;
  std::span<const Binding> bindings;
};

std::vector<Row> Rows() {
  return {
      {"Poincaré bar on Polarimeter Calibration", [] { return new PoincareStandIn; },
       [] { return new CAlgorithmPoincareBar; }, CAlgorithmPoincareBar::Bindings()},
      {"Poincaré bar on PER/PMF", [] { return new PERStandIn; }, [] { return new CAlgorithmPoincareBar; },
       CAlgorithmPoincareBar::Bindings()},
      {"PER/PMF bar", [] { return new PERStandIn; }, [] { return new CAlgorithmPoincarePERBar; },
       CAlgorithmPoincarePERBar::Bindings()},
      {"precision SOP/DOP bar", [] { return new PreciseSOPStandIn; }, [] { return new CAlgorithmPreciseSOPBar; },
       CAlgorithmPreciseSOPBar::Bindings()},
  };
}

class PoincareBoundControlsTest : public ::testing::Test {
 protected:
  void Make(const Row& row) {
    bar.reset();
    app.reset(row.makeApplication());
    // Within the sweep-range field's range (the application starts at 0,
    // which the field shows as its lowest, 0.2).
    app->SetSweepRange(1.0);
    devices.SetDispatcher([this](const std::string&, const std::string& command, const std::string&,
                                 std::string& reply) { return app->ExecuteCommand(command, nullptr, 0, reply); });
    bar.reset(row.makeBar());
    bar->SetDevice(app.get());
    bar->show();
    app.calls->clear();
  }
  void TearDown() override {
    bar.reset();
    app.reset();
  }

  // A script changes it: "Set" where the application has the name, else
  // whatever changes its field.
  void ScriptSets(const Binding& binding, double value) {
    if (binding.setting == &setting::kMeasurementType) {
      app->SetMode(static_cast<int>(value));
    } else if (binding.setting == &setting::kScrambling) {
      dynamic_cast<CAlgorithmPreciseSOP&>(*app).SetScrambling(static_cast<int>(value));
    } else {
      std::string reply;
      ASSERT_EQ(app->ExecuteCommand(StrFormat("Set %s,%.17g", std::string(binding.WriteName()).c_str(), value), nullptr,
                                    0, reply),
                0);
    }
    // The "Set" event the program hands every bar.
    bar->UpdateFromDevice(0, 4, 0);
  }
  void Apply() { bar->OnDeviceAttached(); }

  RecordingAppDevices devices;
  ScopedAppDevices devicesScope{devices};
  RecordingAppStatus status;
  ScopedAppStatus statusScope{status};
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  std::unique_ptr<CDeviceBarBase> bar;
  // The application made for the row, and the starts and stops it noted.
  struct Owned {
    void reset(CAlgorithmPoincareBase* application = nullptr) {
      delete made;
      made = application;
      if (auto* p = dynamic_cast<PoincareStandIn*>(application)) calls = &p->calls;
      if (auto* p = dynamic_cast<PERStandIn*>(application)) calls = &p->calls;
      if (auto* p = dynamic_cast<PreciseSOPStandIn*>(application)) calls = &p->calls;
    }
    CAlgorithmPoincareBase* operator->() const { return made; }
    CAlgorithmPoincareBase& operator*() const { return *made; }
    CAlgorithmPoincareBase* get() const { return made; }
    ~Owned() { delete made; }
    CAlgorithmPoincareBase* made = nullptr;
    std::vector<std::string>* calls = nullptr;
  } app;
};

// With Auto Gain ticked the gain is the application's: a gain typed is not
// written, whichever road brought the tick.
TEST_F(PoincareBoundControlsTest, WithAutoGainOnTheTypedGainIsNotWritten) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Make(row);
    const Binding& autoGain = row.bindings.front();
    ScriptSets(autoGain, 0.0);
    app->SetGain(4);
    ScriptSets(autoGain, 1.0);
    auto* gain = dynamic_cast<CEditFormat*>(FindControl(bar.get(), kPoincareGainId));
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->isReadOnly());
    gain->Type("9");
    Apply();
    EXPECT_EQ(app->GetGain(), 4);
    EXPECT_EQ(app->GetAutoGain(), 1);
    // The user unticks it: the box and then the gain go in.
    auto* box = dynamic_cast<QCheckBox*>(FindControl(bar.get(), kPoincareAutoGainId));
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    gain->Type("9");
    Apply();
    EXPECT_EQ(app->GetAutoGain(), 0);
    EXPECT_EQ(app->GetGain(), 9);
    EXPECT_FALSE(gain->isReadOnly());
  }
}

// The PER application acquires while it is active and takes the gain
// meanwhile (it acts on the analyzer at once): a script's "Set" and the
// bar's typed gain go in with the acquisition going on, neither stopped nor
// started again; a gain outside its steps is refused either way. The spin
// restarts the acquisition once, as Auto Gain does.
TEST_F(PoincareBoundControlsTest, APERGainWhileAcquiringGoesInWithTheAcquisitionGoingOn) {
  Make(Rows()[2]);
  auto& per = dynamic_cast<PERStandIn&>(*app);
  ScriptSets(CAlgorithmPoincarePERBar::Bindings().front(), 0.0);
  per.StartAcquisition();
  per.calls.clear();
  std::string reply;
  EXPECT_EQ(per.ExecuteCommand("Set CurrentGain,3", nullptr, 0, reply), 0);
  EXPECT_EQ(per.GetGain(), 3);
  EXPECT_EQ(per.ExecuteCommand("Set CurrentGain,14", nullptr, 0, reply), 17);
  EXPECT_EQ(per.GetGain(), 3);
  bar->UpdateFromDevice(0, 4, 0);

  auto* gain = dynamic_cast<CEditFormat*>(FindControl(bar.get(), kPoincareGainId));
  gain->Type("6");
  Apply();
  EXPECT_EQ(per.GetGain(), 6);
  EXPECT_TRUE(per.calls.empty()) << "the acquisition was stopped for the gain";
  EXPECT_EQ(per.GetRunState(), 1);

  // The spin restarts once, with the stepped gain.
  per.calls.clear();
  dynamic_cast<CAlgorithmPoincarePERBar&>(*bar).OnGainSpin(-1);  // up
  EXPECT_EQ(per.GetGain(), 7);
  EXPECT_EQ(per.calls, (std::vector<std::string>{"Stop", "Start"}));

  // A wavelength goes in while it runs, without a restart.
  per.calls.clear();
  auto* wavelength = dynamic_cast<CEditFormat*>(FindControl(bar.get(), kPoincareWavelengthId));
  wavelength->Type("1310");
  Apply();
  EXPECT_EQ(per.GetWavelength(), 1310.0);
  EXPECT_TRUE(per.calls.empty());
}

}  // namespace
}  // namespace travo::test
