// The dynamic layout: keeps the child controls of a resizable widget in
// place while it changes size. Each registered control carries a rule
// (cdxCDynamicWnd::Position) that says how far each of its four edges
// follows the change of the widget's size against its size when the layout
// was initialised (the reference size).
//
// The layout has no widget of its own: a window class takes it as a second
// base, after its Qt base, and calls InitLayout(this) once its children are
// placed and it has its first size:
//
//   class CMyDialog : public QDialog, public cdxCDynamicWndEx {
//    public:
//     CMyDialog() : cdxCDynamicWndEx(cdxCDynamicWnd::FreeBoth, cdxCDynamicWnd::OptSizeGrip) {
//       ... create and place the children ...
//       SetProfileName(cdxCDynamicWndEx::ProfileNameForTemplate(130));
//       InitLayout(this);
//       AddControlByMode(m_list, ModeStretch, ModeStretch);
//       AddControlByMode(m_ok, ModeMoveFar, ModeMoveFar);
//     }
//   };
//
// From InitLayout on, the layout watches the widget itself: every resize
// (not while minimised) repositions the controls, a child that is deleted or
// re-parented loses its rule, and, for a window, its minimum and maximum
// size follow the layout's limits. The widget never needs to forward events.
// Qt paints double-buffered, so the redraw suppression and off-screen
// drawing that flicker-free resizing needed elsewhere have no counterpart.
// The placement is saved when the layout is torn down: by HandleDestroy, or
// by the destructor of cdxCDynamicWndEx (the Qt base is still alive then,
// as it is the first base).
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeGrip>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "layout/DynamicLayoutLogic.h"

class QWidget;
class QObject;

// One repositioning pass (client size against reference, scroll position).
using cdxCDynamicLayoutInfo = travo::LayoutSnapshot;

// The size grip in the bottom-right corner (control id 59936). It resizes
// the top-level window and hides itself while that window is maximised.
class cdxCSizeIconCtrl : public QSizeGrip {
 public:
  explicit cdxCSizeIconCtrl(QWidget* parent);
};

class cdxCDynamicWnd {
 public:
  using Position = travo::LayoutPosition;
  using LayoutTableEntry = travo::LayoutTableEntry;

  // Resize freedom.
  enum Freedom : unsigned { FreeNone = 0, FreeWidth = 1, FreeHeight = 2, FreeBoth = 3 };
  // Option bits. OptSuspendRedraw and OptKeepPixels are kept for the
  // callers that set them; Qt's double-buffered painting needs neither.
  enum Options : unsigned { OptSizeGrip = 1, OptSuspendRedraw = 2, OptKeepPixels = 4 };
  // Resize modes of one axis (ModeToPercent).
  enum Mode : int { ModeFixed = 0, ModeStretch = 1, ModeMoveFar = 2, ModeCentre = 3 };
  // OnSize type of a minimised window.
  static constexpr unsigned SizeMinimized = 1;
  static constexpr int kSizeGripId = 59936;
  static constexpr unsigned kSuspendTimerId = 29028;

  explicit cdxCDynamicWnd(unsigned freedom = FreeBoth, unsigned options = OptSizeGrip);
  virtual ~cdxCDynamicWnd();
  cdxCDynamicWnd(const cdxCDynamicWnd&) = delete;
  cdxCDynamicWnd& operator=(const cdxCDynamicWnd&) = delete;

  // Near-edge and far-edge percentage of `mode` (0 fixed, 1 stretch,
  // 2 move with the far edge, 3 keep centred; other values fixed).
  static void ModeToPercent(int mode, int8_t& nearPercent, int8_t& farPercent);

  // The managed widget is set and alive.
  bool IsWindow() const;
  // IsWindow and the widget is not minimised.
  bool IsUp() const;
  bool IsDisabled() const { return m_disableCount > 0; }
  QWidget* GetManagedWindow() const { return m_window.data(); }

  virtual int GetControlCount() const;
  // The managed widget's size; (0, 0) without one.
  virtual QSize GetClientSize() const;

  // Stores (or replaces) the rule of `child` and, when asked, places it at
  // once. False when the layout is not up or `child` is no child widget of
  // the managed one.
  virtual bool AddControl(QWidget* child, const Position& position, bool repositionNow = false);
  // The same with the rule built from the child's current geometry.
  bool AddControlByPercent(QWidget* child, int8_t left, int8_t top, int8_t right, int8_t bottom,
                           QSize minimum = QSize(0, 0), bool repositionNow = false);
  bool AddControlByMode(QWidget* child, int horizontalMode, int verticalMode, QSize minimum = QSize(0, 0),
                        bool repositionNow = false);
  // Registers every direct child (minimum (0, 0), placed at once); one that
  // already has a rule only when `overwrite`. A final RepositionControls
  // when `reposition` and at least one was added.
  void AddAllChildren(int8_t left, int8_t top, int8_t right, int8_t bottom, bool overwrite = false,
                      bool reposition = true);
  // True when `child` had a rule.
  virtual bool RemoveControl(QWidget* child);
  bool HasControl(QWidget* child) const { return m_controls.count(child) != 0; }

  // Places every registered control for the current size, in one pass.
  virtual void RepositionControls();
  // Places one control, unless the widget still has its reference size.
  void RepositionControl(QWidget* child);
  // Where the rule of `child` puts it in `snapshot`; false without a rule.
  virtual bool ComputeControlRect(QWidget* child, int controlId, QRect& rect,
                                  const cdxCDynamicLayoutInfo& snapshot) const;

  // Takes `window` with its current size as reference (InitLayoutFromSize).
  void InitLayout(QWidget* window);
  // Stores `window`, takes `size` as reference and minimum size, registers
  // the controls of GetLayoutTable, creates the size grip when asked, sets
  // the widget's size limits and loads the stored placement.
  void InitLayoutFromSize(QWidget* window, QSize size);

  // Opens room where a control's text does not fit this desktop's fonts
  // (travo::PlanTextFit over the controls at the reference size): controls
  // move and grow, their rules follow, and the reference and minimum size
  // grow by the room opened. The layout must be up; the window keeps its
  // size beyond the new minimum.
  void FitControlsToTexts();

  // Handlers; the layout calls them itself from the events of the managed
  // widget, a window may call them too.
  void OnSize(unsigned type, int cx, int cy);
  // Applies the minimum and maximum size (the minimum/maximum tracking of
  // the window) to the managed widget when it is a window; a child widget
  // is sized by its parent alone.
  void OnGetMinMaxInfo();
  // A child was deleted or taken away: it loses its rule.
  void OnParentNotify(QObject* child);
  // Saves the placement, disables and forgets the widget, clears the rules
  // and deletes the size grip.
  void HandleDestroy();

  virtual void LoadWindowPlacement() {}
  virtual void SaveWindowPlacement() {}

  // Grows the widget around its centre by `percent` of its size (frame
  // included), or by `grow`; nothing when the result would be empty.
  void GrowWindowByPercent(int percent);
  void GrowWindow(QSize grow);

  unsigned GetOptions() const { return m_options; }
  void SetOptions(unsigned options) { m_options = options; }
  void SetScrollAware(bool scrollAware) { m_scrollAware = scrollAware; }
  QSize GetReferenceSize() const { return m_referenceSize; }
  QSize GetMinimumClientSize() const { return m_minimumSize; }
  cdxCSizeIconCtrl* GetSizeGrip() const { return m_sizeGrip.data(); }

 protected:
  virtual std::unique_ptr<cdxCDynamicLayoutInfo> NewLayoutSnapshot() const;
  // The layout table of the window, ended by an entry of kind 0; none by
  // default.
  virtual const LayoutTableEntry* GetLayoutTable() const { return nullptr; }
  // Scroll position of a widget that scrolls its own children (read by a
  // scroll-aware layout); (0, 0) by default.
  virtual QPoint GetScrollPosition() const { return QPoint(0, 0); }

 private:
  class Watcher;
  void MoveChild(QWidget* child, const QRect& rect);

  QPointer<QWidget> m_window;
  QPointer<cdxCSizeIconCtrl> m_sizeGrip;
  int m_disableCount = 0;
  std::unordered_map<QWidget*, Position> m_controls;
  unsigned m_freedom;
  unsigned m_options;
  QSize m_referenceSize{0, 0};
  QSize m_minimumSize{0, 0};
  QSize m_maximumSize{0, 0};
  unsigned m_suspendTimerId = 0;
  bool m_scrollAware = false;
  std::unique_ptr<Watcher> m_watcher;
};

// The dynamic layout with its placement kept in the profile
// (travo::Profile(), section "WindowPositions\<profile name>"). An empty
// profile name stores and restores nothing.
class cdxCDynamicWndEx : public cdxCDynamicWnd {
 public:
  explicit cdxCDynamicWndEx(unsigned freedom = FreeBoth, unsigned options = OptSizeGrip);
  // Saves the placement (HandleDestroy) while the widget is still alive.
  ~cdxCDynamicWndEx() override;

  // "ID=0x%08lx" of a dialog template id: the name a dialog built from a
  // template stores its placement under.
  static std::string ProfileNameForTemplate(uint32_t templateId);
  void SetProfileName(const std::string& name) { m_profileName = name; }
  const std::string& GetProfileName() const { return m_profileName; }
  // "WindowPositions\<name>"; empty without a name.
  std::string GetPlacementSection() const;

  // Restores the placement stored in `section`: flag bit 0 restores the
  // maximised or minimised state, bit 1 the visibility. False when the
  // layout is not up, the section is empty or nothing whole is stored.
  bool RestorePlacement(const std::string& section, unsigned flags);
  // The stored placement; when there is none, the widget is centred on its
  // owner (else on its screen) and grown by 10 %.
  void LoadWindowPlacement() override;
  // Stores the normal geometry, visibility and state (when up).
  void SaveWindowPlacement() override;

 private:
  std::string m_profileName;
};
