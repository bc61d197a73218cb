// What an application asks of a laser-source device while it borrows the
// laser for a check of its own (the trigger-cable check): the device's
// sweep option (whether the next sweep records a wavelength log), to be
// cleared for the check and put back after it, and stopping the sweep.
// The laser itself is reached through the device's driver
// (CDeviceGeneric::GetDriver).
//
// The laser-source device implements this beside CDeviceGeneric; the
// applications' base finds it by a cross-cast, so it needs neither the
// device's class nor its library. GUI thread only.
#pragma once

namespace travo {

class ILaserSweepDevice {
 public:
  virtual ~ILaserSweepDevice() = default;
  // The sweep option: 1 when the next sweep records a wavelength log.
  virtual int GetUseLambdaLog() const = 0;
  virtual void SetUseLambdaLog(int on) = 0;
  // Ends the sweep (and the stepped mode) and forgets that one runs; 0 or
  // the driver's error.
  virtual int StopSweep() = 0;
};

}  // namespace travo
