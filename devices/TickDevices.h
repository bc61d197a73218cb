// What the application's periodic tick asks of the polarimeter and
// laser-source devices beyond CDeviceGeneric: the polarimeter's trigger and
// sampling settings, and whether a laser sweep holds the next acquisition
// back.
//
// The device classes implement these beside CDeviceGeneric; the tick finds
// them by a cross-cast, so a device without them simply never waits for a
// trigger or a sweep. GUI thread only.
#pragma once

namespace travo {

class IPolarimeterTickDevice {
 public:
  virtual ~IPolarimeterTickDevice() = default;
  // 2 waits for the software trigger.
  virtual int GetTriggerMode() = 0;
  // Set by the remote command "Trigger"; the tick clears it after starting
  // an acquisition.
  virtual int GetSoftTrigger() = 0;
  virtual int SetSoftTrigger(int flag) = 0;
  // Non-zero when acquisitions follow the active laser source's sweep.
  virtual int GetSynchronisation() = 0;
  // The sampling interval the sampling step writes to the instrument.
  virtual double GetSamplingInterval() = 0;
};

class ILaserTickDevice {
 public:
  virtual ~ILaserTickDevice() = default;
  // True while the laser's sweep state holds a synchronised polarimeter's
  // next acquisition: both sweep state flags of the device and the sweep
  // flag of its driver are set.
  virtual bool HoldsSynchronisedAcquisition() = 0;
};

}  // namespace travo
