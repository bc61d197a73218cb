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
  // could be made.
  int Open(const std::string& descriptor);
  // Ends one use; with `force` while two or more users hold the link, closes
  // it at once. 0.
  int Close(int force);
  // True while one or more users hold the link.
  int IsOpen();
  // One GPIB write of `text` to `address`; the driver library's result.
  int Write(int address, const std::string& text);
  // A whole GPIB answer of `address`; 0 or an error.
  int Read(int address, std::string& text);
  // One serial poll; 0 or the result code of the reply.
  int ReadStatusByte(int address, uint16_t& status);
  // From the GPIB status request; 0 or the request's error.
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
