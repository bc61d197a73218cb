// The PER analyzer: its names and model, no bars, activation of a KX-2
// through the polarimeter's driver, and bringing up the PER application (a
// stand-in registered under that application's class name).
#include <algorithm>

#include "DevicePERAnalyzer.h"
#include "InstrumentTestSupport.h"

// Stands in for the PER measurement application, which the device finds by
// its class name.
class CAlgorithmPoincarePER : public CDeviceGeneric {
  DECLARE_DYNCREATE(CAlgorithmPoincarePER)

 public:
  CAlgorithmPoincarePER() {
    ++s_made;
    s_promptCountWhenMade = travo::AppCounters().GetMessageBoxCount();
  }
  ~CAlgorithmPoincarePER() override { ++s_deleted; }
  static inline int s_made = 0;
  static inline int s_deleted = 0;
  static inline int s_promptCountWhenMade = -1;
};
IMPLEMENT_DYNCREATE(CAlgorithmPoincarePER, CDeviceGeneric)

namespace travo::test {
namespace {

class PERAnalyzerTest : public InstrumentTest {
 protected:
  PERAnalyzerTest() {
    CAlgorithmPoincarePER::s_made = 0;
    CAlgorithmPoincarePER::s_deleted = 0;
    CAlgorithmPoincarePER::s_promptCountWhenMade = -1;
  }
  int ApplicationCount() {
    int count = 0;
    for (int i = 0; i < m_app.GetDeviceCount(); ++i)
      count += DynamicDowncast<CAlgorithmPoincarePER>(m_app.GetDevice(i)) ? 1 : 0;
    return count;
  }
  int ActivateCommands() {
    const auto calls = m_app.AppCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "OnActivate"));
  }
};

TEST_F(PERAnalyzerTest, NamesModelAndNoBars) {
  CDevicePERAnalyzer* analyzer = CDevicePERAnalyzer::Create();
  EXPECT_EQ(m_app.GetDeviceIndex(analyzer, nullptr), 0);
  EXPECT_EQ(analyzer->GetDeviceIDString(), "PERAnalyzer");
  EXPECT_EQ(analyzer->GetDeviceName(), "PERAnalyzer");
  EXPECT_EQ(analyzer->GetDeviceCategory(), CDeviceGeneric::kCategoryInstrument);
  EXPECT_EQ(analyzer->GetDriverLongName(), "Kestrelon WORKS KX-2 PER Analyzer");
  EXPECT_EQ(analyzer->GetDriverDescription(), "Kestrelon WORKS KX-2 PER Analyzer");
  EXPECT_TRUE(analyzer->CanActivate());
  EXPECT_EQ(analyzer->GetTargetName().rfind("PERAnalyzer", 0), 0u);
  EXPECT_EQ(CDevicePERAnalyzer().GetTargetName(), "PERAnalyzer00000");

  m_app.SetHasMainFrame(true);
  EXPECT_EQ(analyzer->CreateBars(nullptr), 0);
  EXPECT_EQ(analyzer->GetBarCount(), 0);
  for (int bar : {0, 1, -1, -2}) {
    EXPECT_EQ(analyzer->GetBar(bar), nullptr) << bar;
    EXPECT_EQ(analyzer->ShowBar(bar, 1), -1) << bar;
  }

  CVelkDriverPolarimeter* driver = analyzer->GetPolarimeterDriver();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->GetModelCode(), "KX-2");
  const auto& models = driver->GetAcceptedModels();
  EXPECT_NE(std::find(models.begin(), models.end(), "KX-2"), models.end());

  struct Case {
    const char* model;
    bool accepted;
  };
  const Case cases[] = {{"KX-2", true}, {"KX-2 ", false}, {"kx-2", false}, {"KX-1", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(analyzer->CheckModel(c.model), c.accepted) << "'" << c.model << "'";
    EXPECT_EQ(CDeviceGeneric::IsModelOfKind("PERAnalyzer", c.model), c.accepted ? 1 : 0) << c.model;
  }
}

TEST_F(PERAnalyzerTest, EveryAnalyzerSelectsTheOnePERApplication) {
  Listed<TestInstrument>();  // not the application
  auto* first = Listed<CDevicePERAnalyzer>();
  auto* second = Listed<CDevicePERAnalyzer>();

  EXPECT_EQ(first->ActivateAuto(), 0);
  EXPECT_EQ(ApplicationCount(), 1);
  EXPECT_EQ(CAlgorithmPoincarePER::s_promptCountWhenMade, 1);
  CObject* application = m_app.GetCurrentDevice();
  ASSERT_NE(DynamicDowncast<CAlgorithmPoincarePER>(application), nullptr);
  EXPECT_EQ(ActivateCommands(), 1);

  // The second analyzer, and the menu's aux command, find the one there is.
  EXPECT_EQ(second->ActivateAuto(), 0);
  EXPECT_EQ(second->OnAuxCommand(), 0);
  EXPECT_EQ(ApplicationCount(), 1);
  EXPECT_EQ(CAlgorithmPoincarePER::s_made, 1);
  EXPECT_EQ(m_app.GetCurrentDevice(), application);
  EXPECT_EQ(ActivateCommands(), 3);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

// An application object that takes no device into its list.
class RefusingAppDevices : public RecordingAppDevices {
 public:
  void AddDevice(CObject*) override {}
};

TEST_F(PERAnalyzerTest, AnApplicationThatCannotBeMadeGives17AndSelectsNothing) {
  CDevicePERAnalyzer analyzer;
  RefusingAppDevices app;
  ScopedAppDevices scope(app);
  EXPECT_EQ(analyzer.ActivateAuto(), 17);
  EXPECT_EQ(app.GetCurrentDevice(), nullptr);
  EXPECT_TRUE(app.AppCalls().empty());
  // What the list did not take is not left behind.
  EXPECT_EQ(CAlgorithmPoincarePER::s_deleted, CAlgorithmPoincarePER::s_made);
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

// The simulated instrument reports itself as a KX-2.
class PERAnalyzerInstrumentTest : public PolarimeterDeviceTest {
 protected:
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    analyzer = ListedAnalyzer<CDevicePERAnalyzer>();
  }
  void TearDown() override {
    if (analyzer->IsActive()) analyzer->Deactivate();
    PolarimeterDeviceTest::TearDown();
  }
  CDevicePERAnalyzer* analyzer = nullptr;
};

TEST_F(PERAnalyzerInstrumentTest, AKX2ConnectsAsAnalyzerButNotAsPolarimeter) {
  EXPECT_NE(device->Activate(), 0);
  EXPECT_FALSE(device->IsActive());
  EXPECT_EQ(analyzer->Activate(), 0);
  EXPECT_TRUE(analyzer->IsActive());
  EXPECT_EQ(analyzer->GetPolarimeterDriver()->GetModelCode(), "KX-2");
  EXPECT_EQ(analyzer->Deactivate(), 0);
  EXPECT_FALSE(analyzer->IsActive());
}

}  // namespace
}  // namespace travo::test
