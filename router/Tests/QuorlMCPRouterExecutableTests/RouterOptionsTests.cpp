/*
 * Checks how command-line arguments and environment variables become router options, and where the
 * integer parser draws its limits. The tables feed each case through a helper that looks variables
 * up in a map, so the real environment of the test process plays no part. Values that cannot be
 * used are expected to fall back quietly, to another source or the default, not to raise an error.
 */
#include <gtest/gtest.h>

#include "QuorlMCPRouterExecutable/RouterOptions.hpp"

namespace varno {
namespace {

struct OptionsCase {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  std::optional<std::string> namespaceName;
  std::int64_t idleMs;
};

// A name absent from the map yields nullopt, like an unset variable, while one set to empty text
// yields that empty text.
RouterOptions parse(const OptionsCase& c) {
  return RouterOptions::parse(c.arguments, [&](const char* name) -> std::optional<std::string> {
    const auto found = c.environment.find(name);
    if (found == c.environment.end()) return std::nullopt;
    return found->second;
  });
}

TEST(RouterOptions, CommandLineAndEnvironment) {
  // The last usable occurrence of an option wins. The two options rank their sources differently:
  // --namespace beats AGENT_NAMESPACE, but AGENT_IDLE_MS beats --idle, so 5000 against 9000 gives
  // 9000. With " 9000" the space makes the variable unusable and 5000 stands.
  const std::vector<OptionsCase> cases = {
      {{}, {}, std::nullopt, 120000},
      {{"--namespace", "work", "--namespace=home"}, {}, "home", 120000},
      {{"--namespace=home", "--namespace", "work"}, {}, "work", 120000},
      {{"--namespace"}, {}, std::nullopt, 120000},
      {{"--namespace", "--idle"}, {}, "--idle", 120000},  // the next argument, whatever it is
      {{"--namespace="}, {{"AGENT_NAMESPACE", "env"}}, "", 120000},
      {{}, {{"AGENT_NAMESPACE", " \t env \t"}}, "env", 120000},
      {{}, {{"AGENT_NAMESPACE", " \t "}}, std::nullopt, 120000},
      {{}, {{"AGENT_NAMESPACE", "a\n"}}, "a\n", 120000},  // line breaks stay
      {{"--namespace", "x"}, {{"AGENT_NAMESPACE", "env"}}, "x", 120000},
      {{"--idle", "5000"}, {{"AGENT_IDLE_MS", "9000"}}, std::nullopt, 9000},
      {{"--idle", "abc"}, {}, std::nullopt, 120000},
      {{"--idle", "5000"}, {{"AGENT_IDLE_MS", " 9000"}}, std::nullopt, 5000},
      {{"--idle=+7"}, {}, std::nullopt, 7},
      {{"--idle=-3"}, {}, std::nullopt, -3},
      {{"--idle"}, {}, std::nullopt, 120000},
      {{"--idle=1", "--idle", "2"}, {}, std::nullopt, 2},
      {{"--idle=99999999999999999999"}, {}, std::nullopt, 120000},  // beyond 64 bits
      {{"--idle= 5", "--idle=5 ", "--idle=", "--idle=+"}, {}, std::nullopt, 120000},
      {{"--verbose", "-n", "x", "--idle2=5"}, {}, std::nullopt, 120000},  // ignored
  };
  for (const OptionsCase& c : cases) {
    const RouterOptions options = parse(c);
    std::string label;
    for (const auto& argument : c.arguments) label += argument + " ";
    EXPECT_EQ(options.namespaceName, c.namespaceName) << label;
    EXPECT_EQ(options.idleMs, c.idleMs) << label;
  }
}

TEST(RouterOptions, ToolListingLimitFromTheEnvironment) {
  using std::chrono::milliseconds;
  // Zero is kept as a limit of its own, distinct from no limit given; negative, malformed and
  // empty texts count as none.
  const std::vector<std::pair<std::optional<std::string>, std::optional<milliseconds>>> cases = {
      {std::nullopt, std::nullopt}, {"180000", milliseconds(180000)},
      {"0", milliseconds(0)},       {"-1", std::nullopt},
      {"10s", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& [text, limit] : cases) {
    OptionsCase c{{}, {}, std::nullopt, 120000};
    // The nullopt row leaves the variable out altogether, which keeps it apart from the row with
    // empty text.
    if (text) c.environment["VARNO_TOOL_LISTING_LIMIT_MS"] = *text;
    EXPECT_EQ(parse(c).toolListingLimit, limit) << text.value_or("(unset)");
  }
}

TEST(RouterOptions, SignedIntegerLimits) {
  EXPECT_EQ(parseSignedInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseSignedInteger("-9223372036854775808"), INT64_MIN);
  // One past the largest value is refused, not clamped or wrapped.
  EXPECT_EQ(parseSignedInteger("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseSignedInteger("+-1"), std::nullopt);
  EXPECT_EQ(parseSignedInteger("0x10"), std::nullopt);
  // Leading zeros are read as decimal, not as an octal prefix.
  EXPECT_EQ(parseSignedInteger("007"), 7);
}

}  // namespace
}  // namespace varno
