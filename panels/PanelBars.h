// The control bars of panels/ as devices reach them: a docking holder
// (cdxCDynamicBarTemplateLess) around a CDeviceBarBase, seen by the device
// through travo::IBarHolder and travo::IDeviceBar (devices/DeviceUi.h), and
// the factories that make them by the bar's class name.
//
// A bar class is added in one line of RegisterPanelBars (PanelBars.cpp):
//
//   RegisterDeviceBar<CMySettingsBar>("CMySettingsBar");
//
// A device then gets a real bar from travo::CreateDeviceBar("CMySettingsBar",
// device, title, barId): the holder docks into the frame that
// SetBarFrameLocator names (per the bar's m_nDockingSides and
// m_nInitialDockBar, or floating for 0xE81F), starts hidden, and the bar is
// attached with SetDevice when the object is a CDeviceGeneric. Bars that
// keep a typed pointer of their own give a hook:
//
//   RegisterDeviceBar<CMyBar>("CMyBar", [](CMyBar& bar, CObject* device) {
//     bar.SetOwnerDevice(DynamicDowncast<CMyDevice>(device));
//   });
//
// Without a frame no bar is made (the factory answers null, as for an
// unknown class). GUI thread only.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "DeviceBarBase.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "bars/DynamicBar.h"

class QMainWindow;

namespace travo {

// Where bars dock: the program's main frame, asked for each new bar (the
// frame is made after the factories are registered). Null: no frame.
void SetBarFrameLocator(std::function<QMainWindow*()> locator);
QMainWindow* BarFrame();

// The device's view of one CDeviceBarBase. GetCommandTarget answers the
// bar's GetTargetName; SetCommandTarget keeps the bar's command target
// object and changes the name it addresses.
class DeviceBarAdapter : public IDeviceBar {
 public:
  DeviceBarAdapter(CDeviceBarBase* bar, cdxCDynamicBar* holder) : m_bar(bar), m_holder(holder) {}
  void SetCommandTarget(const std::string& target) override;
  std::string GetCommandTarget() const override;
  void UpdateFromDevice(int a, int hint, int c) override;
  void RefreshFromDevice() override;
  // The holder's window title.
  std::string GetCaption() const override;
  // The bar's run-time class name.
  std::string GetClassName() const override;
  unsigned GetDockingSides() const override;
  unsigned GetDockBarId() const override;
  // The shown-by-default flag.
  unsigned GetDockingFlag() const override;
  // The bar, so that devices reach the interfaces it implements.
  CObject* GetBarObject() override;

 private:
  QPointer<CDeviceBarBase> m_bar;
  QPointer<cdxCDynamicBar> m_holder;
};

// Owns the docking holder (and through it the bar); a holder already
// destroyed with its frame is left alone.
class DeviceBarHolder : public IBarHolder {
 public:
  explicit DeviceBarHolder(cdxCDynamicBarTemplateLess* holder, CDeviceBarBase* bar);
  ~DeviceBarHolder() override;
  IDeviceBar& Bar() override { return m_adapter; }
  void Show(bool shown) override;
  bool IsShown() const override;

  cdxCDynamicBarTemplateLess* Holder() const { return m_holder.data(); }
  CDeviceBarBase* BarDialog() const { return m_bar.data(); }

 private:
  QPointer<cdxCDynamicBarTemplateLess> m_holder;
  QPointer<CDeviceBarBase> m_bar;
  DeviceBarAdapter m_adapter;
};

// Puts `bar` into a new holder in `frame` (title, bar id), docked per the
// bar's fields, hidden. Null (the bar deleted) without a frame or when the
// holder cannot be created.
std::unique_ptr<DeviceBarHolder> MakeDeviceBarHolder(std::unique_ptr<CDeviceBarBase> bar, const std::string& title,
                                                     unsigned barId, QMainWindow* frame);

// Registers the factory of bar class `Bar` under `className`; `attach`
// runs after SetDevice with the object the device passed.
template <class Bar>
void RegisterDeviceBar(const std::string& className, std::function<void(Bar&, CObject*)> attach) {
  RegisterBarFactory(className,
                     [attach = std::move(attach)](CObject* device, const std::string& title,
                                                  unsigned barId) -> std::unique_ptr<IBarHolder> {
                       QMainWindow* frame = BarFrame();
                       if (!frame) return nullptr;
                       auto owned = std::unique_ptr<Bar>(new Bar());
                       Bar& bar = *owned;
                       auto holder = MakeDeviceBarHolder(std::move(owned), title, barId, frame);
                       if (!holder) return nullptr;
                       if (auto* generic = DynamicDowncast<CDeviceGeneric>(device)) bar.SetDevice(generic);
                       if (attach) attach(bar, device);
                       return holder;
                     });
}
template <class Bar>
void RegisterDeviceBar(const std::string& className) {
  RegisterDeviceBar<Bar>(className, std::function<void(Bar&, CObject*)>{});
}

// Registers every bar class of panels/. Called once at the program's
// start-up (and by tests); calling it again replaces the same factories.
void RegisterPanelBars();

}  // namespace travo
