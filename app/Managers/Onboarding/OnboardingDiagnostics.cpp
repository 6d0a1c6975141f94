/*
 * Builds the repair request from three parts: a fixed introduction, one numbered entry for each
 * skipped client, and fixed advice. It works on the given list alone and reads no file.
 */
#include "Managers/Onboarding/OnboardingDiagnostics.hpp"

namespace varno::OnboardingDiagnostics {

std::optional<std::string> fixRequest(const std::vector<SkippedAgent>& skipped) {
  // Without this test an empty list would give a request with a heading and no files under it.
  if (skipped.empty()) return std::nullopt;
  std::string text =
      "# Help me fix an MCP config that Varno couldn't parse\n"
      "\n"
      "Varno (a Linux desktop app that routes several AI agents through one shared MCP toolset) "
      "was setting itself up and tried to wire the agents below to its router. It refused to "
      "modify their config files because they aren't valid JSON, and **left every file exactly "
      "as it was** to avoid losing data. Please fix the JSON so Varno can finish wiring these "
      "agents.\n"
      "\n"
      "## File(s) to fix\n"
      "\n";
  for (std::size_t k = 0; k < skipped.size(); ++k) {
    const auto& agent = skipped[k];
    // The full path is preferred; the bare file name stands in when the path is empty. A first
    // client "Foo" with no path and the file name "foo.json" starts its entry with "1. **Foo**"
    // and shows `foo.json`.
    const auto& location = agent.path.empty() ? agent.fileName : agent.path;
    text += std::to_string(k + 1) + ". **" + agent.displayName + "** \u2014 `" + location + "`\n";
    // The three leading spaces keep this line and the next inside the numbered item when the
    // Markdown is rendered.
    text += "   - Problem: " + agent.reason + "\n";
    text += "   - MCP servers in this file belong under the `\"" + agent.serversKey + "\"` key.\n";
  }
  // Must follow the list, because it refers to "the key named above". The names in angle brackets
  // are literal text for the reader to replace from the entries.
  text +=
      "\n"
      "## How to fix it\n"
      "\n"
      "- Open each file and check it parses as JSON, e.g. `python3 -m json.tool \"<path>\"`.\n"
      "- Common causes: a trailing comma, `//` or `/* \u2026 */` comments (JSON allows neither), "
      "single quotes instead of double quotes, an unclosed brace or bracket, a stray non-JSON "
      "line, or a leading byte-order mark (BOM).\n"
      "- The file must be a single JSON **object**. MCP servers live under the key named above, "
      "shaped like:\n"
      "  ```json\n"
      "  { \"<serversKey>\": { \"<server-name>\": { \"command\": \"\u2026\", \"args\": "
      "[\"\u2026\"] } } }\n"
      "  ```\n"
      "- **Do not delete servers the user already configured** \u2014 only repair the syntax so "
      "the existing content parses. If Varno's own `\"varno\"` entry is missing, that's fine; "
      "Varno re-adds it on the next run.\n"
      "- Preserve any other top-level keys already in the file.\n"
      "\n"
      "## When you're done\n"
      "\n"
      "- Re-validate every file parses cleanly.\n"
      "- Tell the user to reopen Varno and run setup again (or click **Retry**) \u2014 the "
      "previously-skipped agents will wire on this pass.";
  return text;
}

}  // namespace varno::OnboardingDiagnostics
