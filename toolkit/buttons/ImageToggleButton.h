// A button that shows a picture instead of a caption, chosen by its state
// from up to three bitmaps (":/bitmaps/<id>"), in a raised or sunken frame.
// Every left-button press flips its toggle state; in toggle mode the state
// shows as a sunken, lightened face. GUI thread only.
#pragma once

#include <QImage>
#include <QPushButton>

class CImageToggleButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CImageToggleButton(QWidget* parent = nullptr);

  // The owner sets these directly.
  bool m_stretch = false;      // the picture fills the face instead of being placed
  bool m_toggleMode = false;   // the toggle state shows
  bool m_toggleState = false;  // flipped by every left-button press

  // Bitmap ids; 0 for the pressed one uses the normal one, 0 for the
  // disabled one shows the normal one dithered.
  void SetImages(unsigned normal, unsigned pressed = 0, unsigned disabled = 0);

  // Placement of the picture: kBsLeft, kBsRight or kBsCenter with kBsTop,
  // kBsBottom or kBsVCenter (buttons/ButtonLogic.h); 0 centres.
  void SetButtonStyle(unsigned style);
  unsigned GetButtonStyle() const { return m_style; }

  // The picture as drawn for the current state (grey shades mapped to the
  // button colours, lightened when toggled, dithered when disabled); null
  // when the bitmap cannot be loaded.
  QImage StateImage() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  unsigned m_normal = 0;
  unsigned m_pressed = 0;
  unsigned m_disabled = 0;
  unsigned m_style = 0;
};
