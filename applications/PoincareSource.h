// What the Poincaré view takes from a measurement application that feeds a
// Poincaré sphere: the display options the sphere window adopts, the SOP
// records it shows and the display flags the view clears when it binds the
// application's data.
//
// The view reaches this interface by a cross-cast and binds the sphere from
// what it answers, whatever the application's class; every Poincaré-family
// application implements it. Model code: no Qt.
#pragma once

class CObject;
class CMeasurementGeneric;
class CStokesWndOptions;

namespace travo {

class IPoincareSource {
 public:
  virtual ~IPoincareSource() = default;

  // The application's display options (it keeps owning them; they outlive
  // the views that use them). Null when it has none.
  virtual CStokesWndOptions* GetSphereOptions() = 0;
  // The SOP record shown: 0 the main one, 1 the PER application's second
  // one (plot type 14). Null when there is none.
  virtual CMeasurementGeneric* GetSphereRecord(int which) = 0;
  // Clears the display flags that a Poincaré view clears when it takes the
  // application's data (three for the PER application, two for the others).
  virtual void ClearSphereDisplayFlags() = 0;
  // The polarimetry application's polarimeter device; null for the others.
  virtual CObject* GetPolarimeterDevice() { return nullptr; }
  // True when the sphere shows the polarimeter's live readings (through
  // GetPolarimeterDevice) rather than a record of the application.
  virtual bool SphereFollowsPolarimeter() { return false; }
};

}  // namespace travo
