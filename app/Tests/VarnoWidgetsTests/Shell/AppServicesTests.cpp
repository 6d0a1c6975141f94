#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Watching/StoreWatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/AppServices.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class AppServicesTeardownTest : public testing::TemporaryHomeTest {};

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

}  // namespace
}  // namespace varno
