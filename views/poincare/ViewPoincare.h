// CViewPoincare: the document view that shows states of polarization on the
// Poincaré sphere, and its zoom pop-up CZoomDialog.
//
// The view hosts one sphere window (CStokesWnd) over a tab control whose tabs
// are the plots of its device, and a record scroller (edit and scroll bar)
// for devices that hold several records. From its document and the
// document's device it decides what the sphere shows (a polarimeter's live
// readings, an application's SOP record, a stored document), and it carries
// the sphere's commands and the sphere's context menu (310).
//
// Devices and applications are recognised by their class names in the class
// registry, so a kind whose library is not linked matches nothing. The
// Poincaré-family applications give their records and options through
// travo::IPoincareSource (applications/PoincareSource.h). The reference-SOP
// dialog (command 32873) comes from a factory registered with
// SetReferenceSopDialogFactory; without one the command is disabled.
//
// Registered for creation by name as "CViewPoincare"; the document templates
// create it, set its document, call OnInitialUpdate and route the
// application's update hints to OnUpdate. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "CommandIds.h"
#include "ViewBase.h"

class CDeviceGeneric;
class CDriverGeneric;
class CEditFormat;
class CStokesWnd;
class QScrollBar;
class QSlider;
class QTabBar;

class CViewPoincare;
class CMeasurementSOP;

// The zoom pop-up: a vertical track bar, top = largest zoom.
class CZoomDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 252;
  static constexpr int kSliderId = 1223;

  explicit CZoomDialog(CViewPoincare* view);
  // Shows the pop-up with its lower-left corner at `cursor` (global).
  void Open(const QPoint& cursor);
  QSlider* Slider() const { return m_pSlider; }

 protected:
  bool event(QEvent* event) override;

 private:
  QPointer<CViewPoincare> m_pView;
  QSlider* m_pSlider = nullptr;
};

class CViewPoincare : public CViewBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CViewPoincare)

 public:
  // Form 131 and its controls.
  static constexpr int kTemplateId = 131;
  static constexpr int kScrollBarId = 1119;
  static constexpr int kRecordEditId = 1117;
  static constexpr int kTabsId = 1243;
  // Update hints acted on.
  enum : uint32_t { kHintAll = 0, kHintDeviceData = 2, kHintGallery = 8, kHintStoreReadings = 256 };

  // The reference-SOP dialog, run modally for the polarimeter driver whose
  // live readings the sphere shows; its result.
  using ReferenceSopDialogFactory = std::function<int(CDriverGeneric* driver, QWidget* parent)>;
  static void SetReferenceSopDialogFactory(ReferenceSopDialogFactory factory);
  static bool HasReferenceSopDialogFactory();

  explicit CViewPoincare(QWidget* parent = nullptr);
  ~CViewPoincare() override;

  // Creates the sphere window, lays out, selects a stored document's data
  // and fills the tabs.
  void OnInitialUpdate();
  // The application's update hints (BroadcastDeviceEvent): `object` is the
  // event's argument.
  void OnUpdate(CObject* sender, uint32_t hint, std::intptr_t object);
  // Shows plot `index` of the device (negative: the present plot).
  void SelectDataSet(int index);

  CStokesWnd* GetStokesWnd() const { return m_pStokesWnd; }
  int GetDataSetIndex() const { return m_nPlotIndex; }
  int GetPlotType() const { return m_nPlotType; }
  bool IsScrollerShown() const { return m_bScrollerShown; }
  QScrollBar* GetScrollBar() const { return m_pScrollBar; }
  CEditFormat* GetRecordEdit() const { return m_pRecordEdit; }
  QTabBar* GetTabs() const { return m_pTabs; }
  CZoomDialog* GetZoomDialog() const { return m_pZoom; }

  // Steps the record by a scroll code of the record scroll bar.
  void OnHScroll(int code, int thumb);
  // One wheel notch (positive: away from the user).
  void OnMouseWheelDelta(int delta);
  // Fills the tabs again from the device's plots.
  void FillTabs();
  void UpdateRecordScroller();
  void OnTabSelected(int index);
  // The PER command (1011).
  void TogglePerCircle();

  std::optional<std::string> GetToolTipText(int controlId) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void MapCommands();
  void LayoutControls();
  void RedrawNow();
  void MoveToGallery();
  void OpenZoom();
  void StepTab(int delta);
  CDriverGeneric* GetShownDriver() const;
  // A stored PER result (a SOP record that carries one): its PER circle and
  // PER on the sphere, and on the polar PER plot its trace turned into the
  // axis' frame, as the measurement showed it. Other documents are left
  // alone.
  void ShowStoredPERResult(CStoredDoc& document);
  // The displayed properties of a stored document (Display Properties),
  // in their order, as the information block's last lines.
  void ShowStoredSummary(CStoredDoc& document);

  CStokesWnd* m_pStokesWnd = nullptr;
  // The turned copy the polar PER plot of a stored PER result shows.
  std::unique_ptr<CMeasurementSOP> m_pPolarRecord;
  bool m_bScrollerShown = false;
  int m_nPlotIndex = -1;
  int m_nPlotType = -1;
  CEditFormat* m_pRecordEdit = nullptr;
  QScrollBar* m_pScrollBar = nullptr;
  QTabBar* m_pTabs = nullptr;
  QPoint m_TabsOrigin{2, 2};
  QPointer<CZoomDialog> m_pZoom;
  std::string m_TitleName;
  bool m_bFillingTabs = false;
  bool m_bStateSaved = false;
};
