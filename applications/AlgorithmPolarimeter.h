// CAlgorithmPolarimeter: the standard application for one polarimeter.
//
// It takes a polarimeter device from the device list at activation, locks it
// (so the registry tick leaves it alone), hides the polarimeter's own bars
// and plots, and shows its readings in four plots of its own (Poincaré
// sphere, Stokes parameters, DOP, power) with the polarimeter settings bar.
// On every registry tick it runs the polarimeter's acquisition step for
// modes Continuous and Oneshot. Settings, the properties dialog and the
// current record are the polarimeter's; without a bound polarimeter there is
// no settings list, no record and no dialog.
//
// The polarimeter is borrowed from the device list: it is looked up there
// before each use, so a polarimeter removed meanwhile is forgotten instead
// of used. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "AlgorithmBase.h"
#include "PoincareSource.h"

class CDevicePolarimeter;

namespace travo {
class IBarHolder;
}

class CAlgorithmPolarimeter : public CAlgorithmBase, public travo::IPoincareSource {
  DECLARE_DYNCREATE(CAlgorithmPolarimeter)

 public:
  static constexpr const char* kCatalogueName = "Polarimeter Application";
  static constexpr const char* kBarClass = "CPolarimeterSettingsBar";
  // The application's polarimeter step (IAppDevices::RunPolarimeterStep).
  static constexpr int kContinuousStep = 1;

  CAlgorithmPolarimeter();
  ~CAlgorithmPolarimeter() override;

  // Constructs one and adds it to the application's device list, which owns
  // it from then on.
  static CAlgorithmPolarimeter* Create();

  // ---- Overrides, in the device's slot order.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  // The polarimeter's record; null without a polarimeter.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  CMeasurementGeneric* GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy) override;
  std::string GetDriverShortName() override;
  // Chooses, locks and activates the polarimeter under a progress window.
  // 0, or the code of the chooser, the lock (kLockRefused) or the
  // polarimeter's activation; after a failure nothing stays locked.
  int Activate() override;
  // 0; nothing happens when inactive.
  int Deactivate() override;
  bool HasPropertiesDialog() override;
  int ShowPropertiesDialog() override;
  // The polarimeter's settings; null without a polarimeter.
  CPropertyList* GetSettings() override;
  void PeriodicUpdate() override;

  // ---- travo::IPoincareSource: the sphere follows the polarimeter itself.
  CStokesWndOptions* GetSphereOptions() override { return nullptr; }
  CMeasurementGeneric* GetSphereRecord(int) override { return nullptr; }
  void ClearSphereDisplayFlags() override {}
  CObject* GetPolarimeterDevice() override;
  bool SphereFollowsPolarimeter() override { return true; }

 protected:
  std::string OwnBarClass() const override { return kBarClass; }
  // Opens the first plot; this bar has no help of its own to open.
  void OnMainBarShown() override;

 private:
  // The bound polarimeter while it is still in the device list; otherwise
  // it is forgotten and null comes back.
  CDevicePolarimeter* Polarimeter();
  // Lets go of the bound polarimeter (when it is still in the device list;
  // ReleasePolarimeter: one still connected stays locked until a later try)
  // and forgets it.
  void Release();

  CDevicePolarimeter* m_pPolarimeter = nullptr;
};
