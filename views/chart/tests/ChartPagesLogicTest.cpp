#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "PropertyList.h"
#include "chart/ChartPagesLogic.h"
#include "chart/XGraphModel.h"

using namespace travo::chart;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kX = "XMax must be greater then XMin.";
const std::string kY = "YMax must be greater then YMin.";
}  // namespace

TEST(AxisRanges, OnlyStrictlyGrowingRangesPass) {
  struct Row {
    double xMin, xMax, yMin, yMax;
    const std::string& error;
  };
  static const std::string ok;
  const std::vector<Row> rows = {
      {0, 1, 0, 1, ok},    {-5, -4, 1e-12, 2e-12, ok}, {5, 5, 0, 1, kX}, {6, 5, 0, 1, kX},
      {5, 6, 3, 3, kY},    {5, 6, 3, 2, kY},           {5, 5, 3, 2, kX},  // both wrong: only the X message
      {kNaN, 1, 0, 1, kX}, {0, 1, 0, kNaN, kY},
  };
  for (const Row& r : rows)
    EXPECT_EQ(AxisRangeError(r.xMin, r.xMax, r.yMin, r.yMax), r.error)
        << r.xMin << " " << r.xMax << " " << r.yMin << " " << r.yMax;
}

// A typed range stays while the axis would otherwise follow its data; the
// view's reset of the held bit gives the axis back to the data.
TEST(AxisRanges, TypedRangeIsHeldAgainstTheData) {
  CXGraphModel chart;
  std::vector<tagDataPoint> points = {{0, 0}, {1, 100}};
  chart.SetData(points.data(), 2, 0, 0, 0, false);
  CXGraphAxis* y = chart.GetYAxis(0);
  ASSERT_TRUE(y->GetAutoScale());
  ApplyTypedRange(*y, 10.0, 20.0);
  EXPECT_EQ(y->m_fMin, 10.0);
  EXPECT_EQ(y->m_fMax, 20.0);
  EXPECT_TRUE(y->GetAutoScale());
  points[1].fYVal = 500;
  chart.SetData(points.data(), 2, 0, 0, 0, false);
  chart.PrepareScales();
  EXPECT_EQ(y->m_fMin, 10.0);
  EXPECT_EQ(y->m_fMax, 20.0);
  y->m_nScaleMode &= ~kModeHeld;
  chart.PrepareScales();
  EXPECT_GE(y->m_fMax, 500.0);
}

TEST(CommentTexts, ListChoiceReadAndWrite) {
  CMeasurementSeries series;
  CMeasurementSOP record;
  EXPECT_EQ(CommentList(nullptr, nullptr), nullptr);
  EXPECT_EQ(CommentList(nullptr, &record), &record.GetProperties());
  EXPECT_EQ(CommentList(&series, &record), &series.GetProperties());
  EXPECT_EQ(CommentList(&series, nullptr), &series.GetProperties());

  CPropertyList list;
  list.SetString("Title", "Fibre 7");
  list.SetDouble("Operator", 3.0);  // not a string: shown as its text
  const CommentTexts read = ReadCommentTexts(list);
  EXPECT_EQ(read.title, "Fibre 7");
  EXPECT_EQ(read.operatorName, list.GetStringEx("Operator"));
  EXPECT_EQ(read.comment, "");

  CPropertyList empty;
  WriteCommentTexts(empty, {});
  ASSERT_EQ(empty.GetCount(), 3);
  for (const char* key : {"Title", "Operator", "Comment"}) {
    ASSERT_NE(empty.Find(key), nullptr) << key;
    EXPECT_EQ(empty.GetStringEx(key, "missing"), "");
  }
  WriteCommentTexts(empty, {"T", "O", "C"});
  EXPECT_EQ(empty.GetCount(), 3);
  EXPECT_EQ(empty.GetStringEx("Title"), "T");
  EXPECT_EQ(empty.GetStringEx("Operator"), "O");
  EXPECT_EQ(empty.GetStringEx("Comment"), "C");
}
