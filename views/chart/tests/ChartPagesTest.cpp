#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "FormattedEdits.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "PropertyList.h"
#include "chart/AxisScalingDialog.h"
#include "chart/ChartCurves.h"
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
    for (auto [axis, min, max] :
         {std::tuple{chart.GetXAxis(0), 2.0, 1234567.8}, std::tuple{chart.GetYAxis(0), -1.0, 3.0}}) {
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

// OK makes only typed ranges the user's (held, the view's auto scaling off
// by the chart's signal); OK on the ranges as shown, or right after an
// Apply, writes nothing more.
TEST_F(AxisPage, OkWritesOnlyWhatWasTypedSinceTheLastApply) {
  const struct {
    const char* name;
    bool type;
    bool applyFirst;
    int userScales;
  } cases[] = {{"untouched", false, false, 0}, {"typed", true, false, 1}, {"typed and applied", true, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CXGraph fresh;
    std::vector<tagDataPoint> points = {{0, 0}, {10, 1}};
    fresh.SetData(points.data(), 2, 0, 0, 0, false);
    int userScales = 0;
    QObject::connect(&fresh, &CXGraph::scalesChanged, [&userScales](int byUser) { userScales += byUser == 1; });
    auto* scaling = new CAxisScalingDialog(&fresh, 0);
    CPropertySheet axisSheet{QStringLiteral("Axis Properties")};
    axisSheet.AddPage(scaling);
    axisSheet.Create();
    if (c.type) {
      Type(scaling->XMinEdit(), "1");
      Type(scaling->XMaxEdit(), "9");
    }
    if (c.applyFirst) axisSheet.PressButton(CPropertySheet::kIdApply);
    axisSheet.PressButton(CPropertySheet::kIdOk);
    EXPECT_EQ(axisSheet.result(), CPropertySheet::kIdOk);
    EXPECT_EQ(userScales, c.userScales);
    EXPECT_EQ((fresh.GetXAxis(0)->m_nScaleMode & travo::chart::kModeHeld) != 0, c.type);
  }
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

namespace {

// A swept PMD record of 200 wavelengths drawn as the chart view draws its
// Stokes plot: three curves red, green and blue on a white plot. The picture
// stays in build/test-artifacts for a reviewer.
TEST(ChartCurvesPicture, PmdStokesCurvesInTheirColours) {
  CMeasurementPMD pmd;
  ASSERT_EQ(pmd.SetRowCount(200), 0);
  for (int r = 0; r < 200; ++r) {
    const double phase = r * 0.05;
    pmd.SetRowFloat(r, 0, static_cast<float>(1530.0 + r * 0.2));
    pmd.SetRowFloat(r, 8, static_cast<float>(std::cos(phase)));
    pmd.SetRowFloat(r, 9, static_cast<float>(std::sin(phase) * 0.6));
    pmd.SetRowFloat(r, 10, static_cast<float>(std::sin(phase) * 0.8));
  }
  travo::chart::CurveViewState state;
  const travo::chart::CurveSetup setup = travo::chart::BuildCurves(pmd, 9, state);
  std::vector<tagDataPoint> buffer(600);
  for (int r = 0; r < 200; ++r) buffer[r].fXVal = pmd.GetXValue(r, 1);
  CXGraph chart;
  chart.resize(640, 400);
  bool setupNeeded = true;
  std::string xKey, yKey;
  travo::chart::ApplyCurves(chart, setup, buffer.data(), buffer.size(), 200,
                            travo::chart::XAxisStyle{"Wavelength [%cm]", -9, "%.3f", std::nullopt}, setupNeeded, xKey,
                            yKey);
  ASSERT_EQ(chart.GetCurveCount(), 3);

  QImage image(640, 400, QImage::Format_RGB32);
  QPainter painter(&image);
  chart.Render(painter, image.size());
  painter.end();
  bool seen[3] = {false, false, false};
  const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      for (int c = 0; c < 3; ++c) seen[c] = seen[c] || image.pixel(x, y) == colours[c];
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);

  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  EXPECT_TRUE(chart.SaveBitmap(std::string(TRAVO_TEST_ARTIFACTS) + "/chart-pmd-stokes.png"));
}

}  // namespace
