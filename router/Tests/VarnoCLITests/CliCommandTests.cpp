/*
 * Checks how command-line words become a command, without running one, and how a tool's result is
 * flattened into the text to print. Parsing reports bad input through the kind `usageError` and a
 * problem text, so the table can compare kinds alone and the lines after it look at the filled-in
 * fields.
 */
#include <gtest/gtest.h>

#include "VarnoCLI/CliCommand.hpp"
#include "VarnoCLI/VarnoCli.hpp"

namespace varno {
namespace {

using Kind = CliCommand::Kind;

TEST(CliCommand, Parsing) {
  struct Case {
    std::vector<std::string> arguments;
    Kind kind;
  };
  // Arguments for `execute` must be a JSON object: `{oops` does not parse and `[1]` parses but is
  // an array, so both are usage errors.
  const std::vector<Case> cases = {
      {{}, Kind::usageError},
      {{"--help"}, Kind::help},
      {{"help"}, Kind::help},
      {{"search", "-h"}, Kind::help},
      {{"search"}, Kind::usageError},
      {{"search", "build", "an", "app"}, Kind::search},
      {{"execute"}, Kind::usageError},
      {{"execute", "a__b"}, Kind::execute},
      {{"execute", "a__b", "{}", "extra"}, Kind::usageError},
      {{"execute", "a__b", "{oops"}, Kind::usageError},
      {{"execute", "a__b", "[1]"}, Kind::usageError},
      {{"servers"}, Kind::servers},
      {{"servers", "x"}, Kind::usageError},
      {{"skills"}, Kind::skills},
      {{"harvest"}, Kind::harvest},
      {{"harvest", "a", "b"}, Kind::usageError},
      {{"help-topics"}, Kind::helpTopics},
      {{"help-search", "vault", "secrets"}, Kind::helpSearch},
      {{"help-read"}, Kind::usageError},
      {{"help-read", "vault"}, Kind::helpRead},
      {{"frobnicate"}, Kind::usageError},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& argument : c.arguments) label += argument + " ";
    EXPECT_EQ(CliCommand::parse(c.arguments).kind, c.kind) << label;
  }

  const CliCommand search = CliCommand::parse({"search", "build", "an", "app"});
  EXPECT_EQ(search.query, "build an app");
  const CliCommand execute = CliCommand::parse({"execute", "a__b", R"({"x": [1, "y"]})"});
  EXPECT_EQ(execute.name, "a__b");
  EXPECT_EQ(execute.arguments, AnyCodable({{"x", {1, "y"}}}));
  // Left-out arguments become an empty object, not null.
  EXPECT_EQ(CliCommand::parse({"execute", "a__b"}).arguments, AnyCodable::object());
  EXPECT_EQ(CliCommand::parse({"harvest", "s"}).name, "s");
  EXPECT_EQ(CliCommand::parse({"frobnicate"}).problem, "Unknown command \"frobnicate\".");
}

TEST(CliCommand, ResultText) {
  // Text items give their bare text; the image item becomes compact JSON with its keys sorted and
  // its slash escaped. Line feeds join the items, with none at the end.
  EXPECT_EQ(resultContentText({{"content",
                                {{{"type", "text"}, {"text", "one"}},
                                 {{"type", "image"}, {"data", "AA=="}, {"mimeType", "image/png"}},
                                 {{"type", "text"}, {"text", "two"}}}}}),
            "one\n{\"data\":\"AA==\",\"mimeType\":\"image\\/png\",\"type\":\"image\"}\ntwo");
  EXPECT_EQ(resultContentText({{"content", AnyCodable::array()}}), "");
  EXPECT_EQ(resultContentText(nullptr), "");
}

}  // namespace
}  // namespace varno
