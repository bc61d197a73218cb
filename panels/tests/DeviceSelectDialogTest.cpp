// The device selection dialog over the application's device list, run
// modally and answered from the event loop.
#include <gtest/gtest.h>

#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "DeviceScalarMeter.h"
#include "DeviceSelectDialog.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"

namespace travo::test {
namespace {

class ListedDevice : public CDeviceGeneric {
 public:
  ListedDevice(const std::string& name, bool canLog, bool velk) : m_longName(name), m_velk(velk) {
    m_DeviceName = "Dev";
    SetTargetName(std::string());
    m_bCanLog = canLog ? 1 : 0;
  }
  std::string GetLongName() override { return m_longName; }
  bool HasVelkDriver() override { return m_velk; }

 private:
  std::string m_longName;
  bool m_velk;
};

class PlainMeter : public CDeviceScalarMeter {
 public:
  std::string GetLongName() override { return "Power meter"; }
};

class DeviceSelectDialogTest : public ::testing::Test {
 protected:
  DeviceSelectDialogTest() {
    m_app.SetTargetNameReader([](CObject* object) {
      auto* device = DynamicDowncast<CDeviceGeneric>(object);
      return device ? device->GetTargetName() : std::string();
    });
    // Listed one by one, so that each takes the next free target name.
    for (auto* device : {static_cast<CDeviceGeneric*>(&m_logger), static_cast<CDeviceGeneric*>(&m_velk),
                         static_cast<CDeviceGeneric*>(&m_meter), static_cast<CDeviceGeneric*>(&m_both)}) {
      device->SetTargetName(std::string());
      m_app.AddDevice(device);
    }
  }
  ~DeviceSelectDialogTest() override {
    while (m_app.GetDeviceCount() > 0) m_app.RemoveDevice(m_app.GetDevice(0));
  }

  // Runs the dialog; `act` answers it from the event loop. The dialog's
  // result.
  int Run(CDeviceSelectDialog& dialog, std::function<void(CDeviceSelectDialog&, QTreeWidget&)> act) {
    QTimer::singleShot(0, &dialog, [&dialog, act, this] {
      countWhileOpen = m_counters.GetMessageBoxCount();
      auto* list = dialog.findChild<QTreeWidget*>("list");
      ASSERT_NE(list, nullptr);
      for (int i = 0; i < list->topLevelItemCount(); ++i) shown.push_back(list->topLevelItem(i)->text(0).toStdString());
      act(dialog, *list);
      if (dialog.isVisible()) dialog.reject();
    });
    return dialog.DoModal();
  }
  static void Choose(CDeviceSelectDialog& dialog, QTreeWidget& list, int row) {
    list.topLevelItem(row)->setSelected(true);
    dialog.accept();
  }

  RecordingAppDevices m_app;
  ScopedAppDevices m_appScope{m_app};
  RecordingAppCounters m_counters;
  ScopedAppCounters m_countersScope{m_counters};
  ListedDevice m_logger{"Logger", true, false};
  ListedDevice m_velk{"Velk instrument", false, true};
  PlainMeter m_meter;
  ListedDevice m_both{"Polarimeter", true, true};
  std::vector<std::string> shown;
  int countWhileOpen = -1;
};

TEST_F(DeviceSelectDialogTest, OffersTheDevicesThatPassTheFilters) {
  struct Case {
    const CRuntimeClass* deviceClass;
    bool loggable;
    bool velk;
    std::vector<std::string> rows;
  } const cases[] = {
      {nullptr, false, false, {"Logger", "Velk instrument", "Power meter", "Polarimeter"}},
      {nullptr, true, false, {"Logger", "Polarimeter"}},
      {nullptr, false, true, {"Velk instrument", "Polarimeter"}},
      {nullptr, true, true, {"Polarimeter"}},
      {RUNTIME_CLASS(CDeviceScalarMeter), false, false, {"Power meter"}},
      {RUNTIME_CLASS(CDeviceScalarMeter), true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.deviceClass != nullptr) << c.loggable << c.velk);
    CDeviceSelectDialog dialog;
    dialog.m_pDeviceClass = c.deviceClass;
    dialog.m_bOnlyLoggable = c.loggable;
    dialog.m_bOnlyVelk = c.velk;
    dialog.FillList();
    ASSERT_EQ(dialog.m_DeviceNames.size(), c.rows.size());
    shown.clear();
    EXPECT_EQ(Run(dialog, [](CDeviceSelectDialog&, QTreeWidget&) {}), IDCANCEL);
    EXPECT_EQ(shown, c.rows);
    EXPECT_EQ(dialog.m_ChosenName, "");
  }
}

TEST_F(DeviceSelectDialogTest, ThePreselectedDeviceIsTheRowOkTakes) {
  for (const bool extra : {false, true}) {
    SCOPED_TRACE(extra);
    CDeviceSelectDialog dialog;
    dialog.m_bOnlyVelk = 1;
    if (extra) dialog.m_ExtraFirstEntry = "None";
    dialog.m_PreselectName = m_both.GetTargetName();
    EXPECT_EQ(Run(dialog, [](CDeviceSelectDialog& d, QTreeWidget&) { d.accept(); }), IDOK);
    EXPECT_EQ(dialog.m_ChosenName, m_both.GetTargetName());
  }
}

TEST_F(DeviceSelectDialogTest, OkGivesTheChosenTargetNameAndTheExtraEntryNone) {
  CDeviceSelectDialog dialog;
  dialog.m_bOnlyVelk = 1;
  dialog.m_ExtraFirstEntry = "None";
  EXPECT_EQ(Run(dialog, [](CDeviceSelectDialog& d, QTreeWidget& list) { Choose(d, list, 2); }), IDOK);
  EXPECT_EQ(shown, (std::vector<std::string>{"None", "Velk instrument", "Polarimeter"}));
  EXPECT_EQ(dialog.m_DeviceNames, (std::vector<std::string>{m_velk.GetTargetName(), m_both.GetTargetName()}));
  EXPECT_EQ(dialog.m_ChosenName, m_both.GetTargetName());
  EXPECT_EQ(countWhileOpen, 1);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);

  CDeviceSelectDialog none;
  none.m_ExtraFirstEntry = "None";
  EXPECT_EQ(Run(none, [](CDeviceSelectDialog& d, QTreeWidget& list) { Choose(d, list, 0); }), IDOK);
  EXPECT_EQ(none.m_ChosenName, "");

  // Without the extra entry the first row is the first device.
  CDeviceSelectDialog plain;
  EXPECT_EQ(Run(plain, [](CDeviceSelectDialog& d, QTreeWidget& list) { Choose(d, list, 0); }), IDOK);
  EXPECT_EQ(plain.m_ChosenName, m_logger.GetTargetName());

  // OK without a selection keeps the dialog open.
  CDeviceSelectDialog empty;
  bool stayed = false;
  EXPECT_EQ(Run(empty,
                [&stayed](CDeviceSelectDialog& d, QTreeWidget&) {
                  d.accept();
                  stayed = d.isVisible();
                }),
            IDCANCEL);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(empty.m_ChosenName, "");
}

}  // namespace
}  // namespace travo::test
