// The two windows that show the program's picture (bitmap 160) with its
// version text:
// - CAlphaSplashDlg: the frameless splash window of the start-up and of the
//   kiosk rule. It fades in over the fade time (window opacity), holds the
//   picture for the hold time and hides itself; a left click hides it at
//   once. A hold time of 0 keeps it up until a click or its owner removes it.
// - CAboutBoxSplash: the modal about box. A left click anywhere closes it
//   with IDOK; "Check for Updates" closes it with kResultCheckForUpdates.
//
// Times are milliseconds of travo::Clock(); the 20 ms timer only calls
// OnTimerTick, which tests call themselves on a FakeClock. GUI thread only.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace travo {
// The picture both windows show (":/bitmaps/160").
QPixmap SplashPicture();
// Where both windows put the version text, in window pixels.
inline constexpr int kVersionTextX = 50, kVersionTextY = 320, kVersionTextWidth = 290, kVersionTextHeight = 30;
}  // namespace travo

class CAlphaSplashDlg : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTimerMs = 20;

  // `versionText` is the program's (travo::GetVersionNumberText()) unless
  // given. The window is made at once, sized to the picture and centred on
  // the screen, but not shown.
  explicit CAlphaSplashDlg(QWidget* owner = nullptr, std::string versionText = VersionText());
  ~CAlphaSplashDlg() override;

  // Stores the times and starts the 20 ms timer; the first tick takes the
  // start time. Does not show the window.
  void Start(uint32_t fadeMs, uint32_t holdMs);
  // One timer tick: fade, then hide once fade plus hold have passed.
  void OnTimerTick();
  // Stops at once: timer off, window hidden.
  void Stop();

  int GetAlpha() const { return m_alpha; }
  bool IsFadeFinished() const { return m_fadeFinished; }
  bool IsTimerRunning() const { return m_timer.isActive(); }
  // Whether the splash counts itself as shown (set by show, cleared when it
  // hides itself).
  bool IsMarkedVisible() const { return m_visible; }
  QLabel* VersionLabel() const { return m_versionLabel; }

  static std::string VersionText();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyAlpha();

  QPixmap m_picture;
  QLabel* m_versionLabel = nullptr;
  QTimer m_timer;
  uint32_t m_fadeMs = 2000;
  uint32_t m_holdMs = 5000;
  uint32_t m_startTick = 0;
  bool m_startFlag = true;
  bool m_fadeFinished = false;
  bool m_visible = false;
  int m_alpha = 0;
};

class CAboutBoxSplash : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kResultCheckForUpdates = 4;

  explicit CAboutBoxSplash(QWidget* parent = nullptr, std::string versionText = CAlphaSplashDlg::VersionText());

  QLabel* PictureLabel() const { return m_picture; }
  QLabel* VersionLabel() const { return m_versionLabel; }
  QPushButton* UpdatesButton() const { return m_updates; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* m_picture = nullptr;
  QLabel* m_versionLabel = nullptr;
  QPushButton* m_updates = nullptr;
};

namespace travo {

// The About command: runs the box modally over `parent`; when it ends with
// its "Check for Updates" button, runs `checkForUpdates`. Returns the box's
// result (IDOK or 4).
int RunAboutBox(QWidget* parent, const std::function<void()>& checkForUpdates,
                std::string versionText = CAlphaSplashDlg::VersionText());

}  // namespace travo
