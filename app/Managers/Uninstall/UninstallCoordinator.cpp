#include "Managers/Uninstall/UninstallCoordinator.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <variant>

#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"

namespace varno {
namespace {

// False only for a file that exists, reads cleanly in the client's format and holds no router
// entry: it no longer starts the router, and its newest backup may be older than what the user
// has now (a wired copy saved when the file was unwired before), so it is left alone. Every
// other file goes through the unwiring, which copes with missing and unreadable files.
bool mayStartRouter(const std::filesystem::path& file, const ClientProfile& profile) {
  const auto text = ClientFileText::readQuietly(file, profile.format);
  if (!text) return true;
  if (profile.format.isJson()) {
    const auto parsed = ConfigMerge::parseObject(*text, profile.format.serversPath);
    if (std::holds_alternative<ConfigMerge::ParseFailure>(parsed)) return true;
    return RouterEntryJson::withoutRouterKeys(*text, profile.format.serversPath).has_value();
  }
  return RouterEntryToml::containsRouterTable(*text);
}

// Whether the client is connected to the router: one of its files exists and may start it. A
// file of its own that merely exists (every user of some clients has one) does not count, so a
// client Varno never wired is neither listed nor touched.
bool isConnected(const ClientProfile& profile) {
  for (const auto& file : profile.configPaths) {
    std::error_code error;
    if (std::filesystem::exists(file, error) && mayStartRouter(file, profile)) return true;
  }
  return false;
}

}  // namespace

UninstallCoordinator::UninstallCoordinator(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {
  if (collaborators_.dispatcher)
    work_ = std::make_unique<BackgroundWork>(*collaborators_.dispatcher);
  refreshPreview();
}

UninstallCoordinator::~UninstallCoordinator() = default;

UninstallCoordinator::Collaborators UninstallCoordinator::applicationCollaborators() {
  static XdgAutostartLoginItem loginItem = XdgAutostartLoginItem::forCurrentUser();
  return Collaborators{WiringManager::shared(),
                       SkillsInjector::shared(),
                       RulesInjector::shared(),
                       loginItem,
                       std::nullopt,
                       std::nullopt};
}

std::vector<SkillTarget> UninstallCoordinator::skillTargets() const {
  return collaborators_.skillTargets ? *collaborators_.skillTargets : SkillTarget::all();
}

std::vector<RuleTarget> UninstallCoordinator::ruleTargets() const {
  return collaborators_.ruleTargets ? *collaborators_.ruleTargets : RuleTarget::all();
}

void UninstallCoordinator::refreshPreview() {
  UninstallPreview preview;
  const auto& wiring = collaborators_.wiring;
  for (const auto& profile : wiring.profiles()) {
    if (isConnected(profile)) preview.wiredClients.push_back(profile.displayName);
  }
  for (const auto& target : skillTargets()) {
    // Not the sync status: a client never linked is out of sync, yet holds nothing to remove.
    if (collaborators_.skills.holdsManagedEntries(target)) {
      preview.injectedSkillTargets.push_back(target.displayName);
    }
  }
  for (const auto& target : ruleTargets()) {
    if (collaborators_.rules.holdsManagedBlock(target)) {
      preview.injectedRuleTargets.push_back(target.displayName);
    }
  }
  preview.loginItemActive = collaborators_.loginItem.isEnabled();
  preview_ = std::move(preview);
  observers_.notify();
}

void UninstallCoordinator::run() {
  if (phase_ != Phase::idle) return;
  phase_ = Phase::running;
  observers_.notify();
  if (!work_) {
    finishRun(perform());
    return;
  }
  work_->run([this] { return perform(); },
             [this](UninstallReport report) { finishRun(std::move(report)); });
}

UninstallReport UninstallCoordinator::perform() {
  UninstallReport report;
  unwireClients(report);
  removeSkills(report);
  removeRules(report);
  deregisterLoginItem(report);
  return report;
}

void UninstallCoordinator::finishRun(UninstallReport report) {
  collaborators_.wiring.detect();
  collaborators_.skills.announceChange();
  collaborators_.rules.announceChange();
  report_ = std::move(report);
  phase_ = Phase::done;
  observers_.notify();
}

void UninstallCoordinator::reset() {
  if (phase_ != Phase::done) return;
  report_.reset();
  phase_ = Phase::idle;
  refreshPreview();
}

void UninstallCoordinator::unwireClients(UninstallReport& report) {
  auto& wiring = collaborators_.wiring;
  for (const auto& profile : wiring.profiles()) {
    if (!isConnected(profile)) continue;
    try {
      // Each file goes back to its newest backup (read before the current content is backed
      // up, which may prune it) or loses the router entry; the first failure leaves the
      // client's later files alone.
      for (const auto& file : profile.configPaths) {
        if (mayStartRouter(file, profile)) wiring.unwireFile(file, profile);
      }
      report.unwired.push_back(profile.displayName);
    } catch (const std::exception& error) {
      report.errors.push_back("Couldn't unwire " + profile.displayName + ": " + error.what());
    }
  }
}

void UninstallCoordinator::removeSkills(UninstallReport& report) {
  for (const auto& target : skillTargets()) {
    if (collaborators_.skills.removeQuietly(target).removed > 0) {
      report.skillsRemoved.push_back(target.displayName);
    }
  }
}

void UninstallCoordinator::removeRules(UninstallReport& report) {
  for (const auto& target : ruleTargets()) {
    if (!collaborators_.rules.holdsManagedBlock(target)) continue;
    try {
      collaborators_.rules.removeQuietly(target);
      report.rulesRemoved.push_back(target.displayName);
    } catch (const std::exception& error) {
      report.errors.push_back("Couldn't remove rules from " + target.displayName + ": " +
                              error.what());
    }
  }
}

void UninstallCoordinator::deregisterLoginItem(UninstallReport& report) {
  if (!collaborators_.loginItem.isEnabled()) return;
  try {
    collaborators_.loginItem.unregisterItem();
    report.loginItemRemoved = true;
  } catch (const std::exception& error) {
    report.errors.push_back(std::string("Couldn't deregister login item: ") + error.what());
  }
}

}  // namespace varno
