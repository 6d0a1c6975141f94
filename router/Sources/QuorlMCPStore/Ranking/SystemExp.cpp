#include "QuorlMCPStore/Ranking/SystemExp.hpp"

#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

using ExpFunction = double (*)(double);

// 2^k for a normal k (-1022 … 1023), made from its bits: ldexp would link libm again.
double twoTo(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

ExpFunction loadExp() {
  void* library = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
  void* function = library != nullptr ? dlsym(library, "exp") : nullptr;
  if (function == nullptr) {
    const char* reason = dlerror();
    mcpLog(std::string("[Ranking] ") + LIBM_SO + " could not be loaded (" +
           (reason != nullptr ? reason : "no exp") + "); scores use a portable exponential.");
    return portableExp;
  }
  return reinterpret_cast<ExpFunction>(function);
}

}  // namespace

double systemExp(double x) {
  static const ExpFunction function = loadExp();
  return function(x);
}

double portableExp(double x) {
  if (x != x) return x;
  if (x > 709.8) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  // x = k·ln 2 + r with |r| ≤ ln 2 / 2; ln 2 in two parts so k·ln2High is exact.
  constexpr double kLog2E = 1.4426950408889634;
  constexpr double kLn2High = 6.93147180369123816490e-01;
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  const double scaled = x * kLog2E;
  const int k = static_cast<int>(scaled + (scaled < 0 ? -0.5 : 0.5));
  const double r = (x - k * kLn2High) - k * kLn2Low;
  // Horner's form of the series to r^14/14!, whose remainder is far below an ulp for |r| ≤ 0.35.
  double sum = 1.0;
  for (int n = 14; n >= 1; --n) sum = 1.0 + sum * r / n;
  if (k > 1023) return sum * twoTo(1023) * twoTo(k - 1023);
  if (k < -1022) return sum * twoTo(-1022) * twoTo(k + 1022);
  return sum * twoTo(k);
}

}  // namespace varno
