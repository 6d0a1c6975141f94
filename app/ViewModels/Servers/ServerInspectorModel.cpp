/*
 * Backs the inspector of one server: it keeps a copy of the shown server, derives its texts from
 * the manager and the catalog, and runs refreshes and test calls on workers. Edits start from the
 * manager's listed entry rather than the shown copy, and the manager's observer brings the result
 * back into that copy. Background work captures the shown-name generation when it starts, and its
 * completion compares it before touching what is on screen. Refreshes also carry the entry's
 * definition version, so a note about an entry changed meanwhile is dropped.
 */
#include "ViewModels/Servers/ServerInspectorModel.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <variant>

#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"
#include "Support/ShownCommand.hpp"
#include "ViewModels/Servers/AgentMarkDisplay.hpp"
#include "ViewModels/Servers/DiscoveryStateDisplay.hpp"
#include "ViewModels/Servers/ServerFolderText.hpp"

namespace varno {

namespace {

constexpr std::string_view kInspectorWhitespace = " \t\n\r\v\f";

// Blank text is answered first, so a last non-blank character surely exists afterwards. For "  a b
// " first is 2 and last is 4, which keeps 3 characters.
std::string inspectorTrimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kInspectorWhitespace);
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(kInspectorWhitespace);
  return std::string(text.substr(first, last - first + 1));
}

std::string inspectorMessage(const std::exception& error) {
  return std::string("Failed: ") + error.what();
}

// "a, b, c".
std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

ServerInspectorModel::ServerInspectorModel(MCPServerManager& manager, ServerCatalog& catalog,
                                           Dispatcher& dispatcher,
                                           const std::filesystem::path& home, Work work)
    : manager_(manager), catalog_(catalog), work_(std::move(work)), background_(dispatcher) {
  // A path of its own, which both default functions copy, so neither depends on `home` or on this
  // model when it runs on a worker.
  const auto root = home / ".agent";
  // The user asks for these in the inspector, which shows the server's command and whether an
  // agent wrote it: they start it even while an agent's mark stands (ChildStart).
  if (!work_.harvest) {
    // Only a function the caller left empty gets this default, so a caller may replace either one
    // alone. Each run builds its own Operations and StoreManager on the worker.
    work_.harvest = [root](const std::string& name) {
      return Operations(StoreManager(root), StartedFor::userSawIt)
          .harvest(name, std::chrono::milliseconds(MCPServerManager::harvestTimeLimit));
    };
  }
  if (!work_.toolCall) {
    work_.toolCall = [root](const std::string& prefixedName, const AnyCodable& args) {
      return Operations(StoreManager(root), StartedFor::userSawIt)
          .toolCall(prefixedName, args, std::nullopt, callTimeoutMs);
    };
  }
  managerToken_ = manager_.addObserver([this] {
    // A write changes the listed server in place (same id): show it as it is now.
    for (const auto& server : manager_.servers()) {
      // The name must match too: an entry renamed under the same id is not taken over here,
      // because a new name has to pass through setServer, which resets the note and the test call.
      if (server.id == server_.id && server.name == server_.name) server_ = server;
    }
    // The note told of a connection to the entry as it was; it says nothing of the new one.
    if (const auto version = manager_.definitionVersion(server_.name); version != shownVersion_) {
      shownVersion_ = version;
      refreshNote_.reset();
    }
    changed();
  });
  catalogToken_ = catalog_.addObserver([this] { changed(); });
}

ServerInspectorModel::~ServerInspectorModel() {
  // Both observers capture `this`, so they must be gone before the members they use are destroyed.
  manager_.removeObserver(managerToken_);
  catalog_.removeObserver(catalogToken_);
}

void ServerInspectorModel::setServer(const MCPServer& server) {
  // The same name keeps the note, the arguments and the output, so a reload of the list does not
  // wipe what the user is working on.
  if (server.name != server_.name) {
    // Outcomes still on their way now carry an older generation. Their completions leave the busy
    // flags alone, which is why both flags are cleared here; otherwise Refresh and Run would stay
    // off for the new server.
    ++generation_;
    isRefreshing_ = false;
    refreshNote_.reset();
    selectedToolName_.clear();
    argsJSON_ = "{}";
    isRunning_ = false;
    callOutput_.reset();
  }
  server_ = server;
  // Taken before observers are told, so the next manager notification does not see a version
  // change that is only a change of server.
  shownVersion_ = manager_.definitionVersion(server_.name);
  changed();
}

std::optional<std::string> ServerInspectorModel::iconURL() const {
  return catalog_.iconURL(server_);
}

std::string_view ServerInspectorModel::fallbackSymbol() const {
  return server_.isRemote ? "cloud.fill" : "shippingbox.fill";
}

std::optional<std::string> ServerInspectorModel::subtitle() const {
  if (const auto author = catalog_.author(server_)) return "from " + *author;
  return std::nullopt;
}

std::string ServerInspectorModel::detailsText() const {
  // Whole, nothing out of sight (shownCommand::text): a long run of blanks is a count.
  if (server_.isRemote) return shownCommand::text(server_.url.value_or("remote endpoint"), false);
  // As a shell reads it: an argument with a space or a ";" in it never reads as more words or
  // another command.
  return shownCommand::text(shellCommandLine(server_.command, server_.args), false);
}

std::optional<std::string> ServerInspectorModel::variantNote() const {
  const auto meta = catalog_.meta(server_.name);
  // No catalog entry and an entry without a note both end as nullopt.
  return meta ? meta->variantNote : std::nullopt;
}

std::optional<std::string> ServerInspectorModel::environmentNote() const {
  if (server_.isRemote) return std::nullopt;
  // The set gives each name once and in sorted order, so the sentence stays the same between
  // calls.
  const std::set<std::string> withheld = manager_.variablesWithheldFrom(server_.name);
  if (withheld.empty()) return std::nullopt;
  std::string names;
  for (const std::string& name : withheld) names += (names.empty() ? "" : ", ") + name;
  return "Started without " + names + ", which only other servers name; a server that needs " +
         (withheld.size() == 1 ? "it" : "one") +
         " names it in its own pass-through list (env_vars).";
}

std::optional<std::string> ServerInspectorModel::startFolderText() const {
  if (server_.isRemote) return std::nullopt;
  const std::optional<ServerStartFolder> folder = manager_.startFolderOf(server_.name);
  if (!folder) return std::nullopt;
  return "Runs in " + ServerFolderText::described(*folder);
}

std::optional<std::string> ServerInspectorModel::chosenFolderNote() const {
  if (server_.isRemote) return std::nullopt;
  const std::optional<ServerStartFolder> folder = manager_.startFolderOf(server_.name);
  if (!folder) return std::nullopt;
  return ServerFolderText::onceOnlyNote(*folder);
}

std::string ServerInspectorModel::chosenFolder() const {
  return manager_.chosenFolderOf(server_.name).value_or("");
}

void ServerInspectorModel::setChosenFolder(const std::string& folder) {
  // An empty string stands for no chosen folder on both sides, so clearing a folder that was never
  // chosen writes nothing.
  if (server_.isRemote || folder == chosenFolder()) return;
  manager_.setStartFolder(server_.name, folder);
}

std::optional<ServerInspectorModel::Callout> ServerInspectorModel::agentMarkCallout() const {
  if (!manager_.isAgentMarked(server_.name) || manager_.untrustedAgentHost(server_)) {
    return std::nullopt;
  }
  return Callout{AgentMarkDisplay::inspectorText(server_.isRemote, server_.isActive),
                 AgentMarkDisplay::symbol, AgentMarkDisplay::tint, true};
}

std::string_view ServerInspectorModel::exposureExplanation() const {
  // Any exposure other than "direct" is explained as routed.
  if (isDirect()) {
    return "Tools exposed to the host LLM as first-class tools \u2014 full schemas in context.";
  }
  return "Tools stay behind the router's search_tools / execute_tool \u2014 minimal context.";
}

MCPServer ServerInspectorModel::listedServer() const {
  // The list changes in place after a write; the shown copy may be older than it.
  for (const auto& server : manager_.servers()) {
    // Matched by id alone, so an edit reaches an entry even after a rename. If the entry is no
    // longer listed, the shown copy is used.
    if (server.id == server_.id) return server;
  }
  return server_;
}

std::optional<ServerAdoption> ServerInspectorModel::setActive(bool active) {
  // updateServer receives a whole server, so the copy has to start from the listed entry; from an
  // older one, the edit would carry outdated values of the other fields along.
  MCPServer copy = listedServer();
  if (auto adoption = ServerAdoption::forSwitch(manager_, copy, active)) return adoption;
  copy.isActive = active;
  manager_.updateServer(copy);
  return std::nullopt;
}

// Asks nothing itself: the call stands for the user's consent, so it belongs after a confirmation
// returned by setActive.
void ServerInspectorModel::confirmSwitchOn() {
  MCPServer copy = listedServer();
  copy.isActive = true;
  manager_.updateServer(copy);
}

void ServerInspectorModel::setExposure(const std::string& exposure) {
  MCPServer copy = listedServer();
  copy.exposure = exposure;
  manager_.updateServer(copy);
}

std::vector<IndexableTool> ServerInspectorModel::tools() const {
  std::vector<IndexableTool> result;
  for (const auto& tool : manager_.allTools()) {
    if (tool.serverName == server_.name) result.push_back(tool);
  }
  // std::string compares bytes, which for UTF-8 is code-point order.
  std::stable_sort(result.begin(), result.end(),
                   [](const IndexableTool& a, const IndexableTool& b) { return a.name < b.name; });
  return result;
}

ServerInspectorModel::Callout ServerInspectorModel::discoveryCallout() const {
  // The first case that holds wins, so the order is the priority: an untrusted host, then tools
  // all switched off, then unreadable vault secrets, then variables of the agents' environment.
  // The plain discovery state is used only when none of them explains the missing tools.
  if (const auto host = manager_.untrustedAgentHost(server_)) {
    const auto display = DiscoveryStateDisplay::untrustedAgentServer();
    return {DiscoveryStateDisplay::untrustedAgentHint(*host), display.symbol, display.tint, true};
  }
  if (const auto off = switchedOffTools(); !off.empty()) {
    return {"Every tool of this server is switched off (" + joinedNames(off) + ").",
            switchedOffSymbol, ServersTint::secondary, false};
  }
  if (const auto unreadable = manager_.unreadableVaultSecrets(server_.name); !unreadable.empty()) {
    const auto display = DiscoveryStateDisplay::of(DiscoveryState::needsAuth);
    return {DiscoveryStateDisplay::vaultOffHint(unreadable), display.symbol, display.tint, true};
  }
  if (const auto variables = manager_.agentEnvironmentVariables(server_.name); !variables.empty()) {
    const auto display = DiscoveryStateDisplay::agentEnvironment();
    return {DiscoveryStateDisplay::agentEnvironmentHint(variables), display.symbol, display.tint,
            true};
  }
  const DiscoveryState state = manager_.discoveryState(server_, 0);
  const auto display = DiscoveryStateDisplay::of(state);
  // A server that has no tools by design leaves the user nothing to do, so only that state is
  // shown without prominence.
  return {DiscoveryStateDisplay::actionHint(state, manager_.harvestError(server_.name)),
          display.symbol, display.tint, state != DiscoveryState::emptyByDesign};
}

std::vector<std::string> ServerInspectorModel::switchedOffTools() const {
  return manager_.switchedOffTools(server_.name);
}

std::optional<std::string> ServerInspectorModel::switchedOffText() const {
  const auto off = switchedOffTools();
  if (off.empty() || tools().empty()) return std::nullopt;
  return "Switched off: " + joinedNames(off);
}

void ServerInspectorModel::refreshTools() {
  if (isRefreshing_) return;
  isRefreshing_ = true;
  refreshNote_.reset();
  changed();
  // Name, generation and version are read before the work starts, since the shown server and its
  // entry may both change while it runs.
  const std::string name = server_.name;
  const std::uint64_t generation = generation_;
  const std::uint64_t version = manager_.definitionVersion(name);
  using Outcome = std::variant<std::vector<HarvestResult>, std::string>;
  // The worker gets copies of the function and the name, not `this`. An exception turns into the
  // string alternative of Outcome, so a failure travels back the same way as a result.
  background_.run(
      [harvest = work_.harvest, name]() -> Outcome {
        try {
          return harvest(name);
        } catch (const std::exception& error) {
          return inspectorMessage(error);
        }
      },
      [this, name, generation, version](Outcome outcome) {
        // Stays empty when the harvest threw or returned nothing; the recording step below tells
        // those cases apart from a real result by it.
        std::optional<HarvestResult> first;
        std::string note;
        if (const auto* failure = std::get_if<std::string>(&outcome)) {
          note = *failure;
        } else if (const auto& results = std::get<0>(outcome); results.empty()) {
          note = "No result for " + name + ".";
        } else {
          first = results.front();
          if (first->ok) {
            note = "Refreshed " + name + " \u2014 " + std::to_string(first->toolCount) +
                   (first->toolCount == 1 ? " tool." : " tools.");
          } else {
            note = "Refresh failed: " + first->error.value_or("unknown error");
          }
        }
        // Guards only what is on screen. The recording below runs for an earlier server too,
        // because the outcome belongs to the harvested name, whichever server is shown now.
        if (generation == generation_) {
          isRefreshing_ = false;
          // An entry changed meanwhile was not what it reached: no note tells of it.
          if (version == manager_.definitionVersion(name)) refreshNote_ = note;
          changed();
        }
        if (first) {
          // Passes the version read at the start, not the current one, so the outcome stays tied
          // to the definition that was harvested.
          manager_.recordHarvest(*first, version);
        } else {
          // Not ok and without an error: the name counts as tried, its last error stays.
          manager_.recordHarvest(HarvestResult{name, 0, false, std::nullopt}, version);
        }
        manager_.loadServers();
      });
}

void ServerInspectorModel::setSelectedToolName(std::string name) {
  selectedToolName_ = std::move(name);
  changed();
}

void ServerInspectorModel::setArgsJSON(std::string text) {
  argsJSON_ = std::move(text);
  changed();
}

std::string ServerInspectorModel::shownOutput() const {
  // No call yet and a call that returned no text look the same here; callOutput still tells them
  // apart.
  if (!callOutput_ || callOutput_->empty()) return std::string(noOutput);
  return *callOutput_;
}

void ServerInspectorModel::runCall() {
  // One call at a time, and none without a tool; the same condition as runEnabled, kept here for
  // callers that do not go through the button.
  if (selectedToolName_.empty() || isRunning_) return;
  std::string argsText = inspectorTrimmed(argsJSON_);
  // A cleared field counts as a call without arguments.
  if (argsText.empty()) argsText = "{}";
  std::optional<AnyCodable> args;
  try {
    AnyCodable parsed = parseJson(argsText);
    // Valid JSON such as "[1]" leaves args empty, and so does text that fails to parse, such as
    // "{"; both end in the same message below.
    if (parsed.is_object()) args = std::move(parsed);
  } catch (const std::exception&) {
  }
  if (!args) {
    // Nothing is called with arguments that are not an object.
    callOutput_ = std::string(argsError);
    changed();
    return;
  }
  isRunning_ = true;
  callOutput_.reset();
  changed();
  // Server "files" and tool "read" give "files__read". nameProblem keeps "__" out of new server
  // names, so the prefix stays clear.
  const std::string prefixedName = server_.name + "__" + selectedToolName_;
  const std::uint64_t generation = generation_;
  background_.run(
      [call = work_.toolCall, prefixedName, args = std::move(*args)]() -> std::string {
        try {
          // Rendering sits inside the try as well, so an exception from it also ends as text. The
          // handler for refusals stands first because handlers are tried in order.
          return renderToolResult(call(prefixedName, args));
        } catch (const ToolTargetError& refused) {
          // Refused before anything was started (a tool switched off): no failure of the server.
          return std::string("Not called: ") + refused.what();
        } catch (const std::exception& error) {
          return inspectorMessage(error);
        }
      },
      [this, generation](std::string output) {
        // Returns without touching isRunning_: setServer has already cleared it, and it may by now
        // belong to a call of the new server.
        if (generation != generation_) return;
        isRunning_ = false;
        callOutput_ = std::move(output);
        changed();
      });
}

std::string ServerInspectorModel::renderToolResult(const MCPCallToolResult& result) {
  std::string joined;
  bool first = true;
  for (const auto& item : result.content) {
    // Items that are not objects, or have no string under "text", are skipped without leaving an
    // empty line: text "a", an image and text "b" give "a" and "b" on two lines.
    if (!item.is_object()) continue;
    const auto text = item.find("text");
    if (text == item.end() || !text->is_string()) continue;
    // A flag rather than a test for empty text, so an empty first item still counts as a line
    // until the trim.
    if (!first) joined += "\n";
    joined += text->get<std::string>();
    first = false;
  }
  joined = inspectorTrimmed(joined);
  // Added after the trim, so an error without any text still shows its marker, while a success
  // without text stays empty and shownOutput fills in.
  if (result.isError.value_or(false)) return "[tool error]\n" + joined;
  return joined;
}

}  // namespace varno
