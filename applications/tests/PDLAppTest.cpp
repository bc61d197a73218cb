// The PMD/PDL/Loss application: construction, properties, settings and live
// monitoring on a simulated polarimeter, a scripted laser and the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "Catalogue.h"

namespace {

TEST(PDLApplication, CatalogueCreatesItWithItsNamesAndPlots) {
  const int slot = FindCatalogueIndex(CAlgorithmPDL::kCatalogueName);
  ASSERT_GE(slot, 0);
  std::unique_ptr<CDeviceGeneric> app(CRuntimeClass::FromName("CAlgorithmPDL")
                                          ? DynamicDowncast<CDeviceGeneric>(
                                                CRuntimeClass::FromName("CAlgorithmPDL")->CreateObject())
                                          : nullptr);
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->IsKindOf(RUNTIME_CLASS(CAlgorithmPMDAdvanced)));
  EXPECT_EQ(app->GetLongName(), "Application:PMD/PDL/Loss");
  EXPECT_EQ(app->GetDeviceName(), "CompTest");
  std::vector<std::string> plots;
  for (int i = 0; i < app->GetPlotCount(); ++i) plots.push_back(app->GetPlotName(i));
  EXPECT_EQ(plots, (std::vector<std::string>{"Live", "DGD", "Power/Loss", "PDL"}));
}

}  // namespace
