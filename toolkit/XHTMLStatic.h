// A static text that draws its text as a small subset of HTML (see
// XHTMLLogic.h for the mark-up), word-wrapped at its width with margins of
// 10 pixels. Links show a hand cursor while the mouse rests on them (checked
// every 80 ms) and are followed on a click: "APP:name" sends the message the
// owner registered for that name; any other target is opened on the desktop.
//
// The mark-up is parsed on every paint; only the link areas of the last
// paint are kept. SetWindowText resets the colours to the system colours, so
// colours are set after the text.
#pragma once

#include <QBasicTimer>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "XHTMLLogic.h"
#include "XNamedColors.h"

namespace travo {

// A window message sent to a Qt object: the message number with its two
// parameters, delivered synchronously with QCoreApplication::sendEvent.
class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
      : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}
  static QEvent::Type EventType();

  unsigned Message() const { return m_message; }
  std::uintptr_t WParam() const { return m_wParam; }
  std::intptr_t LParam() const { return m_lParam; }

 private:
  unsigned m_message;
  std::uintptr_t m_wParam;
  std::intptr_t m_lParam;
};

}  // namespace travo

// One row of an owner's application command table: the link "APP:<name>"
// sends `message` with `wParam` (and an lParam of 0) to `window`.
struct XHTMLAppCommand {
  QPointer<QObject> window;  // rows whose window is gone are passed over
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::string name;  // compared without regard to case
};

class CXHTMLStatic : public QWidget {
  Q_OBJECT
 public:
  // Opens a link target on the desktop; true when it was handed over.
  using TargetOpener = std::function<bool(const std::string& target)>;

  explicit CXHTMLStatic(QWidget* parent = nullptr);
  ~CXHTMLStatic() override;

  // Resets colours and drawing state, stores the text and redraws now.
  void SetWindowText(const std::string& text);
  const std::string& GetWindowText() const { return m_text; }

  // Store a colour and return the previous one; they do not redraw. The text
  // forms read "r,g,b", "#RRGGBB" or a colour name (unknown: black).
  virtual travo::ColorRef SetBkColor(std::string_view colour);
  virtual travo::ColorRef SetBkColor(travo::ColorRef colour);
  virtual travo::ColorRef SetTextColor(std::string_view colour);
  virtual travo::ColorRef SetTextColor(travo::ColorRef colour);

  // Installs the owner's application command table (replacing any before).
  void SetAppCommands(std::vector<XHTMLAppCommand> commands) { m_appCommands = std::move(commands); }

  // Follows a link: true when a message was sent or the target was opened.
  // The show command has no meaning on the desktop and is ignored.
  bool GotoURL(const std::string& target, int showCommand = 5);

  // How targets other than "APP:" are opened; by default through the
  // desktop's opener (QDesktopServices), never through a command shell.
  void SetTargetOpener(TargetOpener opener) { m_opener = std::move(opener); }
  static bool OpenTargetOnDesktop(const std::string& target);

  // The link areas of the last paint, in client coordinates.
  const std::vector<travo::HtmlLink>& Links() const { return m_links; }
  // The hover check's timer id, 0 while it does not run.
  int HoverTimerId() const { return m_hoverTimer.isActive() ? m_hoverTimer.timerId() : 0; }
  bool IsCursorOverLink() const { return m_cursorOverLink; }
  // The hover check for a cursor at `globalPos` (the timer uses the cursor's
  // position).
  void CheckHover(const QPoint& globalPos);

  static constexpr int kHoverPeriodMs = 80;
  static constexpr int kMargin = 10;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Reset();
  void SystemColours();
  const travo::HtmlLink* LinkAt(const QPoint& clientPos) const;

  std::string m_text;
  travo::ColorRef m_backColor = 0;
  travo::ColorRef m_textColor = 0;
  std::vector<travo::HtmlLink> m_links;
  std::vector<XHTMLAppCommand> m_appCommands;
  TargetOpener m_opener;
  QBasicTimer m_hoverTimer;
  bool m_cursorOverLink = false;
  bool m_handShown = false;
};
