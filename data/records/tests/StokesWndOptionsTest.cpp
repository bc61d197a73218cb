// The sphere display options: defaults, Assign's exceptions and the marker
// array's resize rules.
#include <gtest/gtest.h>

#include "StokesWndOptions.h"

namespace {

void Fill(CStokesWndMarkerArray& markers) {
  for (int i = 0; i < markers.GetSize(); ++i) {
    markers[i].Sop = CSOPObject(i, -i, 0.5);
    markers[i].Radius = 0.01 * i;
    markers[i].Color = 0x8000;
    markers[i].Flags = CStokesWndMarker::kCircleOnly;
  }
}

TEST(StokesWndMarkerArray, SameSizeKeepsMarkersOtherSizesStartAfresh) {
  CStokesWndMarkerArray markers;
  EXPECT_EQ(markers.GetData(), nullptr);
  ASSERT_EQ(markers.SetSize(3), 0);
  Fill(markers);
  EXPECT_EQ(markers.SetSize(3), 0);
  EXPECT_DOUBLE_EQ(markers[2].Sop.m_s1, 2.0);
  EXPECT_DOUBLE_EQ(markers[2].Radius, 0.02);
  EXPECT_EQ(markers[2].Color, 0x8000u);

  ASSERT_EQ(markers.SetSize(4), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(markers[i].Sop.m_s1, 0.0);
    EXPECT_EQ(markers[i].Color, 255u);
    EXPECT_EQ(markers[i].Flags, 0);
  }
  EXPECT_EQ(markers.At(4), nullptr);
  EXPECT_EQ(markers.At(-1), nullptr);
  EXPECT_EQ(markers.SetSize(0), 0);
  EXPECT_EQ(markers.GetSize(), 0);
  EXPECT_EQ(markers.GetData(), nullptr);
  EXPECT_EQ(markers.SetSize(-2), 0);
  EXPECT_EQ(markers.GetSize(), 0);
}

TEST(StokesWndOptions, ResetRestoresEveryDefaultAndEmptiesTheMarkers) {
  CStokesWndOptions options;
  options.DopFormat = "%.1f";
  options.StokesFormat = "%.5f";
  options.Title = "t";
  options.InfoSuffix = "i";
  options.Scale = 3.0;
  options.ShowValues = options.ShowEllipse = options.ShowDopBar = 0;
  options.UseExternalPower = 1;
  options.ExternalPower = 2.0;
  options.PowerThreshold = 0.5;
  options.PowerUnit = 2;
  options.PowerReference = 4.0;
  options.MarkTraceMode = 5;
  options.PerLimit1 = options.PerLimit2 = 20.0;
  options.PerLimit1Label = options.PerLimit2Label = "x";
  options.ReferenceSop = CStokesVector(1, 2, 3, 4);
  options.Markers.SetSize(5);

  EXPECT_EQ(options.Reset(), 0);
  EXPECT_EQ(options.DopFormat, "%.3f");
  EXPECT_EQ(options.StokesFormat, "%.3f");
  EXPECT_EQ(options.Title, "");
  EXPECT_EQ(options.InfoSuffix, "");
  EXPECT_DOUBLE_EQ(options.Scale, 1.0);
  EXPECT_EQ(options.ShowValues, 1);
  EXPECT_EQ(options.ShowEllipse, 1);
  EXPECT_EQ(options.ShowDopBar, 1);
  EXPECT_EQ(options.UseExternalPower, 0);
  EXPECT_DOUBLE_EQ(options.ExternalPower, 0.0);
  EXPECT_DOUBLE_EQ(options.PowerThreshold, 0.0);
  EXPECT_EQ(options.PowerUnit, 1);
  EXPECT_DOUBLE_EQ(options.PowerReference, 1.0);
  EXPECT_EQ(options.MarkTraceMode, 1);
  EXPECT_DOUBLE_EQ(options.PerLimit1, -1.0);
  EXPECT_DOUBLE_EQ(options.PerLimit2, -1.0);
  EXPECT_EQ(options.PerLimit1Label, "");
  EXPECT_EQ(options.PerLimit2Label, "");
  EXPECT_EQ(options.ReferenceSop.S0, 0.0f);
  EXPECT_EQ(options.ReferenceSop.S3, 0.0f);
  EXPECT_EQ(options.Markers.GetSize(), 0);
}

TEST(StokesWndOptions, AssignKeepsTheDestinationsMarkersAndThreshold) {
  CStokesWndOptions source;
  source.DopFormat = "%.4f";
  source.Title = "Sweep";
  source.Scale = 2.5;
  source.PowerUnit = 0;
  source.PowerThreshold = 0.25;
  source.PerLimit2 = 30.0;
  source.PerLimit2Label = "30 dB";
  source.ReferenceSop = CStokesVector(1, 0, 1, 0);
  source.ShowDopBar = 0;
  source.Markers.SetSize(4);

  CStokesWndOptions target;
  target.PowerThreshold = 0.75;
  target.Markers.SetSize(1);
  target.Markers[0].Color = 0x8000;
  target = source;
  EXPECT_EQ(target.DopFormat, "%.4f");
  EXPECT_EQ(target.Title, "Sweep");
  EXPECT_DOUBLE_EQ(target.Scale, 2.5);
  EXPECT_EQ(target.PowerUnit, 0);
  EXPECT_DOUBLE_EQ(target.PerLimit2, 30.0);
  EXPECT_EQ(target.PerLimit2Label, "30 dB");
  EXPECT_EQ(target.ReferenceSop.S2, 1.0f);
  EXPECT_EQ(target.ShowDopBar, 0);
  EXPECT_DOUBLE_EQ(target.PowerThreshold, 0.75);
  ASSERT_EQ(target.Markers.GetSize(), 1);
  EXPECT_EQ(target.Markers[0].Color, 0x8000u);

  CStokesWndOptions bare;
  bare.Assign(source);
  EXPECT_EQ(bare.Markers.GetSize(), 0);
  EXPECT_DOUBLE_EQ(bare.PowerThreshold, 0.0);
}

}  // namespace
