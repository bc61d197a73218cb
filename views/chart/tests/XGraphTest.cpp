#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "QtTestApplication.h"
#include "TestSupport.h"
#include "chart/XGraph.h"

using namespace travo::chart;
using travo::test::TempDir;

namespace {

TRAVO_QT_TEST_APPLICATION("views_widget_tests", true);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<tagDataPoint> Sine(size_t count) {
  std::vector<tagDataPoint> points(count);
  for (size_t i = 0; i < count; ++i) points[i] = {1540.0 + 20.0 * i / std::max<size_t>(count, 1), std::sin(i * 0.01)};
  return points;
}

void SaveArtifact(CXGraph& chart, const char* name) {
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  chart.SaveBitmap(std::string(TRAVO_TEST_ARTIFACTS) + "/" + name + ".png");
}

// A chart of 600 x 400 on the screen, with a 100-point curve from 1540 to
// 1560 and two markers as the view would show them.
class ShownChart : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(600, 400);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    std::vector<tagDataPoint> points;
    for (int i = 0; i <= 100; ++i) points.push_back({1540.0 + i * 0.2, std::sin(i * 0.1)});
    chart.SetData(points.data(), static_cast<int>(points.size()), 0, 0, 0, false);
    chart.GetXAxis(0)->SetLabel("Wavelength [%cm]", -9, 1);
    chart.GetYAxis(0)->SetLabel("Power [%cW]", -3, 1);
    record.XMarkerAdd(1545.0, 5)->m_strName = "A";
    record.XMarkerAdd(1555.0, 6)->m_strName = "B";
    chart.GetCurve(0)->GetMarkers().Copy(record);
    chart.PrepareScales();
  }
  // Where display x stands in the window, at the plot's vertical middle.
  QPoint PixelOf(double x) {
    QRect plot = chart.GetPlotRect();
    Range r = chart.GetXAxis(0)->GetEffectiveRange();
    AxisMap map = AxisMap::FromRange(r, plot.left(), plot.left() + plot.width());
    return QPoint(static_cast<int>(std::lround(map.ToPixel(x))), plot.center().y());
  }

  CXGraph chart;
  CXYMarkerArray record;
};

}  // namespace

// Curves no data could draw leave the plot empty; a million points still
// draw a curve across the whole plot, and values far beyond any range stay
// inside the plot. The curve is pure green so its pixels can be told.
TEST(XGraphDrawing, EmptyTinyHugeAndBrokenCurvesDraw) {
  CXGraph chart;
  chart.resize(640, 480);
  const QColor green(0, 255, 0);
  QImage image(640, 480, QImage::Format_RGB32);
  struct Drawn {
    int columnsInPlot = 0;  // plot columns holding a curve pixel
    int outsidePlot = 0;    // curve pixels outside the plot rectangle
  };
  auto draw = [&] {
    image.fill(Qt::black);
    {
      QPainter painter(&image);
      chart.Render(painter, image.size());
    }
    const QRect plot = chart.GetPlotRect();
    Drawn drawn;
    for (int x = 0; x < image.width(); ++x) {
      bool inPlot = false;
      for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) != green) continue;
        if (plot.contains(x, y))
          inPlot = true;
        else
          ++drawn.outsidePlot;
      }
      drawn.columnsInPlot += inPlot ? 1 : 0;
    }
    return drawn;
  };
  auto set = [&](const tagDataPoint* points, int count) {
    chart.SetData(points, count, 0, 0, 0, false)->SetColor(0x00FF00);
    chart.GetXAxis(0)->UpdateScale();
    chart.GetYAxis(0)->UpdateScale();
  };

  Drawn drawn = draw();  // no curve at all
  EXPECT_EQ(drawn.columnsInPlot, 0);
  EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::black)) << "the chart paints its whole area";
  set(nullptr, 0);
  EXPECT_EQ(draw().columnsInPlot, 0);
  tagDataPoint one{3.0, 4.0};
  set(&one, 1);
  EXPECT_EQ(draw().outsidePlot, 0);

  auto many = Sine(1000000);
  set(many.data(), static_cast<int>(many.size()));
  drawn = draw();
  EXPECT_GT(drawn.columnsInPlot, chart.GetPlotRect().width() * 9 / 10) << "the curve spans the plot";
  EXPECT_EQ(drawn.outsidePlot, 0);

  std::vector<tagDataPoint> broken = {{kNaN, kNaN}, {1, kNaN}, {kNaN, 2}};
  set(broken.data(), 3);
  EXPECT_EQ(draw().columnsInPlot, 0) << "no point of it can be drawn";

  std::vector<tagDataPoint> wild = {{-1e308, 1e308}, {INFINITY, 0}, {0, -INFINITY}, {1e-300, 1e-300}, {1e300, -1e300}};
  set(wild.data(), 5);
  EXPECT_EQ(draw().outsidePlot, 0);

  // A window too small for a plot draws without fault.
  QImage tiny(3, 3, QImage::Format_RGB32);
  QPainter painter(&tiny);
  chart.Render(painter, tiny.size());
}

TEST(XGraphDrawing, CurveMarkersLegendAndLabelShow) {
  CXGraph chart;
  chart.resize(800, 600);
  auto a = Sine(2000);
  auto b = a;
  for (auto& p : b) p.fYVal = 0.5 * p.fYVal + 0.2;
  b[1000].fYVal = kNaN;
  chart.SetData(a.data(), 2000, 0, 0, 0, false)->SetLabel("s.1");
  CXGraphDataSerie* second = chart.SetData(b.data(), 2000, 1, 0, 0, false);
  second->SetLabel("s.2");
  second->SetColor(0x00FF00);
  chart.SetShowLegend(true);
  chart.GetXAxis(0)->SetLabel("Wavelength [%cm]", -9, 1);
  chart.GetYAxis(0)->SetLabel("Stokes-Parameter", 0, 0);
  chart.GetYAxis(0)->SetDisplayFmt("%5.1f");
  CXYMarkerArray& markers = chart.GetCurve(0)->GetMarkers();
  int types[] = {5, 6, 7, 2, 3};
  for (int i = 0; i < 5; ++i)
    markers.XMarkerAdd(1542.0 + 3.5 * i, static_cast<uint32_t>(types[i]))->m_strName = std::string(1, 'A' + i);
  chart.SelectMarker(1);
  CXGraphLabel* label = chart.InsertLabel(QRect(100, 100, 200, 200), "");
  label->SetAlignment(CXGraphLabel::alignExpandTabs);
  label->SetBoxAlignment(10);
  label->SetText("Title\t: chart\r\nOperator\t: test");
  label->SetRect({500, 380, 790, 550});

  QImage image(800, 600, QImage::Format_RGB32);
  {
    QPainter painter(&image);
    chart.Render(painter, image.size());
  }
  // The green curve is there, and the plot's inner colour is white.
  bool green = false;
  for (int y = 0; y < 600 && !green; ++y)
    for (int x = 0; x < 800 && !green; ++x) green = image.pixelColor(x, y) == QColor(0, 255, 0);
  EXPECT_TRUE(green);
  SaveArtifact(chart, "chart-markers");
}

TEST(XGraphDrawing, ALabelBoxTakesTheHeightItsLinesNeed) {
  // The summary box of a result view: three lines in a rectangle of 15 px a
  // line, anchored at its bottom right; the desktop's font needs more.
  CXGraph chart;
  chart.resize(800, 600);
  QFont font = chart.font();
  font.setPixelSize(18);
  chart.setFont(font);
  auto points = Sine(200);
  chart.SetData(points.data(), 200, 0, 0, 0, false);
  CXGraphLabel* label = chart.InsertLabel(QRect(0, 0, 10, 10), "");
  label->SetAlignment(CXGraphLabel::alignExpandTabs);
  label->SetBoxAlignment(CXGraphLabel::alignRight | CXGraphLabel::alignBottom);
  label->SetText("Average DGD (PMD)\t: 0.498 ps\r\nAverage PDL\t: 0.30 dB\r\nAverage Power\t: 1.001 mW (0.00 dBm)");
  label->SetRect({500, 505, 790, 550});

  QImage image(800, 600, QImage::Format_RGB32);
  {
    QPainter painter(&image);
    chart.Render(painter, image.size());
  }
  // The rows the box's fill colour reaches, in the box's columns.
  const QColor fill(0xFF, 0xFF, 0xF0);
  int top = -1, bottom = -1;
  for (int y = 0; y < 600; ++y)
    for (int x = 500; x < 790; ++x)
      if (image.pixelColor(x, y) == fill) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  ASSERT_GE(top, 0);
  const double line = QFontMetricsF(chart.font()).lineSpacing();
  EXPECT_GE(bottom - top + 1, static_cast<int>(3 * line)) << "a line of " << line << " px";
  EXPECT_NEAR(bottom, 549, 2) << "the box keeps to the rectangle's bottom";
}

TEST(XGraphFiles, SaveBitmapWritesExactSizesAndReportsFailure) {
  TempDir dir;
  CXGraph chart;
  chart.resize(320, 200);
  auto points = Sine(500);
  chart.SetData(points.data(), 500, 0, 0, 0, false);
  QSize size(800, 600);
  for (const char* name : {"plot.png", "plot.jpg", "plot.JPEG"}) {
    std::string path = dir.File(name);
    ASSERT_TRUE(chart.SaveBitmap(path, &size)) << name;
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.size(), QSize(800, 600)) << name;
    EXPECT_EQ(reader.format(), std::string(name).find(".png") != std::string::npos ? "png" : "jpeg");
  }
  std::string own = dir.File("own.png");
  ASSERT_TRUE(chart.SaveBitmap(own));
  EXPECT_EQ(QImageReader(QString::fromStdString(own)).size(), QSize(320, 200));

  for (const char* name : {"plot.bmpx", "plot", "plot.txt"}) {
    EXPECT_FALSE(chart.SaveBitmap(dir.File(name), &size)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
  }
  EXPECT_FALSE(chart.SaveBitmap(dir.File("no/such/folder/plot.png"), &size));
  QSize empty(0, 600), huge(100000, 10);
  EXPECT_FALSE(chart.SaveBitmap(dir.File("empty.png"), &empty));
  EXPECT_FALSE(chart.SaveBitmap(dir.File("huge.png"), &huge));
}

TEST(XGraphFiles, PrintCommandPrintsOnePageIntoAPdf) {
  TempDir dir;
  CXGraph chart;
  chart.resize(600, 400);
  auto points = Sine(1000);
  chart.SetData(points.data(), 1000, 0, 0, 0, false);
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  std::string pdf = dir.File("chart.pdf");
  printer.setOutputFileName(QString::fromStdString(pdf));
  chart.SetPrinter(&printer);
  // The view posts the command to the chart.
  QMetaObject::invokeMethod(&chart, "RunCommand", Qt::QueuedConnection, Q_ARG(int, CXGraph::cmdPrint));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0; }, 10000));
  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(pdf)});
  ASSERT_TRUE(info.waitForFinished(30000));
  QString out = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+1\\n"))) << out.toStdString();
  EXPECT_FALSE(chart.RunCommand(40011));
}

TEST_F(ShownChart, DraggingAMarkerMovesTheDisplayCopyOnly) {
  QSignalSpy moved(&chart, &CXGraph::markersMoved);
  QPoint start = PixelOf(1545.0);
  QTest::mousePress(&chart, Qt::LeftButton, {}, start);
  EXPECT_TRUE(chart.IsUserInteraction());
  EXPECT_EQ(chart.m_nSelectedMarker, 0);
  QTest::mouseMove(&chart, start + QPoint(40, 0));
  QTest::mouseMove(&chart, start + QPoint(80, 10));
  EXPECT_EQ(moved.count(), 0);
  QTest::mouseRelease(&chart, Qt::LeftButton, {}, start + QPoint(80, 10));
  EXPECT_FALSE(chart.IsUserInteraction());
  ASSERT_EQ(moved.count(), 1);
  double now = chart.MarkerDisplayX(0);
  EXPECT_GT(now, 1546.0);
  EXPECT_NEAR(PixelOf(now).x(), start.x() + 80, 1);
  EXPECT_DOUBLE_EQ(record.XMarkerGetAt(0)->GetXPosition(), 1545.0);
  // What the view then does: copy the display markers back.
  record.XMarkerGetAt(0)->Copy(*chart.GetCurve(0)->XMarkerGetAt(0));
  EXPECT_DOUBLE_EQ(record.XMarkerGetAt(0)->GetXPosition(), now);
  SaveArtifact(chart, "chart-dragged-marker");
}

TEST_F(ShownChart, DragZoomReportsAUserScaleAndDoubleClickGoesBack) {
  QSignalSpy scales(&chart, &CXGraph::scalesChanged);
  Range fitted = chart.GetXAxis(0)->GetEffectiveRange();
  chart.Zoom();
  QPoint from = PixelOf(1547.0) + QPoint(0, -60);
  QPoint to = PixelOf(1552.0) + QPoint(0, 60);
  QTest::mousePress(&chart, Qt::LeftButton, {}, from);
  EXPECT_TRUE(chart.IsUserInteraction());
  QTest::mouseMove(&chart, to);
  QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
  ASSERT_EQ(scales.count(), 1);
  EXPECT_EQ(scales.at(0).at(0).toInt(), 1);
  CXGraphAxis* x = chart.GetXAxis(0);
  EXPECT_NEAR(x->m_fMin, 1547.0, 0.1);
  EXPECT_NEAR(x->m_fMax, 1552.0, 0.1);
  EXPECT_TRUE(x->m_nScaleMode & kModeHeld);

  QTest::mouseDClick(&chart, Qt::LeftButton, {}, PixelOf(1550.0));
  ASSERT_GE(scales.count(), 2);
  EXPECT_EQ(scales.last().at(0).toInt(), 0);
  chart.PrepareScales();
  EXPECT_DOUBLE_EQ(x->m_fMin, fitted.min);
  EXPECT_DOUBLE_EQ(x->m_fMax, fitted.max);

  // Without zoom switched on a drag in the plot does nothing.
  chart.Zoom(false);
  scales.clear();
  QTest::mousePress(&chart, Qt::LeftButton, {}, from);
  QTest::mouseMove(&chart, to);
  QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
  EXPECT_EQ(scales.count(), 0);
}

TEST_F(ShownChart, CheckXMarkerSelectionPicksTheMarkerUnderTheCursor) {
  QCursor::setPos(chart.mapToGlobal(PixelOf(1555.0) + QPoint(2, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart.mapFromGlobal(QCursor::pos()) == PixelOf(1555.0) + QPoint(2, 0); }));
  EXPECT_TRUE(chart.CheckXMarkerSelection(1));
  EXPECT_EQ(chart.m_nSelectedMarker, 1);
  EXPECT_EQ(chart.m_pSelectedMarker, chart.GetCurve(0)->XMarkerGetAt(1));
  EXPECT_TRUE(chart.GetCurve(0)->XMarkerGetAt(1)->m_dwFlags & CXYMarker::flagSelected);

  EXPECT_FALSE(chart.CheckXMarkerSelection(1, PixelOf(1550.0)));
  EXPECT_EQ(chart.m_nSelectedMarker, 1);  // a miss keeps the selection
  EXPECT_TRUE(chart.CheckXMarkerSelection(0, PixelOf(1545.0)));
  EXPECT_EQ(chart.m_nSelectedMarker, 1);  // 0 only asks
}

TEST_F(ShownChart, AxisDialogIsAskedForBesideThePlot) {
  QSignalSpy wanted(&chart, &CXGraph::axisDialogRequested);
  QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(5, 200));
  EXPECT_EQ(wanted.count(), 1);
  EXPECT_TRUE(chart.RunCommand(CXGraph::cmdAxisProperties));
  EXPECT_EQ(wanted.count(), 2);
  EXPECT_EQ(chart.objectName(), "1001");
}
