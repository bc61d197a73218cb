// CVelkGpibMaster: the process-wide link to the GPIB master port of a Velk
// instrument.
//
// Some of the maker's USB instruments carry a GPIB controller port. The link
// object holds the driver-library channel of that instrument ("USB::" + the
// descriptor rest), switches its GPIB master function on and off, and turns
// GPIB writes, reads and serial polls into datagrams through VelkDriverDll.
// Several GPIB drivers share it, counted by Open and Close; every request
// runs under the object's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CVelkGpibMaster {
 public:
  CVelkGpibMaster() = default;
  // Closes a link still held (without force).
  ~CVelkGpibMaster();
  CVelkGpibMaster(const CVelkGpibMaster&) = delete;
  CVelkGpibMaster& operator=(const CVelkGpibMaster&) = delete;

  // Opens or joins the link to "USB::" + `descriptor`; 0, or 63 when no link
  // could be made. A new link is kept only when the master function is on
  // and active. Joining a held link counts one more user and switches the
  // master on again when it went off.
  int Open(const std::string& descriptor);
  // Ends one use; with `force` while two or more users hold the link, closes
  // it at once. The last use switches the master off first unless the
  // setting "KeepGPIBMaster" is not 0. 0.
  int Close(int force);
  // True while one or more users hold the link.
  int IsOpen();
  // One GPIB write of `text` to `address`, 30 ms after the call; the driver
  // library's result. A refusal (0x80000103) switches the master on again.
  int Write(int address, const std::string& text);
  // A whole GPIB answer of `address`, joined from 900-byte parts until the
  // status says message complete; 0, the first failed request's error, or
  // 0xBFFF003E after 16000 ms or above 1 MiB of text.
  int Read(int address, std::string& text);
  // One serial poll; 0 or the result code of the reply (10 when the reply is
  // shorter than 8 bytes).
  int ReadStatusByte(int address, uint16_t& status);
  // From the GPIB status request; 0, the request's error, or 10 when the
  // reply is shorter than 12 bytes.
  int IsMasterActive(int& active);
  int IsMessageComplete(int& complete);
  // Switch the instrument's GPIB master function; 0 or an error.
  int EnableMaster();
  int DisableMaster();
  // System variables of the master instrument (type 6: 32-bit integer). A
  // failed read gives the value -1.
  int ReadSystemVariable(int group, int id, int index, int32_t& value);
  int WriteSystemVariable(int group, int id, int index, int type, int32_t value);

  int GetLink() const { return m_Link; }
  int GetOpenCount() const { return m_OpenCount; }
  const std::string& GetDescriptor() const { return m_Descriptor; }

 private:
  // The GPIB status request's reply.
  struct GpibStatus {
    int32_t messageComplete = 0;
    int32_t controllerFlags = 0;
    int32_t controllerStatus = 0;
  };
  // 0, the request's error, or 10 when the reply is too short to tell.
  int ReadGpibStatus(GpibStatus& status);
  // Unlocks the switch (0.16.0), reads the master state (0.19.0) and sends
  // the switch request when the state differs; 0 or the first error.
  int SwitchMaster(bool on);
  // One datagram on the link (data type code 0, flag 0); the reply, when
  // asked for, is copied into `reply` and the channel released.
  int Request(int module, int command, const std::vector<uint8_t>& data, std::vector<uint8_t>* reply);

  int m_Link = -1;
  std::string m_Descriptor;
  int m_OpenCount = 0;
  std::recursive_mutex m_Lock;
};

// The program's one link object.
CVelkGpibMaster& TheVelkGpibMaster();
