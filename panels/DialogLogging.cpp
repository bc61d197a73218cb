#include "DialogLogging.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "PanelsLogic.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"

namespace {
// One position for every logging window of the run.
bool g_positionSet = false;
QPoint g_position;
}  // namespace

CDialogLogging::CDialogLogging(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Data Logging"));
  setFixedSize(220, 64);
  m_status = new QLabel(this);
  travo::SetControlId(m_status, kIdStatus);
  m_status->setGeometry(8, 6, 150, 52);
  m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_status->setMouseTracking(true);
  m_clock = new CXButtonXPClock(this);
  travo::SetControlId(m_clock, kIdClock);
  m_clock->setGeometry(164, 6, 48, 48);
  m_clock->setToolTip(QStringLiteral("Take the next sample now"));
  connect(m_clock, &QPushButton::clicked, this, [this] { TakeNextSampleNow(); });
  setMouseTracking(true);
}

CDialogLogging::~CDialogLogging() = default;

bool CDialogLogging::Create(QWidget* parent, int showCommand, CDeviceGeneric* device) {
  if (parent != parentWidget()) setParent(parent, windowFlags());
  m_pDevice = device;
  m_lastUpdate = 0;
  if (showCommand != 0) show();
  return true;
}

void CDialogLogging::UpdateStatus() {
  if (!m_pDevice) return;
  const uint32_t now = travo::Clock().GetTickCount();
  if (!travo::LoggingUpdateDue(now, m_lastUpdate)) return;
  const double seconds = m_pDevice->GetTimeToNextLog() * 0.001;
  CPropertyList* settings = m_pDevice->GetSettings();
  const int count = settings ? settings->GetInt("DataLogCount", 0) : 0;
  const int max = settings ? settings->GetInt("DataLogMax", 0) : 0;
  const double interval = settings ? settings->GetDouble("DataLogInterval", 0.0) : 0.0;
  m_lastUpdate = now;
  m_clock->SetClock(travo::LoggingProgress(seconds, interval));
  m_statusText = travo::LoggingStatusText(seconds, count, max);
  // The label breaks lines at line feeds.
  QString shown = travo::ToQString(m_statusText);
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  m_status->setText(shown);
  // A long count or "infinite" needs more than the window was made with.
  travo::FitChildrenToTexts(*this);
}

void CDialogLogging::TakeNextSampleNow() {
  if (m_pDevice) m_pDevice->SetNextLogTick(travo::Clock().GetTickCount());
}

void CDialogLogging::ResetStoredPosition() {
  g_positionSet = false;
  g_position = QPoint();
}

void CDialogLogging::showEvent(QShowEvent* event) {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CDialogLogging::OnInitDialog() {
  m_clock->SetIcon(kIconClock, travo::kIconLeft, 0, 0);
  if (!g_positionSet) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int workHeight = screen ? screen->availableGeometry().height() : 480;
    g_position = QPoint(40, workHeight - frameGeometry().height() - 25);
    g_positionSet = true;
  }
  move(g_position);
}

void CDialogLogging::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    if (m_dragArmed) {
      m_anchor = event->position();
      m_dragArmed = false;
    }
    const QPoint offset = (event->position() - m_anchor).toPoint();
    g_position = pos() + offset;
    g_positionSet = true;
    move(g_position);
    update();
  } else {
    m_dragArmed = true;
  }
  QDialog::mouseMoveEvent(event);
}

namespace travo {
std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string& text, CObject* device) {
  auto* generic = DynamicDowncast<CDeviceGeneric>(device);
  if (!generic) return nullptr;
  auto window = std::make_unique<CDialogLogging>();
  window->setWindowTitle(ToQString(text));
  window->Create(nullptr, 1, generic);
  return window;
}
}  // namespace travo
