// The texts of the instruments' status codes and the box that shows one.
// Lives below the instrument link so that records and exports can tell a
// failed write without linking the driver library.
#pragma once

#include <string>

namespace travo {

// The code's text. Mode 0 gives the table's text alone (a code without one
// gets its number); mode 1 puts "Error code: 0x.. " before it except for
// code 0; mode 2 always does. The silent code gives "".
std::string InstrumentErrorText(int code, int mode);

// A warning box with `title` and the code's text (or "OK." for 0); its
// answer.
int InstrumentErrorMessageBox(const char* title, int code);

}  // namespace travo
