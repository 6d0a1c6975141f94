#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The router's settings for the life of the process, from its command line and environment.
struct RouterOptions {
  static constexpr std::int64_t kDefaultIdleMs = 120000;

  std::optional<std::string> namespaceName;  // absent: every server of the store
  std::int64_t idleMs = kDefaultIdleMs;
  // How long a child may take to list its tools on its connection; absent: the orchestrator's
  // own limit. From VARNO_TOOL_LISTING_LIMIT_MS (milliseconds, at least 0): a way to try a slow
  // server, and for tests.
  std::optional<std::chrono::milliseconds> toolListingLimit;

  // Reads the environment through a function so tests need not touch the real one; nullopt
  // stands for a variable that is not set.
  using Environment = std::function<std::optional<std::string>(const char* name)>;

  // `arguments` are those after the program path. Options: "--namespace <name>",
  // "--namespace=<name>", "--idle <ms>", "--idle=<ms>" (a later one wins; anything else is
  // skipped). AGENT_NAMESPACE (trimmed of spaces and tabs) applies only when no option named a
  // namespace, an empty one included; AGENT_IDLE_MS (untrimmed) wins over "--idle".
  static RouterOptions parse(const std::vector<std::string>& arguments,
                             const Environment& environment);
  // The same with the process environment.
  static RouterOptions fromProcess(int argc, char** argv);
};

// An optional "+" or "-" and decimal digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseSignedInteger(std::string_view text);

}  // namespace varno
