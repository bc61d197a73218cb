// One 1024 x 768 chart frame of a 1,000,000-point curve against a plain
// QPainter::drawPolyline of the same points into the same image, in the
// same run. Live devices hand the chart new data and redraw it on every
// tick, so the chart is measured twice: the frame alone, and SetData plus
// the frame. The baseline gets its points already in pixels and draws them
// with the cheapest pen (width 0, no antialiasing); the chart does its
// own mapping, axes, grid, labels and an antialiased curve.
// Compare the time per frame of BM_Chart* with BM_PlainPolyline.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "chart/XGraph.h"

namespace {

constexpr int kPoints = 1'000'000;
const QSize kFrame(1024, 768);

const std::vector<tagDataPoint>& Points() {
  static const std::vector<tagDataPoint> points = [] {
    std::vector<tagDataPoint> p(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      double x = 1500.0 + 100.0 * i / kPoints;
      // A noisy trace, as a sweep looks: every column holds a spread of values.
      p[i] = {x, std::sin(x * 0.7) + 0.05 * std::sin(i * 1.3)};
    }
    return p;
  }();
  return points;
}

void BM_ChartFrame(benchmark::State& state) {
  CXGraph chart;
  chart.resize(kFrame);
  chart.SetData(Points().data(), kPoints, 0, 0, 0, false);
  chart.GetXAxis(0)->SetLabel("Wavelength [%cm]", -9, 1);
  chart.GetYAxis(0)->SetLabel("Power [%cW]", -3, 1);
  QImage image(kFrame, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    chart.Render(painter, kFrame);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ChartFrame)->Unit(benchmark::kMillisecond);

void BM_ChartSetDataAndFrame(benchmark::State& state) {
  CXGraph chart;
  chart.resize(kFrame);
  chart.GetXAxis(0)->SetLabel("Wavelength [%cm]", -9, 1);
  chart.GetYAxis(0)->SetLabel("Power [%cW]", -3, 1);
  QImage image(kFrame, QImage::Format_RGB32);
  for (auto _ : state) {
    chart.SetData(Points().data(), kPoints, 0, 0, 0, false);
    QPainter painter(&image);
    chart.Render(painter, kFrame);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ChartSetDataAndFrame)->Unit(benchmark::kMillisecond);

void BM_PlainPolyline(benchmark::State& state) {
  // The same points mapped into the same plot area once, outside the loop.
  std::vector<QPointF> pixels(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const tagDataPoint& p = Points()[i];
    pixels[i] = QPointF(60 + (p.fXVal - 1500.0) / 100.0 * 940, 384 - p.fYVal * 340);
  }
  QImage image(kFrame, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::blue, 0));
    painter.drawPolyline(pixels.data(), kPoints);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainPolyline)->Unit(benchmark::kMillisecond);

}  // namespace
