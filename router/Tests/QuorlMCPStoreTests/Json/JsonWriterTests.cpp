/*
 * Pins the exact text that prettyJson, compactJson and prettyJsonOrdered produce, mostly by
 * comparing whole strings, and what they refuse to write. Values come from parseJson or are built
 * in place; two tests read the output back through parseJson to show that text and doubles
 * survive. The layout is fixed: keys sorted unless the value is an ordered_json, a space on both
 * sides of the colon in the pretty forms, and slashes escaped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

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
  // The flag decides only the final line feed; the expected text without it is one character
  // shorter.
  EXPECT_EQ(prettyJson(value, false), expected.substr(0, expected.size() - 1));
}

TEST(JsonWriter, KeysSortByCodePointNotLocale) {
  AnyCodable value = AnyCodable::object();
  // Inserted out of order; the expected order follows B 0x42, _ 0x5F, a 0x61, b 0x62, é 0xE9.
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
    // The bad number sits two objects deep, so a check of the top level alone would miss it.
    AnyCodable value = {{"result", {{"x", bad}}}};
    EXPECT_THROW(prettyJson(value, true), JsonEncodeError);
    EXPECT_THROW(compactJson(value), JsonEncodeError);
  }
}

// JSON text is UTF-8: a value, key or text holding bytes that are not is refused, wherever it
// stands, so no store file or line is written that no reader takes; every character of other
// scripts is written as it is.
TEST(JsonWriter, TextThatIsNotUtf8IsRefusedAndUtf8IsKept) {
  for (const std::string bad :
       {"caf\xE9", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "end\xE2\x82", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(compactJson(AnyCodable{{"text", bad}}), JsonTextNotUtf8Error);
    EXPECT_THROW(prettyJson(AnyCodable{{bad, 1}}, true), JsonTextNotUtf8Error);
    EXPECT_THROW(prettyJsonOrdered(nlohmann::ordered_json::array({"a", bad}), false),
                 JsonTextNotUtf8Error);
  }
  const std::string kept = "caf\u00E9 \u65E5\u672C \U0001F600 \uFFFD";
  EXPECT_EQ(compactJson(AnyCodable{{"t", kept}}), "{\"t\":\"" + kept + "\"}");
  EXPECT_EQ(parseJson(compactJson(AnyCodable{{"t", kept + "/\n"}}))["t"], kept + "/\n");
}

TEST(JsonWriter, DoublesRoundTrip) {
  for (double number : {0.1, -2.5, 1e-7, 123456.789, 1e300}) {
    const AnyCodable back = parseJson(compactJson(AnyCodable(number)));
    // Compared exactly, without a tolerance: the writer must print enough digits to get the same
    // double back.
    EXPECT_EQ(back.get<double>(), number);
  }
}

}  // namespace
}  // namespace varno
