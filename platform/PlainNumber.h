// Numbers in the texts a user reads. Defined with the formatter
// (Format.cpp).
#pragma once

#include <string>

namespace travo {

// A number as a user reads it in a message: never in exponent form ("%g"
// printed a limit of 2147483.647 ms as "2.14748e+06"), with as few decimals
// (at most nine) as give the value back (a value that is a float, such as a
// rate an instrument took, as that float: 0.998f is "0.998"), no trailing
// zeros and no "-0". Values beyond 1e15 in size, which no limit of ours
// reaches, and non-finite ones keep "%g".
std::string PlainNumber(double value);

}  // namespace travo
