// The referencing wizard run modally offscreen and answered from its event
// loop: pages, the values shown, the end codes and the keep choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "PreciseSOPWizard.h"
#include "PropertyList.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

class PreciseSOPWizardTest : public ::testing::Test {
 protected:
  // Runs the wizard at `page`; `act` answers it once it is up (a run still
  // open afterwards is cancelled). The end code.
  int Run(int page, const std::function<void(CAlgorithmPreciseSOPWizard&)>& act) {
    wizard.m_nPage = page;
    QTimer::singleShot(0, &wizard, [this, act] {
      countWhileOpen = m_counters.GetMessageBoxCount();
      shownPage = wizard.ShownPage();
      act(wizard);
      if (wizard.isVisible()) {
        stayedOpen = true;
        wizard.reject();
      }
    });
    return wizard.RunWizard(&options);
  }
  template <class W>
  W* Element(const char* name) {
    auto* element = wizard.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(element, nullptr) << name;
    return element;
  }
  void Click(const char* button) { QTest::mouseClick(Element<QPushButton>(button), Qt::LeftButton); }

  RecordingAppCounters m_counters;
  ScopedAppCounters m_countersScope{m_counters};
  CAlgorithmPreciseSOPWizard wizard;
  CPropertyList options;
  int countWhileOpen = -1;
  int shownPage = -1;
  bool stayedOpen = false;
};

TEST_F(PreciseSOPWizardTest, EveryButtonEndsWithItsCode) {
  const struct {
    int page;
    const char* button;
    int code;
    bool open;  // the click leaves the run open
  } cases[] = {
      {0, "ButtonNext", kWizardNext, false},         {2, "ButtonNext", kWizardNext, false},
      {1, "ButtonPrevious", kWizardPrevious, false}, {3, "ButtonPrevious", kWizardPrevious, false},
      {0, "ButtonPrevious", kWizardCancel, true},    {3, "ButtonCancel", kWizardCancel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " on page " + std::to_string(c.page));
    stayedOpen = false;
    EXPECT_EQ(Run(c.page, [&](CAlgorithmPreciseSOPWizard&) { Click(c.button); }), c.code);
    EXPECT_EQ(stayedOpen, c.open);
    EXPECT_EQ(shownPage, c.page);
    EXPECT_EQ(countWhileOpen, 1);
  }
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(PreciseSOPWizardTest, EnterIsNextAndAnUnknownPageIsTheStart) {
  EXPECT_EQ(Run(7, [](CAlgorithmPreciseSOPWizard& w) { QTest::keyClick(&w, Qt::Key_Return); }), kWizardNext);
  EXPECT_EQ(shownPage, 0);
  EXPECT_EQ(wizard.m_nLastPage, 0);
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Referencing"));
  EXPECT_EQ(Run(1, [](CAlgorithmPreciseSOPWizard& w) { QTest::keyClick(&w, Qt::Key_Escape); }), kWizardCancel);
}

TEST_F(PreciseSOPWizardTest, PagesShowTheirValues) {
  wizard.m_dCurrentPower = -12.34;
  wizard.m_dMinimumPower = -30.0;
  Run(1, [this](CAlgorithmPreciseSOPWizard&) {
    EXPECT_EQ(Element<QLabel>("CurrentPower")->text(), QStringLiteral("-12.3 dBm"));
    EXPECT_EQ(Element<QLabel>("MinimumPower")->text(), QStringLiteral("-30.0 dBm"));
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Power Too Low"));
  });
  wizard.m_dDOPBefore = 0.5;
  wizard.m_dDOPAfter = 0.0123;
  Run(3, [this](CAlgorithmPreciseSOPWizard&) {
    EXPECT_EQ(Element<QLabel>("DOPBefore")->text(), QStringLiteral("0.50%"));
    EXPECT_EQ(Element<QLabel>("DOPAfter")->text(), QStringLiteral("0.01%"));
  });
}

TEST_F(PreciseSOPWizardTest, TheStartPageKeepsOrClearsThroughTheOptions) {
  // No key yet: "Keep" is ticked; choosing "Clear" and Next writes 0.
  Run(0, [this](CAlgorithmPreciseSOPWizard&) {
    EXPECT_TRUE(Element<QRadioButton>("RadioKeep")->isChecked());
    Element<QRadioButton>("RadioClear")->click();
    Click("ButtonNext");
  });
  EXPECT_EQ(options.GetInt(travo::kWizardKeepKey, -1), 0);
  Run(0, [this](CAlgorithmPreciseSOPWizard&) {
    EXPECT_TRUE(Element<QRadioButton>("RadioClear")->isChecked());
    Click("ButtonCancel");
  });
  EXPECT_EQ(options.GetInt(travo::kWizardKeepKey, -1), 0);

  // Next on another page leaves the options alone.
  options.SetInt(travo::kWizardKeepKey, 1);
  wizard.m_nKeepChoice = 0;
  EXPECT_EQ(Run(2, [this](CAlgorithmPreciseSOPWizard&) { Click("ButtonNext"); }), kWizardNext);
  EXPECT_EQ(options.GetInt(travo::kWizardKeepKey, -1), 1);
  EXPECT_EQ(wizard.m_nLastPage, 2);
}

}  // namespace
}  // namespace travo::test
