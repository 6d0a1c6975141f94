/*
 * Runs jsonTopLevelStrings and parseJson over the same texts and requires the same outcome from
 * both. For accepted texts fromFullParse turns the parsed value into the expected list; for
 * refused ones each function must throw JsonParseError, with the message left uncompared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/JsonTopLevelStrings.hpp"

namespace varno {
namespace {

using Strings = std::vector<std::optional<std::string>>;

// What a full parse says of the same members: the reader must agree with it on every text.
std::optional<Strings> fromFullParse(const std::string& text,
                                     const std::vector<std::string>& keys) {
  const AnyCodable value = parseJson(text);
  if (!value.is_object()) return std::nullopt;
  Strings strings;
  for (const auto& key : keys) {
    const auto member = value.find(key);
    // A member of another type counts like a missing one: {"name":7,"description":null} gives two
    // empty entries, not an empty result.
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
  };
  const std::vector<std::string> keys = {"name", "description"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Results are matched by position, so the names passed here must stand in the same order as
    // keys.
    EXPECT_EQ(jsonTopLevelStrings(text, {"name", "description"}), fromFullParse(text, keys));
  }
}

TEST(JsonTopLevelStrings, ThrowsWhereAFullParseThrows) {
  const std::string deep =
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  // The literals are wrapped in std::string because the braced list needs one element type, the
  // one deep already has.
  for (const std::string& text : {std::string("{"), std::string(R"({"name":"x"} trailing)"),
                                  std::string("{\"name\":\"\xff\"}"), std::string(""),
                                  std::string(R"({"name":"x",})"), deep}) {
    SCOPED_TRACE(text.substr(0, 40));
    // Shows first that the text is one the full parse refuses; EXPECT lets the remaining texts run
    // after a failure.
    EXPECT_THROW(parseJson(text), JsonParseError);
    EXPECT_THROW(jsonTopLevelStrings(text, {"name"}), JsonParseError);
  }
}

}  // namespace
}  // namespace varno
