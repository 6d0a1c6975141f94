/*
 * Pins how parseJson turns text into typed values, how strictlyEqual compares them, and which
 * texts are refused with JsonParseError.
 */
#include <gtest/gtest.h>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {
namespace {

TEST(AnyCodable, DecodingKeepsKindsAndMakesIntegralNumbersIntegers) {
  const AnyCodable value =
      parseJson(R"([1, 1.5, "s", true, null, {"a": []}, 3.0, 18446744073709551615])");
  ASSERT_TRUE(value.is_array());
  EXPECT_TRUE(value[0].is_number_integer());
  EXPECT_TRUE(value[1].is_number_float());
  EXPECT_TRUE(value[2].is_string());
  EXPECT_TRUE(value[3].is_boolean());
  EXPECT_TRUE(value[4].is_null());
  EXPECT_TRUE(value[5]["a"].is_array());
  // The value decides, not the spelling: 3.0 has no fractional part and becomes the integer 3,
  // while 1.5 stays a double.
  EXPECT_TRUE(value[6].is_number_integer());
  EXPECT_EQ(value[6].get<std::int64_t>(), 3);
  EXPECT_TRUE(value[7].is_number_float()) << "beyond int64 becomes a double";
}

TEST(AnyCodable, StrictEqualityTellsIntegersFromDoubles) {
  EXPECT_FALSE(strictlyEqual(AnyCodable(1), AnyCodable(1.0)));
  EXPECT_TRUE(strictlyEqual(parseJson(R"({"a":[1,"x"]})"), parseJson(R"({"a":[1,"x"]})")));
  EXPECT_FALSE(strictlyEqual(parseJson(R"({"a":[1]})"), parseJson(R"({"a":[1.5]})")));
  EXPECT_FALSE(strictlyEqual(parseJson(R"({"a":1})"), parseJson(R"({"b":1})")));
}

TEST(AnyCodable, MalformedTextThrows) {
  EXPECT_THROW(parseJson("{"), JsonParseError);
  EXPECT_THROW(parseJson("{\"a\":1} trailing"), JsonParseError);
  // The byte 0xff never occurs in valid UTF-8, so a string holding it is refused even though its
  // quotes and braces are in order.
  EXPECT_THROW(parseJson("\"\xff\""), JsonParseError);
}

}  // namespace
}  // namespace varno
