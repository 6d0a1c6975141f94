#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "ViewModels/Onboarding/OnboardingColor.hpp"

namespace varno {

// The scan step: which state it shows, one card per client, the heading's server chip, and the
// two switches that bring in the clients' rules files and the user's own skills. Every choice is
// written straight into the model's selections. Main thread only.
class ScanStepModel {
 public:
  enum class State { scanning, error, empty, loaded };

  struct Chip {
    std::string text;
    std::string_view symbol;
    OnboardingColor color = OnboardingColor::secondary;

    friend bool operator==(const Chip&, const Chip&) = default;
  };

  // One client's card.
  struct Card {
    std::string profileID;
    std::string displayName;
    std::string symbol;  // accent when installed, secondary otherwise
    bool installed = false;
    bool isSelected = false;  // installed and selected
    // The servers of the client's files, without the router's own entry.
    std::size_t serverCount = 0;
    Chip statusChip;
    // Installed clients only: "Can't read config", else the server count when there is one.
    std::optional<Chip> secondChip;
    double opacity = 1;  // 0.55 for a client that is not installed

    // "checkmark.circle.fill" (accent) or "circle" (secondary); none when not installed.
    std::optional<std::string_view> selectionMark() const;
  };

  // One "Also bring in" switch.
  struct ExtraRow {
    enum class Kind { rules, skills };
    Kind kind = Kind::rules;
    std::string_view symbol;
    std::string title;
    std::string_view detail;
    bool isOn = false;

    friend bool operator==(const ExtraRow&, const ExtraRow&) = default;
  };

  static constexpr std::string_view scanningText = "Looking for your agent setups\u2026";
  static constexpr std::string_view errorTitle = "Scan failed";
  static constexpr std::string_view retryTitle = "Retry";
  static constexpr std::string_view retrySymbol = "arrow.clockwise";
  static constexpr std::string_view emptyTitle = "No agents installed yet";
  static constexpr std::string_view emptySymbol = "magnifyingglass";
  static constexpr std::string_view emptyDescription =
      "Varno didn't find any supported agent apps on this computer. You can add servers and "
      "wire agents anytime from the main window.";
  static constexpr std::string_view title = "What we found";
  static constexpr std::string_view subtitle =
      "Pick the agents to bring into Varno. We'll import their tools and route them through one "
      "place.";
  static constexpr std::string_view calloutText =
      "Nothing changes until you confirm on the next step \u2014 and you can restore your "
      "original setup anytime.";
  static constexpr std::string_view calloutSymbol = "checkmark.shield";
  static constexpr std::string_view notInstalledText = "Not installed";
  static constexpr std::string_view extrasTitle = "Also bring in";

  explicit ScanStepModel(OnboardingModel& model) : model_(model) {}

  State state() const;
  // The phase's text in the error state.
  const std::string& errorMessage() const { return model_.phase().message(); }

  // "<n> server(s)" when the scan found at least one server.
  std::optional<Chip> headingChip() const;
  // One per client of the scan, in its order.
  std::vector<Card> cards() const;
  // Adds or removes an installed client; a client that is not installed is never chosen.
  void toggle(const std::string& profileID);

  // The rows of the extras block; none means no block.
  std::vector<ExtraRow> extras() const;
  // All or nothing: a non-empty selection is emptied, an empty one takes every existing rules
  // file (every skill Varno does not manage). Nothing before the scan.
  void toggleRules();
  void toggleSkills();

  // Takes the snapshot and scans again.
  void retry() { model_.captureOriginalThenScan(); }

 private:
  std::set<std::string> existingRules() const;
  std::set<std::string> customSkills() const;

  OnboardingModel& model_;
};

}  // namespace varno
