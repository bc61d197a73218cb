#include "ViewBase.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPointer>
#include <QToolTip>

#include "DeviceGeneric.h"
#include "StoredDoc.h"
#include "StringResources.h"
#include "layout/ControlId.h"

namespace travo {

namespace {

class QuietViewHost : public IViewHost {
 public:
  void ShowMeasurement(CMeasurementGeneric*) override {}
};

QuietViewHost g_quietViewHost;
ServiceSlot<IViewHost> g_viewHost(&g_quietViewHost);

}  // namespace

IViewHost& ViewHost() { return g_viewHost.Get(); }
void SetViewHost(IViewHost* host) { g_viewHost.Set(host); }

}  // namespace travo

IMPLEMENT_DYNAMIC(CViewBase, CCmdTarget)

CViewBase::CViewBase(QWidget* parent) : QWidget(parent) {}

CViewBase::~CViewBase() = default;

CStoredDoc* CViewBase::GetStoredDoc() const { return DynamicDowncast<CStoredDoc>(m_pDocument); }

travo::ILiveDocument* CViewBase::GetLiveDocument() const { return dynamic_cast<travo::ILiveDocument*>(m_pDocument); }

CDeviceGeneric* CViewBase::GetDevice() const {
  if (CStoredDoc* stored = GetStoredDoc()) return DynamicDowncast<CDeviceGeneric>(stored->FindOwningDevice());
  if (travo::ILiveDocument* live = GetLiveDocument()) return DynamicDowncast<CDeviceGeneric>(live->GetDocumentDevice());
  return nullptr;
}

QWidget* CViewBase::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
    if (w->isWindow()) return w;
  }
  return nullptr;
}

void CViewBase::PostCloseFrame() {
  QWidget* frame = GetParentFrame();
  if (!frame) return;
  m_bClosePending = true;
  // A close the frame refuses (a document's save question answered Cancel)
  // leaves the window open: it may come forward again.
  QMetaObject::invokeMethod(
      frame,
      [this, frame = QPointer<QWidget>(frame)] {
        if (frame && !frame->close()) m_bClosePending = false;
      },
      Qt::QueuedConnection);
}

void CViewBase::ActivateFrame() {
  QWidget* frame = GetParentFrame();
  if (!frame) return;
  if (auto* child = qobject_cast<QMdiSubWindow*>(frame); child && child->mdiArea()) {
    child->mdiArea()->setActiveSubWindow(child);
    return;
  }
  frame->activateWindow();
}

void CViewBase::SwitchToPlot(int plot) {
  CDeviceGeneric* device = GetDevice();
  if (!device) return;
  auto* child = qobject_cast<QMdiSubWindow*>(GetParentFrame());
  QMdiArea* area = child ? child->mdiArea() : nullptr;
  if (!area) {
    device->OpenPlot(plot, 1);
    return;
  }
  const QList<QMdiSubWindow*> before = area->subWindowList(QMdiArea::CreationOrder);
  const QRect place = child->geometry();
  const Qt::WindowStates state = child->windowState();
  device->OpenPlot(plot, 1);
  // A window of this view's kind replaces this one (the device closes it)
  // and takes its place; one of the other kind opens beside it as any new
  // window does, and this one stays.
  for (QMdiSubWindow* opened : area->subWindowList(QMdiArea::CreationOrder)) {
    if (before.contains(opened) || !opened->widget() || opened->widget()->metaObject() != metaObject()) continue;
    if (state & (Qt::WindowMaximized | Qt::WindowMinimized))
      opened->setWindowState(state);
    else
      opened->setGeometry(place);
  }
}

std::optional<std::string> CViewBase::GetToolTipText(int controlId) const {
  return travo::LoadStringResource(static_cast<unsigned>(controlId));
}

bool CViewBase::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The nearest widget with a control id under the pointer answers for its
    // parts (the tab bar's tabs, a scroll bar's arrows).
    for (QWidget* w = childAt(help->pos()); w && w != this; w = w->parentWidget()) {
      int id = travo::ControlId(w);
      if (id == 0) continue;
      if (auto text = GetToolTipText(id); text && !text->empty()) {
        QToolTip::showText(help->globalPos(), QString::fromStdString(*text), w);
        return true;
      }
      break;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}
