#include "PanelBars.h"

#include <QMainWindow>
#include <mutex>

#include "QtText.h"
#include "bars/SizingControlBar.h"
#include "layout/TextFit.h"

namespace travo {

namespace {

std::function<QMainWindow*()>& FrameLocator() {
  static std::function<QMainWindow*()> locator;
  return locator;
}

// The dock areas of the docking sides (top 0x2000, bottom 0x8000, left
// 0x1000, right 0x4000).
Qt::DockWidgetAreas AreasOfSides(unsigned sides) {
  Qt::DockWidgetAreas areas;
  if (sides & CDeviceBarBase::kAlignTop) areas |= Qt::TopDockWidgetArea;
  if (sides & CDeviceBarBase::kAlignBottom) areas |= Qt::BottomDockWidgetArea;
  if (sides & CDeviceBarBase::kAlignLeft) areas |= Qt::LeftDockWidgetArea;
  if (sides & CDeviceBarBase::kAlignRight) areas |= Qt::RightDockWidgetArea;
  return areas;
}

}  // namespace

void SetBarFrameLocator(std::function<QMainWindow*()> locator) { FrameLocator() = std::move(locator); }

QMainWindow* BarFrame() { return FrameLocator() ? FrameLocator()() : nullptr; }

// ---- DeviceBarAdapter

void DeviceBarAdapter::SetCommandTarget(const std::string& target) {
  if (m_bar) m_bar->SetCommandTarget(target, m_bar->GetCommandTarget());
}

std::string DeviceBarAdapter::GetCommandTarget() const { return m_bar ? m_bar->GetTargetName() : std::string(); }

void DeviceBarAdapter::UpdateFromDevice(int a, int hint, int c) {
  if (m_bar) m_bar->UpdateFromDevice(a, hint, c);
}

void DeviceBarAdapter::RefreshFromDevice() {
  if (m_bar) m_bar->RefreshFromDevice();
}

std::string DeviceBarAdapter::GetCaption() const {
  return m_holder ? FromQString(m_holder->windowTitle()) : std::string();
}

std::string DeviceBarAdapter::GetClassName() const {
  return m_bar ? std::string(m_bar->GetRuntimeClass()->m_lpszClassName) : std::string();
}

unsigned DeviceBarAdapter::GetDockingSides() const {
  return m_bar ? m_bar->m_nDockingSides : CDeviceBarBase::kAlignTop | CDeviceBarBase::kAlignBottom;
}

unsigned DeviceBarAdapter::GetDockBarId() const {
  return m_bar ? m_bar->m_nInitialDockBar : CDeviceBarBase::kDockBarTop;
}

unsigned DeviceBarAdapter::GetDockingFlag() const {
  return m_bar ? static_cast<unsigned>(m_bar->m_bShowByDefault) : 1u;
}

CObject* DeviceBarAdapter::GetBarObject() { return m_bar.data(); }

// ---- DeviceBarHolder

DeviceBarHolder::DeviceBarHolder(cdxCDynamicBarTemplateLess* holder, CDeviceBarBase* bar)
    : m_holder(holder), m_bar(bar), m_adapter(bar, holder) {}

DeviceBarHolder::~DeviceBarHolder() { delete m_holder.data(); }

void DeviceBarHolder::Show(bool shown) {
  if (m_holder) m_holder->setVisible(shown);
}

bool DeviceBarHolder::IsShown() const { return m_holder && !m_holder->isHidden(); }

std::unique_ptr<DeviceBarHolder> MakeDeviceBarHolder(std::unique_ptr<CDeviceBarBase> bar, const std::string& title,
                                                     unsigned barId, QMainWindow* frame) {
  if (!bar || !frame) return nullptr;
  CDeviceBarBase* dialog = bar.get();
  auto* holder = new cdxCDynamicBarTemplateLess(std::move(bar));
  if (!holder->CreateBar(title, frame, static_cast<int>(barId))) {
    delete holder;
    return nullptr;
  }
  holder->setAllowedAreas(AreasOfSides(dialog->m_nDockingSides));
  const Qt::DockWidgetArea area = AreaOfDockBar(static_cast<int>(dialog->m_nInitialDockBar));
  if (area != Qt::NoDockWidgetArea) {
    frame->addDockWidget(area, holder);
  } else {
    frame->addDockWidget(Qt::TopDockWidgetArea, holder);
    holder->setFloating(true);
    // A floating bar is a window of its own: its title bar shows the whole
    // title, even where the bar's controls would leave it narrower.
    holder->resize(holder->size().expandedTo(QSize(WindowTitleNeed(*holder), 0)));
  }
  holder->hide();
  return std::make_unique<DeviceBarHolder>(holder, dialog);
}

void RegisterPanelBars() {
  // One line per bar class of panels/ (the instrument devices' bars register
  // in RegisterDeviceBars, panels/devices/DeviceBars.h).
}

}  // namespace travo
