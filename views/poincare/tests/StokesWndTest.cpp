#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "MeasurementSOP.h"
#include "PERCalculator.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "TestSupport.h"
#include "buttons/XButtonXP.h"
#include "poincare/PoincareLogic.h"
#include "poincare/StokesWnd.h"
#include "services/AppCounters.h"

using namespace travo::poincare;
using travo::test::TempDir;

namespace {

// A SOP record of the given rows (S0 in mW, then S1..S3).
void Fill(CMeasurementSOP& m, const std::vector<CStokesVector>& rows) {
  ASSERT_EQ(m.SetRowCount(static_cast<int>(rows.size())), 0);
  if (!rows.empty()) std::memcpy(m.GetData(), rows.data(), rows.size() * sizeof(CStokesVector));
}

// Fully polarized states along a spiral, power 1 mW.
std::vector<CStokesVector> Spiral(int n) {
  std::vector<CStokesVector> rows;
  for (int i = 0; i < n; ++i) {
    double t = 6.0 * kPi * i / std::max(n - 1, 1);
    double z = -0.9 + 1.8 * i / std::max(n - 1, 1);
    double r = std::sqrt(1 - z * z);
    rows.push_back(
        {1.0f, static_cast<float>(r * std::cos(t)), static_cast<float>(r * std::sin(t)), static_cast<float>(z)});
  }
  return rows;
}

std::vector<CStokesVector> WithPowers(std::initializer_list<float> powers) {
  std::vector<CStokesVector> rows;
  for (float p : powers) rows.push_back({p, p, 0.0f, 0.0f});
  return rows;
}

QString Artifact(const char* name) {
  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  return QString(TRAVO_TEST_ARTIFACTS) + "/" + name;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

class SphereWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    wnd.Create("Graph", QRect(0, 0, 640, 480), nullptr, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    wnd.SetMeasurementSource(&record);
  }
  void Show(const std::vector<CStokesVector>& rows) {
    Fill(record, rows);
    wnd.Refresh(false);
  }
  QPoint Projected(double s1, double s2, double s3) {
    return {ProjectPoint(s1, s2, s3, wnd.GetProjectionSetup()).point.x,
            ProjectPoint(s1, s2, s3, wnd.GetProjectionSetup()).point.y};
  }

  CMeasurementSOP record;
  CStokesWnd wnd;
};

}  // namespace

TEST_F(SphereWindow, HighlightedPointFollowsTheTraceMode) {
  Show(WithPowers({1, 3, 3, 2, 0.5}));
  struct Case {
    int mode;
    int index;
    double power;
  };
  for (Case c : {Case{4, 1, 3.0}, Case{2, 2, 3.0}, Case{1, 4, 0.5}, Case{0, 0, 1.0}, Case{3, -1, 1.9}}) {
    wnd.SetTraceMode(c.mode);
    EXPECT_EQ(wnd.GetReadout().highlightIndex, c.index) << c.mode;
    EXPECT_DOUBLE_EQ(wnd.GetReadout().displayedPower, c.power) << c.mode;
  }
  // The setter keeps the mode within 0..5.
  wnd.SetTraceMode(7);
  EXPECT_EQ(wnd.GetOptions().MarkTraceMode, 1);
  // An outside power highlights nothing and shows that power.
  wnd.GetOptions().UseExternalPower = 1;
  wnd.GetOptions().ExternalPower = 0.25;
  wnd.Refresh(false);
  EXPECT_EQ(wnd.GetReadout().highlightIndex, -1);
  EXPECT_DOUBLE_EQ(wnd.GetReadout().displayedPower, 0.25);
  EXPECT_FALSE(wnd.IsMenuCommandEnabled(travo::cmd::kSphereTraceMid));
}

TEST_F(SphereWindow, PowerReadoutsAndClickOnTheBar) {
  Show(WithPowers({0.5}));
  wnd.SetPowerUnit(2);
  EXPECT_EQ(wnd.GetReadout().powerText, "P=-3.01 dB");
  EXPECT_EQ(wnd.GetReadout().referenceText, "Ref: 0.00 dBm");
  Show(WithPowers({0.05}));
  wnd.SetPowerUnit(0);
  EXPECT_EQ(wnd.GetReadout().powerText, "P=0.050 mW");
  EXPECT_NEAR(wnd.GetReadout().powerFill, 0.364, 0.0005);
  EXPECT_EQ(wnd.GetReadout().referenceText, "");
  Show(WithPowers({0.00005f}));
  EXPECT_EQ(wnd.GetReadout().powerText, "P=0.050 uW");

  wnd.SetPowerUnit(2);
  IntRect bar = wnd.GetLayout().powerBar;
  QPoint inBar((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2);
  SendMouse(&wnd, QEvent::MouseButtonPress, inBar, Qt::LeftButton, Qt::LeftButton);
  SendMouse(&wnd, QEvent::MouseButtonRelease, inBar, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(wnd.GetOptions().PowerUnit, 0);
  // A right click there takes the first point's power as the reference.
  Show(WithPowers({2.0, 1.0}));
  SendMouse(&wnd, QEvent::MouseButtonRelease, inBar, Qt::RightButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(wnd.GetOptions().PowerReference, 2.0);
}

TEST_F(SphereWindow, ValuesOffKeepThePlainDopLabel) {
  Show(WithPowers({1, 3, 3, 2, 0.5}));
  wnd.GetOptions().DopFormat = "%.1f";
  for (int mode = 0; mode < 6; ++mode) {
    wnd.GetOptions().ShowValues = 0;
    wnd.SetTraceMode(mode);
    EXPECT_EQ(wnd.GetReadout().dopLabel, "DOP=%.3f") << mode;
    EXPECT_EQ(wnd.GetReadout().infoText.find("DOP"), std::string::npos) << mode;
    if (mode == 3 || mode == 5) {
      EXPECT_EQ(wnd.GetReadout().displayedDop, 0.0);
    }
    wnd.GetOptions().ShowValues = 1;
    wnd.Refresh(false);
    std::string expected = mode == 3 ? "DOPMean=%.1f" : mode == 5 ? "DOPGeom=%.1f" : "DOP=%.1f";
    EXPECT_EQ(wnd.GetReadout().dopLabel, expected) << mode;
  }
  wnd.SetTraceMode(1);
  EXPECT_NE(wnd.GetReadout().infoText.find("DOP=1.0\n\ns1=1.000\ns2=0.000\ns3=0.000\n"), std::string::npos)
      << wnd.GetReadout().infoText;
}

// A row of a file cut inside its table holds the components read and NaN
// for the rest: the read-out says n/a for those, never "nan".
TEST_F(SphereWindow, AComponentTheFileDidNotHoldReadsNotAvailable) {
  const float lost = std::numeric_limits<float>::quiet_NaN();
  Show({{1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.6f, 0.8f, lost}});
  wnd.GetOptions().ShowValues = 1;
  wnd.SetTraceMode(1);
  EXPECT_NE(wnd.GetReadout().infoText.find("DOP=n/a\n\ns1=0.600\ns2=0.800\ns3=n/a\n"), std::string::npos)
      << wnd.GetReadout().infoText;
}

TEST_F(SphereWindow, TheInformationColumnShowsItsLongestLineWhole) {
  // The calibration's statistics are the longest lines the column gets.
  wnd.GetOptions().InfoSuffix = "MinDOP=0.9876\nMaxDOP=1.0000\nAvrgDOP=1.0890\nDOPDev=100.00%\nMeanDOP=1.0000\n";
  for (const int width : {640, 420}) {
    wnd.resize(width, 360);
    Show(Spiral(20));
    QFont font(QStringLiteral("Arial"));  // the column's font
    font.setPointSize(12);
    const QFontMetrics metrics(font);
    const int left = wnd.GetReadout().infoLeft;
    EXPECT_GE(left, 0);
    for (const QString& line : QString::fromStdString(wnd.GetReadout().infoText).split(QLatin1Char('\n')))
      EXPECT_LE(left + metrics.horizontalAdvance(line), wnd.width()) << width << ": " << line.toStdString();
  }
}

// The sphere window of a small screen is low: the information column keeps
// every line inside it (a stored result's date and time under the
// read-outs), its font smaller where it must be; a high window keeps the
// font, also when it was low before.
TEST_F(SphereWindow, TheInformationColumnEndsInsideALowWindow) {
  wnd.GetOptions().InfoSuffix = "\nDate=2026/12/15 09:38:21\nWavelength=1550.000";
  for (const int height : {480, 190, 150, 480}) {
    SCOPED_TRACE(height);
    wnd.resize(510, height);
    Show(Spiral(20));
    const CStokesWnd::Readout& readout = wnd.GetReadout();
    EXPECT_GT(readout.infoBottom, 0);
    EXPECT_LE(readout.infoBottom, wnd.height()) << readout.infoText;
    if (height == 480) {
      EXPECT_EQ(readout.infoPoints, 12.0);
    } else {
      EXPECT_LT(readout.infoPoints, 12.0);
    }
  }
}

TEST_F(SphereWindow, StoredSopAnglesAndPerText) {
  Show({{1.0f, 1.0f, 0.0f, 0.0f}});
  wnd.GetStoredSops() = {CSOPObject(0, 1, 0), CSOPObject(0, 0, 1)};
  wnd.SetShowStoredSops(true);
  CSOPObject centre(1, 0, 0);
  wnd.SetPERCircle(true, &centre, 0.1);
  wnd.Refresh(false);
  const std::string& info = wnd.GetReadout().infoText;
  EXPECT_NE(info.find("dSOP1=90.00\xC2\xB0\ndSOP2=90.00\xC2\xB0\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nPER=26.00 dB\n"), std::string::npos) << info;
  wnd.GetOptions().InfoSuffix = "End";
  wnd.Refresh(false);
  EXPECT_EQ(wnd.GetReadout().infoText.substr(wnd.GetReadout().infoText.size() - 3), "End");
}

TEST_F(SphereWindow, ThresholdAndSinglePoint) {
  Show(WithPowers({0.4f, 0.5f, 0.6f, 1.0f}));
  EXPECT_TRUE(wnd.GetReadout().traceDrawn);
  EXPECT_EQ(wnd.GetReadout().tracePointsDrawn, 4);
  wnd.GetOptions().PowerThreshold = 0.5;
  wnd.Refresh(false);
  EXPECT_EQ(wnd.GetReadout().tracePointsDrawn, 2);
  // Points without a direction (S0 = 0) are left out, not drawn at random.
  Show({{1, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}});
  wnd.GetOptions().PowerThreshold = 0.0;
  wnd.Refresh(false);
  EXPECT_EQ(wnd.GetReadout().tracePointsDrawn, 2);

  Show({{1, 0, 0, 1}});
  EXPECT_FALSE(wnd.GetReadout().traceDrawn);
  EXPECT_EQ(wnd.GetReadout().highlightIndex, 0);
  QPoint top = Projected(0, 0, 1);
  EXPECT_EQ(wnd.GetBuffer().pixelColor(top), QColor(0, 0, 255));
}

TEST_F(SphereWindow, BackSideIsDrawnInTheHalvedColour) {
  Show({{1, 0.6f, 0.5f, 0.0f}});
  EXPECT_EQ(wnd.GetBuffer().pixelColor(Projected(0.6, 0.5, 0)), QColor(0, 0, 127));
  Show({{1, 0.6f, -0.5f, 0.0f}});
  EXPECT_EQ(wnd.GetBuffer().pixelColor(Projected(0.6, -0.5, 0)), QColor(0, 0, 255));
}

TEST_F(SphereWindow, LongTracesAreDecimated) {
  std::vector<CStokesVector> rows(25000, CStokesVector(1, 1, 0, 0));
  for (int i = 0; i < 25000; ++i) rows[i].S0 = static_cast<float>(i + 1);
  Fill(record, rows);
  EXPECT_EQ(wnd.GetPointCount(), 10000);
  std::vector<double> powers;
  for (int i = 0; i < 4; ++i) {
    CSOPObject p;
    wnd.GetPoint(i, p);
    powers.push_back(p.m_power - 1);
  }
  EXPECT_EQ(powers, (std::vector<double>{0, 2, 5, 7}));
  CSOPObject untouched(9, 9, 9);
  wnd.GetPoint(10000, untouched);
  EXPECT_EQ(untouched.m_s1, 9.0);
}

TEST_F(SphereWindow, ThePolarDisplayNormalisesEachRowByItsPower) {
  // Two half-polarised states: divided by S0 they lie inside the sphere
  // (distance 0.2, radius 0.3); scaled to unit length they would not.
  Show({{2.0f, 0.4f, 0.6f, 0.0f}, {2.0f, 0.4f, 0.0f, 0.6f}});
  wnd.GetOptions().ShowDopBar = 0;
  wnd.SetPlotType(14);
  wnd.Refresh(false);
  const IntRect s = wnd.GetLayout().sphere;
  const int X = static_cast<int>(s.Width() / 2.0 * 0.9);
  auto traced = [&](double perDb) {
    // The first row lies at phi = 0: right of the centre.
    const int x = s.Centre().x + static_cast<int>(X * PolarRadius(perDb));
    bool hit = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        hit |= wnd.GetBuffer().pixelColor(x + dx, s.Centre().y + dy) == wnd.GetTraceColor();
    return hit;
  };
  EXPECT_TRUE(traced(PERFromCircle(0.2, 0.3)));
  const double len = std::sqrt(0.2 * 0.2 + 0.3 * 0.3);
  EXPECT_FALSE(traced(PERFromCircle(0.2 / len, 0.3 / len)));
}

TEST_F(SphereWindow, PolarDisplayHidesTheSphere) {
  Show(Spiral(50));
  wnd.GetOptions().ShowDopBar = 0;
  wnd.SetPlotType(3);
  EXPECT_TRUE(wnd.IsSphereShown());
  EXPECT_TRUE(wnd.GetMenuButton(1003)->isVisible());
  EXPECT_FALSE(wnd.GetMenuButton(1004)->isVisible());
  wnd.GetOptions().ShowDopBar = 1;
  wnd.GetOptions().PerLimit1 = 20.0;
  wnd.GetOptions().PerLimit1Label = "Limit\n20 dB";
  wnd.SetPlotType(14);
  EXPECT_FALSE(wnd.IsSphereShown());
  EXPECT_TRUE(wnd.IsPolarShown());
  EXPECT_EQ(wnd.GetOptions().ShowEllipse, 0);
  EXPECT_FALSE(wnd.GetMenuButton(1003)->isVisible());
  EXPECT_TRUE(wnd.GetMenuButton(1004)->isVisible());
  wnd.Refresh(false);
  // The 20 dB limit circle at 41/61 of the outer half-axis, in red.
  IntRect s = wnd.GetLayout().sphere;
  int X = static_cast<int>(s.Width() / 2.0 * 0.9);
  int x = s.Centre().x + static_cast<int>(X * 41.0 / 61.0);
  bool red = false;
  for (int dx = -1; dx <= 1; ++dx) red |= wnd.GetBuffer().pixelColor(x + dx, s.Centre().y) == QColor(255, 0, 0);
  EXPECT_TRUE(red);
  wnd.GetBuffer().save(Artifact("poincare-polar.png"));
  wnd.GetOptions().PerLimit1 = -1.0;
  wnd.Refresh(false);
  for (int dx = -1; dx <= 1; ++dx) EXPECT_NE(wnd.GetBuffer().pixelColor(x + dx, s.Centre().y), QColor(255, 0, 0));
}

TEST_F(SphereWindow, HiddenMarkersDrawNothing) {
  Show(Spiral(20));
  QImage before = wnd.GetBuffer().copy();
  CStokesWndOptions& o = wnd.GetOptions();
  ASSERT_EQ(o.Markers.SetSize(1), 0);
  o.Markers[0].Sop = CSOPObject(0, -1, 0);
  o.Markers[0].Radius = 0.3;
  o.Markers[0].Color = 0x00FF00;
  o.Markers[0].Flags = CStokesWndMarker::kHidden | CStokesWndMarker::kRings;
  wnd.Refresh(false);
  EXPECT_EQ(wnd.GetBuffer(), before);
  o.Markers[0].Flags = CStokesWndMarker::kRings;
  wnd.Refresh(false);
  EXPECT_NE(wnd.GetBuffer(), before);
  EXPECT_EQ(wnd.GetBuffer().pixelColor(Projected(0, -1, 0)), QColor(0, 255, 0));
  // A picture for a reviewer: the sphere turned, a long trace, a marker.
  wnd.Rotate(-0.35, 0.0, -0.5);
  Show(Spiral(400));
  wnd.GetBuffer().save(Artifact("poincare-sphere.png"));
}

TEST_F(SphereWindow, DragTurnsRelativeToItsStart) {
  Show(Spiral(20));
  Matrix3 start = wnd.GetRotation();
  QPoint from(400, 200);
  SendMouse(&wnd, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int dx : {-10, -200, 30, -639, -wnd.width()})
    SendMouse(&wnd, QEvent::MouseMove, from + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
  SendMouse(&wnd, QEvent::MouseButtonRelease, from + QPoint(-wnd.width(), 0), Qt::LeftButton, Qt::NoButton);
  Matrix3 expected = Rotated(start, 0, 0, kPi);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(wnd.GetRotation()[i], expected[i], 1e-12);
  // Each move saved the state in the record: nine little-endian doubles.
  std::vector<uint8_t> blob;
  ASSERT_TRUE(record.GetProperties().GetBytes("StatePoincare", blob));
  ASSERT_EQ(blob.size(), 72u);
  for (int i = 0; i < 9; ++i) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | blob[i * 8 + b];
    double v;
    std::memcpy(&v, &bits, 8);
    EXPECT_EQ(v, wnd.GetRotation()[i]);
  }
}

TEST_F(SphereWindow, StateFollowsTheSource) {
  wnd.SetPowerUnit(0);
  wnd.SetTraceMode(4);
  wnd.SetConnectLines(0);
  wnd.Rotate(0.3, 0, 0);
  wnd.SaveState();
  Matrix3 turned = wnd.GetRotation();

  CMeasurementSOP other;
  CPropertyList& list = other.GetProperties();
  list.SetInt("StatePoincarePowUnit", 2);
  list.SetDouble("StatePoincarePowRef", 0.5);
  double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> bad(9, 0.0);
  bad[4] = nan;
  list.SetBytes("StatePoincare", bad.data(), 72);
  wnd.SetMeasurementSource(&other);
  EXPECT_EQ(wnd.GetOptions().PowerUnit, 2);
  EXPECT_EQ(wnd.GetOptions().MarkTraceMode, 1);
  EXPECT_EQ(wnd.GetConnectLines(), 1);
  EXPECT_DOUBLE_EQ(wnd.GetOptions().PowerReference, 0.5);
  // A blob holding NaN is not taken: the sphere keeps its rotation.
  EXPECT_EQ(wnd.GetRotation(), turned);

  // A short blob fills the leading entries.
  double two[2] = {0.25, -0.5};
  list.SetBytes("StatePoincare", two, sizeof two);
  wnd.SetMeasurementSource(&other);
  EXPECT_EQ(wnd.GetRotation()[0], 0.25);
  EXPECT_EQ(wnd.GetRotation()[1], -0.5);
  EXPECT_EQ(wnd.GetRotation()[8], turned[8]);

  wnd.SetMeasurementSource(&record);
  EXPECT_EQ(wnd.GetOptions().PowerUnit, 0);
  EXPECT_EQ(wnd.GetOptions().MarkTraceMode, 4);
  EXPECT_EQ(wnd.GetConnectLines(), 0);
  EXPECT_EQ(wnd.GetRotation(), turned);
}

TEST_F(SphereWindow, ThresholdDialog) {
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scope(prompts);
  wnd.GetOptions().PowerThreshold = 0.5;
  travo::InputFormAnswer answer;
  answer.fields[0] = "0.25";
  prompts.PushFormAnswer(answer);
  wnd.EditPowerThreshold();
  std::vector<travo::PromptRecord> asked = prompts.Requests();
  ASSERT_EQ(asked.size(), 1u);
  const travo::InputField& field = asked[0].form.fields[0];
  EXPECT_EQ(field.label, "Threshold (mW):");
  EXPECT_EQ(field.format, "%.3g");
  EXPECT_EQ(field.text, "0.5");
  EXPECT_DOUBLE_EQ(wnd.GetOptions().PowerThreshold, 0.25);
  EXPECT_DOUBLE_EQ(record.GetProperties().GetDouble("StatePoincarePowThres", -1), 0.25);
  answer.result = travo::IDCANCEL;
  answer.fields[0] = "7";
  prompts.PushFormAnswer(answer);
  wnd.EditPowerThreshold();
  EXPECT_DOUBLE_EQ(wnd.GetOptions().PowerThreshold, 0.25);
}

TEST_F(SphereWindow, AdoptedOptionsKeepTheirMarkersAndThreshold) {
  wnd.GetOptions().Scale = 3.0;
  wnd.GetOptions().PowerThreshold = 0.7;
  CStokesWndOptions own;
  own.PowerThreshold = 0.1;
  ASSERT_EQ(own.Markers.SetSize(2), 0);
  wnd.SetOptions(&own);
  EXPECT_EQ(&wnd.GetOptions(), &own);
  EXPECT_EQ(own.Scale, 3.0);
  EXPECT_EQ(own.PowerThreshold, 0.1);
  EXPECT_EQ(own.Markers.GetSize(), 2);
  wnd.SetOptions(nullptr);
}

TEST_F(SphereWindow, TheSphereCopiedFromTheLastFrameLooksAsDrawn) {
  // While the set-up stays, a frame copies the sphere, axes and circles it
  // drew before; after each change the window's frame must show what the
  // same frame shows drawn whole (a painter with a clip always draws).
  // The copy keeps only the sphere's part, not a second image of the
  // window: at the normal scale under half of the window's pixels.
  Show(Spiral(300));
  TempDir dir;
  struct Step {
    const char* what;
    std::function<void()> change;
    int copyAtMostPercent;  // of the window's buffer
  };
  const Step steps[] = {
      {"the same frame again", [] {}, 50},
      {"turned", [this] { wnd.Rotate(0.3, -0.2, 0.5); }, 50},
      {"zoomed", [this] { wnd.GetOptions().Scale = 1.8; }, 100},
      {"a picture of another size saved",
       [this, &dir] {
         QSize size(300, 200);
         wnd.SaveImage(dir.File("small.png"), &size);
       },
       100},
      {"resized", [this] { wnd.resize(500, 420); }, 100},
      {"turned back", [this] { wnd.ResetRotation(); }, 100},
  };
  for (const Step& step : steps) {
    step.change();
    wnd.Refresh(false);
    wnd.Refresh(false);  // this one copies the sphere
    QImage whole(wnd.GetBuffer().size(), QImage::Format_RGB32);
    {
      QPainter painter(&whole);
      painter.setClipRect(whole.rect());
      wnd.Draw(painter, whole.rect());
    }
    EXPECT_EQ(wnd.GetBuffer(), whole) << step.what;
    EXPECT_GT(wnd.GetBackgroundCopyBytes(), 0) << step.what;
    EXPECT_LE(wnd.GetBackgroundCopyBytes(), wnd.GetBuffer().sizeInBytes() * step.copyAtMostPercent / 100) << step.what;
  }
}

TEST_F(SphereWindow, PointsBelowTheThresholdLeaveTheTraceJoined) {
  // The middle point is left out; its neighbours on the front are joined
  // by one line, in the trace colour, across where it would have been.
  Show({{1.0f, 0.0f, -0.6f, 0.8f}, {0.1f, 0.0f, -0.06f, -0.08f}, {1.0f, 0.0f, -0.6f, -0.8f}});
  wnd.GetOptions().PowerThreshold = 0.5;
  wnd.Refresh(false);
  EXPECT_EQ(wnd.GetReadout().tracePointsDrawn, 2);
  EXPECT_EQ(wnd.GetBuffer().pixelColor(Projected(0, -0.6, 0)), wnd.GetTraceColor());
}

TEST_F(SphereWindow, ImagesBySizeAndEnding) {
  Show(Spiral(100));
  TempDir dir;
  QSize size(800, 600);
  for (const char* name : {"sphere.PNG", "sphere.Jpeg"}) {
    std::string path = dir.File(name);
    ASSERT_TRUE(wnd.SaveImage(path, &size)) << name;
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.size(), size) << name;
    EXPECT_EQ(reader.format(), std::string(name).find("PNG") != std::string::npos ? "png" : "jpeg");
  }
  EXPECT_FALSE(wnd.SaveImage(dir.File("sphere.bmp"), &size));
  EXPECT_FALSE(std::filesystem::exists(dir.File("sphere.bmp")));
  EXPECT_FALSE(wnd.SaveImage(dir.File("missing/sphere.png"), &size));
  QSize empty(0, 10);
  EXPECT_FALSE(wnd.SaveImage(dir.File("empty.png"), &empty));
  ASSERT_TRUE(wnd.SaveImage(dir.File("window.png"), nullptr));
  EXPECT_EQ(QImageReader(QString::fromStdString(dir.File("window.png"))).size(), wnd.size());
}

TEST_F(SphereWindow, PrintsLandscapeWhenAskedAndRestoresTheScreen) {
  Show(Spiral(100));
  TempDir dir;
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scope(prompts);
  QSize cell = wnd.GetFontCell();
  QColor trace = wnd.GetTraceColor();
  for (int answer : {travo::IDYES, travo::IDNO}) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Portrait);
    std::string pdf = dir.File(answer == travo::IDYES ? "landscape.pdf" : "portrait.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    wnd.SetPrinter(&printer);
    prompts.PushMessageBoxResult(answer);
    ASSERT_TRUE(wnd.Print());
    EXPECT_EQ(prompts.Requests().back().text, "Set paper orientation to LANDSCAPE ?");
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(30000));
    QString out = QString::fromUtf8(info.readAllStandardOutput());
    QRegularExpressionMatch m = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+)").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    bool wide = m.captured(1).toDouble() > m.captured(2).toDouble();
    EXPECT_EQ(wide, answer == travo::IDYES) << out.toStdString();
    EXPECT_EQ(wnd.GetFontCell(), cell);
    EXPECT_EQ(wnd.GetTraceColor(), trace);
  }
  wnd.SetPrinter(nullptr);
}

namespace {

// Frames of the sphere as this window drew them when they were last looked
// at and found right, kept as pictures beside this test: a change meant to
// make the frame cheaper must leave every pixel where it was. They hold
// text, so they hold only where the window's fonts come out as they did
// then; the font probe tells.
QString ReferenceFrame(const std::string& name) {
  return QString(TRAVO_SPHERE_FRAMES) + "/" + QString::fromStdString(name) + ".png";
}

// Where two frames differ, for the failure message; empty when they do not.
std::string Difference(const QImage& got, const QImage& want) {
  if (want.isNull()) return "no reference picture";
  if (got.size() != want.size()) return "another size";
  int count = 0;
  QPoint first;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) && count++ == 0) first = QPoint(x, y);
  if (count == 0) return {};
  return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first.x()) + ", " +
         std::to_string(first.y()) + ")";
}

// Compares `got` with the reference `name`; a different frame is left in
// the test artifacts for a look.
void ExpectFrame(const QImage& got, const std::string& name, const std::string& what) {
  const QImage want = QImage(ReferenceFrame(name)).convertToFormat(QImage::Format_RGB32);
  const std::string difference = Difference(got, want);
  if (difference.empty()) return;
  got.save(Artifact(("sphere-frame-" + name + ".png").c_str()));
  ADD_FAILURE() << what << ": " << difference << " (the frame drawn is in the test artifacts)";
}

// The window's fonts drawn as its read-outs draw them.
QImage FontProbe() {
  QImage image(360, 70, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont normal("Arial"), small("Arial");
  normal.setPointSize(12);
  small.setPointSize(10);
  p.setPen(QColor(0, 0, 255));
  p.setFont(normal);
  p.drawText(4, 20, "s1 s2 s3 DOP=0.987 PER=26.00 dB");
  p.setFont(small);
  p.drawText(4, 50, "1.234 mW Ref: -3.21 dBm dSOP1=90.00\xC2\xB0");
  return image;
}

}  // namespace

TEST_F(SphereWindow, FramesKeepEveryPixel) {
  const QImage probe = FontProbe();
  if (!Difference(probe, QImage(ReferenceFrame("fonts")).convertToFormat(QImage::Format_RGB32)).empty()) {
    probe.save(Artifact("sphere-frame-fonts.png"));
    GTEST_SKIP() << "the fonts here draw other pixels than those the reference frames were drawn with";
  }
  // A spiral over both halves whose every seventh row falls below the
  // threshold and a few rows hold no state: the trace is joined across them.
  auto gappy = [] {
    std::vector<CStokesVector> rows = Spiral(600);
    for (size_t i = 0; i < rows.size(); i += 7) rows[i].S0 = 0.2f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rows[100] = {1.0f, nan, 0.0f, 0.0f};
    rows[101] = {0.0f, 0.0f, 0.0f, 0.0f};
    rows[350].S3 = nan;
    return rows;
  };
  // More rows than are shown, with a slow rise in power.
  auto decimated = [] {
    std::vector<CStokesVector> rows = Spiral(25000);
    for (size_t i = 0; i < rows.size(); ++i) {
      const float p = 0.5f + static_cast<float>(i) / 50000.0f;
      rows[i] = {p, rows[i].S1 * p, rows[i].S2 * p, rows[i].S3 * p};
    }
    return rows;
  };
  struct Scene {
    const char* name;
    std::function<void()> set;
  };
  const Scene scenes[] = {
      {"gaps",
       [&] {
         wnd.Rotate(-0.35, 0.0, -0.5);
         wnd.GetOptions().PowerThreshold = 0.5;
         Show(gappy());
       }},
      {"circles",
       [&] {
         wnd.Rotate(0.4, 0.2, 0.1);
         CStokesWndOptions& o = wnd.GetOptions();
         ASSERT_EQ(o.Markers.SetSize(2), 0);
         o.Markers[0].Sop = CSOPObject(0.0, -0.6, 0.8);
         o.Markers[0].Radius = 0.3;
         o.Markers[0].Color = 0x00A000;
         o.Markers[0].Flags = CStokesWndMarker::kRings;
         o.Markers[1].Sop = CSOPObject(-0.6, 0.0, -0.8);
         o.Markers[1].Radius = 0.5;
         o.Markers[1].Color = 0xFF8000;
         o.Markers[1].Flags = CStokesWndMarker::kCircleOnly;
         wnd.GetStoredSops() = {CSOPObject(0, 1, 0), CSOPObject(0.6, 0, -0.8)};
         wnd.SetShowStoredSops(true);
         const CSOPObject centre(0.3, -0.5, 0.81);
         wnd.SetPERCircle(true, &centre, 0.25);
         Show(Spiral(300));
       }},
      {"dots",
       [&] {
         wnd.Rotate(0.9, -0.3, 0.0);
         wnd.GetOptions().Scale = 1.6;
         wnd.SetConnectLines(0);
         wnd.SetTraceMode(3);
         Show(Spiral(150));
       }},
      {"decimated",
       [&] {
         wnd.Rotate(-0.2, 0.7, 2.0);
         wnd.SetTraceMode(4);
         Show(decimated());
       }},
      {"titled",
       [&] {
         wnd.Rotate(0.2, 0.1, 0.3);
         wnd.GetOptions().Title = "Fibre 7\nafter splice";
         wnd.GetOptions().InfoSuffix = "\njob 12";
         wnd.GetOptions().PowerReference = 0.5;
         wnd.SetPowerUnit(2);
         Show(Spiral(80));
       }},
      // Last: the polar display does not turn back into the sphere.
      {"polar",
       [&] {
         CStokesWndOptions& o = wnd.GetOptions();
         o.PerLimit1 = 20.0;
         o.PerLimit1Label = "Limit\n20 dB";
         o.PerLimit2 = 30.0;
         o.PerLimit2Label = "Goal 30 dB";
         wnd.SetPlotType(14);
         std::vector<CStokesVector> rows = Spiral(200);
         for (CStokesVector& v : rows) v = {1.0f, 0.98f, 0.2f * v.S2, 0.2f * v.S3};
         Show(rows);
       }},
  };
  for (const Scene& scene : scenes) {
    // Each scene from the window's defaults.
    CStokesWndOptions& o = wnd.GetOptions();
    wnd.ResetRotation();
    o.Scale = 1.0;
    o.PowerThreshold = 0.0;
    ASSERT_EQ(o.Markers.SetSize(0), 0);
    wnd.SetShowStoredSops(false);
    wnd.SetPERCircle(false, nullptr, 0.0);
    wnd.SetConnectLines(1);
    wnd.SetTraceMode(1);
    wnd.SetPowerUnit(1);
    o.Title.clear();
    o.InfoSuffix.clear();
    scene.set();
    // The first frame of a set-up draws the sphere, the next one copies it;
    // a painter with a clip draws it whole.
    wnd.Refresh(false);
    ExpectFrame(wnd.GetBuffer(), scene.name, std::string(scene.name) + ", sphere drawn");
    wnd.Refresh(false);
    ExpectFrame(wnd.GetBuffer(), scene.name, std::string(scene.name) + ", sphere copied");
    QImage whole(wnd.GetBuffer().size(), QImage::Format_RGB32);
    {
      QPainter painter(&whole);
      painter.setClipRect(whole.rect());
      wnd.Draw(painter, whole.rect());
    }
    ExpectFrame(whole, scene.name, std::string(scene.name) + ", through a clipped painter");
  }
}

TEST_F(SphereWindow, ATraceChangedBetweenFramesIsDrawnAnew) {
  // A frame showing the rows, set-up and threshold of the frame before
  // draws the trace it projected then. Whatever changed in between, also in
  // place in the same record, must show as a window that never drew the
  // trace shows it.
  const double turn[3] = {-0.35, 0.2, -0.5};
  wnd.Rotate(turn[0], turn[1], turn[2]);
  // The power bar's scale follows the powers of earlier frames unless the
  // record gives its range: the two windows' bars alike.
  record.GetProperties().SetDouble("PeakRange", 0.5);
  Show(Spiral(400));
  auto drawnAnew = [&] {
    CStokesWnd fresh;
    fresh.resize(wnd.size());
    fresh.SetMeasurementSource(&record);
    fresh.GetOptions().Assign(wnd.GetOptions());
    fresh.GetOptions().PowerThreshold = wnd.GetOptions().PowerThreshold;
    fresh.ResetRotation();
    fresh.Rotate(turn[0], turn[1], turn[2]);
    QImage image(wnd.GetBuffer().size(), QImage::Format_RGB32);
    QPainter painter(&image);
    fresh.Draw(painter, image.rect());
    return image;
  };
  auto inPlace = [this](int row, CStokesVector v) {
    std::memcpy(record.GetData() + static_cast<size_t>(row) * sizeof v, &v, sizeof v);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"nothing", [] {}},
      {"every row rewritten in place",
       [&] {
         std::vector<CStokesVector> rows = Spiral(400);
         for (CStokesVector& v : rows) v.S1 = -v.S1;
         std::memcpy(record.GetData(), rows.data(), rows.size() * sizeof(CStokesVector));
       }},
      {"one row moved in place",
       [&] {
         inPlace(200, {1.0f, 0.0f, 0.0f, -1.0f});
       }},
      {"a threshold set", [this] { wnd.GetOptions().PowerThreshold = 0.5; }},
      {"one row's power below the threshold",
       [&] {
         inPlace(100, {0.3f, 0.3f, 0.0f, 0.0f});
       }},
      {"every fifth row at 0.7 mW",
       [&] {
         std::vector<CStokesVector> rows = Spiral(400);
         for (int i = 0; i < 400; i += 5) inPlace(i, {0.7f, 0.7f * rows[i].S1, 0.7f * rows[i].S2, 0.7f * rows[i].S3});
       }},
      {"the threshold raised past them", [this] { wnd.GetOptions().PowerThreshold = 0.8; }},
      {"the threshold cleared", [this] { wnd.GetOptions().PowerThreshold = 0.0; }},
      {"zoomed", [this] { wnd.GetOptions().Scale = 1.4; }},
      {"fewer rows", [this] { ASSERT_EQ(record.SetRowCount(250), 0); }},
      {"a decimated record", [this] { Fill(record, Spiral(30000)); }},
      {"a shown row of it moved in place",
       [&] {
         inPlace(DecimatedRow(5000, 30000, true, 10000), {1, 0, 1, 0});
       }},
      {"another record", [this] { Show(Spiral(120)); }},
  };
  for (const Step& step : steps) {
    step.change();
    wnd.Refresh(false);
    EXPECT_EQ(wnd.GetBuffer(), drawnAnew()) << step.what;
  }
}
