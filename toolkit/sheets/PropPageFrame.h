// The page frame of the tree property sheet: the area where the pages are
// shown, with an optional caption bar on top (the selected node's text and
// icon on a colour gradient) and a centred message when no page is shown.
//
// CPropPageFrame holds the state and the drawing rules; CPropPageFrameDefault
// is the widget that carries it and draws in the current visual style when
// one is active. GUI thread only.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "Rgb.h"

class QPainter;

class CPropPageFrame {
 public:
  // Text format of the message: centred both ways, one line, no '&'
  // shortcuts (kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix).
  static constexpr unsigned kDefaultEmptyTextFlags = 0x825;

  CPropPageFrame() = default;
  virtual ~CPropPageFrame() = default;
  CPropPageFrame(const CPropPageFrame&) = delete;
  CPropPageFrame& operator=(const CPropPageFrame&) = delete;

  // Makes the frame's window as a child of `parent` at `rect`.
  virtual bool CreateFrame(QWidget* parent, const QRect& rect, int id) = 0;
  // The frame's window; null before CreateFrame.
  virtual QWidget* GetFrameWnd() const = 0;

  // Each setter stores its value and repaints the area it concerns.
  virtual void EnableCaption(bool enable);
  bool GetShowCaption() const { return m_showCaption; }
  virtual void SetCaptionSize(int height);
  int GetCaptionSize() const { return m_captionHeight; }
  // A null pixmap: no icon.
  virtual void SetCaptionTextIcon(const QString& text, const QPixmap& icon);
  QString GetCaptionText() const { return m_captionText; }
  QPixmap GetCaptionIcon() const { return m_captionIcon; }
  virtual void SetEmptyText(const QString& text);
  QString GetEmptyText() const { return m_emptyText; }
  virtual void SetEmptyTextFlags(unsigned flags);
  unsigned GetEmptyTextFlags() const { return m_emptyTextFlags; }

  // The caption (when enabled), then the message.
  virtual void PaintFrame(QPainter& painter);
  // The client area below the caption (all of it without a caption).
  virtual QRect GetEmptyTextRect() const;
  virtual void PaintEmptyText(QPainter& painter, const QRect& rect, const QString& text, unsigned flags);
  // The client area cut to the caption's height (empty without a caption).
  virtual QRect GetCaptionRect() const;
  virtual void PaintCaption(QPainter& painter, const QRect& rect, const QString& text, const QPixmap& icon);

 protected:
  void Invalidate(const QRect& rect) const;
  // The client rectangle the caption and message are cut from.
  virtual QRect ClientRect() const;

 private:
  bool m_showCaption = false;
  int m_captionHeight = 0;
  QString m_captionText;
  QPixmap m_captionIcon;
  QString m_emptyText;
  unsigned m_emptyTextFlags = kDefaultEmptyTextFlags;
};

class CPropPageFrameDefault : public QWidget, public CPropPageFrame {
  Q_OBJECT

 public:
  explicit CPropPageFrameDefault(QWidget* parent = nullptr);
  ~CPropPageFrameDefault() override;

  bool CreateFrame(QWidget* parent, const QRect& rect, int id) override;
  QWidget* GetFrameWnd() const override;
  // Also keeps its own copy of the icon's image.
  void SetCaptionTextIcon(const QString& text, const QPixmap& icon) override;
  QRect GetEmptyTextRect() const override;
  QRect GetCaptionRect() const override;
  void PaintCaption(QPainter& painter, const QRect& rect, const QString& text, const QPixmap& icon) override;

  // The left and right colours of the caption gradient as last painted.
  travo::Rgb LastGradientLeft() const { return m_lastLeft; }
  travo::Rgb LastGradientRight() const { return m_lastRight; }

 signals:
  // After the frame changed its size (the sheet places its pages then).
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QRect ClientRect() const override;

 private:
  bool ThemeActive() const;
  // The content rectangle of the style's tab pane over the client area, or
  // the client area without a visual style.
  QRect PaneContentRect() const;

  bool m_created = false;
  QPixmap m_icon;  // the frame's copy of the caption icon
  // The picture being painted, for reading back the pane's colour.
  const QImage* m_paintBuffer = nullptr;
  travo::Rgb m_lastLeft, m_lastRight;
};
