// The instrument a CPLD update talks to once the DSP's monitor has handed
// its serial port to the instrument's command interface: a temporary
// polarimeter device whose Velk driver runs on "COM%d" at the monitor's
// rate. Tests give the DSP pages a fake instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travo::dspmon {

class IDspCpldInstrument {
 public:
  // Disconnects and deletes the temporary device.
  virtual ~IDspCpldInstrument() = default;
  // Activates the device unless it is active. 0 or the device's code.
  virtual int Activate() = 0;
  virtual int GetVolumeNames(std::vector<std::string>& names) = 0;
  // Writes (replaces) a file of the flash file system. 0 = written.
  virtual int WriteFile(const std::string& volume, const std::string& name, const std::string& data) = 0;
  // Programs the CPLD from the SVF file stored as `name`: 0, 0x103 when
  // writing to the CPLD failed, else a Velk error code.
  virtual int ProgramCpld(const std::string& volume, const std::string& name, const std::string& path) = 0;
  virtual int DeleteFile(const std::string& volume, const std::string& name) = 0;
};

// 0x103: the CPLD could not be written (the part may be unusable now).
inline constexpr int kCpldWriteFailed = 0x103;
// The Velk drivers of this program have no CPLD programming command: the
// real instrument reports this code for ProgramCpld.
inline constexpr int kCpldProgrammingUnavailable = 0x10F;

// The message of a failed CPLD update step: the code in hex, and for
// kCpldWriteFailed the warning that the part may be unusable.
std::string CpldErrorText(int code);

// A temporary polarimeter device on COM`port` at `baud`.
std::unique_ptr<IDspCpldInstrument> MakeTemporaryDeviceCpldInstrument(int port, uint32_t baud);

}  // namespace travo::dspmon
