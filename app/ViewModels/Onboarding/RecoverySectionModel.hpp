#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Managers/Onboarding/OnboardingSafety.hpp"

namespace varno {

class SkillsInjector;
class WiringManager;

// The Recovery section of the settings window's Sync pane: the way back after onboarding, with
// "Restore my original setup" and "Use Varno setup without routing". Both ask for confirmation
// and report their outcome in the section; without a snapshot the section only explains when
// recovery becomes available.
class RecoverySectionModel {
 public:
  // What the section calls; the defaults use the live snapshot (OnboardingSafety).
  struct Actions {
    std::function<bool()> backupExists;
    std::function<OnboardingSafety::RestoreReport()> restore;  // throws on failure
    std::function<OnboardingSafety::EjectReport()> eject;      // throws on failure
    // What the removal of routing would do, for its confirmation (OnboardingSafety::ejectPreview:
    // the secrets it would write in plain text and those it cannot fill, the values written
    // without their secrets, the servers left out); nothing told when not given.
    std::function<OnboardingSafety::EjectPreview()> preview = {};
    // After a restore that succeeded: what keeps the restored setup as it is and shows it at
    // once (the live one turns off the automatic skills sync and detects the wiring again).
    std::function<void()> afterRestore = {};
  };

  struct Feedback {
    // `partial`: routing was removed, but not everything went to the clients as the store
    // holds it; shown like a failure, in the warning box.
    enum class Kind { restored, ejected, partial, failure };
    Kind kind;
    // The error's description for a failure; for the removal of routing, what it could not
    // give back; for a restore, where what the user had since is kept.
    std::string message;

    // What the section shows: a green prominent callout, or the orange warning box.
    // "Couldn't complete that" for a failure, "Routing removed, with exceptions" for a partial
    // removal, else empty.
    std::string title() const;
    bool isWarning() const { return kind == Kind::failure || kind == Kind::partial; }
    std::string text() const;
    std::string_view symbol() const;

    friend bool operator==(const Feedback&, const Feedback&) = default;
  };

  struct Confirmation {
    std::string_view title;
    std::string_view message;
    std::string_view destructiveButton;
    std::string_view cancelButton;
  };

  static constexpr std::string_view header = "Recovery";
  static constexpr std::string_view footer =
      "Varno captures a full snapshot of your agent configs before changing anything, so you can "
      "always return to exactly how things were.";
  static constexpr std::string_view restoreButton = "Restore my original setup";
  static constexpr std::string_view ejectButton = "Use Varno setup without routing";
  static constexpr std::string_view noSnapshotText =
      "No original snapshot yet. Recovery becomes available after you complete onboarding, which "
      "captures your setup before making any changes.";
  static constexpr std::string_view noSnapshotSymbol = "clock.arrow.circlepath";
  static const Confirmation restoreConfirmation;
  static const Confirmation ejectConfirmation;

  explicit RecoverySectionModel(Actions actions = liveActions());

  // `readSecret` reads the application's vault, so that the removal of routing gives the
  // imported secrets' values back to the clients; `holds` tells which secrets it holds, for the
  // confirmation, without reading any.
  static Actions liveActions(OnboardingSafety::SecretReader readSecret,
                             OnboardingSafety::SecretHolds holds);
  static Actions liveActions() { return liveActions({}, {}); }
  // The live `afterRestore` over these managers: no automatic skills sync until the user turns
  // it on again, and the wiring detected at once.
  static std::function<void()> afterRestoreFor(SkillsInjector& skills, WiringManager& wiring);

  bool hasBackup() const { return hasBackup_; }
  // The two buttons are offered only with a snapshot.
  bool showsActions() const { return hasBackup_; }
  const std::optional<Feedback>& feedback() const { return feedback_; }
  bool confirmingRestore() const { return confirmingRestore_; }
  bool confirmingEject() const { return confirmingEject_; }

  // The section comes on screen: the snapshot is looked for again.
  void appear();
  void requestRestore() { confirmingRestore_ = true; }
  // Looks up what the removal would do (Actions::preview), for the confirmation.
  void requestEject();
  // The confirmation's message: the fixed text, then, each when there is any, the secrets that
  // will be written in plain text (for which servers, into which files), those Varno can't fill
  // in from the Vault, the entries that will be written without their secrets, and the servers
  // that will be left out of each file and why: all the result would name, told before anything
  // is written.
  std::string ejectConfirmationMessage() const;
  // "Restore Original" / "Remove Routing".
  void confirmRestore();
  void confirmEject();
  // "Cancel", or the dialog dismissed any other way: nothing happens.
  void dismissConfirmation();

 private:
  void run(const std::function<std::string()>& action, Feedback::Kind success);

  Actions actions_;
  bool hasBackup_ = false;
  bool confirmingRestore_ = false;
  bool confirmingEject_ = false;
  std::optional<Feedback> feedback_;
  OnboardingSafety::EjectPreview preview_;
};

}  // namespace varno
