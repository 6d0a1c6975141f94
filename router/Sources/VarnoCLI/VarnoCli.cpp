#include "VarnoCLI/VarnoCli.hpp"

#include <set>
#include <string_view>
#include <utility>

#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/HarvestResult.hpp"
#include "QuorlMCPOps/RouterConnection.hpp"
#include "QuorlMCPOps/RouterHarvestClient.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoCLI/CliCommand.hpp"
#include "VarnoCLI/HelpDocuments.hpp"

namespace varno {
namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

void printText(std::ostream& stream, const std::string& text) {
  stream << text;
  if (text.empty() || text.back() != '\n') stream << '\n';
}

// How a text that names stored items (servers, tools, skills) is printed. A name stored before
// the store refused control characters, or written into its files by hand, could otherwise
// retitle or clear the terminal, or reorder the line it stands in; the listings hold no
// controls of their own but their line feeds.
enum class Names { asGiven, escaped };

void printText(std::ostream& stream, const std::string& text, Names names) {
  printText(stream, names == Names::escaped ? escapeControlsAndBidiOverrides(text, true) : text);
}

// The router's listings name its own tools (use_server, read_skill); a shell user reaches them
// through `varno execute`, which these lines show.
constexpr std::string_view kServersHint =
    "From a shell, warm one with: varno execute use_server '{\"name\": \"<server>\"}'";
constexpr std::string_view kSkillsHint =
    "From a shell, load one with: varno execute read_skill '{\"slug\": \"<slug>\"}'";

// The router's own tools that `varno execute` calls by name, for what the listings point to.
// vault_inject stays with agents: its consent is asked of the user for an agent's command.
bool isRouterToolForShell(const std::string& name) {
  static const std::set<std::string, std::less<>> names{
      "read_skill", "search_skills", "list_rules", "read_rules", "use_server", "release_server"};
  return names.contains(name);
}

// The router's refusals point agents to its tools; a shell user has this program's commands for
// the same, so a failure names those instead.
std::string inShellWords(std::string text) {
  static const std::pair<std::string_view, std::string_view> kAgentHints[] = {
      {"Use search_tools ", "Use `varno search <words>` "},
      {"Use list_servers ", "Use `varno servers` "},
      {"Use list_skills or search_skills ", "Use `varno skills` "},
  };
  for (const auto& [agentWords, shellWords] : kAgentHints) {
    for (std::size_t at = text.find(agentWords); at != std::string::npos;
         at = text.find(agentWords, at + shellWords.size())) {
      text.replace(at, agentWords.size(), shellWords);
    }
  }
  return text;
}

int callRouter(const std::string& tool, const AnyCodable& arguments, std::ostream& out,
               std::ostream& err, Names names = Names::asGiven, std::string_view hint = {}) {
  const JSONRPCResponse response =
      RouterConnection::callTool(RouterConnection::locateRouter(), tool, arguments);
  if (response.error) {
    printText(err, inShellWords(response.error->message), names);
    return kFailure;
  }
  const AnyCodable result = response.result.value_or(AnyCodable::object());
  const bool failed = result.is_object() && result.value("isError", false) == true;
  std::string text = resultContentText(result);
  if (failed) text = inShellWords(std::move(text));
  // Only a listing that has entries gets the way to use one.
  if (!failed && !hint.empty() && text.find("\n- ") != std::string::npos) {
    text += "\n\n" + std::string(hint);
  }
  printText(out, text, names);
  return failed ? kFailure : 0;
}

// Through the router, like every other command: the vault broker gives secrets to the router
// only, so a harvest in this process would have each one refused.
int harvest(const std::optional<std::string>& name, std::ostream& out, std::ostream& err) {
  std::vector<HarvestResult> results;
  try {
    results = harvestThroughRouter(name);
  } catch (const RouterHarvestError& refused) {
    printText(err, refused.what());
    return kFailure;
  }
  if (results.empty()) {
    printText(out, "No active servers to harvest.");
    return 0;
  }
  bool allOk = true;
  for (const HarvestResult& result : results) {
    const std::string server = escapeControlsAndBidiOverrides(result.server, false);
    if (result.ok) {
      out << server << ": " << result.toolCount << " tool" << (result.toolCount == 1 ? "" : "s")
          << "\n";
    } else {
      allOk = false;
      out << server << ": failed \u2014 "
          << escapeControlsAndBidiOverrides(result.error.value_or("unknown error"), true) << "\n";
    }
  }
  return allOk ? 0 : kFailure;
}

}  // namespace

std::string resultContentText(const AnyCodable& result) {
  if (!result.is_object() || !result.contains("content") || !result["content"].is_array()) {
    return {};
  }
  std::string text;
  for (const AnyCodable& block : result["content"]) {
    if (!text.empty()) text += '\n';
    if (block.is_object() && block.value("type", "") == "text" && block.contains("text") &&
        block["text"].is_string()) {
      text += block["text"].get<std::string>();
    } else {
      text += compactJson(block);
    }
  }
  return text;
}

int runVarnoCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const CliCommand command = CliCommand::parse(arguments);
  try {
    switch (command.kind) {
      case CliCommand::Kind::help:
        out << cliUsageText();
        return 0;
      case CliCommand::Kind::version:
        out << cliVersionText();
        return 0;
      case CliCommand::Kind::usageError:
        err << "varno: " << command.problem << "\n\n" << cliUsageText();
        return kUsage;
      case CliCommand::Kind::search:
        return callRouter("search_tools", {{"query", command.query}}, out, err, Names::escaped);
      case CliCommand::Kind::execute:
        if (isRouterToolForShell(*command.name)) {
          return callRouter(*command.name, command.arguments, out, err);
        }
        return callRouter("execute_tool",
                          {{"name", *command.name}, {"arguments", command.arguments}}, out, err);
      case CliCommand::Kind::servers:
        return callRouter("list_servers", AnyCodable::object(), out, err, Names::escaped,
                          kServersHint);
      case CliCommand::Kind::skills:
        return callRouter("list_skills", AnyCodable::object(), out, err, Names::escaped,
                          kSkillsHint);
      case CliCommand::Kind::harvest:
        return harvest(command.name, out, err);
      case CliCommand::Kind::helpTopics:
        printText(out, HelpDocuments(HelpDocuments::defaultFolder()).topicsText());
        return 0;
      case CliCommand::Kind::helpSearch:
        printText(out, HelpDocuments(HelpDocuments::defaultFolder()).searchText(command.query));
        return 0;
      case CliCommand::Kind::helpRead:
        printText(out, HelpDocuments(HelpDocuments::defaultFolder()).read(*command.name));
        return 0;
    }
  } catch (const std::exception& error) {
    printText(err, errorText(error));
    return kFailure;
  }
  return kFailure;
}

}  // namespace varno
