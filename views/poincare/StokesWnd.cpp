/*
 * Paints a Poincaré-sphere or polar PER display of one measurement and lets mouse, menu and
 * printer act on it. Refresh runs Draw into an off-screen image and paintEvent copies that image,
 * so a changed setting shows once a Refresh has run. Draw fixes the live record, the layout and
 * the projection first, then passes a FrameState through the drawing steps, which collect the
 * read-out text in it. The text is written near the end and the ellipse last, because the ellipse
 * takes the room the text leaves. The background, the main trace, the sphere's lines and the text
 * fitting are cached, each with the inputs it depends on. Rotation and read-out settings are kept
 * in the property list of the data source.
 */
#include "poincare/StokesWnd.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "GraphicsHelpers.h"
#include "MeasurementGeneric.h"
#include "MeasurementSOP.h"
#include "PERCalculator.h"
#include "PolarimeterTickDriver.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "StoredDoc.h"
#include "bars/CmdTarget.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppGallery.h"

using namespace travo::poincare;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kSphereColour(0, 0, 0);
const QColor kDiscFill(160, 160, 160);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBarColour(0, 0, 128);
const QColor kOverRange(255, 0, 128);
const QColor kEllipseFill(162, 162, 162);
// Overlay i takes entry i % 3, both for its trace and for its title in the legend, so the two have
// to index this table in the same way.
const QColor kOverlayColours[3] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 160, 96)};
// The smallest the information column's font gets in a low window.
constexpr double kSmallestInfoPoints = 7.0;

// Each channel halved: the colour of parts behind the sphere.
QColor Halved(const QColor& c) { return QColor(c.red() / 2, c.green() / 2, c.blue() / 2); }

// The red channel is in the lowest byte: 255 gives pure red, 0xFF0000 gives pure blue.
QColor FromColorRef(uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

QPoint Q(IntPoint p) { return {p.x, p.y}; }
// QRect::right() is left + width - 1, while IntRect's right and bottom are exclusive, so the edges
// are built from width and height: a QRect at 0 that is 100 wide gives right = 100, not 99.
IntRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Empty lines inside the text are kept, as they space the read-outs, but a final newline adds no
// line: "a\n\nb" gives three lines, "a\n" gives one and an empty text none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The doubles are compared exactly, so the smallest turn counts as a new set-up. A NaN in either
// one compares unequal, and the caches that rely on this test are then rebuilt rather than reused.
bool SameSetup(const ProjectionSetup& a, const ProjectionSetup& b) {
  return a.matrix == b.matrix && a.fixedAngles == b.fixedAngles && a.scale == b.scale && a.sphere == b.sphere;
}

// The smallest rectangle holding every pixel of `image` (RGB32) that is not
// `background`; empty when there is none.
QRect DrawnPart(const QImage& image, QRgb background) {
  // The bounds start reversed so that the first drawn pixel sets them, and right = -1 at the end
  // means nothing was found. The top byte of an RGB32 pixel carries no colour, so it is forced to
  // 0xFF before each comparison. The backward scan needs no limit of its own, since the forward
  // scan has already found a drawn pixel in that row.
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width() && (line[x] | 0xFF000000u) == background) ++x;
    if (x == image.width()) continue;
    int last = image.width() - 1;
    while ((line[last] | 0xFF000000u) == background) --last;
    left = std::min(left, x);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// A filled circle of radius r (pixels) about p.
void Dot(QPainter& p, QPoint centre, int r, const QColor& fill, const QColor& outline) {
  p.setPen(outline);
  p.setBrush(fill);
  p.drawEllipse(QRect(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
}

// Text with its top-left corner at (x, y).
void TextAt(QPainter& p, int x, int y, const std::string& text) {
  const QFontMetricsF fm(p.font(), p.device());
  p.drawText(QPointF(x, y + fm.ascent()), QString::fromStdString(text));
}

// Text whose bottom edge lies at y, left- or right-aligned at x.
void TextAbove(QPainter& p, int x, int y, const std::string& text, bool alignRight) {
  const QFontMetricsF fm(p.font(), p.device());
  const QString s = QString::fromStdString(text);
  p.drawText(QPointF(alignRight ? x - fm.horizontalAdvance(s) : x, y - fm.descent()), s);
}

// Reads the rows of one record as Stokes vectors: what every row shares
// (the kind, the data, the row size) is looked up once. SOP rows are four
// floats S0..S3; other kinds give the first four floats of their rows.
class RowReader {
 public:
  // Holds the bare pointer that GetData returned, so a reader is made for one pass over the record
  // and must not be kept while the record is changed or freed. The record must not be null.
  explicit RowReader(CMeasurementGeneric* m)
      : m_rows(m->GetRowCount()),
        m_sop(travo::records::HoldsStokes(m)),
        m_data(m->GetData()),
        m_size(m->GetRowSize()) {}

  int Rows() const { return m_rows; }
  int RowSize() const { return m_size; }
  bool IsSop() const { return m_sop; }
  // The bytes Read reads of a row: none without data.
  size_t Leading() const { return m_data && m_size > 0 ? std::min(static_cast<size_t>(m_size), sizeof(float[4])) : 0; }
  // Where row `row` starts; Leading() bytes of it are read.
  const uint8_t* At(int row) const { return m_data + static_cast<size_t>(row) * static_cast<size_t>(m_size); }

  // Row `row`; false (and `v` unchanged) past the end, or for a record of
  // another kind without data. A SOP record without data reads zero rows.
  bool Read(int row, CStokesVector& v) const {
    if (row < 0 || row >= m_rows) return false;
    if (!m_data || m_size <= 0) {
      if (!m_sop) return false;
      v = CStokesVector();
      return true;
    }
    // A row shorter than 16 bytes leaves the missing components at zero: with 8 bytes only S0 and
    // S1 are filled. The bytes are copied rather than read through a float pointer, so a row need
    // not be aligned.
    float f[4] = {0, 0, 0, 0};
    const uint8_t* at = m_data + static_cast<size_t>(row) * static_cast<size_t>(m_size);
    if (m_size >= static_cast<int>(sizeof f))
      std::memcpy(f, at, sizeof f);  // a fixed size: no call per row
    else
      std::memcpy(f, at, static_cast<size_t>(m_size));
    v = CStokesVector(f[0], f[1], f[2], f[3]);
    return true;
  }

 private:
  int m_rows;
  bool m_sop;
  const uint8_t* m_data;
  int m_size;
};

// Row `row` of a record as a Stokes vector; false (and `v` unchanged) past
// the end.
bool ReadStokesRow(CMeasurementGeneric* m, int row, CStokesVector& v) { return RowReader(m).Read(row, v); }

bool ReadRow(CMeasurementGeneric* m, int row, CSOPObject& out) {
  CStokesVector v;
  if (!ReadStokesRow(m, row, v)) return false;
  out.AssignFromStokes(v);
  return true;
}

// A read-out value: a component or DOP a damaged file did not hold (NaN)
// reads "n/a" behind the format's own text, never "nan".
std::string Shown(const std::string& format, double value) {
  if (std::isfinite(value)) return travo::FormatNumber(format, value);
  // Infinite values take this path too. With "DOP=%.3f" the text before the percent sign, "DOP=",
  // is kept; a format without a percent sign is kept whole, because find then returns npos.
  return format.substr(0, format.find('%')) + CMeasurementGeneric::kNotAvailable;
}

}  // namespace

// What one frame carries from step to step.
struct CStokesWnd::FrameState {
  QRect rect;
  bool mainRead = true;  // the main trace's points were read anew
  ProjectionSetup setup;
  IntPoint centre;
  // The read-outs, the stored SOPs and the PER circle append to this text in drawing order, and
  // that is the order of its lines in the window. DrawInfoTitleLegend adds the suffix and writes
  // it out.
  std::string info;
  // Switched off by DrawSphereCircle while it draws, as its points carry a made-up power.
  bool applyThreshold = true;
};

CStokesWnd::CStokesWnd(QWidget* parent) : QWidget(parent) {
  m_Cos.resize(181);
  m_Sin.resize(181);
  for (int k = 0; k <= 180; ++k) {
    // The table steps by 2 degrees: entry 45 is 90 degrees, and entry 180 is 360 degrees, so a
    // line drawn through all 181 entries closes on its start.
    double t = 2.0 * k * kPi / 180.0;
    m_Cos[k] = std::cos(t);
    m_Sin[k] = std::sin(t);
  }
  // A colour value with red in the low byte, so 255 is red.
  m_PERCircle.Color = 255;
  setMouseTracking(true);
  // Tells Qt not to clear the widget before painting, so paintEvent has to cover every pixel
  // itself. That is why it fills with white while there is no buffer.
  setAttribute(Qt::WA_OpaquePaintEvent);
  CreateFonts(12);
  MeasureFonts(nullptr);
}

CStokesWnd::~CStokesWnd() = default;

bool CStokesWnd::Create(const std::string& windowName, const QRect& rect, QWidget* parent, int id) {
  if (parent) setParent(parent);
  setWindowTitle(QString::fromStdString(windowName));
  travo::SetControlId(this, id);
  setGeometry(rect);
  // The fonts are created and measured before the buttons are made, because makeButton takes its
  // size from m_cw.
  CreateFonts(travo::AppEnvironment().IsEmbeddedMode() ? 20 : 12);
  MeasureFonts(nullptr);
  auto makeButton = [this](int buttonId) {
    auto* button = new CXButtonXP(this);
    travo::SetControlId(button, buttonId);
    button->setObjectName(QString::number(buttonId));
    button->resize(2 * m_cw, 2 * m_cw);
    button->move(1, 1);
    button->SetIcon(306, travo::kIconLeft, 0, 0);
    if (button->Icon().isNull()) {
      // A small menu arrow drawn here when the program has no icon 306.
      QPixmap arrow(12, 12);
      arrow.fill(Qt::transparent);
      QPainter p(&arrow);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0));
      p.drawPolygon(QPolygon({QPoint(2, 4), QPoint(10, 4), QPoint(6, 9)}));
      p.end();
      button->SetIconHandle(QIcon(arrow), travo::kIconLeft);
    }
    connect(button, &QPushButton::clicked, this, [this] { OnMenuButton(); });
    button->show();
    return button;
  };
  // The tests keep the buttons of an earlier call, so a second Create makes no duplicates.
  if (!m_pButton1003) m_pButton1003 = makeButton(kPowerMenuButtonId);
  if (!m_pButton1004) m_pButton1004 = makeButton(kDopMenuButtonId);
  show();
  Refresh(true);
  return true;
}

CXButtonXP* CStokesWnd::GetMenuButton(int id) const {
  if (id == kPowerMenuButtonId) return m_pButton1003;
  if (id == kDopMenuButtonId) return m_pButton1004;
  return nullptr;
}

// Only the title size varies; the other two fonts are fixed. The character sizes in m_cw, m_ch and
// their title and small counterparts still belong to the old fonts afterwards, so each call has to
// be followed by MeasureFonts.
void CStokesWnd::CreateFonts(int titlePoints) {
  // Point sizes scale with the device they are drawn on.
  m_NormalFont = QFont("Arial");
  m_NormalFont.setPointSize(12);
  m_TitleFont = QFont("Arial");
  m_TitleFont.setPointSize(titlePoints);
  m_SmallFont = QFont("Arial");
  m_SmallFont.setPointSize(10);
}

// Without a device the sizes are the screen's. Print passes the printer, so that the layout, which
// is counted in character sizes, comes out in printer pixels. Each size is at least 1.
void CStokesWnd::MeasureFonts(const QPaintDevice* device) {
  auto measure = [device](const QFont& font, int& w, int& h) {
    QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
    w = std::max(fm.horizontalAdvance(QLatin1Char('M')), 1);
    h = std::max(fm.height(), 1);
  };
  measure(m_NormalFont, m_cw, m_ch);
  measure(m_TitleFont, m_cwTitle, m_chTitle);
  measure(m_SmallFont, m_cwSmall, m_chSmall);
}

// ---- Options and sources ---------------------------------------------------

void CStokesWnd::SetOptions(CStokesWndOptions* options) {
  // Null selects the window's own options. A newly given object is first assigned the current
  // options, so values set in it before this call do not carry over; set them afterwards. The
  // window keeps the bare pointer, so the object has to live as long as it is in use here.
  if (!options) options = &m_DefaultOptions;
  if (options != m_pOptions) options->Assign(*m_pOptions);
  m_pOptions = options;
}

void CStokesWnd::SetDriverSource(CDriverGeneric* driver) {
  m_pDriver = driver;
  // GetMeasurement prefers this copy to the driver's own record, so a copy from the former driver
  // would go on being returned until the next Draw.
  m_LiveCopy.reset();
  LoadState();
}

void CStokesWnd::SetStoredDocSource(CStoredDoc* document) {
  m_pStoredDoc = document;
  LoadState();
}

void CStokesWnd::SetMeasurementSource(CMeasurementGeneric* measurement) {
  m_pMeasurement = measurement;
  LoadState();
}

// Draw calls this first, so the trace, the read-outs and the PeakRange lookup of one frame all
// work on the same copy even if the driver's record changes meanwhile. The copy stays until the
// next Draw or a change of driver, so GetPoint between frames reads what was last drawn.
void CStokesWnd::TakeLiveCopy() {
  auto* live = m_pDriver ? dynamic_cast<travo::IPolarimeterTickDriver*>(m_pDriver) : nullptr;
  m_LiveCopy = live ? live->CopyCurrentMeasurement() : nullptr;
}

// The sources rank driver, stored document, then plain measurement. A driver without the live
// interface gives null and does not fall through to the others. A pointer into the live copy ends
// with that copy, so callers must not keep it across a Draw.
CMeasurementGeneric* CStokesWnd::GetMeasurement() const {
  if (m_pDriver) {
    if (m_LiveCopy) return m_LiveCopy.get();
    auto* live = dynamic_cast<travo::IPolarimeterTickDriver*>(m_pDriver);
    return live ? live->GetCurrentMeasurement() : nullptr;
  }
  if (m_pStoredDoc) {
    CMeasurementSeries* series = m_pStoredDoc->GetSeries();
    return series && series->GetCount() > 0 ? CDeviceGallery::SphereRecord(series->GetAt(-1)) : nullptr;
  }
  return m_pMeasurement;
}

int CStokesWnd::GetPointCount(CMeasurementGeneric* m) const {
  if (!m) m = GetMeasurement();
  if (!m) return 0;
  return DecimatedCount(m->GetRowCount(), m_bDecimate, m_nMaxPoints);
}

void CStokesWnd::GetPoint(int i, CSOPObject& out, CMeasurementGeneric* m) const {
  if (!m) m = GetMeasurement();
  if (!m || i < 0) return;
  // The index counts shown points, not rows: with 10000 rows and a limit of 1000, point 3 is row
  // 30 and point 999 is row 9990. When the row cannot be read, `out` keeps what the caller put in
  // it.
  ReadRow(m, DecimatedRow(i, m->GetRowCount(), m_bDecimate, m_nMaxPoints), out);
}

void CStokesWnd::CollectPoints(CMeasurementGeneric* m, std::vector<TracePoint>& points) const {
  if (!m) m = GetMeasurement();
  if (!m) {
    points.clear();
    return;
  }
  // One pass over the rows as GetPoint reads them, without looking the
  // record up again for every point.
  const RowReader reader(m);
  const int rows = reader.Rows();
  const int n = DecimatedCount(rows, m_bDecimate, m_nMaxPoints);
  points.resize(static_cast<size_t>(n));  // every entry is written below
  for (int i = 0; i < n; ++i) {
    CStokesVector v;
    TracePoint& t = points[static_cast<size_t>(i)];
    if (!reader.Read(DecimatedRow(i, rows, m_bDecimate, m_nMaxPoints), v)) {
      t = {};  // a default CSOPObject: zero components and power
      continue;
    }
    // As CSOPObject::AssignFromStokes: the components divided by S0 in
    // double, the power S0.
    const double s0 = v.S0;
    t = {static_cast<double>(v.S1) / s0, static_cast<double>(v.S2) / s0, static_cast<double>(v.S3) / s0, s0};
  }
}

// ---- Display ---------------------------------------------------------------

void CStokesWnd::SetPlotType(int type) {
  // The polar display takes the place of the sphere and also turns off the ellipse and the power
  // menu button. ShowEllipse is changed in the options object itself, so whoever shares that
  // object sees the change. Nothing is redrawn here; the caller has to Refresh.
  m_nPlotType = type;
  if (type == kPolarPlotType) {
    m_bSphereShown = false;
    m_bPolar = true;
    m_pOptions->ShowEllipse = 0;
    if (m_pButton1003) m_pButton1003->hide();
  }
  if (m_pButton1004) m_pButton1004->setVisible(m_pOptions->ShowDopBar != 0);
}

void CStokesWnd::AddGalleryDocument(CStoredDoc* document) {
  // The window's own document is left out because its trace is already the main one. DrawTraces
  // follows the listed pointers, so a document has to stay alive for as long as it is in the list.
  if (document && document != m_pStoredDoc) m_Overlays.push_back(document);
}

int CStokesWnd::SetConnectLines(int on) {
  m_bConnectLines = on != 0;
  Refresh(false);
  SaveState();
  return GetConnectLines();
}

// A null centre keeps the previous one, so the radius or the visibility can be changed alone. The
// radius is in sphere units from 0 to 1. The change shows at the next Refresh.
void CStokesWnd::SetPERCircle(bool show, const CSOPObject* centre, double radius) {
  m_bShowPERCircle = show;
  m_PERCircle.Radius = radius;
  if (centre) m_PERCircle.Sop.Assign(*centre);
  m_PERCircle.Color = 255;  // the stored SOPs' red
}

// ---- Rotation --------------------------------------------------------------

void CStokesWnd::Rotate(double ax, double ay, double az) { m_Matrix = Rotated(m_Matrix, ax, ay, az); }

void CStokesWnd::ResetRotation() { m_Matrix = IdentityMatrix(); }

// Takes the sphere area from the last computed layout, so Draw calls it only after ComputeLayout
// has run for the current target.
ProjectionSetup CStokesWnd::GetProjectionSetup() const {
  ProjectionSetup s;
  s.matrix = m_Matrix;
  s.fixedAngles = m_FixedAngles;
  s.scale = m_pOptions->Scale;
  s.sphere = m_Layout.sphere;
  return s;
}

// ---- Buffer and paint ------------------------------------------------------

void CStokesWnd::Refresh(bool rebuild) {
  QSize size = this->size();
  // Without a rebuild the next frame is painted over the old one in the same image. An empty
  // window leaves the buffer null, so nothing is drawn and paintEvent falls back to white.
  if (rebuild || m_Buffer.size() != size) m_Buffer = QImage();
  if (m_Buffer.isNull() && !size.isEmpty()) m_Buffer = QImage(size, QImage::Format_RGB32);
  if (!m_Buffer.isNull()) {
    QPainter painter(&m_Buffer);
    Draw(painter, QRect(QPoint(0, 0), size));
  }
  // This only schedules paintEvent. A caller that needs the picture on the screen at once, as the
  // drag does, calls repaint as well.
  update();
}

void CStokesWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_Buffer.isNull()) {
    painter.fillRect(rect(), kWhite);
    return;
  }
  painter.drawImage(0, 0, m_Buffer);
}

void CStokesWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_Geometry.valid = false;
  Refresh(true);
}

void CStokesWnd::EnsureGeometryCache(const ProjectionSetup& setup) {
  // The cached points are pixels for one matrix, zoom and sphere area. A printed or saved frame
  // overwrites them with its own, and the comparison brings the screen's back at the next frame.
  if (m_Geometry.valid && SameSetup(m_Geometry.setup, setup)) return;
  m_Geometry.setup = setup;
  const Projector project(setup);
  const double ends[3][3] = {{1.02, 0, 0}, {0, 1.02, 0}, {0, 0, 1.02}};
  for (int a = 0; a < 3; ++a) {
    const double* e = ends[a];
    m_Geometry.axisEnds[a * 2] = project(-e[0], -e[1], -e[2]).point;
    m_Geometry.axisEnds[a * 2 + 1] = project(e[0], e[1], e[2]).point;
    double f = 1.15 / 1.02;
    m_Geometry.labels[a] = project(e[0] * f, e[1] * f, e[2] * f).point;
  }
  // Three great circles in 2-degree steps, in the planes s1-s2, s2-s3 and s1-s3. Entry 180 repeats
  // entry 0 up to rounding, which closes each circle.
  for (int k = 0; k <= 180; ++k) {
    double c = m_Cos[k], s = m_Sin[k];
    m_Geometry.circles[0][k] = project(c, s, 0);
    m_Geometry.circles[1][k] = project(0, c, s);
    m_Geometry.circles[2][k] = project(c, 0, s);
  }
  m_Geometry.valid = true;
}

// Draws one whole frame for the window buffer, the printer or a saved picture alike. It leaves
// m_Layout, m_Readout and m_CurrentPoint describing that target, and mouse handling reads
// m_Layout, so Print and SaveImage finish with a Refresh that restores the window's own values.
void CStokesWnd::Draw(QPainter& p, const QRect& rect) {
  TakeLiveCopy();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(m_NormalFont);
  FrameState f;
  f.rect = rect;
  m_Readout = Readout();

  LayoutInput in;
  in.rect = FromQRect(rect);
  in.cw = m_cw;
  in.ch = m_ch;
  in.powerBarShown = m_bPowerBarShown;
  in.infoShown = m_bInfoShown;
  in.showEllipse = m_pOptions->ShowEllipse != 0;
  in.polar = m_bPolar;
  in.embedded = travo::AppEnvironment().IsEmbeddedMode();
  m_Layout = ComputeLayout(in);
  // The menu buttons are child widgets placed in window coordinates. The layout of a page or of a
  // picture of another size would put them in the wrong place, so only a frame for the window's
  // own buffer moves them.
  if (!m_bPrinting && p.device() == &m_Buffer) {
    if (m_pButton1003) m_pButton1003->move(Q(m_Layout.button1003));
    if (m_pButton1004) m_pButton1004->move(Q(m_Layout.button1004));
  }
  f.setup = GetProjectionSetup();
  f.centre = m_Layout.sphere.Centre();

  CMeasurementGeneric* m = GetMeasurement();
  // The result says whether m_MainPoints was read anew; if not, DrawMainTrace may reuse its
  // projected pixels.
  f.mainRead = CollectMainPoints(m);
  const std::vector<TracePoint>& main = m_MainPoints;

  DrawBackground(p, f);
  if (m_bPolar) DrawPolar(p, f);
  if (m_bSphereShown) {
    // A single state is shown as a point and not as a trace. It is made the current point here
    // because with external power DrawReadouts may not set one, yet the ellipse and the angles to
    // the stored SOPs are computed from it.
    if (main.size() == 1) {
      m_CurrentPoint = CSOPObject(main[0].s1, main[0].s2, main[0].s3);
      m_CurrentPoint.m_power = main[0].power;
    } else {
      DrawTraces(p, f, main);
    }
  }
  DrawReadouts(p, f, main);
  if (m_bSphereShown) {
    DrawMarkers(p, f);
    if (m_bShowPERCircle) {
      const CSOPObject& c = m_PERCircle.Sop;
      QColor colour = FromColorRef(m_PERCircle.Color);
      DrawSopVector(p, f, c.m_s1, c.m_s2, c.m_s3, colour);
      DrawSphereCircle(p, f, Vec3{c.m_s1, c.m_s2, c.m_s3}, m_PERCircle.Radius, colour);
      f.info += travo::StrFormat("\nPER=%.2f dB\n", PERFromCircleRadius(m_PERCircle.Radius));
    }
  }
  DrawInfoTitleLegend(p, f);
  // After the read-outs: the ellipse takes the room they leave.
  if (m_pOptions->ShowEllipse) DrawEllipse(p, f);
  p.restore();
}

void CStokesWnd::DrawBackground(QPainter& p, FrameState& f) {
  // The copy serves a whole RGB32 image drawn straight, as the window's
  // buffer and saved pictures are; any other painter gets the drawing.
  QPaintDevice* device = p.device();
  auto* target = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
  const bool copyable = m_bSphereShown && target && target->format() == QImage::Format_RGB32 &&
                        target->devicePixelRatio() == 1.0 && f.rect == target->rect() &&
                        p.deviceTransform().isIdentity() && !p.hasClipping() && p.opacity() == 1.0 &&
                        p.compositionMode() == QPainter::CompositionMode_SourceOver;
  if (!copyable) {
    p.fillRect(f.rect, kWhite);
    if (m_bSphereShown) DrawSphere(p, f);
    return;
  }
  Background& b = m_Background;
  // This test has to name everything that can change the pixels DrawSphere produces. The
  // resolution is included because the label font is sized in points. If DrawSphere comes to
  // depend on a further setting, it must be added here and in the block below, or an outdated copy
  // will be shown.
  const bool same = b.seen && b.size == target->size() && b.dpmX == target->dotsPerMeterX() &&
                    b.dpmY == target->dotsPerMeterY() && b.hints == p.renderHints() && b.font == p.font() &&
                    SameSetup(b.setup, f.setup);
  if (!same) {
    // A new set-up (a turn, a zoom, a resize) is drawn straight; the copy
    // is made when the next frame shows the same.
    b.image = QImage();
    b.made = false;
    b.seen = true;
    b.size = target->size();
    b.dpmX = target->dotsPerMeterX();
    b.dpmY = target->dotsPerMeterY();
    b.hints = p.renderHints();
    b.font = p.font();
    b.setup = f.setup;
    p.fillRect(f.rect, kWhite);
    DrawSphere(p, f);
    return;
  }
  if (!b.made) {
    QImage image(b.size, QImage::Format_RGB32);
    // When no image can be had, the frame is drawn directly. `made` stays false, so the next frame
    // tries again.
    if (image.isNull()) {
      p.fillRect(f.rect, kWhite);
      DrawSphere(p, f);
      return;
    }
    // A new image has its own default resolution and a new painter its own hints and font. Both
    // are set to the target's, or the labels could come out in another size than when drawn
    // straight.
    image.setDotsPerMeterX(b.dpmX);
    image.setDotsPerMeterY(b.dpmY);
    QPainter painter(&image);
    painter.setRenderHints(b.hints);
    painter.setFont(b.font);
    painter.fillRect(f.rect, kWhite);
    DrawSphere(painter, f);
    painter.end();
    // Only the part the sphere covers is kept: the rest is white, and a
    // copy of the whole frame would keep a second window-sized image for
    // every open window (two thirds of it white in a window of the usual
    // shape).
    b.drawn = DrawnPart(image, kWhite.rgb());
    b.image = b.drawn.isEmpty() ? QImage() : image.copy(b.drawn);
    if (!b.drawn.isEmpty() && b.image.isNull()) {
      p.fillRect(f.rect, kWhite);
      DrawSphere(p, f);
      return;
    }
    b.made = true;
  }
  // White around what the sphere covers, then the copy of the sphere's
  // part: the same pixels as copying the whole frame.
  const QRect& d = b.drawn;
  const QRect all = f.rect;
  if (d.isEmpty()) {
    p.fillRect(all, kWhite);
  } else {
    // Four strips around the copy. QRect's right and bottom are inclusive: in an 800 by 600 frame
    // with the sphere on columns 100 to 499 and rows 50 to 449, the strips are 50 high above, 599
    // - 449 = 150 high below, 100 wide on the left and 799 - 499 = 300 wide on the right.
    p.fillRect(QRect(all.left(), all.top(), all.width(), d.top() - all.top()), kWhite);
    p.fillRect(QRect(all.left(), d.bottom() + 1, all.width(), all.bottom() - d.bottom()), kWhite);
    p.fillRect(QRect(all.left(), d.top(), d.left() - all.left(), d.height()), kWhite);
    p.fillRect(QRect(d.right() + 1, d.top(), all.right() - d.right(), d.height()), kWhite);
    p.drawImage(d.topLeft(), b.image);
  }
  // The painter as DrawSphere leaves it.
  p.setPen(kSphereColour);
  p.setBrush(kDiscFill);
  p.setBackground(kWhite);
  p.setBackgroundMode(Qt::TransparentMode);
}

void CStokesWnd::DrawSphere(QPainter& p, FrameState& f) {
  const ProjectionSetup& s = f.setup;
  QPoint c = Q(f.centre);
  // The factor 0.7 has to match the one in the projection, or the circles and traces would leave
  // the disc. An area 400 wide at zoom 1 gives rx = 200 * 0.7 = 140. An area that is not square
  // gives an oval, scaled in the same way as the points. The limit of 1e9 keeps the conversion to
  // int defined.
  double k = 0.7 * s.scale;
  int rx = static_cast<int>(std::min(s.sphere.Width() / 2.0 * k, 1e9));
  int ry = static_cast<int>(std::min(s.sphere.Height() / 2.0 * k, 1e9));
  p.setPen(kSphereColour);
  p.setBrush(kDiscFill);
  p.drawEllipse(c, rx, ry);

  EnsureGeometryCache(s);
  QColor back = Halved(kSphereColour);
  p.setPen(back);
  for (int a = 0; a < 3; ++a) p.drawLine(Q(m_Geometry.axisEnds[a * 2]), Q(m_Geometry.axisEnds[a * 2 + 1]));
  // The labels get a white box behind the text so that the lines under them do not make them hard
  // to read. The mode is set back before the circles are drawn.
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(kWhite);
  p.setPen(kBlue);
  static const char* kLabels[3] = {"s1", "s2", "s3"};
  QFontMetrics fm(p.font(), p.device());
  for (int a = 0; a < 3; ++a) {
    QString label = kLabels[a];
    QPoint at = Q(m_Geometry.labels[a]);
    p.drawText(at.x() - fm.horizontalAdvance(label) / 2, at.y(), label);  // baseline, centred
  }
  p.setBackgroundMode(Qt::TransparentMode);
  for (const auto& circle : m_Geometry.circles) {
    for (int k2 = 0; k2 < 181; ++k2) {
      const Projected& pt = circle[k2];
      if (!pt.valid) continue;
      p.setPen(pt.back ? back : kSphereColour);
      p.drawPoint(Q(pt.point));
      // Points on the far side stay single dots in the darker colour, while near ones are joined
      // to their predecessor. The joining line depends on the point it ends at, so the step from
      // the far to the near side is drawn solid.
      if (!pt.back && k2 > 0 && circle[k2 - 1].valid) {
        p.setPen(kSphereColour);
        p.drawLine(Q(circle[k2 - 1].point), Q(pt.point));
      }
    }
  }
}

// Fills m_MainPoints and returns true when they may have changed, false when the record's shown
// rows are the same as last time. Without a record the list is emptied and the result is true, so
// no old pixels are reused.
bool CStokesWnd::CollectMainPoints(CMeasurementGeneric* m) {
  MainTrace& t = m_Main;
  if (!m) {
    t.read = false;
    t.projected = false;
    m_MainPoints.clear();
    return true;
  }
  // The rows are compared byte for byte, so a record changed in place (a
  // live copy, rows written anew) is read again; the comparison costs a
  // fraction of the divisions it saves.
  const RowReader reader(m);
  const int rows = reader.Rows();
  const int n = DecimatedCount(rows, m_bDecimate, m_nMaxPoints);
  // Only the bytes that RowReader::Read uses are kept and compared, at most 16 per row. If Read
  // came to use more of a row, Leading would have to grow with it, or a change in the extra bytes
  // would go unnoticed.
  const size_t lead = reader.Leading();
  // With every row shown and no bytes beyond the leading ones, the rows lie in memory just as they
  // are kept, so a single compare or copy does for all. Otherwise the shown rows are packed one
  // after another: 1000 shown rows of 32 bytes each keep 16000 bytes.
  const bool contiguous = n == rows && lead == static_cast<size_t>(reader.RowSize());
  const size_t bytes = static_cast<size_t>(n) * lead;
  // A record without data keeps no bytes, so for it these settings alone decide. The sizes are
  // compared first because the byte comparison below relies on both sides having equal length.
  bool same = t.read && t.rows == rows && t.rowSize == reader.RowSize() && t.sop == reader.IsSop() &&
              t.decimate == m_bDecimate && t.maxPoints == m_nMaxPoints && t.rowBytes.size() == bytes;
  if (same && bytes > 0) {
    if (contiguous) {
      same = std::memcmp(t.rowBytes.data(), reader.At(0), bytes) == 0;
    } else {
      const uint8_t* kept = t.rowBytes.data();
      for (int i = 0; i < n && same; ++i, kept += lead)
        same = std::memcmp(kept, reader.At(DecimatedRow(i, rows, m_bDecimate, m_nMaxPoints)), lead) == 0;
    }
  }
  if (same) return false;
  t.read = true;
  t.projected = false;
  t.rows = rows;
  t.rowSize = reader.RowSize();
  t.sop = reader.IsSop();
  t.decimate = m_bDecimate;
  t.maxPoints = m_nMaxPoints;
  t.rowBytes.resize(bytes);
  if (contiguous && bytes > 0) {
    std::memcpy(t.rowBytes.data(), reader.At(0), bytes);
  } else if (bytes > 0) {
    uint8_t* kept = t.rowBytes.data();
    for (int i = 0; i < n; ++i, kept += lead)
      std::memcpy(kept, reader.At(DecimatedRow(i, rows, m_bDecimate, m_nMaxPoints)), lead);
  }
  CollectPoints(m, m_MainPoints);
  return true;
}

void CStokesWnd::DrawMainTrace(QPainter& p, FrameState& f, bool pointsChanged) {
  MainTrace& t = m_Main;
  const double threshold = m_pOptions->PowerThreshold;
  const bool filter = f.applyThreshold && threshold != 0.0;
  // Pixels are projected again after any change in points, set-up or filter. The threshold matters
  // only while the filter is on, and the negated equality makes a NaN threshold count as changed.
  if (pointsChanged || !t.projected || !SameSetup(t.setup, f.setup) || t.filter != filter ||
      (filter && !(t.threshold == threshold))) {
    t.count = ProjectTraceList(f, m_MainPoints, t.pixels, t.sides);
    t.projected = true;
    t.setup = f.setup;
    t.filter = filter;
    t.threshold = threshold;
  }
  DrawProjected(p, t.pixels, t.sides, t.count, m_TraceColor);
  m_Readout.tracePointsDrawn = t.count;
}

// Works in the shared scratch lists and not in those of m_Main, so overlays and circles drawn
// before or after the main trace leave its cached pixels alone.
void CStokesWnd::DrawTraceList(QPainter& p, FrameState& f, const std::vector<TracePoint>& points, const QColor& colour,
                               int* drawn) {
  const int count = ProjectTraceList(f, points, m_TracePixels, m_TraceBack);
  DrawProjected(p, m_TracePixels, m_TraceBack, count, colour);
  if (drawn) *drawn = count;
}

int CStokesWnd::ProjectTraceList(const FrameState& f, const std::vector<TracePoint>& points,
                                 std::vector<QPoint>& pixels, std::vector<char>& sides) {
  const double threshold = m_pOptions->PowerThreshold;
  const bool filter = f.applyThreshold && threshold != 0.0;
  // All points in one pass first: the drawn ones, in order, with their side.
  ProjectTrace(points, f.setup, m_TraceProjected);
  // The lists grow but do not shrink, so they may be longer than the trace. Only the first `count`
  // entries, the number returned, belong to it.
  if (pixels.size() < points.size()) {
    pixels.resize(points.size());
    sides.resize(points.size());
  }
  int count = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Projected& pr = m_TraceProjected[i];
    // A threshold of 0 means no filter. Otherwise a point exactly at the threshold is dropped as
    // well: at 0.5 mW a point of 0.5 mW goes. Connected lines then run straight from the last kept
    // point to the next kept one.
    if (!pr.valid || (filter && points[i].power <= threshold)) continue;
    pixels[static_cast<size_t>(count)] = QPoint(pr.point.x, pr.point.y);
    sides[static_cast<size_t>(count)] = pr.back ? 1 : 0;
    ++count;
  }
  return count;
}

void CStokesWnd::DrawProjected(QPainter& p, const std::vector<QPoint>& pixels, const std::vector<char>& sides,
                               int count, const QColor& colour) {
  const QColor back = Halved(colour);
  if (m_bConnectLines) {
    // A segment takes the pen of the side of the point it ends at; the
    // segments of one side in a row go out as one polyline, which starts
    // at the point before the run's first end.
    int start = 1;
    // For five points with sides 0, 0, 1, 1, 0 the runs are point 1, points 2 to 3 and point 4,
    // drawn as polylines over points 0-1, 1-3 and 3-4. The shared point at each change of side
    // keeps the line unbroken. Fewer than two points draw nothing.
    while (start < count) {
      int end = start;
      while (end + 1 < count && sides[static_cast<size_t>(end + 1)] == sides[static_cast<size_t>(start)]) ++end;
      p.setPen(sides[static_cast<size_t>(start)] ? back : colour);
      p.drawPolyline(pixels.data() + start - 1, end - start + 2);
      start = end + 1;
    }
  } else {
    for (int i = 0; i < count; ++i) {
      const QColor& c = sides[static_cast<size_t>(i)] ? back : colour;
      Dot(p, pixels[static_cast<size_t>(i)], 3, c, c);
    }
  }
}

void CStokesWnd::DrawTraces(QPainter& p, FrameState& f, const std::vector<TracePoint>& main) {
  if (m_bShowOverlays) {
    for (size_t i = 0; i < m_Overlays.size(); ++i) {
      CMeasurementSeries* series = m_Overlays[i]->GetSeries();
      CMeasurementGeneric* m =
          series && series->GetCount() > 0 ? CDeviceGallery::SphereRecord(series->GetAt(-1)) : nullptr;
      if (!m) continue;
      CollectPoints(m, m_OverlayPoints);
      DrawTraceList(p, f, m_OverlayPoints, kOverlayColours[i % 3], nullptr);
    }
  }
  // Comes after the overlays so that the main trace lies on top of them. The black dot below marks
  // its last point, whether or not the power threshold dropped that point from the line.
  DrawMainTrace(p, f, f.mainRead);
  m_Readout.traceDrawn = true;
  if (!main.empty()) {
    const TracePoint& last = main.back();
    Projected pr = ProjectPoint(last.s1, last.s2, last.s3, f.setup);
    if (pr.valid) Dot(p, Q(pr.point), 2, QColor(0, 0, 0), kWhite);
  }
}

void CStokesWnd::DrawSopVector(QPainter& p, FrameState& f, double s1, double s2, double s3, const QColor& colour) {
  Projected pr = ProjectPoint(s1, s2, s3, f.setup);
  if (!pr.valid) return;
  QColor c = pr.back ? Halved(colour) : colour;
  Dot(p, Q(pr.point), 3, c, c);
  p.setPen(c);
  p.drawLine(Q(f.centre), Q(pr.point));
}

void CStokesWnd::DrawSphereCircle(QPainter& p, FrameState& f, const Vec3& centre, double radius, const QColor& colour) {
  std::vector<TracePoint> points;
  for (const Vec3& v : SphereCirclePoints(centre, radius)) points.push_back({v.x, v.y, v.z, 1.0});
  // Circle points carry no measured power: the threshold is not theirs.
  bool keep = f.applyThreshold;
  f.applyThreshold = false;
  // A circle is drawn as a line even when the trace is shown as dots. The flag is a member that
  // DrawProjected reads, so the user's setting has to be put back before returning.
  bool lines = m_bConnectLines;
  m_bConnectLines = true;
  DrawTraceList(p, f, points, colour, nullptr);
  m_bConnectLines = lines;
  f.applyThreshold = keep;
}

void CStokesWnd::DrawMarkers(QPainter& p, FrameState& f) {
  CStokesWndMarkerArray& markers = m_pOptions->Markers;
  for (int i = 0; i < markers.GetSize(); ++i) {
    const CStokesWndMarker& mk = markers[i];
    if (mk.Flags & CStokesWndMarker::kHidden) continue;
    QColor colour = FromColorRef(mk.Color);
    Vec3 c{mk.Sop.m_s1, mk.Sop.m_s2, mk.Sop.m_s3};
    // kCircleOnly leaves out the dot and the line from the centre but not the circle. With kRings,
    // a marker of radius 0.4 gets further circles at 0.1, 0.2 and 0.3.
    if (!(mk.Flags & CStokesWndMarker::kCircleOnly)) DrawSopVector(p, f, c.x, c.y, c.z, colour);
    DrawSphereCircle(p, f, c, mk.Radius, colour);
    if (mk.Flags & CStokesWndMarker::kRings)
      for (double part : {0.25, 0.5, 0.75}) DrawSphereCircle(p, f, c, part * mk.Radius, colour);
  }
}

void CStokesWnd::DrawReadouts(QPainter& p, FrameState& f, const std::vector<TracePoint>& main) {
  CStokesWndOptions& o = *m_pOptions;
  const int n = static_cast<int>(main.size());
  const int mode = o.MarkTraceMode;
  double power = 0.0, dop = 0.0;
  int index = HighlightIndex(mode, main);
  // In the statistics modes no single point is highlighted, so HighlightIndex gives -1 and the
  // mean power is shown. The ellipse and the angles to the stored SOPs still need one state and
  // take the last point.
  if (mode == 3 || mode == 5) {
    power = MeanPower(main);
    if (n > 0) {
      const TracePoint& last = main.back();
      m_CurrentPoint = CSOPObject(last.s1, last.s2, last.s3);
      m_CurrentPoint.m_power = last.power;
    }
  }
  // External power switches off the highlighted point together with its values, since the
  // displayed power then does not belong to any point of the trace.
  if (index >= 0 && index < n && !o.UseExternalPower) {
    const TracePoint& t = main[static_cast<size_t>(index)];
    m_CurrentPoint = CSOPObject(t.s1, t.s2, t.s3);
    m_CurrentPoint.m_power = t.power;
    power = t.power;
    dop = std::sqrt(t.s1 * t.s1 + t.s2 * t.s2 + t.s3 * t.s3);
    if (m_bSphereShown) {
      Projected pr = ProjectPoint(t.s1, t.s2, t.s3, f.setup);
      if (pr.valid) {
        QColor c = pr.back ? Halved(kBlue) : kBlue;
        Dot(p, Q(pr.point), 3, c, c);
      }
    }
    if (o.ShowValues) {
      f.info += "DOP=" + Shown(o.DopFormat, dop) + "\n\n";
      f.info += "s1=" + Shown(o.StokesFormat, t.s1) + "\ns2=" + Shown(o.StokesFormat, t.s2) +
                "\ns3=" + Shown(o.StokesFormat, t.s3) + "\n";
    }
  }
  if (o.UseExternalPower) power = o.ExternalPower;
  m_Readout.highlightIndex = o.UseExternalPower ? -1 : index;

  std::string label = "DOP=%.3f";
  if (o.ShowValues) {
    // The label is a text with a number format in it, which DrawDopBar fills in later with the
    // displayed DOP. The text put before the format must therefore contain no percent sign.
    label = "DOP=" + o.DopFormat;
    if (mode == 3 || mode == 5) {
      DopStatistics st = ComputeDopStatistics(main);
      const std::string& fmt = o.DopFormat;
      std::string first = mode == 3 ? "DOPMean=" : "DOPGeom=";
      double headline = mode == 3 ? st.mean : st.geometric;
      f.info += first + travo::FormatNumber(fmt, headline) + "\nDOPMax=" + travo::FormatNumber(fmt, st.maximum) +
                "\nDOPMin=" + travo::FormatNumber(fmt, st.minimum) + "\n\n" +
                travo::StrFormat("s1=%.3f\ns2=%.3f\ns3=%.3f\n", st.weighted.x, st.weighted.y, st.weighted.z);
      label = first + fmt;
      dop = headline;
    }
  }
  m_Readout.displayedPower = power;
  m_Readout.displayedDop = dop;
  m_Readout.dopLabel = label;

  CMeasurementGeneric* m = GetMeasurement();
  // The previous scale is passed back in so that the bar does not jump with each small change.
  // Without a PeakRange, a scale of 1 stays for powers from 0.1 to 1; a power of 2 needs at least
  // 3, and doubling 1e-12 first reaches that at about 4.4.
  m_dFullScale =
      NextFullScale(m_dFullScale, power, m != nullptr, m ? m->GetProperties().GetDouble("PeakRange", 0.0) : 0.0);
  m_Readout.fullScale = m_dFullScale;
  DrawPowerBar(p, f);
  if (o.ShowDopBar) DrawDopBar(p, f);

  if (m_bShowStoredSops && !m_StoredSops.empty()) {
    f.info += "\n";
    // The angles are measured to the current point, which the steps above have set for this frame,
    // so this part has to stay after them. The numbering in the text starts at 1.
    Vec3 current{m_CurrentPoint.m_s1, m_CurrentPoint.m_s2, m_CurrentPoint.m_s3};
    for (size_t i = 0; i < m_StoredSops.size(); ++i) {
      const CSOPObject& s = m_StoredSops[i];
      if (m_bSphereShown) DrawSopVector(p, f, s.m_s1, s.m_s2, s.m_s3, kRed);
      double angle = AngleBetweenDegrees(Vec3{s.m_s1, s.m_s2, s.m_s3}, current);
      f.info += travo::StrFormat("dSOP%d=%.2f\xC2\xB0\n", static_cast<int>(i + 1), angle);
    }
  }
}

void CStokesWnd::DrawPowerBar(QPainter& p, FrameState&) {
  const IntRect& bar = m_Layout.powerBar;
  const CStokesWndOptions& o = *m_pOptions;
  double power = m_Readout.displayedPower;
  double fill = PowerBarFill(power, m_dFullScale);
  bool over = PowerOverRange(power, m_dFullScale);
  m_Readout.powerFill = fill;
  int H = bar.Height();
  p.setPen(kSphereColour);
  p.setBrush(Qt::NoBrush);
  // A one-pixel outline drawn by Qt covers one column and one row more than the given width and
  // height, hence the -1 to stay inside the bar. The filling runs from left + 1 to right - 2
  // inclusive, which keeps the side lines visible.
  p.drawRect(QRect(bar.left, bar.top, bar.Width() - 1, H - 1));
  int top = bar.bottom - static_cast<int>(fill * (H - 2));
  p.fillRect(QRect(QPoint(bar.left + 1, top), QPoint(bar.right - 2, bar.bottom - 2)), over ? kOverRange : kBarColour);
  m_Readout.powerText = PowerText(o.PowerUnit, power, m_dFullScale, o.PowerReference);
  p.setPen(kBarColour);
  TextAbove(p, bar.left, bar.top, m_Readout.powerText, false);
  // The units other than 0 and 1 are relative to the reference, so it is shown too, one text
  // height above the power so that the two lines do not overlap.
  if (o.PowerUnit != 0 && o.PowerUnit != 1) {
    m_Readout.referenceText = ReferenceText(o.PowerReference);
    TextAbove(p, bar.left, bar.top - m_ch, m_Readout.referenceText, false);
  }
}

void CStokesWnd::DrawDopBar(QPainter& p, FrameState&) {
  const IntRect& bar = m_Layout.dopBar;
  // The bar is limited to 0 to 1 but the text is not: a DOP of 1.05 fills the bar and still reads
  // 1.050 with three decimals. clamp passes NaN through, so the next line makes it an empty bar
  // while the text reads as not available.
  double dop = std::clamp(m_Readout.displayedDop, 0.0, 1.0);
  if (std::isnan(dop)) dop = 0.0;
  int H = bar.Height();
  p.setPen(kSphereColour);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(bar.left, bar.top, bar.Width() - 1, H - 1));
  int top = bar.bottom - static_cast<int>(dop * (H - 1));
  p.fillRect(QRect(QPoint(bar.left + 1, top), QPoint(bar.right - 2, bar.bottom - 2)), kBarColour);
  p.setPen(kBarColour);
  TextAbove(p, bar.right, bar.top, Shown(m_Readout.dopLabel, m_Readout.displayedDop), true);
}

void CStokesWnd::DrawEllipse(QPainter& p, FrameState&) {
  // In a low window the read-out column runs down into the ellipse's
  // corner: the ellipse shrinks into what is left below the last line, and
  // is left out when that is too little to show one.
  IntRect& box = m_Layout.ellipse;
  // m_nInfoBottom has to come from this frame's DrawInfoTitleLegend. The cut is made in m_Layout
  // itself and does not add up, since each Draw computes the layout afresh.
  if (m_bInfoShown && m_nInfoBottom > box.top) box.top = std::min(m_nInfoBottom, box.bottom);
  // The frame around the ellipse is a square of side 3q: a box of 90 by 120 gives q = 30 and half
  // = 45. A box less than 9 pixels wide or high gives q below 3 and is skipped.
  int q = std::min(box.Width(), box.Height()) / 3;
  if (q < 3) return;
  IntPoint c = box.Centre();
  int half = static_cast<int>(1.5 * q);
  p.setPen(kSphereColour);
  p.setBrush(kEllipseFill);
  p.drawRect(QRect(c.x - half, c.y - half, 2 * half, 2 * half));
  p.drawLine(c.x - q, c.y, c.x + q, c.y);
  p.drawLine(c.x, c.y - q, c.x, c.y + q);
  std::vector<IntPoint> pts =
      EllipsePoints(m_CurrentPoint.m_s1, m_CurrentPoint.m_s2, m_CurrentPoint.m_s3, c, q, m_Cos, m_Sin);
  if (pts.size() < 2) return;
  std::vector<QPoint> qpts;
  qpts.reserve(pts.size());
  for (IntPoint pt : pts) qpts.push_back(Q(pt));
  p.setPen(m_TraceColor);
  p.drawPolyline(qpts.data(), static_cast<int>(qpts.size()));
}

void CStokesWnd::DrawPolar(QPainter& p, FrameState& f) {
  const CStokesWndOptions& o = *m_pOptions;
  const IntRect& s = m_Layout.sphere;
  QPoint c = Q(s.Centre());
  int X = static_cast<int>(std::min(s.Width() / 2.0 * 0.9 * o.Scale, 1e9));
  int Y = static_cast<int>(std::min(s.Height() / 2.0 * 0.9 * o.Scale, 1e9));
  p.setPen(kSphereColour);
  p.setBrush(kDiscFill);
  p.drawEllipse(c, X, Y);
  p.setBrush(Qt::NoBrush);
  // One ring for every 10 dB. The 0 dB ring is the rim and 60 dB the smallest, close to the
  // centre, which stands for 61 dB and more.
  for (int v = 60; v >= 0; v -= 10) {
    double g = PolarRadius(v);
    p.drawEllipse(c, static_cast<int>(X * g), static_cast<int>(Y * g));
  }
  // Places a state by its angle about the s1 axis and by the PER of its distance from that axis. A
  // state with s3 = 0 and s2 > 0 lies to the right, one with s2 = 0 and s3 > 0 at the top, as
  // screen y grows downwards. It returns false, with `out` unchanged, when the place is not
  // finite.
  auto map = [&](double s1, double s2, double s3, QPoint& out) {
    double rho = std::sqrt(s3 * s3 + s2 * s2);
    double phi = std::atan2(s3, s2);
    double g = PolarRadius(PERFromCircle(s1, rho));
    double x = X * g * std::cos(phi), y = Y * g * std::sin(phi);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    out = QPoint(c.x() + static_cast<int>(x), c.y() - static_cast<int>(y));
    return true;
  };
  if (CMeasurementGeneric* m = GetMeasurement()) {
    std::vector<QPoint> pts;
    const int n = m->GetRowCount();
    pts.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int row = 0; row < n; ++row) {
      // Every row, without decimation, normalised by its power: a state
      // that is not fully polarised lies inside the sphere and shows a lower
      // PER.
      CStokesVector v;
      if (!ReadStokesRow(m, row, v)) continue;
      const double s0 = v.S0;
      // Written as a negation so that a NaN power is skipped along with zero and negative ones,
      // before it is divided by.
      if (!(s0 > 0.0)) continue;
      QPoint q;
      if (map(v.S1 / s0, v.S2 / s0, v.S3 / s0, q)) pts.push_back(q);
    }
    if (pts.size() >= 2) {
      p.setPen(m_TraceColor);
      p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
  }
  p.setFont(m_TitleFont);
  auto limit = [&](double per, const std::string& label, const QColor& colour, int labelY, double angle) {
    if (!(per >= 0.0)) return;
    double g = PolarRadius(per);
    int rx = static_cast<int>(X * g), ry = static_cast<int>(Y * g);
    p.setPen(colour);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, rx, ry);
    QPoint from(c.x() + static_cast<int>(std::lround(rx * std::cos(angle))),
                c.y() - static_cast<int>(std::lround(ry * std::sin(angle))));
    QPoint labelStart(s.right, labelY);
    p.drawLine(from, labelStart + QPoint(0, m_chTitle / 2));
    p.setPen(kBlue);
    int y = labelY;
    for (const std::string& line : SplitLines(label)) {
      TextAt(p, labelStart.x(), y, line);
      y += m_chTitle;
    }
  };
  limit(o.PerLimit1, o.PerLimit1Label, kRed, s.top, kPi / 4);
  limit(o.PerLimit2, o.PerLimit2Label, QColor(0, 128, 0), s.bottom - 2 * m_chTitle, -kPi / 4);
  p.setFont(m_NormalFont);
  const CStokesVector& r = o.ReferenceSop;
  double rs1 = r.GetS1Norm(), rs2 = r.GetS2Norm(), rs3 = r.GetS3Norm();
  // The reference is scaled to length 1, so its dot is placed as a fully polarised state whatever
  // its own degree of polarisation. A zero or non-finite length has no direction and gives no dot.
  double len = std::sqrt(rs1 * rs1 + rs2 * rs2 + rs3 * rs3);
  QPoint q;
  if (len > 0.0 && std::isfinite(len) && map(rs1 / len, rs2 / len, rs3 / len, q)) Dot(p, q, 3, kBlue, kBlue);
  (void)f;
}

void CStokesWnd::FitInfoColumn(const std::string& text, int room, int depth) {
  // The fitting measures every line on fonts made for it, which costs more
  // than the rest of a frame: it runs again only when what it depends on
  // changed (the text, the column's room, the window's height, the font).
  InfoFit& fit = m_InfoFit;
  if (fit.valid && fit.text == text && fit.room == room && fit.depth == depth && fit.ch == m_ch &&
      fit.base == m_NormalFont)
    return;
  fit.valid = true;
  fit.text = text;
  fit.room = room;
  fit.depth = depth;
  fit.ch = m_ch;
  fit.base = m_NormalFont;
  QFont font = m_NormalFont;
  int pitch = m_ch;
  std::vector<std::string> lines;
  const std::vector<std::string> given = SplitLines(text);
  for (;;) {
    const QFontMetrics metrics(font);
    lines = FitInfoLines(given, room, [&metrics](const std::string& line) {
      return metrics.horizontalAdvance(QString::fromStdString(line));
    });
    // Empty lines at the end take no room, so they do not make the font shrink.
    int shown = 0;  // up to the last line with text
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty()) shown = static_cast<int>(i) + 1;
    const int needed = shown * pitch;
    if (needed <= depth || font.pointSizeF() <= kSmallestInfoPoints) break;
    // Each pass shrinks by at least 5 percent down to the smallest size, so the loop ends. At 12
    // points, with 300 pixels needed and 240 there, the next size is 12 * 0.8 = 9.6. The lines are
    // then fitted again, since narrower text may need fewer breaks.
    font.setPointSizeF(
        std::max(kSmallestInfoPoints, font.pointSizeF() * std::min(0.95, static_cast<double>(depth) / needed)));
    // m_ch is in pixels of the drawing target while both metrics are the screen's. Only their
    // ratio is used, so the line pitch stays in the target's pixels.
    pitch = std::max(1, m_ch * QFontMetrics(font).height() / QFontMetrics(m_NormalFont).height());
  }
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const std::string& line : lines)
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line)) + 2);
  fit.lines = std::move(lines);
  fit.font = font;
  fit.pitch = pitch;
  fit.widest = widest;
}

void CStokesWnd::DrawInfoTitleLegend(QPainter& p, FrameState& f) {
  m_nInfoBottom = 0;
  f.info += m_pOptions->InfoSuffix;
  m_Readout.infoText = f.info;
  p.setPen(kBlue);
  p.setFont(m_NormalFont);
  if (m_bInfoShown) {
    // A line wider than the whole column ("Live PER=20.00 dB") would run
    // past the window's edge: it breaks into lines that fit. The column
    // starts a character in; where its widest line would still run past
    // the view's edge on this font, it moves left by what is missing.
    // In a low window the column would run past the bottom and lose its
    // last lines (a stored result's "Date=" without its date): its font
    // shrinks until the last line ends inside the view.
    const int room = m_Layout.info.right - m_Layout.info.left - 2;
    const int top = m_Layout.info.top + 2;
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to count the whole
    // height below `top`.
    const int depth = f.rect.bottom() + 1 - top;
    FitInfoColumn(f.info, room, depth);
    const std::vector<std::string>& lines = m_InfoFit.lines;
    const QFont& font = m_InfoFit.font;
    const int pitch = m_InfoFit.pitch;
    const int x =
        std::max(m_Layout.info.left, std::min(m_Layout.info.left + m_cw, m_Layout.info.right - m_InfoFit.widest));
    m_Readout.infoLeft = x;
    m_Readout.infoPoints = font.pointSizeF();
    p.setFont(font);
    int y = top;
    for (const std::string& line : lines) {
      TextAt(p, x, y, line);
      y += pitch;
      // Taken after y has moved on, so it is the lower edge of the last line that has text. Empty
      // lines at the end do not push the ellipse down.
      if (!line.empty()) m_nInfoBottom = y;
    }
    m_Readout.infoBottom = m_nInfoBottom;
    p.setFont(m_NormalFont);
  }
  if (m_bTitleShown) {
    p.setFont(m_TitleFont);
    int y = m_Layout.sphere.top;
    for (const std::string& line : SplitLines(m_pOptions->Title)) {
      TextAt(p, m_Layout.sphere.left, y, line);
      y += m_chTitle;
    }
  }
  if (m_bShowOverlays && !m_Overlays.empty()) {
    p.setFont(m_SmallFont);
    int y = m_Layout.sphere.top;
    for (size_t i = 0; i < m_Overlays.size(); ++i) {
      p.setPen(kOverlayColours[i % 3]);
      TextAt(p, m_Layout.sphere.left, y, travo::AppGallery().GetDocumentTitle(m_Overlays[i]));
      y += m_chSmall;
    }
  }
  p.setFont(m_NormalFont);
}

// ---- Mouse -----------------------------------------------------------------

void CStokesWnd::mousePressEvent(QMouseEvent* event) {
  // A press always begins a new drag where it is pressed, whatever the
  // pointer did before.
  if (event->button() == Qt::LeftButton) {
    m_DragStart = event->position();
    m_DragMatrix = m_Matrix;
    m_bDragPending = false;
  }
  QWidget::mousePressEvent(event);
}

void CStokesWnd::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    // Mouse tracking is on, so moves without a button arrive too and set this flag. If the first
    // move with the button down comes without a press seen here, the drag starts at that position
    // and the sphere does not jump.
    if (m_bDragPending) {
      m_DragStart = event->position();
      m_DragMatrix = m_Matrix;
      m_bDragPending = false;
    }
    QPointF d = event->position() - m_DragStart;
    // Each move is worked out from the matrix at the start of the drag, not from the last move, so
    // rounding does not add up and returning to the start restores the view. In a window 400 wide,
    // 100 pixels turn the sphere 45 degrees at zoom 1 and 22.5 at zoom 2.
    m_Matrix = DragRotation(m_DragMatrix, d.x(), d.y(), m_pOptions->Scale, width(), height());
    Refresh(false);
    repaint();
    SaveState();
    emit displayChanged();
  } else {
    m_bDragPending = true;
  }
  QWidget::mouseMoveEvent(event);
}

void CStokesWnd::mouseReleaseEvent(QMouseEvent* event) {
  IntPoint at{static_cast<int>(event->position().x()), static_cast<int>(event->position().y())};
  bool inPowerBar = m_bPowerBarShown && m_Layout.powerBar.Contains(at);
  // The step past the last unit relies on SetPowerUnit to wrap 3 back to 0.
  if (event->button() == Qt::LeftButton && inPowerBar) SetPowerUnit(m_pOptions->PowerUnit + 1);
  if (event->button() == Qt::RightButton && inPowerBar) SetPowerReferenceFromCurrent();
  QWidget::mouseReleaseEvent(event);
}

// ---- Read-out commands -----------------------------------------------------

void CStokesWnd::SetPowerUnit(int unit) {
  // The added 3 handles negative numbers, for which % gives a negative rest: -1 becomes 2 and 3
  // becomes 0. SetTraceMode does the same with its six modes.
  m_pOptions->PowerUnit = ((unit % 3) + 3) % 3;
  Refresh(false);
  SaveState();
  emit displayChanged();
}

void CStokesWnd::SetTraceMode(int mode) {
  m_pOptions->MarkTraceMode = ((mode % 6) + 6) % 6;
  Refresh(false);
  SaveState();
  emit displayChanged();
}

void CStokesWnd::SetPowerReferenceFromCurrent() {
  CSOPObject first;
  GetPoint(0, first);
  m_pOptions->PowerReference = first.m_power;
  if (m_pOptions->PowerUnit == 2) {
    Refresh(false);
    SaveState();
  }
}

void CStokesWnd::EditPowerThreshold() {
  travo::InputFormRequest form;
  form.fields[0].label = "Threshold (mW):";
  form.fields[0].format = "%.3g";
  form.fields[0].remembered = false;
  form.fields[0].SetDouble(m_pOptions->PowerThreshold);
  int answer;
  {
    // The inner braces end this count as soon as the form closes, before the settings are saved
    // and the window is redrawn.
    travo::ScopedMessageBoxCount count;
    answer = travo::PromptHost().InputForm(form);
  }
  // Any answer but OK leaves the threshold as it was. Entering 0 turns the power filter off.
  if (answer == travo::IDOK) m_pOptions->PowerThreshold = form.fields[0].GetDouble();
  SaveState();
  Refresh(false);
}

namespace {
// An entry with a null text stands for a separator, and its id is not used.
struct MenuEntry {
  unsigned id;
  const char* text;
};
const MenuEntry kMenu310[] = {
    {travo::cmd::kSpherePowerMilliwatt, "Power Unit: mW"},
    {travo::cmd::kSpherePowerDbm, "Power Unit: dBm"},
    {travo::cmd::kSpherePowerDb, "Power Unit: dB"},
    {0, nullptr},
    {travo::cmd::kSpherePowerToReference, "Current Power->Reference"},
    {travo::cmd::kSpherePowerThreshold, "Set Power Threshold"},
    {0, nullptr},
    {travo::cmd::kSphereTraceStart, "Show Trace Start"},
    {travo::cmd::kSphereTraceEnd, "Show Trace End"},
    {travo::cmd::kSphereTraceMid, "Show Trace Mid"},
    {travo::cmd::kSphereTraceMaxPower, "Show Trace Max Power"},
    {travo::cmd::kSphereTraceMean, "Show Trace Mean"},
    {travo::cmd::kSphereTraceGeometricMean, "Show Trace Geometric Mean"},
};

// These numbers are the ones HighlightIndex expects and SaveState stores, so they must not follow
// the order of the menu, where Max Power (4) stands before Mean (3). -1 tells the callers that the
// id is no trace mode.
int TraceModeOf(unsigned id) {
  switch (id) {
    case travo::cmd::kSphereTraceStart:
      return 0;
    case travo::cmd::kSphereTraceEnd:
      return 1;
    case travo::cmd::kSphereTraceMid:
      return 2;
    case travo::cmd::kSphereTraceMean:
      return 3;
    case travo::cmd::kSphereTraceMaxPower:
      return 4;
    case travo::cmd::kSphereTraceGeometricMean:
      return 5;
    default:
      return -1;
  }
}

int PowerUnitOf(unsigned id) {
  switch (id) {
    case travo::cmd::kSpherePowerMilliwatt:
      return 0;
    case travo::cmd::kSpherePowerDbm:
      return 1;
    case travo::cmd::kSpherePowerDb:
      return 2;
    default:
      return -1;
  }
}
}  // namespace

bool CStokesWnd::RunMenuCommand(unsigned id) {
  if (int unit = PowerUnitOf(id); unit >= 0) {
    SetPowerUnit(unit);
    return true;
  }
  if (int mode = TraceModeOf(id); mode >= 0) {
    SetTraceMode(mode);
    return true;
  }
  if (id == travo::cmd::kSpherePowerToReference) {
    SetPowerReferenceFromCurrent();
    return true;
  }
  if (id == travo::cmd::kSpherePowerThreshold) {
    EditPowerThreshold();
    return true;
  }
  return false;
}

bool CStokesWnd::IsMenuCommandEnabled(unsigned id) const {
  // With external power DrawReadouts highlights no point, so the trace modes are greyed out. Every
  // other id counts as enabled.
  return TraceModeOf(id) < 0 || m_pOptions->UseExternalPower == 0;
}

bool CStokesWnd::IsMenuCommandChecked(unsigned id) const {
  if (int unit = PowerUnitOf(id); unit >= 0) return m_pOptions->PowerUnit == unit;
  if (int mode = TraceModeOf(id); mode >= 0) return IsMenuCommandEnabled(id) && m_pOptions->MarkTraceMode == mode;
  return false;
}

void CStokesWnd::BuildMenu(QMenu& menu, CCmdTarget* receiver) {
  for (const MenuEntry& e : kMenu310) {
    if (!e.text) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(e.text);
    action->setData(e.id);
    CCmdUI ui(e.id);
    // The window's own answer is filled in first, so the receiver only has to change what it wants
    // different; what it leaves alone stays as set here.
    ui.m_enabled = IsMenuCommandEnabled(e.id);
    ui.m_check = IsMenuCommandChecked(e.id) ? 1 : 0;
    if (receiver) receiver->OnCmdMsg(e.id, CCmdTarget::kUpdateCommandUI, &ui);
    action->setEnabled(ui.m_enabled);
    action->setCheckable(true);
    action->setChecked(ui.m_check == 1);
    unsigned id = e.id;
    // Guards against the window being destroyed before the action fires. The receiver is held as a
    // bare pointer and has to outlive the menu.
    QPointer<CStokesWnd> self(this);
    connect(action, &QAction::triggered, &menu, [self, receiver, id] {
      if (!self) return;
      // The receiver gets the command first, and the window carries it out only when the receiver
      // does not take it. Running both would apply the command twice.
      if (!receiver || !receiver->OnCmdMsg(id, CCmdTarget::kCommand)) self->RunMenuCommand(id);
    });
  }
}

void CStokesWnd::OnMenuButton() {
  QMenu menu(this);
  BuildMenu(menu, dynamic_cast<CCmdTarget*>(parentWidget()));
  menu.exec(QCursor::pos());
}

// ---- Display state ---------------------------------------------------------

CPropertyList* CStokesWnd::GetStateProperties() const {
  // Same ranking of sources as GetMeasurement. For a stored document the state lies with the
  // current measurement of the device that owns it, not with the document. Null means there is
  // nowhere to keep the state, and LoadState and SaveState then do nothing.
  if (m_pDriver) return &m_pDriver->GetProperties();
  if (m_pStoredDoc) {
    auto* device = DynamicDowncast<CDeviceGeneric>(m_pStoredDoc->FindOwningDevice());
    CMeasurementGeneric* m = device ? device->GetCurrentMeasurement(-1) : nullptr;
    return m ? &m->GetProperties() : nullptr;
  }
  if (m_pMeasurement) return &m_pMeasurement->GetProperties();
  return nullptr;
}

void CStokesWnd::LoadState() {
  CPropertyList* list = GetStateProperties();
  if (!list) return;
  uint8_t bytes[kRotationBlobBytes];
  int length = list->GetBytesToBuffer("StatePoincare", bytes, kRotationBlobBytes);
  // Without a stored rotation the sphere keeps its present one, and a blob with a non-finite entry
  // leaves the matrix unchanged too. The settings below behave differently: a missing one falls
  // back to the default given in its call.
  if (length > 0) DecodeRotation(bytes, length, m_Matrix);
  m_bConnectLines = list->GetInt("StatePoincareConnLines", 1) != 0;
  CStokesWndOptions& o = *m_pOptions;
  double threshold = list->GetDouble("StatePoincarePowThres", 0.0);
  if (std::isfinite(threshold)) o.PowerThreshold = threshold;
  // Stored numbers out of range are wrapped into the valid ones, as the menu commands do, so the
  // read-out code only has to deal with units 0 to 2 and modes 0 to 5.
  o.PowerUnit = ((list->GetInt("StatePoincarePowUnit", 1) % 3) + 3) % 3;
  double reference = list->GetDouble("StatePoincarePowRef", 1.0);
  if (std::isfinite(reference)) o.PowerReference = reference;
  o.MarkTraceMode = ((list->GetInt("StatePoincareMarkTraceMode", 1) % 6) + 6) % 6;
  m_Geometry.valid = false;
}

void CStokesWnd::SaveState() {
  CPropertyList* list = GetStateProperties();
  if (!list) return;
  auto blob = EncodeRotation(m_Matrix);
  // The keys and value types have to match those in LoadState; under a changed name, settings
  // already stored would no longer be found.
  list->SetBytes("StatePoincare", blob.data(), blob.size());
  list->SetInt("StatePoincareConnLines", m_bConnectLines ? 1 : 0);
  const CStokesWndOptions& o = *m_pOptions;
  list->SetDouble("StatePoincarePowThres", o.PowerThreshold);
  list->SetInt("StatePoincarePowUnit", o.PowerUnit);
  list->SetDouble("StatePoincarePowRef", o.PowerReference);
  list->SetInt("StatePoincareMarkTraceMode", o.MarkTraceMode);
}

// ---- Printing and images ---------------------------------------------------

bool CStokesWnd::Print() {
  QPrinter* printer = m_pPrinter;
  // Declared before the painter, so a printer made here is destroyed after it. A printer set from
  // outside is used without showing the dialog and is not freed here.
  std::unique_ptr<QPrinter> own;
  if (!printer) {
    own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(own.get(), this);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    travo::ScopedMessageBoxCount count;
    if (dialog.exec() != QDialog::Accepted) return false;
    printer = own.get();
  }
  if (printer->pageLayout().orientation() != QPageLayout::Landscape) {
    int answer = travo::AppCounters().AppMessageBox("Set paper orientation to LANDSCAPE ?",
                                                    travo::MB_YESNO | travo::MB_ICONQUESTION);
    if (answer == travo::IDYES) printer->setPageOrientation(QPageLayout::Landscape);
  }
  std::string job = "Poincare";
  if (m_pStoredDoc) {
    std::string title = travo::AppGallery().GetDocumentTitle(m_pStoredDoc);
    // Only the part behind the last slash or backslash names the job: "data/run1" becomes "run1".
    // A title that ends in a slash leaves nothing, and the default name stays.
    size_t slash = title.find_last_of("/\\");
    if (slash != std::string::npos) title = title.substr(slash + 1);
    if (!title.empty()) job = title;
  }
  printer->setDocName(QString::fromStdString(job));

  QPainter painter;
  if (!painter.begin(printer)) return false;
  int w = printer->width(), h = printer->height();
  // A margin of 5 percent on each side. The second corner is inclusive, hence the -1: a page 1000
  // wide gives columns 50 to 949, which is 900 in all.
  QRect area(QPoint(static_cast<int>(0.05 * w), static_cast<int>(0.05 * h)),
             QPoint(static_cast<int>(0.95 * w) - 1, static_cast<int>(0.95 * h) - 1));
  QColor traceColour = m_TraceColor;
  // Everything changed from here on is shared with the screen, so it has to be put back before the
  // Refresh at the end. The fonts are measured on the printer before Draw, since the layout is
  // computed from those sizes.
  m_bPrinting = true;
  CreateFonts(20);
  MeasureFonts(printer);
  m_Geometry.valid = false;
  m_TraceColor = kWhite;
  Draw(painter, area);
  bool ok = painter.end();
  // Back to the screen as it was.
  m_bPrinting = false;
  CreateFonts(travo::AppEnvironment().IsEmbeddedMode() ? 20 : 12);
  MeasureFonts(nullptr);
  m_TraceColor = traceColour;
  m_Geometry.valid = false;
  Refresh(false);
  return ok;
}

bool CStokesWnd::SaveImage(const std::string& fileName, const QSize* size) {
  // Without a size the picture gets the window's. It is painted on an image other than m_Buffer,
  // so the menu buttons stay where they are.
  const bool written =
      SavePaintedImage(fileName, size ? *size : this->size(),
                       [this](QPainter& painter, const QSize& target) { Draw(painter, QRect(QPoint(0, 0), target)); });
  // The layout and read-outs of the screen again.
  Refresh(false);
  return written;
}
