#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>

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

}  // namespace
}  // namespace varno
