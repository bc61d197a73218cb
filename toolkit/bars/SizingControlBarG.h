// Decorations of a docked sizing bar, drawn in its title strip (the
// QDockWidget's title bar widget): CSizingControlBarG a gripper of two
// raised lines and a small close button that hides the bar;
// CSizingControlBarCF a flat caption with the bar's title in place of the
// gripper. The strip lies above the contents of a bar docked left or right
// and on their left (text reading upward) for a bar docked top or bottom. A
// floating bar shows neither: it takes Qt's own floating title bar.
#pragma once

#include <QColor>
#include <string>

#include "bars/CaptionLogic.h"
#include "bars/SizingControlBar.h"

class QPalette;

class CSizingControlBarG : public CSizingControlBar {
  Q_OBJECT

 public:
  explicit CSizingControlBarG(QWidget* parent = nullptr);
  ~CSizingControlBarG() override;

  // True unless the bar floats.
  virtual bool ShowsGripper() const;

  // The base answers, and kHitClose over the close button while docked.
  int HitTest(const QPoint& globalPos) const override;
  // The gripper lines and the close button.
  void PaintNonClientDecor(QPainter& painter, const QRect& strip) override;
  // Docked, the title strip: on the left at the top or bottom, at the top
  // on the left or right. Floating, Qt's own title bar.
  QRect ReserveNonClientBorders(const QRect& rect, int dockBarId) const override;

  bool IsClosePushed() const { return m_close.Pushed(); }
  bool IsCloseRaised() const { return m_close.Raised(); }

  // The title strip shown while docked (a child of the bar, kept while the
  // bar floats).
  QWidget* TitleStrip() const { return m_strip; }
  // Where the gripper, caption and close button lie in the strip as it is.
  travo::CaptionGeometry StripLayout() const;

 protected:
  void OnPlaceChanged() override;
  void PaintCloseButton(QPainter& painter, const travo::PixelRect& button) const;

 private:
  friend class SizingBarTitleStrip;
  bool StripPress(const QPoint& pos);
  void StripMove(const QPoint& pos, bool leftDown);
  bool StripRelease(const QPoint& pos);
  void StripLeave();
  bool OnCloseButton(const QPoint& pos) const;

  QWidget* m_strip = nullptr;
  bool m_closeEnabled = true;
  travo::CloseButtonTracker m_close;
};

class CSizingControlBarCF : public CSizingControlBarG {
  Q_OBJECT

 public:
  explicit CSizingControlBarCF(QWidget* parent = nullptr);
  ~CSizingControlBarCF() override;

  // The caption's colours: the palette's highlight as the active caption,
  // its dark shade as the inactive one.
  struct CaptionColours {
    QColor left;
    QColor right;  // the far end of the gradient
    QColor text;
  };
  static CaptionColours CaptionColoursFor(const QPalette& palette, bool active);
  // The keyboard focus is inside the bar (checked while docked).
  bool IsActive() const { return m_active; }

  // The caption with the bar's title, and the close button on top.
  void PaintNonClientDecor(QPainter& painter, const QRect& strip) override;

 private:
  void UpdateActive();

  bool m_active = false;
  std::string m_faceName;
};
