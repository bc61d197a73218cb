#include "InstrumentErrors.h"

#include "Format.h"
#include "PromptHost.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

struct ErrorText {
  unsigned code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {1, "Frame Sync Error 1"},
    {2, "Packet Sync Error 1"},
    {10, "Communication Error (0x0A)"},
    {13, "Parameter Out of Range"},
    {16, "Generic GPIB Error"},
    {17, "General Error (0x11)"},
    {33, "Frame Sync Error 2"},
    {34, "Packet Sync Error 2"},
    {49, "Frame Sync Error 3"},
    {50, "Packet Sync Error 3"},
    {51, "Unsupported Firmware - Please update instrument."},
    {52, "Instrument Not Activated"},
    {57, "Wrong Number of Parameters"},
    {58, "Internal Error"},
    {59, "Generic RS232 Error"},
    {60, "Could Not Open RS232 Port"},
    {61, "Transmit Error"},
    {62, "Receive Error"},
    {63, "Could Not Open Interface"},
    {64, "Unsupported Operation"},
    {65, "Timeout"},
    {66, "Instrument Not Activated"},
    {67, "Instrument Is Locked"},
    {68, "Unsupported Instrument"},
    {69, "Unknown Filetype"},
    {70, "Instrument Not Present"},
    {71, "Packet Retransmitted"},
    {72, "Frame Shift Error"},
    {73, "Operation Not Supported"},
    {74, "Polarimeter Not Present"},
    {75, "Polarization Controller Not Present"},
    {76, "TLS Not Present"},
    {77, "CRC Checksum Error"},
    {78, "Illegal TLS Sweep Settings"},
    {79, "Could Not Open File"},
    {81, "Polarimeter Locked"},
    {82, "Waiting for Lambda-Log Data"},
    {84, "Instrument Health Check Failed"},
    {86, "No suitable firmware found in ZIP-file"},
    {87, "User Interruption"},
    {88, "Ranging Error"},
    {89, "Restart Instrument Now"},
    {98, "Trigger BNC Cable Not Connected"},
    {99, "Server Application Travo.exe not found"},
    {100, "Unknown Command."},
    {102, "Invalid Driver File"},
    {103, "The Reference Wavelength Range Does Not Fit To The Measurement."},
    {104,
     "The data cannot be evaluated. Try to reduce the resolution parameter, increase measurement wavelength range "
     "or increase number of data points."},
    {106, "Power Meter Not Present"},
    {108, "Could Not Create Path"},
    {109, "Could Not Connect to Server."},
    {110, "Server is Busy."},
    {111, "PER Analyzer Not Present"},
    {112, "Server Not Present"},
    {113, "Evaluation Emergency Stop (DOP>DOPMax)."},
    {114, "Evaluation Emergency Stop (DOP<DOPMin)."},
    {115, "Evaluation Emergency Stop (NaN found)."},
    {1028, "PolController not Installed"},
    {1537, "No calibration data"},
    {1538, "Wavelength out of range"},
    {1540, "Measurement in progress"},
    {1545, "Overrange"},
    {1546, "Underrange"},
    {1550, "Spurious SOP"},
    {1552, "DMA-Error"},
    {1553, "Searching Tx"},
    {1554, "Tx Detected"},
    {1556, "RX Data Ignored"},
    {1557, "Calculating"},
    {1558, "Acquiring"},
    {1559, "No Reference Data"},
    {1560, "Reference Data Stored"},
    {1568, "Transmitter Changed"},
    {0x80000104u, "No listeners on GPIB bus"},
};

// The code that has a text of its own but is shown as nothing.
constexpr int kSilentCode = 1541;

std::string TableText(int code) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.code == static_cast<unsigned>(code)) return entry.text;
  return {};
}

}  // namespace

std::string InstrumentErrorText(int code, int mode) {
  if (code == kSilentCode) return {};
  std::string text = TableText(code);
  if (mode > 0 || text.empty()) {
    if (mode < 2 && code == 0) return text;
    return StrFormat("Error code: 0x%X ", static_cast<unsigned>(code)) + text;
  }
  return text;
}

int InstrumentErrorMessageBox(const char* title, int code) {
  // The driver's own text buffer holds 259 characters; the box shows the same.
  std::string text = InstrumentErrorText(code, 1);
  if (text.size() >= 260) text.resize(259);
  std::string message;
  if (title && code != 0)
    message = std::string(title) + "\r" + text;
  else if (title)
    message = std::string(title) + "\rOK.";
  else if (code != 0)
    message = "An error occurred!\r" + text;
  else
    message = "Operation successful.\rErrorcode:" + text;
  ScopedMessageBoxCount modal;
  return PromptHost().MessageBox(message, "", MB_OK | MB_ICONWARNING);
}

}  // namespace travo
