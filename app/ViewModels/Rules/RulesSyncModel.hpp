#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Rules/RulesTint.hpp"

namespace varno {

// The rules sync sheet: one row per client with a global rules file, its managed block's state,
// a preview of the block an injection would write, and inject, update and remove, one client at
// a time. Statuses and previews are read from the clients' files at every call, never kept; the
// sheet keeps only the open previews and the last result per client, by client id. Main thread
// only.
class RulesSyncModel {
 public:
  // The capsule beside a client: a dot and a label in the status's colour.
  struct Badge {
    std::string label;
    RulesTint tint = RulesTint::secondary;

    bool operator==(const Badge&) const = default;
  };

  enum class ButtonAction { none, inject, remove };

  struct Button {
    std::string title;
    // Prominent buttons are filled; the others bordered.
    bool isProminent = false;
    bool isEnabled = true;
    ButtonAction action = ButtonAction::none;

    bool operator==(const Button&) const = default;
  };

  // The open preview of one client: what an injection would do, and the whole block.
  struct Preview {
    std::string summary;
    std::string newBlock;
  };

  struct Row {
    std::string id;
    std::string displayName;
    std::string symbol;
    // The rules file with the home folder written as "~".
    std::string path;
    RuleSyncStatus status = RuleSyncStatus::clientMissing;
    Badge badge;
    // The preview switch and the buttons; hidden for a client that is not installed.
    bool showsControls = false;
    std::string previewToggleTitle;
    std::string previewToggleSymbol;
    std::vector<Button> buttons;
    // Only while the controls show and the client's preview is open.
    std::optional<Preview> preview;
    // The outcome of the last action on this client.
    std::optional<RuleActionResult> result;
  };

  static constexpr std::string_view headerSymbol = "arrow.triangle.2.circlepath";
  static constexpr std::string_view title = "Sync Rules to Clients";
  static constexpr std::string_view bannerSymbol = "checkmark.shield.fill";
  static constexpr std::string_view bannerText =
      "Your existing rules are preserved and imported into ~/.agent/rules/. Only the marked block "
      "is managed, and every file is backed up before any change.";
  static constexpr std::string_view previewInfoSymbol = "info.circle";
  static constexpr std::string_view previewLabel = "Managed block to be written:";
  static constexpr std::string_view doneTitle = "Done";

  RulesSyncModel(RulesInjector& injector, SystemRuleManager& rules);
  ~RulesSyncModel();
  RulesSyncModel(const RulesSyncModel&) = delete;
  RulesSyncModel& operator=(const RulesSyncModel&) = delete;

  // Told when the sheet's content changed: an action, a preview opened or closed, or a change
  // published by the injector or the rule library.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // "<n> active rule(s) will be written into the managed block."
  std::string headerCaption() const;
  // One row per injector target, in the targets' order.
  std::vector<Row> rows() const;

  // Opens or closes the client's preview.
  void toggle(const std::string& id);
  const std::set<std::string>& expanded() const { return expanded_; }

  // Injects the block into the client's file (the action of "Inject" and "Update") and keeps
  // the outcome as the client's result; a failure is kept as a red line, never thrown.
  void inject(const std::string& id);
  // Takes the block out of the client's file, keeping the outcome likewise.
  void remove(const std::string& id);
  // Raised after each successful action: the view rebuilds every row.
  int refreshToken() const { return refreshToken_; }
  const std::map<std::string, RuleActionResult>& results() const { return results_; }

  static Badge statusBadge(RuleSyncStatus status);
  static std::vector<Button> actionButtons(RuleSyncStatus status);
  static std::string summaryLine(const RulePreview& preview);
  // "<n> bytes" up to 1023 bytes, else kilobytes rounded to the nearest whole, halves up.
  static std::string byteString(std::int64_t bytes);
  // The path with the user's home folder written as "~"; any other path unchanged.
  static std::string prettyPath(const std::filesystem::path& path);
  static std::string_view resultSymbol(const RuleActionResult& result);
  static RulesTint resultSymbolTint(const RuleActionResult& result);
  static RulesTint resultMessageTint(const RuleActionResult& result);

 private:
  std::optional<RuleTarget> target(const std::string& id) const;
  // Runs one action on the client and keeps its result: `done` on success, with " — backed up
  // to <newest backup>" before its final "." when the file has a backup, then `tail`.
  void run(const std::string& id, const std::function<void(const RuleTarget&)>& action,
           std::string_view done, const std::function<std::string(const RuleTarget&)>& tail);

  RulesInjector& injector_;
  SystemRuleManager& rules_;
  ObserverList::Token injectorToken_;
  ObserverList::Token rulesToken_;
  std::map<std::string, RuleActionResult> results_;
  std::set<std::string> expanded_;
  int refreshToken_ = 0;
  ObserverList observers_;
};

}  // namespace varno
