#pragma once

namespace varno {

// e^x as the C library's libm computes it, bit for bit, with libm opened the first time a
// value is needed rather than with the program. Only ranking needs an exponential, and linking
// libm made every start of the router and the command-line tool map and relocate one more
// library for that one function, a tenth of the start of a small store. Ranking orders by the
// value, so the value must stay libm's own.
double systemExp(double x);

// The exponential used only when libm cannot be opened (it ships with the C library, so this
// is a broken system): range reduction by ln 2 and a Taylor series, within two units in the
// last place of libm's.
double portableExp(double x);

}  // namespace varno
