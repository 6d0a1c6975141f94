#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {
namespace {

TEST(JsonWriter, PrettyFormMatchesTheStoreLayoutByteForByte) {
  const AnyCodable value = parseJson(R"({
    "zeta": {"url": "https://example.com/a/b", "empty": {}, "list": []},
    "alpha": [1, 2.5, "x", true, null, {"b": 1, "a": "é✓"}],
    "Beta": "tab\there \"quoted\" back\\slash \u0001"
  })");
  const std::string expected =
      "{\n"
      "  \"Beta\" : \"tab\\there \\\"quoted\\\" back\\\\slash \\u0001\",\n"
      "  \"alpha\" : [\n"
      "    1,\n"
      "    2.5,\n"
      "    \"x\",\n"
      "    true,\n"
      "    null,\n"
      "    {\n"
      "      \"a\" : \"é✓\",\n"
      "      \"b\" : 1\n"
      "    }\n"
      "  ],\n"
      "  \"zeta\" : {\n"
      "    \"empty\" : {\n"
      "\n"
      "    },\n"
      "    \"list\" : [\n"
      "\n"
      "    ],\n"
      "    \"url\" : \"https:\\/\\/example.com\\/a\\/b\"\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(prettyJson(value, true), expected);
  EXPECT_EQ(prettyJson(value, false), expected.substr(0, expected.size() - 1));
}

TEST(JsonWriter, KeysSortByCodePointNotLocale) {
  AnyCodable value = AnyCodable::object();
  for (const char* key : {"é", "b", "B", "a", "_"}) value[key] = 0;
  EXPECT_EQ(compactJson(value), R"({"B":0,"_":0,"a":0,"b":0,"é":0})");
}

TEST(JsonWriter, CompactFormAndTopLevelEmptyContainers) {
  EXPECT_EQ(compactJson(parseJson(R"({"a":[1,{"b":"c/d"}],"e":{}})")),
            R"({"a":[1,{"b":"c\/d"}],"e":{}})");
  EXPECT_EQ(prettyJson(AnyCodable::object(), false), "{\n\n}");
  EXPECT_EQ(prettyJson(AnyCodable::array(), false), "[\n\n]");
}

TEST(JsonWriter, OrderedFormKeepsInsertionOrder) {
  nlohmann::ordered_json value;
  value["z"] = 1;
  value["a"] = "x";
  EXPECT_EQ(prettyJsonOrdered(value, false), "{\n  \"z\" : 1,\n  \"a\" : \"x\"\n}");
}

TEST(JsonWriter, NonFiniteNumbersAreRefused) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    AnyCodable value = {{"result", {{"x", bad}}}};
    EXPECT_THROW(prettyJson(value, true), JsonEncodeError);
    EXPECT_THROW(compactJson(value), JsonEncodeError);
  }
}

TEST(JsonWriter, DoublesRoundTrip) {
  for (double number : {0.1, -2.5, 1e-7, 123456.789, 1e300}) {
    const AnyCodable back = parseJson(compactJson(AnyCodable(number)));
    EXPECT_EQ(back.get<double>(), number);
  }
}

}  // namespace
}  // namespace varno
