#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/BringToFront.hpp"
#include "Views/Shell/SingleInstance.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace varno {
namespace {

class SingleInstanceTest : public testing::TemporaryHomeTest {
 protected:
  fs::path folder_ = home_ / ".local/share/Varno";
};

TEST_F(SingleInstanceTest, TheFirstStartHoldsTheLockAndASecondFindsItHeld) {
  SingleInstance first(folder_);
  ASSERT_EQ(first.acquire(), SingleInstance::Outcome::acquired);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(first.lockFile())));
  SingleInstance second(folder_);
  EXPECT_EQ(second.acquire(), SingleInstance::Outcome::anotherRuns);
  EXPECT_TRUE(second.problem().empty());
}

// Whatever stands where the lock file goes that is not a regular file of the user's is refused
// with a message, and nothing is made or changed where a link leads.
TEST_F(SingleInstanceTest, ALockThatIsNoRegularFileOfTheUsersIsRefusedWithAMessage) {
  const fs::path lock = folder_ / "instance.lock";
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* says;
  };
  const std::vector<Case> cases{
      {"a dangling link", [&] { fs::create_symlink(elsewhere, lock); }, "is not a regular file"},
      {"a link to a file",
       [&] {
         writeFileAtomically(elsewhere, "kept");
         fs::create_symlink(elsewhere, lock);
       },
       "is not a regular file"},
      {"a folder", [&] { fs::create_directories(lock); }, "is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "is not a regular file"},
      {"another user's file",
       [&] {
         writeFileAtomically(lock, "");
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
         }
       },
       "belongs to another user"},
      {"a folder that is a file",
       [&] {
         fs::remove_all(folder_);
         writeFileAtomically(folder_, "not a folder");
       },
       "couldn't open"},
  };
  for (const auto& testCase : cases) {
    // Only root can give a file to another user.
    if (std::string(testCase.says) == "belongs to another user" && ::geteuid() != 0) continue;
    fs::remove_all(folder_);
    fs::remove_all(elsewhere);
    fs::create_directories(folder_);
    testCase.plant();

    SingleInstance instance(folder_);
    EXPECT_EQ(instance.acquire(), SingleInstance::Outcome::refused) << testCase.name;
    EXPECT_THAT(instance.problem(), HasSubstr(testCase.says)) << testCase.name;
    EXPECT_THAT(instance.problem(), HasSubstr("\u201C" + lock.string() + "\u201D"))
        << testCase.name;
    if (std::string(testCase.name) == "a dangling link") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere))) << "made where the link leads";
    }
    if (std::string(testCase.name) == "a link to a file") {
      EXPECT_EQ(readFile(elsewhere), "kept");
    }
  }
}

// A later start asks the first to show its window: it comes back whether it was covered,
// minimised, or minimised from maximised, as it was before it went to the task bar.
TEST_F(SingleInstanceTest, ASecondStartBringsTheWindowBackAsItWas) {
  struct Case {
    const char* name;
    bool minimised;
    bool maximised;
  };
  for (const Case c : {Case{"covered", false, false}, Case{"minimised", true, false},
                       Case{"minimised from maximised", true, true}}) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(300, 200);
    window.show();
    if (c.maximised) window.setWindowState(Qt::WindowMaximized);
    if (c.minimised) window.setWindowState(window.windowState() | Qt::WindowMinimized);
    ASSERT_EQ(window.isMinimized(), c.minimised);

    SingleInstance first(folder_);
    ASSERT_EQ(first.acquire(), SingleInstance::Outcome::acquired);
    int asked = 0;
    first.setOnRaise([&] {
      ++asked;
      bringToFront(window);
    });
    SingleInstance second(folder_);
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::anotherRuns);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 60'000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(window.isMaximized(), c.maximised);
  }
}

// A first start that holds the socket but takes no request (stopped, or stuck) fills its queue;
// a later start still ends, as when the first cannot be reached at all, instead of waiting on it.
TEST_F(SingleInstanceTest, ASecondStartEndsWhenTheFirstTakesNoRequest) {
  auto first = std::make_unique<SingleInstance>(folder_);
  ASSERT_EQ(first->acquire(), SingleInstance::Outcome::acquired);
  // No onRaise: nothing takes the requests. Fill the queue until a connect would wait.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = first->socketFile().string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.data(), path.size());
  std::vector<UniqueFd> waiting;
  for (bool full = false; !full && waiting.size() < 256;) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_TRUE(connection);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
        0) {
      ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
      full = true;
    }
    waiting.push_back(std::move(connection));
  }
  ASSERT_LT(waiting.size(), 256u);

  auto second = std::async(std::launch::async, [this] {
    SingleInstance instance(folder_);
    return instance.acquire();
  });
  const bool ended = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // A start still waiting is let go by the first one's end, so the test itself ends.
  first.reset();
  EXPECT_TRUE(ended) << "the second start waited on a first that takes no request";
  EXPECT_EQ(second.get(), SingleInstance::Outcome::anotherRuns);
}

// A start made while the first quits (it no longer listens, and holds the lock until its process
// ends) waits for that end and is then the one, which shows its window; it does not end with
// nothing on screen.
TEST_F(SingleInstanceTest, AStartDuringAQuitWaitsForItsEndAndIsTheOne) {
  auto first = std::make_unique<SingleInstance>(folder_);
  ASSERT_EQ(first->acquire(), SingleInstance::Outcome::acquired);
  first->setOnRaise([] { ADD_FAILURE() << "a quitting run was asked to show its window"; });
  first->stopListening();
  EXPECT_FALSE(fs::exists(fs::symlink_status(first->socketFile())));

  auto second = std::async(std::launch::async, [this] {
    SingleInstance instance(folder_);
    const auto outcome = instance.acquire();
    // The one: it listens for the starts after it.
    const bool listens = fs::exists(fs::symlink_status(instance.socketFile()));
    return std::make_pair(outcome, listens);
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "it did not wait for the quitting run";
  first.reset();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(second.get(), std::make_pair(SingleInstance::Outcome::acquired, true));
}

}  // namespace
}  // namespace varno
