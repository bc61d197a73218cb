// One 800 x 600 frame of the Poincaré-sphere window with a 10000-point
// trace against a plain QPainter::drawPolyline of the same projected points
// into the same image, in the same run. The baseline gets the points already
// projected to pixels and draws them with one pen; the window splits the
// trace into front and back runs and draws the sphere, axes, great circles,
// bars, texts and ellipse too. BM_SphereFrame repeats one frame, as on
// screen while nothing changes but a read-out: the sphere is copied from the
// frame before, and the rows, compared with those of the frame before, are
// neither read nor projected again. BM_SphereFrameNewRows changes one row
// before each frame, as a live trace does: every row is read and projected.
// The ratios of both to BM_PlainPolyline are printed at the end. On a busy
// machine, run them interleaved so that all see the same load:
//   taskset -c N travo_bench_poincare --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MeasurementSOP.h"
#include "RatioReporter.h"
#include "poincare/PoincareLogic.h"
#include "poincare/StokesWnd.h"

namespace {

constexpr int kPoints = 10000;
const QSize kFrame(800, 600);

// A trace that winds over the whole sphere, front and back.
void FillRecord(CMeasurementSOP& record) {
  record.SetRowCount(kPoints);
  std::vector<CStokesVector> rows(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    double z = -0.95 + 1.9 * i / kPoints;
    double t = 40.0 * travo::poincare::kPi * i / kPoints;
    double r = std::sqrt(1 - z * z);
    rows[i] = CStokesVector(1.0f, static_cast<float>(r * std::cos(t)), static_cast<float>(r * std::sin(t)),
                            static_cast<float>(z));
  }
  std::memcpy(record.GetData(), rows.data(), rows.size() * sizeof(CStokesVector));
}

// The record, the sphere window turned as every case turns it, and the
// picture it draws into.
struct SphereFrame {
  CMeasurementSOP record;
  CStokesWnd wnd;
  QImage image{kFrame, QImage::Format_RGB32};
  SphereFrame() {
    FillRecord(record);
    wnd.resize(kFrame);
    wnd.SetMeasurementSource(&record);
    wnd.Rotate(-0.35, 0.0, -0.5);
  }
  void Draw() {
    QPainter painter(&image);
    wnd.Draw(painter, QRect(QPoint(0, 0), kFrame));
  }
};

void BM_SphereFrame(benchmark::State& state) {
  SphereFrame frame;
  for (auto _ : state) frame.Draw();
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SphereFrame)->Unit(benchmark::kMillisecond);

void BM_SphereFrameNewRows(benchmark::State& state) {
  SphereFrame sphere;
  // The last row's S1 moves by a little each frame.
  float* s1 = reinterpret_cast<float*>(sphere.record.GetData() + (kPoints - 1) * sizeof(CStokesVector)) + 1;
  const float first = *s1;
  int frame = 0;
  for (auto _ : state) {
    *s1 = first + 1e-4f * static_cast<float>(++frame % 2);
    sphere.Draw();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SphereFrameNewRows)->Unit(benchmark::kMillisecond);

void BM_PlainPolyline(benchmark::State& state) {
  // The same points projected as the window projects them, once, outside
  // the loop.
  SphereFrame sphere;
  sphere.Draw();  // lays the sphere out
  CMeasurementSOP& record = sphere.record;
  QImage& image = sphere.image;
  travo::poincare::ProjectionSetup setup = sphere.wnd.GetProjectionSetup();
  std::vector<QPoint> pixels(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    CStokesVector v = record.GetStokes(i);
    auto p = travo::poincare::ProjectPoint(v.S1, v.S2, v.S3, setup).point;
    pixels[i] = QPoint(p.x, p.y);
  }
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(255, 255, 0), 0));
    painter.drawPolyline(pixels.data(), kPoints);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainPolyline)->Unit(benchmark::kMillisecond);

}  // namespace

// Painting needs a QApplication (offscreen unless a platform is set).
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return travo::bench::RunWithRatios(argc, argv,
                                     {{"BM_SphereFrame", "BM_PlainPolyline", "sphere frame / polyline of its points"},
                                      {"BM_SphereFrameNewRows", "BM_PlainPolyline", "the same with new rows"}});
}
