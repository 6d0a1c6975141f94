#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/WiringStatus.hpp"
#include "ViewModels/Shell/ShellTint.hpp"

namespace varno {

class WiringManager;

// The "Router Wiring" popover under the toolbar's pill: every supported client with its wiring
// state and one action, "Wire" or "Unwire", whose outcome is shown under the client's row until
// the next action on that client. A new model starts without outcomes, so each opening of the
// popover starts clean. Actions run on the main thread and block it until the files are
// written; failures only show in the row's result line.
class WiringPopoverModel {
 public:
  struct Result {
    bool isError = false;
    std::string message;

    friend bool operator==(const Result&, const Result&) = default;
  };

  struct Row {
    std::string id;
    std::string displayName;
    std::string symbol;
    WiringStatus status;
    ShellTint dotTint;
    std::string statusText;
    std::string statusTooltip;
    std::string buttonTitle;  // "Wire" or "Unwire"
    bool buttonProminent;     // "Wire" stands out
    bool dividerAfter;        // every row but the last
    std::optional<Result> result;
  };

  static constexpr std::string_view title = "Router Wiring";
  static constexpr std::string_view headerSymbol = "link";
  static constexpr int width = 340;

  explicit WiringPopoverModel(WiringManager& wiring);
  ~WiringPopoverModel();
  WiringPopoverModel(const WiringPopoverModel&) = delete;
  WiringPopoverModel& operator=(const WiringPopoverModel&) = delete;

  // "3/7": wired clients over supported clients, as the pill counts them.
  std::string countText() const;
  std::vector<Row> rows() const;

  // The popover came on screen: statuses are detected again.
  void appeared();
  // The row's button: wires a client that is not wired, unwires a wired one.
  void press(const std::string& clientID);
  void wire(const ClientProfile& profile);
  void unwire(const ClientProfile& profile);

  // The result line's symbol and colours.
  static std::string_view resultSymbol(const Result& result);
  static ShellTint resultSymbolTint(const Result& result);
  static ShellTint resultTextTint(const Result& result);

  // Runs when the rows changed (statuses published, an action's outcome).
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  WiringStatus statusOf(const ClientProfile& profile) const;
  void setResult(const ClientProfile& profile, std::optional<Result> result);

  WiringManager& wiring_;
  std::map<std::string, Result> results_;
  ObserverList::Token wiringToken_;
  ObserverList observers_;
};

}  // namespace varno
