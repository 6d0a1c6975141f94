#pragma once

#include <string_view>
#include <vector>

namespace varno {

// One document the application ships and keeps installed in the agent home.
struct BuiltInDocument {
  std::string_view fileName;
  std::string_view text;
  // Whether an installed copy that no longer mentions the command-line fallback is replaced.
  bool refreshWhenMissingVarnoCLI;
};

namespace builtin {

// The mention that marks an installed built-in document as current: documents written before the
// command-line fallback existed lack it and are replaced.
inline constexpr std::string_view kVarnoCLIMention = "~/.agent/bin/varno";

// The rule that teaches agents to discover tools through the router first, and its file name.
inline constexpr std::string_view kSemanticRouterRuleName = "semantic-router-first.md";
std::string_view semanticRouterRuleText();

// The built-in rules (router first, vault access), in installation order.
const std::vector<BuiltInDocument>& rules();
// The built-in skills (using, managing, help), in installation order.
const std::vector<BuiltInDocument>& skills();
// The starter files a newly created rules folder receives, in writing order.
const std::vector<BuiltInDocument>& ruleTemplates();

}  // namespace builtin
}  // namespace varno
