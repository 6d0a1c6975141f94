#include "ViewModels/Onboarding/RecoverySectionModel.hpp"

#include <exception>

#include "Managers/Onboarding/OnboardingSafety.hpp"

namespace varno {

const RecoverySectionModel::Confirmation RecoverySectionModel::restoreConfirmation = {
    "Restore your original setup?",
    "Every agent's configuration and the router store are reverted, byte-for-byte, to the "
    "snapshot taken before Varno made any changes. Files Varno created are removed.",
    "Restore Original", "Cancel"};

const RecoverySectionModel::Confirmation RecoverySectionModel::ejectConfirmation = {
    "Use Varno's setup without routing?",
    "Each agent currently wired to Varno is rewritten to talk to its servers directly, with no "
    "router in between. You keep every tool but lose Varno's routing. Each file is backed up "
    "first.",
    "Remove Routing", "Cancel"};

std::string RecoverySectionModel::Feedback::title() const {
  return kind == Kind::failure ? "Couldn't complete that" : "";
}

std::string RecoverySectionModel::Feedback::text() const {
  switch (kind) {
    case Kind::restored:
      return "Your original setup was restored and verified byte-for-byte.";
    case Kind::ejected:
      return "Wired agents now talk to their servers directly. Routing has been removed.";
    case Kind::failure:
      return message;
  }
  return message;
}

std::string_view RecoverySectionModel::Feedback::symbol() const {
  return kind == Kind::failure ? "exclamationmark.triangle.fill" : "checkmark.seal.fill";
}

RecoverySectionModel::Actions RecoverySectionModel::liveActions() {
  return {[] { return OnboardingSafety::backupExists(); },
          [] { OnboardingSafety::restore(OnboardingSafety::liveEnv()); },
          [] { OnboardingSafety::eject(OnboardingSafety::liveEnv()); }};
}

RecoverySectionModel::RecoverySectionModel(Actions actions) : actions_(std::move(actions)) {
  hasBackup_ = actions_.backupExists();
}

void RecoverySectionModel::appear() { hasBackup_ = actions_.backupExists(); }

void RecoverySectionModel::confirmRestore() {
  confirmingRestore_ = false;
  run(actions_.restore, Feedback::Kind::restored);
}

void RecoverySectionModel::confirmEject() {
  confirmingEject_ = false;
  run(actions_.eject, Feedback::Kind::ejected);
}

void RecoverySectionModel::dismissConfirmation() {
  confirmingRestore_ = false;
  confirmingEject_ = false;
}

void RecoverySectionModel::run(const std::function<void()>& action, Feedback::Kind success) {
  try {
    action();
    feedback_ = Feedback{success, ""};
  } catch (const std::exception& error) {
    feedback_ = Feedback{Feedback::Kind::failure, error.what()};
  }
  hasBackup_ = actions_.backupExists();
}

}  // namespace varno
