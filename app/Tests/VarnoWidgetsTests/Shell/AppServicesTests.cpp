#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Watching/StoreWatcher.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Shell/InOwnProcess.hpp"
#include "VarnoTestSupport/BuildPaths.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VaultBroker/BrokerClient.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/ApplicationQuit.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class AppServicesTeardownTest : public testing::TemporaryHomeTest {
 protected:
  // A user past onboarding with the vault on, and the store's servers `names`, each the fake
  // child server: one named "vault…" takes A from the vault ("vault-two" B too), "slow" never
  // answers. Each notes its start in <root>/started-<name>.
  void homeWithServers(const std::vector<std::string>& names) {
    fs::create_directories(home_ / ".config/Varno");
    std::ofstream(home_ / ".config/Varno/defaults.json")
        << R"({"VarnoDidOnboardV1": true, "VarnoVaultEnabled": true})";
    nlohmann::json servers = nlohmann::json::object();
    for (const auto& name : names) {
      nlohmann::json entry = {{"command", VARNO_ROUTER_FAKE_CHILD},
                              {"args", {"--pid-file", (root_ / ("started-" + name)).string()}}};
      if (name == "slow") entry["args"].push_back("--hang-initialize");
      if (name.starts_with("vault")) entry["env"]["A_TOKEN"] = "${vault:A}";
      if (name == "vault-two") entry["env"]["B_TOKEN"] = "${vault:B}";
      servers[name] = entry;
    }
    fs::create_directories(home_ / ".agent");
    std::ofstream(home_ / ".agent/router_config.json")
        << nlohmann::json{{"mcpServers", servers}}.dump();
  }

  // Runs the main thread until `condition` holds (a generous bound).
  static bool until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  // How long a quit may take here. Idle it takes tens of milliseconds, a few hundred when a
  // child is being started (a start under way is not cut short, and the sanitized build starts
  // children slowly); a sanitized build under load needs seconds for that. Before, a quit waited
  // a minute (a harvest's limit) or two (the vault client's wait), or longer.
  static constexpr std::chrono::seconds quitBound{10};

  // The secret the approval panel asks about now, if any.
  static std::optional<std::string> asked(ShellManagers& shell) {
    const auto& pending = shell.broker->pending();
    return pending ? std::optional(pending->secretName) : std::nullopt;
  }
};

// The shared watcher lives until the program exits, while the dispatcher it posts to from its
// own thread goes with the services: a batch arriving in between used to be posted to a
// destroyed dispatcher (a sanitizer error at the end of about one screenshot run in seven).
TEST_F(AppServicesTeardownTest, TheSharedWatcherIsJoinedBeforeTheDispatcherGoes) {
  fs::create_directories(agentHome_);
  auto services = std::make_unique<AppServices>();
  StoreWatcher::shared().start();
  ASSERT_TRUE(StoreWatcher::shared().isStarted());

  services.reset();
  EXPECT_FALSE(StoreWatcher::shared().isStarted());
}

// Services made after others (a later test in the same run) get a shared watcher of their own:
// the one made before watched the home of its time and posted to a dispatcher that had closed.
TEST_F(AppServicesTeardownTest, LaterServicesWatchTheirOwnHome) {
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    const fs::path home = root_ / name;
    fs::create_directories(home / ".agent");
    environment_.set("HOME", home.string());
    auto services = std::make_unique<AppServices>();
    StoreWatcher& watcher = StoreWatcher::shared();
    watcher.start();
    EXPECT_TRUE(watcher.isStarted());
    EXPECT_EQ(watcher.agentRoot(), home / ".agent");
    services.reset();
    EXPECT_FALSE(watcher.isStarted());
  }
}

// The shared managers' workers outlive the services and may still post as they go (a harvest
// ending after quit): what is posted then, or was queued and has not run, is dropped, on a
// dispatcher that is still there.
TEST_F(AppServicesTeardownTest, WorkPostedOnceTheServicesWentIsDropped) {
  fs::create_directories(agentHome_);
  auto services = std::make_unique<AppServices>();
  Dispatcher& dispatcher = services->dispatcher();
  int ran = 0;
  dispatcher.post([&ran] { ++ran; });
  services.reset();

  dispatcher.post([&ran] { ++ran; });
  EXPECT_FALSE(dispatcher.postAfter(std::chrono::milliseconds(0), [&ran] { ++ran; }));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
}

// The shared injector is destroyed at exit, after statics its workers use (a sync still running
// when a screenshot run ended read a freed set): the services wait for its workers as they go,
// while main still runs. The sync here waits behind a hold that is let go only later, from
// another thread; the services must not be gone before it ran.
TEST_F(AppServicesTeardownTest, TheSharedInjectorsWorkersAreDoneBeforeTheServicesAreGone) {
  fs::create_directories(agentHome_);
  auto services = std::make_unique<AppServices>();
  services->context();
  auto& injector = SkillsInjector::shared();
  auto hold = std::make_unique<SkillsInjector::ClientFoldersHold>(injector.holdClientFolders());
  injector.syncInBackground(SkillTarget::all(home_).front(), {},
                            [](const SkillsInjector::SyncOutcome&) {});

  std::atomic<bool> letGo{false};
  std::thread releaser([&hold, &letGo] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    letGo = true;
    hold.reset();
  });
  services.reset();
  const bool syncWasDoneFirst = letGo.load();
  releaser.join();
  EXPECT_TRUE(syncWasDoneFirst);
}

// A quit ends the run within seconds, whatever waits on the vault or on a server then: the
// broker answers what waits "Varno quit" and refuses what comes before anything is waited for,
// the harvests stop (recording nothing against their servers), and the window and the services
// go at once, instead of a worker holding the quit up for the broker's pick-up limit or a
// harvest's. Each as main() runs it: the services, the quit's hooks, the window, the event loop
// that ends.
TEST_F(AppServicesTeardownTest, AQuitEndsWithinSecondsWhateverWaitsOnTheVaultOrAServer) {
  struct Case {
    const char* name;
    std::vector<std::string> servers;
    // Starts what waits at quit, over the window shown; returns what must hold once it ended.
    std::function<std::function<void()>(ShellManagers&, AppWindow&)> start;
  };
  const std::string quit = "Varno quit";
  const std::vector<Case> cases{
      {"a vault request shown in the panel",
       {},
       [&](ShellManagers& shell, AppWindow&) -> std::function<void()> {
         auto answer = std::make_shared<std::future<SecretResponse>>(
             std::async(std::launch::async, [socket = BrokerWire::defaultSocketPath().string()] {
               return BrokerClient::resolve("A", "weather", socket);
             }));
         EXPECT_TRUE(until([&] { return asked(shell) == "A"; }));
         return [answer, quit] { EXPECT_EQ(answer->get(), SecretResponse::error(quit)); };
       }},
      {"a harvest waiting for its second vault value",
       {"vault-two"},
       [&](ShellManagers& shell, AppWindow&) -> std::function<void()> {
         shell.servers.harvestTools("vault-two");
         EXPECT_TRUE(until([&] { return asked(shell) == "A"; }));
         shell.broker->resolve(ApprovalDecision::allow(GrantMode::once()));
         EXPECT_TRUE(until([&] { return asked(shell) == "B"; }));
         return {};
       }},
      {"a harvest at onboarding's end of a server that never answers",
       {"slow"},
       [&](ShellManagers& shell, AppWindow&) -> std::function<void()> {
         shell.servers.harvestTools("slow");
         EXPECT_TRUE(until([&] { return fs::exists(root_ / "started-slow"); }));
         return {};
       }},
      {"Refresh All over four vault servers",
       {"vault-1", "vault-2", "vault-3", "vault-4"},
       [&](ShellManagers& shell, AppWindow& window) -> std::function<void()> {
         window.mainView()->refreshAll().refresh();
         EXPECT_TRUE(until([&] { return asked(shell) == "A"; }));
         return {};
       }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testing::inOwnProcess(
        [&] {
          homeWithServers(testCase.servers);
          auto services = std::make_unique<AppServices>(std::make_unique<InMemorySecretStore>());
          auto hooks = std::make_unique<ApplicationQuit>(*services, nullptr);
          services->runStartupSequence();
          ShellManagers& shell = *services->context().shell;
          shell.keychain.set("A", "alpha", "", VaultKeychain::Sync::local);
          shell.keychain.set("B", "beta", "", VaultKeychain::Sync::local);
          shell.vault.load();
          auto window = std::make_unique<AppWindow>(services->context());
          window->show();
          ASSERT_TRUE(until([&] { return shell.broker->isRunning(); }));
          const auto check = testCase.start(shell, *window);
          ASSERT_FALSE(::testing::Test::HasFailure());

          const auto quitAt = std::chrono::steady_clock::now();
          QTimer::singleShot(0, qApp, &QCoreApplication::quit);
          QApplication::exec();
          window.reset();
          hooks.reset();
          services.reset();
          const auto took = std::chrono::steady_clock::now() - quitAt;
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
          // Said on every run: the bound is generous, the figure is what the quit took.
          std::printf("quit with %s took %lld ms\n", testCase.name, static_cast<long long>(ms));
          EXPECT_LT(took, quitBound) << ms << " ms";
          if (check) check();
          EXPECT_TRUE(StoreManager(home_ / ".agent").readDiscoveryFailures().empty())
              << "a stopped harvest recorded a failure of its server";
        });
  }
}

// The end of the display (the session ends while the panel asks): the toolkit says the
// connection broke and exits at once; the run then ends within seconds (it waits two at most for
// the workers), and not after the broker's or a harvest's limit, waiting on a panel nobody can
// see.
TEST_F(AppServicesTeardownTest, TheEndOfTheDisplayEndsTheRunWithinSeconds) {
  // The death test's process runs this body again: it writes where its parent reads.
  if (!std::getenv("VARNO_TEST_DISPLAY_LOST_AT")) {
    environment_.set("VARNO_TEST_DISPLAY_LOST_AT", (root_ / "display-lost-at").string());
  }
  const fs::path lostAt = std::getenv("VARNO_TEST_DISPLAY_LOST_AT");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        homeWithServers({"vault-two"});
        AppServices services(std::make_unique<InMemorySecretStore>());
        const ApplicationQuit hooks(services, nullptr);
        services.runStartupSequence();
        ShellManagers& shell = *services.context().shell;
        shell.keychain.set("A", "alpha", "", VaultKeychain::Sync::local);
        shell.vault.load();
        AppWindow window(services.context());
        window.show();
        until([&] { return shell.broker->isRunning(); });
        shell.servers.harvestTools("vault-two");
        if (!until([&] { return asked(shell) == "A"; })) std::_Exit(2);
        // What the X11 platform does when the connection breaks, from its event loop.
        std::ofstream(std::getenv("VARNO_TEST_DISPLAY_LOST_AT"))
            << std::chrono::steady_clock::now().time_since_epoch().count();
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "");
  std::ifstream in(lostAt);
  std::chrono::steady_clock::rep ticks = 0;
  ASSERT_TRUE(in >> ticks) << "the display was never lost";
  const auto took =
      std::chrono::steady_clock::now() -
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::printf("the run ended %lld ms after the display\n", static_cast<long long>(ms));
  EXPECT_LT(took, quitBound) << ms << " ms";
}

}  // namespace
}  // namespace varno
