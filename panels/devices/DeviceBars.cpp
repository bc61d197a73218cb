#include "DeviceBars.h"

#include "ControllerBars.h"
#include "DeviceFujikuraSplicer.h"
#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "GenericEasyBar.h"
#include "PanelBars.h"
#include "PolControllerDebugBar.h"
#include "PolControllerSOPTableBar.h"
#include "PolControllerSettingsBar.h"
#include "PolControllerSliderBar.h"
#include "PolarimeterDebugBar.h"
#include "PolarimeterLaserBar.h"
#include "PolarimeterSettingsBar.h"
#include "ScalarSettingsBar.h"
#include "SplicerBar.h"
#include "TLSSettingsBar.h"

namespace travo {

void RegisterDeviceBars() {
  // One line per bar class of panels/devices/.
  RegisterDeviceBar<CTLSSettingsBar>("CTLSSettingsBar", [](CTLSSettingsBar& bar, CObject* device) {
    bar.AttachInstrument(DynamicDowncast<CDeviceGeneric>(device));
  });
  RegisterDeviceBar<CDeviceFujikuraSplicerBar>("CDeviceFujikuraSplicerBar",
                                               [](CDeviceFujikuraSplicerBar& bar, CObject* device) {
                                                 bar.AttachOwnerDevice(DynamicDowncast<CDeviceFujikuraSplicer>(device));
                                               });
  RegisterDeviceBar<CDeviceGenericEasyBar>("CDeviceGenericEasyBar", [](CDeviceGenericEasyBar& bar, CObject* device) {
    bar.AttachOwnerDevice(DynamicDowncast<CDeviceGenericEasy>(device));
  });
  RegisterDeviceBar<CPolarimeterSettingsBar>("CPolarimeterSettingsBar");
  RegisterDeviceBar<CPolarimeterVCSELBar>("CPolarimeterVCSELBar");
  RegisterDeviceBar<CPolarimeterDebugBar>("CPolarimeterDebugBar", [](CPolarimeterDebugBar& bar, CObject* device) {
    bar.SetOwnerDevice(DynamicDowncast<CDevicePolarimeter>(device));
  });
  RegisterScalarSettingsBar();
  // The controller's timing and slider bars: the device hands itself over.
  RegisterDeviceBar<CPolControllerSettingsBar>(
      kPolControllerSettingsBarClass, [](CPolControllerSettingsBar& bar, CObject* device) {
        bar.SetOwnerDevice(DynamicDowncast<CDevicePolControllerGeneric>(device));
      });
  RegisterDeviceBar<CPolControllerScrambleBar>(
      kPolControllerScrambleBarClass, [](CPolControllerScrambleBar& bar, CObject* device) {
        bar.SetOwnerDevice(DynamicDowncast<CDevicePolControllerGeneric>(device));
      });
  RegisterDeviceBar<CPolControllerSliderBar>(kPolControllerSliderBarClass,
                                             [](CPolControllerSliderBar& bar, CObject* device) {
                                               bar.SetOwnerDevice(DynamicDowncast<CDevicePolControllerGeneric>(device));
                                             });
  RegisterDeviceBar<CPolControllerSOPTableBar>(
      kPolControllerSOPTableBarClass, [](CPolControllerSOPTableBar& bar, CObject* device) {
        bar.SetOwnerDevice(DynamicDowncast<CDevicePolControllerGeneric>(device));
      });
  RegisterDeviceBar<CPolControllerDebugBar>(kPolControllerDebugBarClass,
                                            [](CPolControllerDebugBar& bar, CObject* device) {
                                              bar.SetOwnerDevice(DynamicDowncast<CDevicePolControllerGeneric>(device));
                                            });
}

}  // namespace travo
