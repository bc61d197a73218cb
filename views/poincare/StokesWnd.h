// CStokesWnd: the child window that draws states of polarization on the
// Poincaré sphere.
//
// The Poincaré view tells it what to show (a polarimeter driver's live
// readings, a stored measurement document or one measurement record) and
// forwards the user's commands to it. Every change redraws one whole frame
// into a QImage back buffer; painting only copies that buffer. The window
// draws the sphere in a rotatable orthographic projection with its axes and
// great circles, the trace (decimated to 10000 points), overlay traces of
// gallery documents, the highlighted point, stored SOPs, markers, a PER
// circle, the power and DOP bars, the information block, the polarization
// ellipse, the title and the legend; plot type 14 shows the polar PER
// display instead of the sphere. Dragging with the left button turns the
// sphere relative to the drag start.
//
// The display state (rotation, trace style, power unit, reference,
// threshold, highlighted-point mode) is kept per data source in that
// source's property list and follows the source. GUI thread only.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "StokesVector.h"
#include "StokesWndOptions.h"
#include "poincare/PoincareLogic.h"

class CDriverGeneric;
class CMeasurementGeneric;
class CPropertyList;
class CStoredDoc;
class CXButtonXP;
class CCmdTarget;
class QMenu;
class QPrinter;

class CStokesWnd : public QWidget {
  Q_OBJECT

 public:
  // Control ids of the two menu buttons and the menu they open.
  static constexpr int kPowerMenuButtonId = 1003;
  static constexpr int kDopMenuButtonId = 1004;
  static constexpr int kMenuId = 310;
  static constexpr int kPolarPlotType = 14;

  explicit CStokesWnd(QWidget* parent = nullptr);
  ~CStokesWnd() override;

  // Creates the window as a child of `parent` over `rect`: fonts, the two
  // menu buttons, the first frame. True when made.
  bool Create(const std::string& windowName, const QRect& rect, QWidget* parent, int id);
  bool CreateInView(const QRect& rect, QWidget* parent) { return Create("Graph", rect, parent, 0); }

  // ---- Options and sources.
  // The window uses `options` from now on (null: its own record again);
  // the record first takes the window's present values, except its markers
  // and power threshold.
  void SetOptions(CStokesWndOptions* options);
  CStokesWndOptions& GetOptions() { return *m_pOptions; }
  // The sources (not owned); each loads the display state of that source.
  void SetDriverSource(CDriverGeneric* driver);
  void SetStoredDocSource(CStoredDoc* document);
  void SetMeasurementSource(CMeasurementGeneric* measurement);
  CDriverGeneric* GetDriverSource() const { return m_pDriver; }
  CStoredDoc* GetStoredDocSource() const { return m_pStoredDoc; }
  // The driver's current measurement when a driver is set; else the stored
  // document's current record; else the measurement source; null when none.
  CMeasurementGeneric* GetMeasurement() const;
  // Points of the measurement (null: GetMeasurement()), at most 10000 while
  // decimation is on.
  int GetPointCount(CMeasurementGeneric* m = nullptr) const;
  // Point i (row i * n / 10000 of a longer record while decimating): its
  // normalised Stokes components and power. `out` stays as it was for a row
  // past the end.
  void GetPoint(int i, CSOPObject& out, CMeasurementGeneric* m = nullptr) const;

  // ---- Display.
  // 14 switches to the polar PER display (sphere, ellipse and button 1003
  // hidden); button 1004 follows ShowDopBar for every type.
  void SetPlotType(int type);
  int GetPlotType() const { return m_nPlotType; }
  bool IsSphereShown() const { return m_bSphereShown; }
  bool IsPolarShown() const { return m_bPolar; }
  void AddGalleryDocument(CStoredDoc* document);
  void ClearGalleryDocuments() { m_Overlays.clear(); }
  bool GetShowOverlays() const { return m_bShowOverlays; }
  void SetShowOverlays(bool on) { m_bShowOverlays = on; }
  int GetConnectLines() const { return m_bConnectLines ? 1 : 0; }
  // Refreshes, saves the state; the new value.
  int SetConnectLines(int on);
  std::vector<CSOPObject>& GetStoredSops() { return m_StoredSops; }
  bool GetShowStoredSops() const { return m_bShowStoredSops; }
  void SetShowStoredSops(bool on) { m_bShowStoredSops = on; }
  void SetPERCircle(bool show, const CSOPObject* centre, double radius);
  bool IsPERCircleShown() const { return m_bShowPERCircle; }
  const CStokesWndMarker& GetPERCircle() const { return m_PERCircle; }

  // ---- Drawing.
  // Redraws the back buffer (anew at the present size with `rebuild`) and
  // schedules a repaint.
  void Refresh(bool rebuild);
  // One frame into `painter` laid out for `rect`.
  void Draw(QPainter& painter, const QRect& rect);
  const QImage& GetBuffer() const { return m_Buffer; }
  // The bytes the copy of the frame's background holds (0 before a set-up
  // repeats): what the window keeps beside its buffer.
  qsizetype GetBackgroundCopyBytes() const { return m_Background.image.sizeInBytes(); }

  // ---- Rotation.
  void Rotate(double ax, double ay, double az);
  void ResetRotation();
  const travo::poincare::Matrix3& GetRotation() const { return m_Matrix; }
  travo::poincare::ProjectionSetup GetProjectionSetup() const;

  // ---- Read-outs and menu 310 commands.
  void SetPowerUnit(int unit);
  void SetTraceMode(int mode);
  void SetPowerReferenceFromCurrent();
  // The numeric input dialog "Threshold (mW):" through the prompt host.
  void EditPowerThreshold();
  // Fills `menu` with menu 310; its entries run through `receiver` (the view)
  // when given, else on this window.
  void BuildMenu(QMenu& menu, CCmdTarget* receiver);
  // Runs one menu-310 command on the window; false for another id.
  bool RunMenuCommand(unsigned id);
  // Enabled and ticked state of a menu-310 command.
  bool IsMenuCommandEnabled(unsigned id) const;
  bool IsMenuCommandChecked(unsigned id) const;

  // What the last frame showed.
  struct Readout {
    std::string infoText;       // the information block
    int infoLeft = 0;           // where its lines start
    int infoBottom = 0;         // below its last line with text
    double infoPoints = 0.0;    // its font's size
    std::string dopLabel;       // the DOP bar's label as drawn
    std::string powerText;      // the power bar's text
    std::string referenceText;  // "Ref: ..." in unit 2, else empty
    double displayedPower = 0.0;
    double displayedDop = 0.0;
    double fullScale = 1.0;
    double powerFill = 0.0;
    int highlightIndex = -1;
    int tracePointsDrawn = 0;  // points of the main trace drawn this frame
    bool traceDrawn = false;
  };
  const Readout& GetReadout() const { return m_Readout; }
  const travo::poincare::Layout& GetLayout() const { return m_Layout; }
  // Width and height of "M" in the normal font, as measured for the screen.
  QSize GetFontCell() const { return {m_cw, m_ch}; }
  QColor GetTraceColor() const { return m_TraceColor; }
  CXButtonXP* GetMenuButton(int id) const;

  // ---- Display state of the source.
  // The property list the state lives in: the driver's; else that of the
  // current record of the device holding the stored document; else the
  // measurement source's; null without a source.
  CPropertyList* GetStateProperties() const;
  void LoadState();
  void SaveState();

  // ---- Printing and images.
  // Prints one page; without a printer set, the print dialog asks for one.
  // False when cancelled or nothing could be printed.
  bool Print();
  // The printer Print uses instead of asking (not owned; null: ask).
  void SetPrinter(QPrinter* printer) { m_pPrinter = printer; }
  // Writes a JPEG (".jpg", ".jpeg") or PNG (".png") picture of the window
  // laid out for `size` (null: the window's size). False when nothing was
  // written: another ending, an empty or oversized picture, a failed write.
  bool SaveImage(const std::string& fileName, const QSize* size);

 signals:
  // The user turned the sphere or changed a display setting.
  void displayChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct FrameState;
  void OnMenuButton();
  void CreateFonts(int titlePoints);
  void MeasureFonts(const QPaintDevice* device);
  // The points of `m` (null: GetMeasurement()) as GetPoint reads them.
  void CollectPoints(CMeasurementGeneric* m, std::vector<travo::poincare::TracePoint>& points) const;
  // The white frame with the sphere, its axes, labels and great circles:
  // copied from m_Background when it holds this frame's, else drawn.
  void DrawBackground(QPainter& p, FrameState& f);
  void DrawSphere(QPainter& p, FrameState& f);
  void DrawTraceList(QPainter& p, FrameState& f, const std::vector<travo::poincare::TracePoint>& points,
                     const QColor& colour, int* drawn);
  // The points of a trace that are drawn, in order, as pixels with their
  // side (1: behind the sphere); their number.
  int ProjectTraceList(const FrameState& f, const std::vector<travo::poincare::TracePoint>& points,
                       std::vector<QPoint>& pixels, std::vector<char>& sides);
  // Draws `count` projected points joined or as dots, each side in its pen.
  void DrawProjected(QPainter& p, const std::vector<QPoint>& pixels, const std::vector<char>& sides, int count,
                     const QColor& colour);
  // The main trace's points of `m`: read anew unless its shown rows hold
  // the bytes they held last frame. True when they were read anew.
  bool CollectMainPoints(CMeasurementGeneric* m);
  void DrawMainTrace(QPainter& p, FrameState& f, bool pointsChanged);
  void DrawTraces(QPainter& p, FrameState& f, const std::vector<travo::poincare::TracePoint>& main);
  void DrawSopVector(QPainter& p, FrameState& f, double s1, double s2, double s3, const QColor& colour);
  void DrawSphereCircle(QPainter& p, FrameState& f, const travo::poincare::Vec3& centre, double radius,
                        const QColor& colour);
  void DrawMarkers(QPainter& p, FrameState& f);
  void DrawReadouts(QPainter& p, FrameState& f, const std::vector<travo::poincare::TracePoint>& main);
  void DrawPowerBar(QPainter& p, FrameState& f);
  void DrawDopBar(QPainter& p, FrameState& f);
  void DrawEllipse(QPainter& p, FrameState& f);
  void DrawPolar(QPainter& p, FrameState& f);
  void DrawInfoTitleLegend(QPainter& p, FrameState& f);
  // Fits the information column's text into `room` pixels wide and
  // `depth` high (m_InfoFit), unless it is fitted already.
  void FitInfoColumn(const std::string& text, int room, int depth);
  void EnsureGeometryCache(const travo::poincare::ProjectionSetup& setup);

  // Options.
  CStokesWndOptions m_DefaultOptions;
  CStokesWndOptions* m_pOptions = &m_DefaultOptions;
  // Sources (not owned).
  int m_nPlotType = 1;
  CDriverGeneric* m_pDriver = nullptr;
  // The driver's record as of the last Draw, copied under the driver's lock
  // (its reader thread fills the record); null where the driver hands none.
  std::unique_ptr<CMeasurementGeneric> m_LiveCopy;
  void TakeLiveCopy();
  CStoredDoc* m_pStoredDoc = nullptr;
  CMeasurementGeneric* m_pMeasurement = nullptr;
  bool m_bConnectLines = true;
  std::vector<CSOPObject> m_StoredSops;
  bool m_bShowStoredSops = false;
  CXButtonXP* m_pButton1003 = nullptr;
  CXButtonXP* m_pButton1004 = nullptr;
  // Geometry cache: the projected axes, labels and great circles of one
  // projection set-up.
  struct GeometryCache {
    bool valid = false;
    travo::poincare::ProjectionSetup setup;
    std::array<travo::poincare::IntPoint, 6> axisEnds{};
    std::array<travo::poincare::IntPoint, 3> labels{};
    std::array<std::array<travo::poincare::Projected, 181>, 3> circles{};
  } m_Geometry;
  // The frame's background as last drawn (white, the sphere, its axes,
  // labels and great circles), kept with what it depends on. It is drawn
  // once a frame repeats the previous one's set-up, so a turning sphere
  // does not pay for a copy it would use once.
  struct Background {
    QImage image;  // the part `drawn` of the frame, once a set-up repeats
    bool made = false;
    QRect drawn;  // where it is not white
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    int dpmX = 0, dpmY = 0;
    QPainter::RenderHints hints;
    QFont font;
    travo::poincare::ProjectionSetup setup;
    bool seen = false;  // the key above was drawn last frame
  } m_Background;
  travo::poincare::Layout m_Layout;
  // Where the read-out column's last line ends in this frame (0: none).
  int m_nInfoBottom = 0;
  // The information column as last fitted to its room: its lines, the
  // font they shrank to and that font's pitch and widest line, kept with
  // what the fitting depended on.
  struct InfoFit {
    bool valid = false;
    std::string text;
    int room = 0, depth = 0, ch = 0;
    QFont base;
    std::vector<std::string> lines;
    QFont font;
    int pitch = 0, widest = 0;
  } m_InfoFit;
  // Fonts ("Arial") and the "M" cell of each.
  QFont m_NormalFont, m_TitleFont, m_SmallFont;
  int m_cw = 8, m_ch = 16, m_cwTitle = 8, m_chTitle = 16, m_cwSmall = 7, m_chSmall = 14;
  std::vector<CStoredDoc*> m_Overlays;
  bool m_bShowOverlays = false;
  QColor m_TraceColor{255, 255, 0};
  std::array<double, 3> m_FixedAngles{0.0, 0.0, 0.0};
  travo::poincare::Matrix3 m_Matrix = travo::poincare::IdentityMatrix();
  QImage m_Buffer;
  bool m_bSphereShown = true;
  bool m_bPolar = false;
  bool m_bTitleShown = true;
  bool m_bInfoShown = true;
  bool m_bPowerBarShown = true;
  bool m_bPrinting = false;
  QPrinter* m_pPrinter = nullptr;
  double m_dFullScale = 1.0;
  std::vector<double> m_Cos, m_Sin;
  bool m_bDecimate = true;
  int m_nMaxPoints = 10000;
  bool m_bShowPERCircle = false;
  CStokesWndMarker m_PERCircle;
  // Drag.
  bool m_bDragPending = true;
  QPointF m_DragStart;
  travo::poincare::Matrix3 m_DragMatrix = travo::poincare::IdentityMatrix();
  // Per frame. The buffers keep their room from frame to frame.
  std::vector<travo::poincare::TracePoint> m_MainPoints, m_OverlayPoints;
  std::vector<travo::poincare::Projected> m_TraceProjected;
  std::vector<QPoint> m_TracePixels;
  std::vector<char> m_TraceBack;
  // The main trace as last read and projected, kept with what it came
  // from: a frame that shows the same rows under the same set-up and
  // threshold (a changed read-out, a repaint, a menu command) draws these
  // pixels again instead of dividing and projecting every point anew; a
  // turn projects anew but does not read the rows again.
  struct MainTrace {
    bool read = false;  // rowBytes, points: what m_MainPoints came from
    int rows = 0, rowSize = 0, maxPoints = 0;
    bool sop = false, decimate = false;
    std::vector<uint8_t> rowBytes;  // the leading bytes of every shown row
    bool projected = false;         // pixels, sides: of m_MainPoints under this key
    travo::poincare::ProjectionSetup setup;
    bool filter = false;
    double threshold = 0.0;
    std::vector<QPoint> pixels;
    std::vector<char> sides;
    int count = 0;
  } m_Main;
  CSOPObject m_CurrentPoint;
  Readout m_Readout;
};
