#include "ProgressDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "DialogLogic.h"
#include "QtText.h"
#include "services/AppCounters.h"

using travo::ToDisplayText;
using travo::ToQString;

CProgress::CProgress(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Please Wait");
  auto* layout = new QVBoxLayout(this);
  m_group = new QGroupBox("Working...", this);
  m_group->setObjectName("group");
  auto* inner = new QHBoxLayout(m_group);
  m_bar = new QProgressBar(m_group);
  m_bar->setObjectName("bar");
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  m_percent = new QLabel(m_group);
  m_percent->setObjectName("percent");
  m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance("100%") + 4);
  m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  inner->addWidget(m_bar, 1);
  inner->addWidget(m_percent);
  layout->addWidget(m_group);
  m_cancelButton = new QPushButton("Cancel", this);
  m_cancelButton->setObjectName("cancel");
  layout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
  setMinimumWidth(360);
}

bool CProgress::Create(QWidget* parent) {
  if (parent) setParent(parent->window(), windowFlags());
  // The operation holds the GUI thread between its pumps: input meant for
  // other windows must not run inside it.
  setWindowModality(Qt::ApplicationModal);
  m_open = true;
  show();
  raise();
  m_cancelButton->setFocus();
  PumpMessages();
  SetButtonText("Cancel");
  return true;
}

void CProgress::EnsureOpen() {
  if (!m_open) Create(nullptr);
}

void CProgress::SetText(const std::string& text) {
  EnsureOpen();
  m_group->setTitle(ToDisplayText(text));
  repaint();
}

void CProgress::SetPercent(int percent) {
  EnsureOpen();
  m_percent->setText(ToQString(travo::PercentText(percent)));
  m_bar->setValue(travo::ProgressBarPosition(percent));
  if (!IsChildWindow(QApplication::focusWidget())) m_cancelButton->setFocus();
  repaint();
}

void CProgress::SetPercentDouble(double percent) { SetPercent(travo::TruncatePercent(percent)); }

void CProgress::SetButtonText(const std::string& text) { m_cancelButton->setText(ToQString(text)); }

bool CProgress::IsCancelled() {
  PumpMessages();
  return m_cancel != 0;
}

void CProgress::PumpMessages() {
  travo::ScopedMessageBoxCount count;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CProgress::OnCancel() { m_cancel = 1; }

bool CProgress::IsChildWindow(const QWidget* window) const { return window && isAncestorOf(window); }

void CProgress::reject() { OnCancel(); }

void CProgress::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnCancel();
}

// ---------------------------------------------------------------------------

namespace {
// GUI thread only, like the warnings themselves.
std::vector<CDialogWarning*> g_openWarnings;
}  // namespace

CDialogWarning::CDialogWarning(QWidget* parent) : QDialog(parent) {
  std::vector<int> indices;
  for (const CDialogWarning* w : g_openWarnings) indices.push_back(w->m_stackIndex);
  m_stackIndex = travo::NextWarningIndex(indices);
  g_openWarnings.push_back(this);

  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_textLabel = new QLabel(this);
  m_textLabel->setObjectName("text");
  m_textLabel->setFrameShape(QFrame::Box);
  m_textLabel->setMargin(8);
  m_textLabel->setWordWrap(true);
  m_textLabel->setFixedWidth(360);
  m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_textLabel);
}

CDialogWarning::~CDialogWarning() { Unlist(); }

void CDialogWarning::Unlist() {
  g_openWarnings.erase(std::remove(g_openWarnings.begin(), g_openWarnings.end(), this), g_openWarnings.end());
}

bool CDialogWarning::Create(QWidget* parent, const std::string& text) {
  if (parent) setParent(parent->window(), windowFlags());
  m_textLabel->setText(ToDisplayText(text));
  m_timerId = startTimer(m_displayTime);
  adjustSize();
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    QRect area = screen->availableGeometry();
    travo::ScreenPoint at =
        travo::WarningPlacement(area.x(), area.y(), area.width(), area.height(), width(), height(), m_stackIndex);
    move(at.x, at.y);
  }
  show();
  return true;
}

void CDialogWarning::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId)
    OnTimer();
  else
    QDialog::timerEvent(event);
}

void CDialogWarning::OnTimer() {
  if (travo::AppCounters().GetMessageBoxCount() != 0) return;
  if (m_timerId) killTimer(m_timerId);
  m_timerId = 0;
  // Gone from the stack at once; the object goes when the event loop
  // allows.
  Unlist();
  hide();
  deleteLater();
}

void CDialogWarning::CloseAll() {
  while (!g_openWarnings.empty()) delete g_openWarnings.front();
}

const std::vector<CDialogWarning*>& CDialogWarning::OpenWarnings() { return g_openWarnings; }
