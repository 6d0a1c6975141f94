#include "ViewModels/Onboarding/RecoverySectionModel.hpp"

#include <exception>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "Support/HomePath.hpp"
#include "Support/ShownCommand.hpp"

namespace varno {

const RecoverySectionModel::Confirmation RecoverySectionModel::restoreConfirmation = {
    "Restore your original setup?",
    "Every agent's configuration and the router store are reverted, byte-for-byte, to the "
    "snapshot taken before Varno made any changes. Anything you added or changed since is kept "
    "first, in a dated folder under ~/.agent/restore-kept; only Varno's own links, folders and "
    "spare copies are removed.",
    "Restore Original", "Cancel"};

const RecoverySectionModel::Confirmation RecoverySectionModel::ejectConfirmation = {
    "Use Varno's setup without routing?",
    "Each agent currently wired to Varno is rewritten to talk to its servers directly, with no "
    "router in between. You keep every tool but lose Varno's routing. Each file is backed up "
    "first.",
    "Remove Routing", "Cancel"};

std::string RecoverySectionModel::Feedback::title() const {
  switch (kind) {
    case Kind::failure:
      return "Couldn't complete that";
    case Kind::partial:
      return "Routing removed, with exceptions";
    default:
      return "";
  }
}

std::string RecoverySectionModel::Feedback::text() const {
  switch (kind) {
    case Kind::restored:
      return "Your original setup was restored and verified byte-for-byte." +
             (message.empty() ? std::string() : " " + message);
    case Kind::ejected:
      return "Wired agents now talk to their servers directly. Routing has been removed." +
             (message.empty() ? std::string() : " " + message);
    case Kind::partial:
    case Kind::failure:
      return message;
  }
  return message;
}

std::string_view RecoverySectionModel::Feedback::symbol() const {
  return isWarning() ? "exclamationmark.triangle.fill" : "checkmark.seal.fill";
}

RecoverySectionModel::Actions RecoverySectionModel::liveActions(
    OnboardingSafety::SecretReader readSecret, OnboardingSafety::SecretHolds holds) {
  return {[] { return OnboardingSafety::backupExists(); },
          [] {
            // The skills sync works on the clients' folders off this thread: it ends first, and
            // nothing of it runs while they are given back.
            const auto hold = SkillsInjector::shared().holdClientFolders();
            return OnboardingSafety::restore(OnboardingSafety::liveEnv());
          },
          [readSecret = std::move(readSecret)] {
            return OnboardingSafety::eject(OnboardingSafety::liveEnv(), readSecret);
          },
          [holds = std::move(holds)] {
            return OnboardingSafety::ejectPreview(OnboardingSafety::liveEnv(), holds);
          },
          [] { afterRestoreFor(SkillsInjector::shared(), WiringManager::shared())(); }};
}

std::function<void()> RecoverySectionModel::afterRestoreFor(SkillsInjector& skills,
                                                            WiringManager& wiring) {
  return [&skills, &wiring] {
    // The next library reload would link the skills into every installed client again.
    skills.turnOffAutoSync();
    // The toolbar's pill shows the clients unwired without waiting to be opened.
    wiring.detect();
  };
}

namespace {

// Why a value goes without its secret, in the confirmation and in the result alike.
constexpr std::string_view withoutSecretWhy =
    "as they are switched off or an agent wrote them and you haven't reviewed them since";

// Names from the store and the clients' files (servers, variables, headers, paths) are shown
// whole, nothing in them out of sight.
std::string shown(const std::string& text) { return shownCommand::text(text, false); }

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + shown(item);
  return text;
}

// "<what> in <file>; <what> in <file>" for each file's list.
template <typename Item>
std::string byFile(const std::vector<std::pair<std::string, std::vector<Item>>>& files,
                   std::string_view joint, const std::function<std::string(const Item&)>& shownAs) {
  std::string text;
  for (const auto& [file, items] : files) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(shownAs(item));
    text +=
        (text.empty() ? "" : "; ") + listed(names) + std::string(joint) + shown(tildePath(file));
  }
  return text;
}

// "<NAME> (for <server>, <server>) <joint> <file>; …".
std::string secretsByFile(const EjectPlan::PlainSecrets& files, std::string_view joint) {
  return byFile<EjectPlan::PlainSecret>(files, joint, [](const EjectPlan::PlainSecret& secret) {
    return secret.name + " (for " + listed(secret.servers) + ")";
  });
}

// The servers left out of each file and why, for the confirmation and the result alike.
std::string leftOutByFile(const OnboardingSafety::EjectReport& report) {
  return byFile<EjectPlan::LeftOut>(report.leftOut, " from ", [](const EjectPlan::LeftOut& item) {
    return item.server + " (" + item.reason + ")";
  });
}

// "<server> (<path>, <path>) in <file>; …": each server with what its note names.
std::string notesByFile(
    const std::vector<std::pair<std::string, std::vector<EjectPlan::ServerNote>>>& files) {
  return byFile<EjectPlan::ServerNote>(files, " in ", [](const EjectPlan::ServerNote& note) {
    std::vector<std::string> paths;
    for (const auto& path : note.paths) paths.push_back(tildePath(path));
    return note.server + " (" + listed(paths) + ")";
  });
}

// Where a server will run once its agent starts it: told before the user confirms and again in
// the result, with what the user can do about it.
std::string folderNotReadText(const OnboardingSafety::EjectReport& report, bool before) {
  return std::string("These agents don't read a server's own folder, so they ") +
         (before ? "will start" : "now start") +
         " these servers in the folder the agent runs in: " + notesByFile(report.folderNotRead) +
         ". Start the agent in that folder, or have the server's command change to it, if the "
         "server needs it.";
}

std::string onInEveryProjectText(const OnboardingSafety::EjectReport& report, bool before) {
  return std::string("These agents can't switch a server off for one project, so these ") +
         (before ? "will be" : "are now") +
         " on in every project: " + notesByFile(report.onInEveryProject) +
         ". Switch one off in that agent's file if it must not run in those projects.";
}

// The local servers an agent wrote that the user has not made theirs, each with the command it
// runs, by file: told before the user confirms and again in the result, with how to keep one.
std::string agentCommandsText(const OnboardingSafety::EjectReport& report, bool before) {
  const std::string files = byFile<EjectPlan::AgentCommand>(
      report.agentCommands, " for ", [](const EjectPlan::AgentCommand& item) {
        return item.server + " (" + (item.writtenOff ? "switched off" : "left out") + ": it runs " +
               item.command + ")";
      });
  return std::string(
             "An agent added or changed these servers, and you haven't made them "
             "yours, so no agent ") +
         (before ? "will start" : "starts") + " their commands unseen: " + files +
         ". To keep one, make it yours in Varno, then remove routing again.";
}

// What the removal of routing did not carry over as the store holds it, one sentence each.
std::string exceptions(const OnboardingSafety::EjectReport& report) {
  std::string text;
  const auto add = [&text](const std::string& sentence) {
    text += (text.empty() ? "" : " ") + sentence;
  };
  if (!report.leftOut.empty()) {
    add("Left out, as those agents can't run them as Varno does: " + leftOutByFile(report) + ".");
  }
  if (!report.agentCommands.empty()) add(agentCommandsText(report, false));
  if (!report.folderNotRead.empty()) add(folderNotReadText(report, false));
  if (!report.onInEveryProject.empty()) add(onInEveryProjectText(report, false));
  if (!report.toolSwitchesDropped.empty()) {
    add("Written without their tool switches, which those agents can't hold: " +
        byFile<std::string>(report.toolSwitchesDropped, " in ",
                            [](const std::string& server) { return server; }) +
        ".");
  }
  if (!report.withoutSecret.empty()) {
    add("Written without their secrets, " + std::string(withoutSecretWhy) + ": " +
        listed(report.withoutSecret) + ".");
  }
  if (!report.capturedElsewhere.empty()) {
    add("Varno couldn't read these secrets from the Vault, and what they held before setup was "
        "for another address or program, so they were left out: " +
        listed(report.capturedElsewhere) + ".");
  }
  return text;
}

}  // namespace

void RecoverySectionModel::requestEject() {
  confirmingEject_ = true;
  preview_ = {};
  // The removal itself reports what goes wrong with the files.
  try {
    if (actions_.preview) preview_ = actions_.preview();
  } catch (const std::exception&) {
  }
}

std::string RecoverySectionModel::ejectConfirmationMessage() const {
  std::string text(ejectConfirmation.message);
  const auto add = [&text](const std::string& paragraph) { text += "\n\n" + paragraph; };
  // "<NAME> (for <server>, <server>)": a secret goes only where the user can tell it belongs.
  if (!preview_.plainSecrets.empty()) {
    add("These secrets from the Vault will be written in plain text: " +
        secretsByFile(preview_.plainSecrets, " into ") + ".");
  }
  if (!preview_.unfillable.empty()) {
    add("Varno can't fill these in from the Vault, which doesn't hold them: " +
        secretsByFile(preview_.unfillable, " in ") + ".");
  }
  // The user hears before confirming which of the servers will not work as they do now.
  const auto& report = preview_.report;
  if (!report.withoutSecret.empty()) {
    add("These will be written without their secrets, " + std::string(withoutSecretWhy) + ": " +
        listed(report.withoutSecret) + ".");
  }
  if (!report.leftOut.empty()) {
    add("These will be left out, as those agents can't run them as Varno does: " +
        leftOutByFile(report) + ".");
  }
  if (!report.agentCommands.empty()) add(agentCommandsText(report, true));
  if (!report.folderNotRead.empty()) add(folderNotReadText(report, true));
  if (!report.onInEveryProject.empty()) add(onInEveryProjectText(report, true));
  return text;
}

RecoverySectionModel::RecoverySectionModel(Actions actions) : actions_(std::move(actions)) {
  hasBackup_ = actions_.backupExists();
}

void RecoverySectionModel::appear() { hasBackup_ = actions_.backupExists(); }

void RecoverySectionModel::confirmRestore() {
  confirmingRestore_ = false;
  run(
      [this] {
        const auto report = actions_.restore();
        if (actions_.afterRestore) actions_.afterRestore();
        if (!report.keptIn) return std::string();
        return "What you had since is kept in " + tildePath(*report.keptIn) + ".";
      },
      Feedback::Kind::restored);
}

void RecoverySectionModel::confirmEject() {
  confirmingEject_ = false;
  OnboardingSafety::EjectReport report;
  run(
      [this, &report] {
        report = actions_.eject();
        if (report.asBeforeImport.empty()) return std::string();
        return "Varno couldn't read these secrets from the Vault, so they went back as they were "
               "before setup: " +
               listed(report.asBeforeImport) + ".";
      },
      Feedback::Kind::ejected);
  if (!feedback_ || feedback_->kind == Feedback::Kind::failure) return;
  const auto others = exceptions(report);
  if (report.stillReferences.empty()) {
    if (!others.empty()) {
      feedback_ = Feedback{Feedback::Kind::partial, feedback_->text() + " " + others};
    }
    return;
  }
  // Their servers would get the reference's text: that is no success.
  feedback_ =
      Feedback{Feedback::Kind::failure,
               "Wired agents now talk to their servers directly, but Varno couldn't read "
               "these secrets from the Vault and has no earlier value for them, so their "
               "agents' files still refer to the Vault: " +
                   listed(report.stillReferences) + ". Put their values into those files by hand." +
                   (others.empty() ? "" : " " + others)};
}

void RecoverySectionModel::dismissConfirmation() {
  confirmingRestore_ = false;
  confirmingEject_ = false;
}

void RecoverySectionModel::run(const std::function<std::string()>& action, Feedback::Kind success) {
  try {
    feedback_ = Feedback{success, action()};
  } catch (const std::exception& error) {
    feedback_ = Feedback{Feedback::Kind::failure, error.what()};
  }
  hasBackup_ = actions_.backupExists();
}

}  // namespace varno
