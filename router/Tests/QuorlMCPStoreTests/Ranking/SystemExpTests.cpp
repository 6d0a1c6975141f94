/*
 * Holds two exponentials against std::exp: systemExp must return the same bits, while portableExp
 * may lie up to two representable doubles away. Both are swept across inputs with finite, nonzero
 * results, then tried where the result overflows, underflows or is NaN.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "QuorlMCPStore/Ranking/SystemExp.hpp"

namespace varno {
namespace {

// Ranking orders tools by 1 − e^(−1.8·raw): the loaded exponential must be libm's, bit for bit,
// or ties and orders could move.
TEST(SystemExp, IsTheCLibrarysExpBitForBit) {
  std::vector<double> inputs = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                -1e-300,
                                5e-324,
                                709.7,
                                -745.1,
                                -800.0,
                                800.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  for (double raw = 0; raw < 60; raw += 0.00731) inputs.push_back(-1.8 * raw);
  for (double x = -745; x < 709; x += 0.37) inputs.push_back(x);
  for (const double x : inputs) {
    // Comparing bit patterns also tells 0.0 from -0.0, which == would treat as equal. NaN gets its
    // own isnan check below, because a NaN has many bit patterns.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(systemExp(x)), std::bit_cast<std::uint64_t>(std::exp(x)))
        << x;
  }
  EXPECT_TRUE(std::isnan(systemExp(std::nan(""))));
}

// Distance in representable doubles between two finite, non-negative values.
std::uint64_t ulpsApart(double a, double b) {
  // For non-negative doubles the bit pattern, read as an integer, rises with the value, so
  // neighbours differ by exactly 1. A negative argument would set the top bit and break this.
  const auto x = std::bit_cast<std::uint64_t>(a);
  const auto y = std::bit_cast<std::uint64_t>(b);
  return x > y ? x - y : y - x;
}

TEST(SystemExp, PortableFallbackStaysWithinTwoUlpsOfLibm) {
  for (double x = -745.1; x < 709.7; x += 0.0917) {
    EXPECT_LE(ulpsApart(portableExp(x), std::exp(x)), 2u) << x;
  }
  for (double x = -2; x < 2; x += 0.000137) {
    EXPECT_LE(ulpsApart(portableExp(x), std::exp(x)), 2u) << x;
  }
  EXPECT_EQ(portableExp(0.0), 1.0);
  EXPECT_EQ(portableExp(-800.0), 0.0);
  EXPECT_EQ(portableExp(800.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(portableExp(std::nan(""))));
}

}  // namespace
}  // namespace varno
