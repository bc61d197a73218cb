#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "FormattedEdits.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "PropertyList.h"
#include "chart/AxisScalingDialog.h"
#include "chart/DialogComment.h"
#include "chart/XGraph.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "sheets/PropertySheet.h"

namespace {

const std::string kX = "XMax must be greater then XMin.";
const std::string kY = "YMax must be greater then YMin.";

std::vector<std::string> Boxes(const travo::RecordingAppCounters& counters) {
  std::vector<std::string> texts;
  for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

void Type(CEditFormat* edit, const char* text) {
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromLatin1(text));
}

// An "Axis Properties" sheet with the scaling page on a chart whose axes
// hold x [2, 1234567.8] and y [-1, 3].
class AxisPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<tagDataPoint> points = {{0, 0}, {10, 1}};
    chart.SetData(points.data(), 2, 0, 0, 0, false);
    for (auto [axis, min, max] : {std::tuple{chart.GetXAxis(0), 2.0, 1234567.8},
                                  std::tuple{chart.GetYAxis(0), -1.0, 3.0}}) {
      axis->SetAutoScale(false);
      axis->m_fMin = min;
      axis->m_fMax = max;
    }
    page = new CAxisScalingDialog(&chart, 0);
    sheet.AddPage(page);
    sheet.Create();
  }
  void TypeRanges(const char* xMin, const char* xMax, const char* yMin, const char* yMax) {
    Type(page->XMinEdit(), xMin);
    Type(page->XMaxEdit(), xMax);
    Type(page->YMinEdit(), yMin);
    Type(page->YMaxEdit(), yMax);
  }

  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters countersScope{counters};
  CXGraph chart;
  CPropertySheet sheet{QStringLiteral("Axis Properties")};
  CAxisScalingDialog* page = nullptr;
};

TEST_F(AxisPage, ShowsTheChartRangesWithSixDigits) {
  EXPECT_EQ(page->Caption(), QStringLiteral("Scaling"));
  EXPECT_EQ(page->XMinEdit()->text(), QStringLiteral("2"));
  EXPECT_EQ(page->XMaxEdit()->text(), QStringLiteral("1.23457e+06"));
  EXPECT_EQ(page->YMinEdit()->text(), QStringLiteral("-1"));
  EXPECT_EQ(page->YMaxEdit()->text(), QStringLiteral("3"));
  for (int id : {1149, 1150, 1151, 1152}) EXPECT_NE(travo::FindControl(page, id), nullptr) << id;
}

TEST_F(AxisPage, EqualXShowsTheXMessageAndTheSheetStays) {
  TypeRanges("5", "5", "0", "1");
  sheet.PressButton(CPropertySheet::kIdOk);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(Boxes(counters), std::vector<std::string>{kX});
  EXPECT_EQ(chart.GetXAxis(0)->m_fMin, 2.0);
}

TEST_F(AxisPage, ValidXWithReversedYShowsOnlyTheYMessage) {
  TypeRanges("0", "10", "4", "3");
  EXPECT_TRUE(page->IsModified());
  EXPECT_TRUE(sheet.Button(CPropertySheet::kIdApply)->isEnabled());
  sheet.PressButton(CPropertySheet::kIdApply);
  EXPECT_EQ(Boxes(counters), std::vector<std::string>{kY});
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(chart.GetYAxis(0)->m_fMin, -1.0);
  EXPECT_FALSE(page->OnKillActive());
}

// Apply and OK write the typed ranges, which stay against the data even on
// axes that fit themselves.
TEST_F(AxisPage, ApplyAndOkWriteTheRanges) {
  chart.GetYAxis(0)->SetAutoScale(true);
  TypeRanges("1", "9", "-20", "20");
  sheet.PressButton(CPropertySheet::kIdApply);
  EXPECT_TRUE(Boxes(counters).empty());
  EXPECT_FALSE(page->IsModified());
  chart.PrepareScales();
  EXPECT_EQ(chart.GetXAxis(0)->m_fMin, 1.0);
  EXPECT_EQ(chart.GetXAxis(0)->m_fMax, 9.0);
  EXPECT_EQ(chart.GetYAxis(0)->m_fMin, -20.0);
  EXPECT_EQ(chart.GetYAxis(0)->m_fMax, 20.0);

  TypeRanges("3", "4", "5", "6");
  sheet.PressButton(CPropertySheet::kIdOk);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), CPropertySheet::kIdOk);
  EXPECT_EQ(chart.GetXAxis(0)->m_fMax, 4.0);
  EXPECT_EQ(chart.GetYAxis(0)->m_fMin, 5.0);
}

// Valid values with no chart to write to (none given, or gone meanwhile):
// Apply fails quietly and nothing crashes.
TEST(AxisPageWithoutChart, ApplyFailsWithoutAChart) {
  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters countersScope{counters};
  CAxisScalingDialog inert;
  inert.OnSetActive();
  EXPECT_TRUE(inert.XMinEdit()->text().isEmpty());
  Type(inert.XMinEdit(), "0");
  Type(inert.XMaxEdit(), "1");
  Type(inert.YMinEdit(), "0");
  Type(inert.YMaxEdit(), "1");
  EXPECT_FALSE(inert.OnApply());

  auto chart = std::make_unique<CXGraph>();
  CAxisScalingDialog page(chart.get(), 0);
  page.OnSetActive();
  chart.reset();
  EXPECT_EQ(page.GetChart(), nullptr);
  EXPECT_FALSE(page.OnApply());
  EXPECT_TRUE(Boxes(counters).empty());
}

// A "Comment" page in a sheet, opened as the opener sets it up.
struct CommentSheet {
  explicit CommentSheet(CMeasurementSeries* series, CMeasurementGeneric* measurement)
      : page(new CDialogComment(series, measurement)) {
    sheet.AddPage(page);
    sheet.Create();
  }
  CPropertySheet sheet{QStringLiteral("Measurement Properties")};
  CDialogComment* page;
};

TEST(CommentPage, WithoutAListShowsEmptyEditsAndWritesNothing) {
  CommentSheet s(nullptr, nullptr);
  EXPECT_EQ(s.page->Caption(), QStringLiteral("Comment"));
  EXPECT_EQ(s.page->GetBoundList(), nullptr);
  for (CEditFormat* edit : {s.page->TitleEdit(), s.page->OperatorEdit(), s.page->CommentEdit()})
    EXPECT_TRUE(edit->text().isEmpty());
  Type(s.page->TitleEdit(), "typed");
  EXPECT_TRUE(s.page->OnApply());
  s.sheet.PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(s.sheet.result(), CPropertySheet::kIdOk);
}

TEST(CommentPage, ApplyAddsAllThreeElementsEvenWhenEmpty) {
  CMeasurementSOP record;
  record.GetProperties().SetString("Title", "Span 4");
  CommentSheet s(nullptr, &record);
  EXPECT_EQ(s.page->GetBoundList(), &record.GetProperties());
  EXPECT_EQ(s.page->TitleEdit()->text(), QStringLiteral("Span 4"));
  EXPECT_TRUE(s.page->OperatorEdit()->text().isEmpty());
  Type(s.page->TitleEdit(), "x");  // the user empties the title
  QTest::keyClick(s.page->TitleEdit(), Qt::Key_Backspace);
  ASSERT_TRUE(s.sheet.Button(CPropertySheet::kIdApply)->isEnabled());
  s.sheet.PressButton(CPropertySheet::kIdApply);
  const CPropertyList& list = record.GetProperties();
  for (const char* key : {"Title", "Operator", "Comment"}) {
    ASSERT_NE(list.Find(key), nullptr) << key;
    EXPECT_EQ(list.GetStringEx(key, "missing"), "") << key;
  }
}

TEST(CommentPage, TheSeriesIsEditedBeforeTheRecord) {
  CMeasurementSeries series;
  series.GetProperties().SetString("Operator", "Ada");
  CMeasurementSOP record;
  record.GetProperties().SetString("Operator", "Bob");
  CommentSheet s(&series, &record);
  EXPECT_EQ(s.page->OperatorEdit()->text(), QStringLiteral("Ada"));
  Type(s.page->OperatorEdit(), "Cy");
  Type(s.page->CommentEdit(), "bend at 3 km");
  s.sheet.PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(series.GetProperties().GetStringEx("Operator"), "Cy");
  EXPECT_EQ(series.GetProperties().GetStringEx("Comment"), "bend at 3 km");
  EXPECT_EQ(record.GetProperties().GetStringEx("Operator"), "Bob");
  EXPECT_EQ(record.GetProperties().Find("Comment"), nullptr);
}

}  // namespace
