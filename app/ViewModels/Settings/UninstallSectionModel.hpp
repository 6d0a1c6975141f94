#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Uninstall/UninstallCoordinator.hpp"
#include "ViewModels/Vault/VaultTint.hpp"

namespace varno {

// The Advanced pane's uninstall section over an uninstall coordinator: what Varno has in place
// in the clients, the confirmation, the run and its report. The section itself changes nothing
// on disk; the coordinator's run does, and leaves the store alone. Main thread only.
class UninstallSectionModel {
 public:
  using Phase = UninstallCoordinator::Phase;
  using MakeCoordinator = std::function<std::unique_ptr<UninstallCoordinator>()>;

  // A symbol and a text in one colour.
  struct Label {
    std::string symbol;
    std::string text;
    VaultTint tint;

    friend bool operator==(const Label&, const Label&) = default;
  };

  // What the section shows in the coordinator's current phase, top to bottom.
  struct Contents {
    Phase phase = Phase::idle;
    // Idle with nothing in place: "No clients connected", and no button.
    std::optional<Label> nothingConnected;
    // Idle: the values of the "Connected" and "Injected into" rows, each only when it has names.
    std::optional<std::string> connected;
    std::optional<std::string> injectedInto;
    bool showsDisconnect = false;
    // Running: "Disconnecting…" beside a progress indicator.
    bool showsProgress = false;
    // Done: "Disconnected" or "Nothing to disconnect", the caption lines under it, the failures
    // and "Done".
    std::optional<Label> outcome;
    std::vector<std::string> notes;
    std::vector<Label> errors;
    bool showsDone = false;
    // Only while idle or running.
    std::optional<std::string> footer;

    friend bool operator==(const Contents&, const Contents&) = default;
  };

  static constexpr std::string_view header = "Uninstall";
  static constexpr std::string_view footerText =
      "Removes Varno from all connected clients. Restores pre-Varno client configs where backups "
      "exist. Your servers, skills, and rules in ~/.agent/ are not deleted.";
  static constexpr std::string_view connectedTitle = "Connected";
  static constexpr std::string_view injectedTitle = "Injected into";
  static constexpr std::string_view disconnectTitle = "Disconnect from All Clients…";
  static constexpr std::string_view runningText = "Disconnecting…";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view closingNote =
      "You can now remove the Varno application. To remove all data, also delete ~/.agent/";
  static constexpr std::string_view confirmTitle = "Disconnect Varno from all clients?";
  static constexpr std::string_view confirmAction = "Disconnect";
  static constexpr std::string_view cancelAction = "Cancel";

  // Over a coordinator the caller keeps.
  explicit UninstallSectionModel(UninstallCoordinator& coordinator);
  // Over a coordinator of its own, made now (its preview read as it is made); by default over
  // the application's shared managers and login item.
  explicit UninstallSectionModel(MakeCoordinator make = {});
  ~UninstallSectionModel();
  UninstallSectionModel(const UninstallSectionModel&) = delete;
  UninstallSectionModel& operator=(const UninstallSectionModel&) = delete;

  UninstallCoordinator& coordinator() { return *coordinator_; }

  // From the coordinator now.
  Contents contents() const;
  std::string confirmationMessage() const;
  // What a phase shows with this preview and report.
  static Contents contents(Phase phase, const UninstallPreview& preview,
                           const std::optional<UninstallReport>& report);
  // "Will remove: 2 clients, skills/rules from 1 app, launch at login.", or "Nothing is
  // currently connected.".
  static std::string confirmationMessage(const UninstallPreview& preview);
  // The skills targets' names, then the rules targets', each name once at its first place.
  static std::vector<std::string> mergedTargets(const std::vector<std::string>& skills,
                                                const std::vector<std::string>& rules);

  // The section came into view: the preview is read afresh while idle; a run going on or
  // finished is shown as it is.
  void appeared();
  // The user confirmed: runs the coordinator, which does nothing unless idle.
  void disconnect();
  // "Done": back to idle with a fresh preview.
  void done();

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  void observe();

  std::unique_ptr<UninstallCoordinator> owned_;
  UninstallCoordinator* coordinator_;
  ObserverList::Token token_ = 0;
  ObserverList observers_;
};

}  // namespace varno
