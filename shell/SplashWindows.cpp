#include "SplashWindows.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "Clock.h"
#include "PromptHost.h"
#include "VersionInfo.h"

namespace travo {

QPixmap SplashPicture() { return QPixmap(QStringLiteral(":/bitmaps/160")); }

namespace {

// The version text as both windows show it: plain text on the picture,
// clicks pass through to the window.
QLabel* MakeVersionLabel(QWidget* parent, const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(QStringLiteral("VersionText"));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(kVersionTextX, kVersionTextY, kVersionTextWidth, kVersionTextHeight);
  label->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  return label;
}

// At least the size the text and the button need, whatever the picture.
QSize WindowSize(const QPixmap& picture) {
  const QSize need(kVersionTextX + kVersionTextWidth, kVersionTextY + 2 * kVersionTextHeight + 5);
  return picture.isNull() ? need : picture.size();
}

void CentreOn(QWidget& window, const QWidget* over) {
  QRect area;
  if (over && over->isVisible())
    area = over->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isValid()) window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace

int RunAboutBox(QWidget* parent, const std::function<void()>& checkForUpdates, std::string versionText) {
  CAboutBoxSplash box(parent, std::move(versionText));
  const int result = box.exec();
  if (result == CAboutBoxSplash::kResultCheckForUpdates && checkForUpdates) checkForUpdates();
  return result;
}

}  // namespace travo

// ---- CAlphaSplashDlg.

CAlphaSplashDlg::CAlphaSplashDlg(QWidget* owner, std::string versionText)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(travo::SplashPicture()) {
  setObjectName(QStringLiteral("AlphaSplash"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(travo::WindowSize(m_picture));
  m_versionLabel = travo::MakeVersionLabel(this, versionText);
  m_timer.setInterval(kTimerMs);
  connect(&m_timer, &QTimer::timeout, this, &CAlphaSplashDlg::OnTimerTick);
  travo::CentreOn(*this, nullptr);
}

CAlphaSplashDlg::~CAlphaSplashDlg() = default;

std::string CAlphaSplashDlg::VersionText() { return travo::GetVersionNumberText(); }

void CAlphaSplashDlg::Start(uint32_t fadeMs, uint32_t holdMs) {
  m_fadeMs = fadeMs;
  m_holdMs = holdMs;
  // Without a fade the picture is there from the start; a fade starts
  // from nothing.
  m_alpha = fadeMs == 0 ? 255 : 0;
  ApplyAlpha();
  m_timer.start();
}

void CAlphaSplashDlg::OnTimerTick() {
  // A dialog waiting for the user (the configuration wizard of a first start,
  // a box) is never hidden behind the splash, which stays on top.
  if (QApplication::activeModalWidget()) {
    Stop();
    return;
  }
  const uint32_t now = travo::Clock().GetTickCount();
  if (m_startFlag) {
    m_startFlag = false;
    m_startTick = now;
  }
  const uint32_t elapsed = now - m_startTick;
  if (!m_fadeFinished) {
    if (elapsed < m_fadeMs) {
      m_alpha = static_cast<int>(static_cast<double>(elapsed) / m_fadeMs * 255.0);
    } else {
      m_alpha = 255;
      m_fadeFinished = true;
    }
    ApplyAlpha();
    repaint();
  }
  // Wide sum: a hold near the 32-bit limit must not wrap into "already over".
  if (m_fadeFinished && uint64_t{elapsed} >= uint64_t{m_fadeMs} + m_holdMs) {
    m_startFlag = true;
    m_fadeFinished = false;
    m_timer.stop();
    if (m_holdMs != 0) {
      hide();
      m_visible = false;
    }
  }
}

void CAlphaSplashDlg::Stop() {
  m_startFlag = true;
  m_fadeFinished = false;
  m_timer.stop();
  hide();
  m_visible = false;
}

void CAlphaSplashDlg::ApplyAlpha() {
  // Only a change goes to the window system (an unchanged value would still
  // be sent on each tick).
  const double opacity = m_alpha / 255.0;
  if (qRound(windowOpacity() * 255.0) != m_alpha) setWindowOpacity(opacity);
}

void CAlphaSplashDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_picture.isNull())
    painter.fillRect(rect(), palette().window());
  else
    painter.drawPixmap(0, 0, m_picture);
}

void CAlphaSplashDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Stop();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CAlphaSplashDlg::showEvent(QShowEvent* event) {
  m_visible = true;
  QWidget::showEvent(event);
}

// ---- CAboutBoxSplash.

CAboutBoxSplash::CAboutBoxSplash(QWidget* parent, std::string versionText) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Trevanor"));
  const QPixmap picture = travo::SplashPicture();
  setFixedSize(travo::WindowSize(picture));
  m_picture = new QLabel(this);
  m_picture->setObjectName(QStringLiteral("Splash"));
  m_picture->setAlignment(Qt::AlignCenter);
  m_picture->setPixmap(picture);
  m_picture->setGeometry(rect());
  m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_versionLabel = travo::MakeVersionLabel(this, versionText);
  m_updates = new QPushButton(QStringLiteral("Check for Updates"), this);
  m_updates->setObjectName(QStringLiteral("CheckForUpdates"));
  m_updates->setGeometry(travo::kVersionTextX, 355, travo::kVersionTextWidth, travo::kVersionTextHeight);
  m_updates->setAutoDefault(false);
  connect(m_updates, &QPushButton::clicked, this, [this] { done(kResultCheckForUpdates); });
  travo::CentreOn(*this, parent);
}

void CAboutBoxSplash::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    done(travo::IDOK);
    return;
  }
  QDialog::mousePressEvent(event);
}
