// The rules of the driver property sheet and its interface page, without
// windows: which page the sheet opens on, when it holds the demo-data page,
// the GPIB address inside a VISA descriptor and the descriptor with a new
// address, and the baud-rate list of serial links.
#pragma once

#include <string>
#include <vector>

namespace travo::sheet {

// The model whose sheet may hold the demo-data and USB-image page.
inline constexpr const char* kDemoPageModel = "KX-9";

// The index of the page the sheet opens on: the last page whose run-time
// class name equals `remembered` exactly (case-sensitive), or -1 when none
// does (the sheet keeps its first page).
int RememberedPageIndex(const std::vector<std::string>& pageClassNames, const std::string& remembered);

// Whether the sheet holds the demo-data page: only with the option flag and
// the model code "KX-9" (exact).
bool HasDemoDataPage(bool optionFlag, const std::string& modelCode);

// The rates of the baud-rate list, in item order.
inline constexpr int kBaudRates[] = {9600, 19200, 57600, 115200};
inline constexpr int kBaudRateCount = 4;
// The item shown for a rate: its own, and the last (115200) for any rate
// the list does not hold.
int BaudIndexForRate(int rate);
// The rate of an item; `fallback` for an index outside the list (no item
// chosen).
int BaudRateForIndex(int index, int fallback);
// The baud rate matters only for serial links: descriptors that begin with
// "COM" (case-sensitive).
bool IsSerialDescriptor(const std::string& descriptor);

// The GPIB address of a descriptor such as "GPIB0::30::INSTR": the decimal
// number (leading blanks and a sign allowed, digits up to the first other
// character) between its first and second "::". -1 when the descriptor does
// not begin with "GPIB", lacks the second "::" or holds no number there; a
// number beyond the int range gives -1 as well.
int ParseGpibAddress(const std::string& descriptor);
// The descriptor up to and including its first "::", then the address and
// "::INSTR" ("GPIB0::30::INSTR" with 12 gives "GPIB0::12::INSTR"). A
// descriptor without "::" keeps its whole text before the "::".
std::string RewriteGpibAddress(const std::string& descriptor, int address);

// The addresses an instrument accepts as its new GPIB address.
inline constexpr int kMinGpibAddress = 10;
inline constexpr int kMaxGpibAddress = 30;
// The address typed into the address dialog: the whole text (blanks around
// it allowed) must be a decimal integer from 10 to 30. False otherwise, with
// the message the dialog shows in `message`.
bool ParseNewGpibAddress(const std::string& text, int& address, std::string& message);

// The remote-GPIB wait bar: the position after a tick (steps of 10, 90 is
// followed by 0).
inline int NextWaitPosition(int position) { return (position + 10) % 100; }

}  // namespace travo::sheet
