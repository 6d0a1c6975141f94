#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/MCPServer.hpp"
#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCPOps/HarvestResult.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "ViewModels/Servers/ServerAdoption.hpp"
#include "ViewModels/Servers/ServersTint.hpp"

namespace varno {

class MCPServerManager;
class ServerCatalog;

// The inspector of the selected server: where it runs, its switch and exposure, its harvested
// tools or why it has none, Refresh (a harvest of that server) and a test call of one of its
// tools. Harvests and test calls run on worker threads over <home>/.agent; their outcomes come
// back through the dispatcher as texts on screen, never as thrown errors.
//
// The shell hands it the shown server again after every reload; when the shown name changes,
// the note and the test call's state start afresh, and outcomes of work started for the
// previous server are not shown. Main thread only.
class ServerInspectorModel {
 public:
  // May block and throw; run on a worker thread.
  using Harvest = std::function<std::vector<HarvestResult>(const std::string& name)>;
  using ToolCall =
      std::function<MCPCallToolResult(const std::string& prefixedName, const AnyCodable& args)>;

  struct Work {
    // Default: the operations facade over <home>/.agent.
    Harvest harvest;
    ToolCall toolCall;
  };

  struct Callout {
    std::string text;
    std::string_view symbol;
    ServersTint tint = ServersTint::secondary;
    bool prominent = true;
  };

  static constexpr std::int64_t callTimeoutMs = 30000;
  static constexpr std::string_view argsError =
      "Args must be a JSON object, e.g. {\"key\": \"value\"}";
  static constexpr std::string_view exposureHeader = "Exposure";
  static constexpr std::string_view toolsHeader = "Tools";
  static constexpr std::string_view activeTitle = "Active";
  static constexpr std::string_view routedTitle = "Routed";
  static constexpr std::string_view directTitle = "Direct";
  static constexpr std::string_view removeTitle = "Remove";
  static constexpr std::string_view removeSymbol = "trash";
  static constexpr std::string_view testTitle = "Test";
  static constexpr std::string_view testSymbol = "play";
  static constexpr std::string_view refreshSymbol = "arrow.clockwise";
  static constexpr std::string_view switchedOffSymbol = "info.circle";
  static constexpr std::string_view variantSymbol = "square.on.square.dashed";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view toolPlaceholder = "Select a tool";
  static constexpr std::string_view argsLabel = "Args (JSON)";
  static constexpr std::string_view runSymbol = "play.fill";
  static constexpr std::string_view noOutput = "(no output)";

  ServerInspectorModel(MCPServerManager& manager, ServerCatalog& catalog, Dispatcher& dispatcher,
                       const std::filesystem::path& home, Work work = {});
  ~ServerInspectorModel();
  ServerInspectorModel(const ServerInspectorModel&) = delete;
  ServerInspectorModel& operator=(const ServerInspectorModel&) = delete;

  // Told after every change of its own state or of the server list.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The server to show; a different name resets the note and the test call's state.
  void setServer(const MCPServer& server);
  const MCPServer& server() const { return server_; }

  // Header.
  std::optional<std::string> iconURL() const;
  std::string_view fallbackSymbol() const;
  std::optional<std::string> subtitle() const;
  std::string_view placeTag() const { return server_.isRemote ? "REMOTE" : "LOCAL"; }
  ServersTint placeTint() const {
    return server_.isRemote ? ServersTint::orange : ServersTint::secondary;
  }

  // Details: the endpoint, or the command with its arguments as a shell reads them
  // (shellCommandLine); shown whole (shownCommand::text): control characters written as escapes,
  // a long run of blanks as a count.
  std::string_view detailsSymbol() const { return server_.isRemote ? "link" : "terminal"; }
  std::string detailsText() const;
  std::optional<std::string> variantNote() const;
  // For a local server the router starts without variables of its environment that only other
  // servers name: which, and how the server gets one.
  std::optional<std::string> environmentNote() const;
  // For a local server: "Runs in <folder>" (ServerFolderText), where the router will start it.
  std::optional<std::string> startFolderText() const;
  // Under the folder field, for a server given a vault value: that each start in the agent's
  // folder (as "." chooses) asks for its secret again (ServerFolderText::onceOnlyNote).
  std::optional<std::string> chosenFolderNote() const;
  // The folder the user chose for it (its entry's `cwd`), empty when none is chosen.
  std::string chosenFolder() const;
  // Chooses the folder (empty: the router chooses again).
  void setChosenFolder(const std::string& folder);
  static constexpr std::string_view chosenFolderPlaceholder =
      "A folder, ~/…, or “.” for the agent’s";
  // For a server an agent wrote that the user has not made theirs: the mark and what clears it.
  // None while the tools' callout already says it (an agent's remote on an untrusted host).
  std::optional<Callout> agentMarkCallout() const;

  // Exposure.
  bool isDirect() const { return server_.exposure == "direct"; }
  std::string_view exposureExplanation() const;
  // A switch-on that would make an agent's server the user's writes nothing: it returns the
  // confirmation to show first, and confirmSwitchOn writes it once the user saw it.
  std::optional<ServerAdoption> setActive(bool active);
  void confirmSwitchOn();
  void setExposure(const std::string& exposure);

  // Tools, by name in code-point order.
  std::vector<IndexableTool> tools() const;
  std::string toolCountText() const { return std::to_string(tools().size()); }
  // Why there are no tools; shown only when there are none.
  Callout discoveryCallout() const;
  // The cached tools the server's entry switches off, by their own names: never offered to
  // agents, so neither listed above, counted, estimated nor offered to the test call.
  std::vector<std::string> switchedOffTools() const;
  // "Switched off: a, b" under the listed tools; nullopt when none is off or none is on (the
  // callout then says so).
  std::optional<std::string> switchedOffText() const;

  // Bottom bar.
  const std::optional<std::string>& refreshNote() const { return refreshNote_; }
  bool isRefreshing() const { return isRefreshing_; }
  std::string_view refreshTitle() const { return isRefreshing_ ? "Refreshing\u2026" : "Refresh"; }
  bool refreshEnabled() const { return !isRefreshing_; }
  bool testEnabled() const { return !tools().empty(); }
  // Harvests the shown server, then records the outcome and reloads the list.
  void refreshTools();

  // Test call.
  std::string sheetTitle() const { return "Test call \u2014 " + server_.name; }
  const std::string& selectedToolName() const { return selectedToolName_; }
  void setSelectedToolName(std::string name);
  const std::string& argsJSON() const { return argsJSON_; }
  void setArgsJSON(std::string text);
  bool isRunning() const { return isRunning_; }
  std::string_view runTitle() const { return isRunning_ ? "Running\u2026" : "Run"; }
  bool runEnabled() const { return !selectedToolName_.empty() && !isRunning_; }
  const std::optional<std::string>& callOutput() const { return callOutput_; }
  // The output area's text: the output, or "(no output)" when it is empty.
  std::string shownOutput() const;
  void runCall();

  // Blocks until every refresh and call started so far has handed its outcome to the
  // dispatcher.
  void waitForWork() { background_.waitForWorkers(); }

  // The text items of a result, one per line, trimmed; "[tool error]" first for an error.
  static std::string renderToolResult(const MCPCallToolResult& result);

 private:
  void changed() { observers_.notify(); }
  MCPServer listedServer() const;

  MCPServerManager& manager_;
  ServerCatalog& catalog_;
  Work work_;
  MCPServer server_;
  // Counts the shown names, so outcomes for an earlier one are not shown.
  std::uint64_t generation_ = 0;

  // The shown server's MCPServerManager::definitionVersion when its note was made.
  std::uint64_t shownVersion_ = 0;
  bool isRefreshing_ = false;
  std::optional<std::string> refreshNote_;
  std::string selectedToolName_;
  std::string argsJSON_ = "{}";
  bool isRunning_ = false;
  std::optional<std::string> callOutput_;

  ObserverList::Token managerToken_;
  ObserverList::Token catalogToken_;
  ObserverList observers_;
  // Last, so its workers are joined before anything they report to goes away.
  BackgroundWork background_;
};

}  // namespace varno
