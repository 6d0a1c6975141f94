#pragma once

#include <functional>
#include <string_view>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Home/LoginItem.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

class UpdaterController;

// What the application does before its first window: starts the updater, lays out and fills the
// agent home, starts its watcher, runs the one-time migrations, renders the skills mirror and
// registers the login item once. Every step runs on the main thread, in order (the mirror's
// render reads its folders on a worker first and renders when that is done); none of them
// stops the launch (each reports its own failure). Nothing is written outside the agent home
// before onboarding's consent: until onboarding is complete the login item waits, and
// whoever completes it calls registerLoginItemOnce.
struct StartupSequence {
  // Set once the login item was registered (or tried) on first launch.
  static constexpr std::string_view didInitLoginItemKey = "DidInitLoginItem";

  UpdaterController* updater = nullptr;  // none: the step is left out
  AgentDirectoryManager& directories;
  UserDefaults& defaults;
  LoginItem& loginItem;
  std::function<void()> startWatcher;
  std::function<void()> migrateLegacyRouterKeys;
  std::function<void()> migrateLegacyPluginDir;
  std::function<void()> regenerateMirror;

  // Runs the twelve steps; the shell's failure lines go to the application log.
  void run();

  // Registers the login item unless it was registered (or tried) before, once onboarding is
  // complete ("VarnoDidOnboardV1"); before that it does nothing.
  static void registerLoginItemOnce(UserDefaults& defaults, LoginItem& loginItem);
};

}  // namespace varno
