/*
 * Turns the wiring manager's profiles and statuses into display rows and carries out a row's
 * button press. Rows are built afresh on each call; only the last outcome per client is kept here,
 * keyed by profile id. A press ends in wire or unwire, which hand success or failure to setResult,
 * and that tells the observers to read the rows again. Status changes reach the same observers
 * through the subscription made at construction.
 */
#include "ViewModels/Shell/WiringPopoverModel.hpp"

#include <exception>

#include "Managers/Support/CountedNoun.hpp"
#include "Managers/Wiring/WiringManager.hpp"

namespace varno {

WiringPopoverModel::WiringPopoverModel(WiringManager& wiring) : wiring_(wiring) {
  // The callback captures this, so the destructor must remove it by its token, and the manager has
  // to outlive the model.
  wiringToken_ = wiring_.addStatusesObserver([this] { observers_.notify(); });
}

WiringPopoverModel::~WiringPopoverModel() { wiring_.removeStatusesObserver(wiringToken_); }

std::string WiringPopoverModel::countText() const {
  return std::to_string(wiring_.wiredCount()) + "/" + std::to_string(wiring_.profiles().size());
}

WiringStatus WiringPopoverModel::statusOf(const ClientProfile& profile) const {
  const auto& statuses = wiring_.statuses();
  // A client without an entry in the map counts as not configured, so its row offers "Wire" and a
  // press wires it.
  const auto found = statuses.find(profile.id);
  return found == statuses.end() ? WiringStatus::notConfigured : found->second;
}

std::vector<WiringPopoverModel::Row> WiringPopoverModel::rows() const {
  const auto& profiles = wiring_.profiles();
  std::vector<Row> rows;
  for (const auto& profile : profiles) {
    // Starts as the row of an unconfigured client; the cases below override only what differs, so
    // a partly configured one keeps the prominent "Wire" button. The divider test compares ids
    // with the last profile: of three clients, the first two get a divider.
    Row row{profile.id,
            profile.displayName,
            profile.symbol,
            statusOf(profile),
            ShellTint::secondary,
            {},
            {},
            "Wire",
            true,
            profile.id != profiles.back().id,
            std::nullopt};
    switch (row.status) {
      case WiringStatus::notConfigured:
        row.statusText = "Not configured";
        row.statusTooltip =
            "No config file for this client yet. Wire it to create one pointing at the Varno "
            "router.";
        break;
      case WiringStatus::wired:
        row.dotTint = ShellTint::green;
        row.statusText = "Connected";
        row.statusTooltip = "Connected — this client's config routes MCP through the Varno router.";
        row.buttonTitle = "Unwire";
        row.buttonProminent = false;
        break;
      case WiringStatus::other:
        row.dotTint = ShellTint::orange;
        row.statusText = "Partial — not routed";
        row.statusTooltip =
            "This client has its own MCP servers but isn't routed through Varno. Wire it to "
            "route them through the router (your existing servers are imported, not lost).";
        break;
    }
    if (const auto found = results_.find(profile.id); found != results_.end()) {
      row.result = found->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void WiringPopoverModel::appeared() { wiring_.detect(); }

void WiringPopoverModel::press(const std::string& clientID) {
  for (const auto& profile : wiring_.profiles()) {
    if (profile.id != clientID) continue;
    // Both other statuses lead to wire. An id that matches no profile leaves the loop without
    // doing anything.
    if (statusOf(profile) == WiringStatus::wired) {
      unwire(profile);
    } else {
      wire(profile);
    }
    return;
  }
}

void WiringPopoverModel::wire(const ClientProfile& profile) {
  // Drops the previous outcome first, so an old message cannot stand beside a new attempt.
  setResult(profile, std::nullopt);
  try {
    const auto result = wiring_.wire(profile);
    // A failed import comes back in the result instead of as an exception, so it must be tested
    // before the success text is built.
    if (result.importError) {
      // Nothing was wired: the client's servers would otherwise be in neither place.
      setResult(profile, Result{true, profile.displayName +
                                          " was not wired: its servers could not be imported (" +
                                          *result.importError + ")."});
      return;
    }
    setResult(profile,
              Result{false, "Wired — imported " + countedNoun(result.imported.size(), "server") +
                                ". Restart " + profile.displayName + " to apply."});
  } catch (const std::exception& error) {
    setResult(profile, Result{true, error.what()});
  }
}

void WiringPopoverModel::unwire(const ClientProfile& profile) {
  setResult(profile, std::nullopt);
  try {
    wiring_.unwire(profile);
    setResult(profile, Result{false, "Unwired. Restart " + profile.displayName + " to apply."});
  } catch (const std::exception& error) {
    setResult(profile, Result{true, error.what()});
  }
}

void WiringPopoverModel::setResult(const ClientProfile& profile, std::optional<Result> result) {
  // A value replaces the stored outcome; nullopt erases it. Erasing where nothing was stored
  // returns early, so a client's first press notifies once from here, and a repeated press twice:
  // for the clearing and for the new outcome.
  if (result) {
    results_[profile.id] = std::move(*result);
  } else if (results_.erase(profile.id) == 0) {
    return;
  }
  observers_.notify();
}

std::string_view WiringPopoverModel::resultSymbol(const Result& result) {
  return result.isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

ShellTint WiringPopoverModel::resultSymbolTint(const Result& result) {
  return result.isError ? ShellTint::red : ShellTint::green;
}

ShellTint WiringPopoverModel::resultTextTint(const Result& result) {
  return result.isError ? ShellTint::red : ShellTint::secondary;
}

}  // namespace varno
