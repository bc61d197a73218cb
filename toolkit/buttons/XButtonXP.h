// Owner-drawn push buttons.
//
// COddButton is a push button that draws itself whatever type it was created
// with, yet keeps answering a dialog as the default or non-default push
// button it was made as (Qt's default and auto-default buttons).
//
// CXButtonXP draws in the visual style (through CXThemeHelper) or in the
// classic look, with an optional icon left of, right of or above its
// caption, a hover highlight, an optional toggle mode in which every press
// flips its toggle state, and an optional tool-bar look. Space pushes it and
// clicks on release, Enter clicks at once. CXButtonXPClock adds a clock
// sector over the face. GUI thread only.
#pragma once

#include <QBasicTimer>
#include <QIcon>
#include <QPushButton>
#include <optional>

#include "buttons/ButtonLogic.h"
#include "buttons/VisualStyles.h"

class COddButton : public QPushButton {
  Q_OBJECT

 public:
  // `style`: the button style it is created with (kBs* type in the low four
  // bits). Push and default push buttons take part in the dialog's default
  // button; a default push button starts as the default one.
  explicit COddButton(QWidget* parent = nullptr, unsigned style = travo::kBsPushButton);
  COddButton(const QString& text, QWidget* parent = nullptr, unsigned style = travo::kBsPushButton);

  // A new style: the type default push button makes it the default button,
  // push button makes it an ordinary one; the type kept is always
  // owner-drawn. `redraw` repaints it.
  void SetButtonStyle(unsigned style, bool redraw = true);
  // The style with the owner-drawn type.
  unsigned GetButtonStyle() const { return m_style; }
  bool CanBeDefault() const { return autoDefault(); }
  bool IsDefault() const { return isDefault(); }

  // The answer to a dialog's question which keys the button wants, for a
  // key-down of `queryKey` (a Qt::Key, 0 for none): see
  // travo::OddButtonDlgCode.
  unsigned GetDlgCode(int queryKey = 0) const;

 protected:
  // The answer before the button adds its own bits.
  virtual unsigned DefaultDlgCode(int queryKey) const;

 private:
  void Attach(unsigned style);

  unsigned m_initialType = 15;
  unsigned m_style = 0;
};

class CXButtonXP : public COddButton {
  Q_OBJECT

 public:
  explicit CXButtonXP(QWidget* parent = nullptr, unsigned style = travo::kBsPushButton);
  CXButtonXP(const QString& text, QWidget* parent = nullptr, unsigned style = travo::kBsPushButton);
  ~CXButtonXP() override;

  // The icon ":/icons/<resourceId>" at width x height (0, 0: its own
  // size); an icon that cannot be loaded leaves the button without one.
  void SetIcon(int resourceId, int alignment = travo::kIconLeft, int width = 0, int height = 0);
  // Replaces the icon (a null icon: none) and its alignment (kIconLeft,
  // kIconRight, kIconAbove; above sets the caption format to
  // kCaptionFormatIconAbove) and repaints at once. The icon's size is its
  // first available size, 32 x 32 when it has none.
  void SetIconHandle(const QIcon& icon, int alignment = travo::kIconLeft);
  QIcon Icon() const { return m_icon; }
  QSize IconSize() const { return m_iconSize; }
  int IconAlignment() const { return m_iconAlignment; }

  // Options the owner sets before the button is shown or between redraws.
  void SetToggleMode(bool on);
  void SetToggleState(bool on);
  bool ToggleState() const { return m_press.toggleState; }
  void SetUseTheme(bool on);               // off: always the classic look
  void SetCaptionFormat(unsigned format);  // kDt* flags
  unsigned CaptionFormat() const { return m_captionFormat; }

  // The mouse is over the button (the hover highlight).
  bool IsHot() const { return m_hover.hot; }
  // The running hover check timer's id, 0 when none runs.
  int HoverTimerId() const { return m_hoverTimer.isActive() ? m_hoverTimer.timerId() : 0; }
  // Whether the face is drawn themed now.
  bool DrawsThemed() const;

  // What an owner-draw request tells about the item.
  struct ItemState {
    bool selected = false;  // pushed
    bool focus = false;
    bool disabled = false;
    bool noFocusRect = false;  // focus rectangles are hidden (no keyboard use yet)
  };
  ItemState CurrentItemState() const;
  // Draws the whole face into `rect` (the paint event draws rect()).
  void DrawItem(QPainter& painter, const QRect& rect, const ItemState& state);

 protected:
  // Called at the end of each drawing, over everything else.
  virtual void DrawOverlay(QPainter& painter, const QRect& itemRect);

  unsigned DefaultDlgCode(int queryKey) const override;

  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  void Init();
  // Carries out a reaction; false when the button was deleted by its click.
  bool Apply(const travo::ButtonReaction& reaction);
  void ApplyHover(const travo::HoverLogic::Reaction& reaction);
  bool CursorOverButton(const QPoint& globalPos) const;
  void DrawClassicBackground(QPainter& painter, QRect rect, bool pushed, const ItemState& state);

  CXThemeHelper m_helper;  // each button is a user of the theme helper
  unsigned m_captionFormat = travo::kCaptionFormatDefault;
  bool m_reopenTheme = true;
  travo::HTHEME m_theme = nullptr;
  QIcon m_icon;
  // The resource and size SetIcon made m_icon of; none for an icon handed
  // in by SetIconHandle.
  struct IconSource {
    int resourceId;
    int width;
    int height;
    bool operator==(const IconSource&) const = default;
  };
  std::optional<IconSource> m_iconSource;
  QSize m_iconSize;
  int m_iconAlignment = travo::kIconLeft;
  travo::ButtonPressLogic m_press;
  bool m_mouseInside = true;  // while the left button is held
  bool m_useTheme = true;
  bool m_toolbarLook = false;
  travo::HoverLogic m_hover;
  QBasicTimer m_hoverTimer;
};

class CXButtonXPClock : public CXButtonXP {
  Q_OBJECT

 public:
  using CXButtonXP::CXButtonXP;

  // The percentage shown (0 to 100); repaints.
  void SetClock(double percent);
  double Clock() const { return m_clock; }

 protected:
  void DrawOverlay(QPainter& painter, const QRect& itemRect) override;

 private:
  double m_clock = 0.0;
};
