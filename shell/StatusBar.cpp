#include "StatusBar.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "CommandIds.h"
#include "CommandTable.h"

namespace cmd = travo::cmd;

namespace {

// The log menu's entries; 0 is a separator. The Debug switch adds the debug data entry.
constexpr unsigned kLogMenuEntries[] = {cmd::kSendLogFile, cmd::kCopyLogFileToDesktop, cmd::kShowLogFile, 0,
                                        cmd::kLogScripting};

const char* DefaultText(unsigned id) {
  switch (id) {
    case cmd::kSendLogFile:
      return "Send Log File to Kestrelon";
    case cmd::kCopyLogFileToDesktop:
      return "Copy Log File to Desktop";
    case cmd::kShowLogFile:
      return "Show Log File";
    case cmd::kLogScripting:
      return "Log Scripting";
    case cmd::kGenerateDebugFiles:
      return "Generate PMD Debug Data";
  }
  return "";
}

// Pane 0: a message never widens the bar, and with it the main window,
// past its screen. A text longer than the pane shows its beginning, elided,
// and the whole text in the tooltip (and the message history).
class ElidedStatusText : public QLabel {
 public:
  explicit ElidedStatusText(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void SetFullText(const QString& text) {
    m_full = text;
    Elide();
  }
  const QString& FullText() const { return m_full; }
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
  QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  void Elide() {
    const int room = contentsRect().width() - 2 * margin() - indent();
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(room, 0));
    if (text() != shown) setText(shown);
    const QString tip = shown == m_full ? QString() : m_full;
    if (toolTip() != tip) setToolTip(tip);
  }

  QString m_full;
};

}  // namespace

CTravoStatusBar::CTravoStatusBar(travo::CommandTable& commands, std::function<bool()> debug, QWidget* parent)
    : QStatusBar(parent), m_commands(commands), m_debug(std::move(debug)) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(false);
  const QFontMetrics metrics(font());
  for (int i = 0; i < kPaneCount; ++i) {
    QLabel* pane = i == 0 ? new ElidedStatusText(this) : new QLabel(this);
    pane->setObjectName(QStringLiteral("Pane%1").arg(i));
    // The bar takes the mouse itself: it knows which pane was hit.
    pane->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (i > 0) pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i == 4) pane->setFixedWidth(metrics.horizontalAdvance(QString(62, QLatin1Char(' '))));
    if (i == kLogPane) {
      pane->setFixedWidth(std::max(metrics.horizontalAdvance(QString(9, QLatin1Char(' '))), 24));
      pane->setAlignment(Qt::AlignCenter);
      pane->setPixmap(QIcon(QStringLiteral(":/icons/307")).pixmap(16, 16));
      pane->setToolTip(QStringLiteral("Log file"));
    }
    if (i >= 1 && i <= 3) {
      pane->setFixedWidth(metrics.horizontalAdvance(QStringLiteral(" SCRL ")));
      pane->setAlignment(Qt::AlignCenter);
    }
    addPermanentWidget(pane, i == 0 ? 1 : 0);
    m_panes.push_back(pane);
  }
  m_presenter = [](QMenu& menu, const QPoint& where) { menu.exec(where); };
  m_lockReader = &CTravoStatusBar::KeyboardLedOn;
  auto* lockTimer = new QTimer(this);
  connect(lockTimer, &QTimer::timeout, this, &CTravoStatusBar::UpdateLockPanes);
  lockTimer->start(kLockPollMs);
  UpdateLockPanes();
}

void CTravoStatusBar::SetLockReader(LockReader reader) {
  m_lockReader = std::move(reader);
  UpdateLockPanes();
}

void CTravoStatusBar::UpdateLockPanes() {
  static constexpr struct {
    int pane;
    LockKey key;
    const char* text;
  } kLocks[] = {{1, LockKey::Caps, "CAP"}, {2, LockKey::Num, "NUM"}, {3, LockKey::Scroll, "SCRL"}};
  for (const auto& lock : kLocks) {
    const bool on = m_lockReader && m_lockReader(lock.key);
    const QString text = on ? QString::fromLatin1(lock.text) : QString();
    QLabel* pane = m_panes[static_cast<size_t>(lock.pane)];
    if (pane->text() != text) pane->setText(text);
  }
}

bool CTravoStatusBar::KeyboardLedOn(LockKey key) {
  const char* suffix = key == LockKey::Caps ? "::capslock" : key == LockKey::Num ? "::numlock" : "::scrolllock";
  std::error_code error;
  std::filesystem::directory_iterator leds("/sys/class/leds", error);
  if (error) return false;
  // Any keyboard with that LED lit: the kernel keeps every keyboard's LEDs
  // in step with the lock state.
  for (const auto& led : leds) {
    const std::string name = led.path().filename().string();
    if (name.size() < std::strlen(suffix) ||
        name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) != 0)
      continue;
    std::ifstream brightness(led.path() / "brightness");
    int value = 0;
    if (brightness >> value && value > 0) return true;
  }
  return false;
}

QWidget* CTravoStatusBar::Pane(int index) const {
  return index >= 0 && index < kPaneCount ? m_panes[static_cast<size_t>(index)] : nullptr;
}

QRect CTravoStatusBar::PaneRect(int index) const {
  QWidget* pane = Pane(index);
  return pane ? pane->geometry() : QRect();
}

int CTravoStatusBar::HitTestPane(const QPoint& point) const {
  for (int i = 0; i < kPaneCount; ++i)
    if (m_panes[static_cast<size_t>(i)]->isVisible() && PaneRect(i).contains(point)) return i;
  return -1;
}

bool CTravoStatusBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QWidget* pane = Pane(HitTestPane(help->pos()));
    if (pane && !pane->toolTip().isEmpty())
      QToolTip::showText(help->globalPos(), pane->toolTip(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QStatusBar::event(event);
}

void CTravoStatusBar::SetStatusText(const QString& text) {
  static_cast<ElidedStatusText*>(m_panes[0])->SetFullText(text);
}
QString CTravoStatusBar::StatusText() const { return static_cast<const ElidedStatusText*>(m_panes[0])->FullText(); }

void CTravoStatusBar::SetProgress(double percent) {
  if (!m_progress) {
    m_progress = new QProgressBar(m_panes[4]);
    m_progress->setObjectName(QStringLiteral("1"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(true);
    m_progress->setFormat(QStringLiteral("%p %"));
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->setGeometry(m_panes[4]->rect());
  }
  const double truncated = std::isnan(percent) ? 0 : std::trunc(percent);
  m_progress->setValue(truncated < 0 ? 0 : truncated > 100 ? 100 : static_cast<int>(truncated));
  m_progress->setGeometry(m_panes[4]->rect());
  m_progress->setVisible(percent > 0 && percent < 100);
}

std::unique_ptr<QMenu> CTravoStatusBar::BuildLogMenu() {
  const bool debug = m_debug && m_debug();
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName(debug ? QStringLiteral("309") : QStringLiteral("308"));
  std::vector<unsigned> entries(std::begin(kLogMenuEntries), std::end(kLogMenuEntries));
  if (debug) entries.push_back(travo::cmd::kGenerateDebugFiles);
  for (unsigned id : entries) {
    if (id == 0) {
      menu->addSeparator();
      continue;
    }
    std::string text = travo::CommandTable::MenuLabel(m_commands.GetText(id));
    if (text.empty()) text = DefaultText(id);
    QAction* action = menu->addAction(QString::fromStdString(text));
    action->setData(id);
    const travo::CommandState state = m_commands.Query(id);
    action->setEnabled(state.enabled);
    action->setCheckable(state.checked);
    action->setChecked(state.checked);
    travo::CommandTable* commands = &m_commands;
    connect(action, &QAction::triggered, this, [commands, id] { commands->Execute(id); });
  }
  return menu;
}

void CTravoStatusBar::ShowLogMenu(const QPoint& globalPosition) {
  std::unique_ptr<QMenu> menu = BuildLogMenu();
  if (m_presenter) m_presenter(*menu, globalPosition);
}

void CTravoStatusBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && HitTestPane(event->position().toPoint()) == kLogPane)
    ShowLogMenu(event->globalPosition().toPoint());
  QStatusBar::mousePressEvent(event);
}

void CTravoStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && HitTestPane(event->position().toPoint()) == kLogPane)
    m_commands.Execute(311);
  QStatusBar::mouseDoubleClickEvent(event);
}

void CTravoStatusBar::contextMenuEvent(QContextMenuEvent* event) {
  if (HitTestPane(event->pos()) == kLogPane) {
    ShowLogMenu(event->globalPos());
    event->accept();
    return;
  }
  QStatusBar::contextMenuEvent(event);
}
