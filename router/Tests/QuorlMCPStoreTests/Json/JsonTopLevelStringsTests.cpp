/*
 * Checks jsonTopLevelStrings, which picks named string members out of a JSON text, against
 * parseJson run on the same text. The accepted texts go through fromFullParse, whose answer serves
 * as the expected value, so no result is written by hand. The refused texts go through both
 * functions, and the two error messages must be equal. A change in what parseJson accepts or
 * reports therefore has to be matched by the reader.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Json/JsonTopLevelStrings.hpp"

namespace varno {
namespace {

using Strings = std::vector<std::optional<std::string>>;

// What a full parse says of the same members: the reader must agree with it on every text.
std::optional<Strings> fromFullParse(const std::string& text,
                                     const std::vector<std::string>& keys) {
  const AnyCodable value = parseJson(text);
  // Two kinds of nothing are kept apart: a top level that is no object, such as 42, gives no list
  // at all, while {} gives a list with one empty entry per key.
  if (!value.is_object()) return std::nullopt;
  Strings strings;
  for (const auto& key : keys) {
    const auto member = value.find(key);
    // The end check comes first because an end iterator must not be dereferenced. An absent member
    // and one that is no string both give an empty entry, so {"name":7} yields two of them for
    // name and description.
    strings.push_back(member != value.end() && member->is_string()
                          ? std::optional<std::string>(member->get<std::string>())
                          : std::nullopt);
  }
  return strings;
}

TEST(JsonTopLevelStrings, AgreesWithAFullParse) {
  const std::vector<std::string> texts = {
      R"({"name":"echo","description":"Says it back"})",
      R"({"description":"only"})",
      R"({"name":7,"description":null})",
      R"({"name":"first","name":"last"})",
      R"({"name":"string first","name":{"then":"object"}})",
      R"({"name":["array"],"name":"string last"})",
      R"({"inner":{"name":"nested"},"list":[{"name":"x"}],"name":"top"})",
      R"({"name":"esc\"aped \u00e9 \ud83d\ude00","description":"tab\there"})",
      R"({})",
      R"(["name","echo"])",
      R"("name")",
      R"(42)",
      "  {\n \"name\" : \"spaced\" \n}\n",
      R"({"name":"a\/b \\ \" \b\f\n\r\t \u0041\u00e9\u20ac\u0000","description":""})",
      R"({"n\u0061me":"escaped key","name":"plain"})",
      R"({"inputSchema":{"proper\/ties":{"x\"y":[1,-0,2.5e-3,1E+2,0.0]}},"name":"n"})",
      R"({"name":"surrogates \ud83d\ude00 \u00e9"})",
      R"({"big":123456789012345678901234567890,"name":"after a big number"})",
      R"({"tiny":1e-99,"huge":1.5e99,"name":true,"description":false})",
      "{\"name\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}",
      "\xef\xbb\xbf{\"name\":\"after a byte-order mark\"}",
      R"([[[{"name":"deep"}]],{"name":[]},"name"])",
      R"({"a":[],"b":{},"c":[{}],"name":"empty containers"})",
      std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']'),
      std::string("{\"name\":\"the parser ends at a NUL\"}\0trailing", 44),
  };
  const std::vector<std::string> keys = {"name", "description"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(jsonTopLevelStrings(text, {"name", "description"}), fromFullParse(text, keys));
  }
}

TEST(JsonTopLevelStrings, ThrowsWhereAFullParseThrows) {
  // One array deeper than kMaxJsonDepth and properly closed, so depth is the only thing wrong with
  // it.
  const std::string deep =
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  // 1e999 and the 1 followed by 400 zeros are grammatical numbers, refused because they exceed the
  // largest double, about 1.8e308.
  const std::vector<std::string> texts = {
      "{",
      R"({"name":"x"} trailing)",
      "{\"name\":\"\xff\"}",
      "{\"name\":\"\xed\xa0\x80\"}",  // a surrogate written as UTF-8
      "{\"name\":\"\xc0\xaf\"}",      // an overlong form
      "",
      "   ",
      R"({"name":"x",})",
      R"({"name":"x" "description":"y"})",
      R"({"name" "x"})",
      R"({name:"x"})",
      R"({"name":'x'})",
      R"({"name":"tab	inside"})",
      "{\"name\":\"line\nbreak\"}",
      R"({"name":"bad \x escape"})",
      R"({"name":"short \u12"})",
      R"({"name":"lone \ud83d surrogate"})",
      R"({"name":"lone \ude00 low surrogate"})",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"n":.5})",
      R"({"n":-})",
      R"({"n":1e})",
      R"({"n":1e999})",
      R"({"n":-1e999})",
      "{\"n\":1" + std::string(400, '0') + "}",
      R"({"n":tru})",
      R"({"n":nul})",
      R"([1,2,])",
      R"([1 2])",
      R"({"a":[}]})",
      R"({"a":{]})",
      deep,
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    std::string expected;
    try {
      parseJson(text);
    } catch (const JsonParseError& error) {
      expected = error.what();
    }
    // An empty message means parseJson accepted the text, so it does not belong in this list; the
    // assertion ends the test there.
    ASSERT_FALSE(expected.empty());
    try {
      jsonTopLevelStrings(text, {"name"});
      // Reached only when the call returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const JsonParseError& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
  }
}

}  // namespace
}  // namespace varno
