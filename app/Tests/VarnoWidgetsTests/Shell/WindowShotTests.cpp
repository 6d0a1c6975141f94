#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/WindowList.hpp"
#include "Views/Shell/WindowShot.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace varno {
namespace {

TEST(WindowShotRequestedPath, TakesTheArgumentAfterTheFirstExactShot) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {{"Varno", "--shot", "/tmp/a.png"}, "/tmp/a.png"},
      {{"Varno", "--shot"}, std::nullopt},
      {{"Varno", "--shot=/tmp/a.png"}, std::nullopt},
      {{"Varno"}, std::nullopt},
      {{"Varno", "--shot", "/tmp/a.png", "--shot", "/tmp/b.png"}, "/tmp/a.png"},
      {{"Varno", "--shot", "--screen"}, "--screen"},
      {{"Varno", "-platform", "offscreen", "--shot", "a.png"}, "a.png"},
      {{"--shot", "first.png"}, "first.png"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(WindowShot::requestedPath(testCase.arguments), testCase.expected)
        << ::testing::PrintToString(testCase.arguments);
  }
}

// A screen that waits for its work before the application's loop runs processes events itself;
// the capture must not fire there (it would picture a half-built screen and lose its quit).
TEST(WindowShotCapture, WaitsForTheApplicationsLoopBeforeItCaptures) {
  testing::TemporaryHome home;
  const fs::path shot = home.root() / "shot.png";
  QWidget window;
  window.resize(120, 80);
  WindowList::add(&window);
  window.show();
  WindowShot::captureKeyWindowAndExit(shot.string());

  QElapsedTimer outsideTheLoop;
  outsideTheLoop.start();
  while (outsideTheLoop.elapsed() < 2 * WindowShot::settleDelay.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_FALSE(fs::exists(shot));

  QEventLoop loop;
  QTimer::singleShot(3 * WindowShot::settleDelay, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(fs::exists(shot));
}

// Runs the built Varno under a copy of the screenshot fixture home, without a display.
class VarnoProgramTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    fs::copy(VARNO_SHOTS_HOME, home_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  testing::CompletedRun run(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds wait = std::chrono::seconds(120)) {
    return runIn(home_, arguments, wait);
  }

  // Runs Varno with `home` as its home folder.
  testing::CompletedRun runIn(const fs::path& home, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds wait = std::chrono::seconds(120)) {
    testing::EnvironmentChanges environment = temporaryHome_.programEnvironment();
    environment["HOME"] = home.string();
    environment["AGENT_HOME"] = std::nullopt;
    environment["DISPLAY"] = std::nullopt;
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    environment["QT_QPA_PLATFORM"] = std::nullopt;
    environment["XDG_CONFIG_HOME"] = (home / ".config").string();
    environment["XDG_DATA_HOME"] = (home / ".local" / "share").string();
    environment["XDG_CACHE_HOME"] = (home / ".cache").string();
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    // As `make shots` runs them: every outside service at a closed port.
    for (const char* name :
         {"VARNO_REGISTRY_SERVERS_URL", "VARNO_FEATURED_URL", "VARNO_FAVICON_BASE_URL",
          "VARNO_CODE_HOST_WEB_ROOT", "VARNO_SKILLS_SEARCH_BASE_URL",
          "VARNO_CODE_HOST_API_BASE_URL", "VARNO_CODE_HOST_RAW_BASE_URL"}) {
      environment[name] = "http://127.0.0.1:9/";
    }
    return testing::runToCompletion(fs::path(VARNO_BIN_DIR) / "Varno", arguments, environment, {},
                                    wait);
  }
};

TEST_F(VarnoProgramTest, AShotIsWrittenOffscreenAtTheWindowSize) {
  const fs::path shot = root_ / "a.png";
  const auto result = run({"--shot", shot.string()});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_THAT(result.errors, HasSubstr("shot written: " + shot.string() + "\n"));
  const QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1180, 800));
}

TEST_F(VarnoProgramTest, AShotIntoAMissingFolderQuitsWithoutAFileOrALine) {
  const fs::path shot = root_ / "missing" / "a.png";
  const auto result = run({"--shot", shot.string()});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_THAT(result.errors, ::testing::Not(HasSubstr("shot written")));
}

TEST_F(VarnoProgramTest, ShotWithoutASeparatePathDoesNotEndTheProgram) {
  // Without a display these runs need a platform named; offscreen stands for the desktop.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-platform", "offscreen", "--shot"},
           {"-platform", "offscreen", "--shot=" + (root_ / "b.png").string()}}) {
    const auto result = run(arguments, std::chrono::seconds(3));
    EXPECT_EQ(result.status, 128 + SIGKILL) << ::testing::PrintToString(arguments);
    EXPECT_THAT(result.errors, ::testing::Not(HasSubstr("shot written")));
  }
}

TEST_F(VarnoProgramTest, ListsEveryScreenOfTheCatalog) {
  const auto listed = run({"--list-screens"});
  ASSERT_EQ(listed.status, 0);
  ScreenCatalog::registerAll();
  std::string expected;
  for (const auto& name : ScreenCatalog::names()) expected += name + "\n";
  EXPECT_EQ(listed.output, expected);
  EXPECT_THAT(expected, HasSubstr("main.servers\n"));
  EXPECT_THAT(expected, HasSubstr("main.trash\n"));
  EXPECT_THAT(expected, HasSubstr("onboarding\n"));
  EXPECT_THAT(expected, HasSubstr("settings\n"));
}

// Every listed screen shoots, each in a fresh copy of the fixture home as `make shots` runs them.
// A sanitized start of Varno costs seconds, many more on a busy machine, so the screens are dealt
// into shards that ctest runs as tests of their own (the suite is SEPARATE), each with the whole
// time limit of a test: no shard holds more than a few screens, however many the catalog lists.
constexpr int kScreenShards = 26;

class VarnoScreenShotTest : public VarnoProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(VarnoScreenShotTest, EveryListedScreenShoots) {
  ScreenCatalog::registerAll();
  const std::vector<std::string> all = ScreenCatalog::names();
  std::vector<std::string> names;
  for (std::size_t index = GetParam(); index < all.size(); index += kScreenShards) {
    names.push_back(all[index]);
  }
  std::vector<testing::CompletedRun> results(names.size());
  std::atomic<std::size_t> next{0};
  auto shootTheNext = [&] {
    for (std::size_t index = next++; index < names.size(); index = next++) {
      try {
        const fs::path home = root_ / ("screen-" + std::to_string(index));
        fs::create_directories(home);
        fs::copy(VARNO_SHOTS_HOME, home, fs::copy_options::recursive);
        const fs::path shot = root_ / (names[index] + ".png");
        // Bounded only against a hang: a busy machine may take minutes.
        results[index] = runIn(home, {"--screen", names[index], "--shot", shot.string()},
                               std::chrono::seconds(240));
        // Each start installs the programs into the home's ~/.agent/bin (the sanitized builds
        // weigh over 100 MB), so a home goes as soon as its shot is taken.
        fs::remove_all(home);
      } catch (const std::exception& error) {
        results[index].errors = error.what();
      }
    }
  };
  // Most of a run is the program waiting for its window to settle, so two run at once.
  constexpr int kShotsAtOnce = 2;
  std::vector<std::thread> shooters;
  for (int count = 0; count < kShotsAtOnce; ++count) shooters.emplace_back(shootTheNext);
  for (auto& shooter : shooters) shooter.join();

  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    const fs::path shot = root_ / (name + ".png");
    EXPECT_EQ(results[index].status, 0) << name << ": " << results[index].errors;
    EXPECT_THAT(results[index].errors, HasSubstr("shot written: " + shot.string())) << name;
    EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, VarnoScreenShotTest, ::testing::Range(0, kScreenShards));

TEST_F(VarnoProgramTest, ScreensThatTakeTheSnapshotStillShootWhenItCannotBeTaken) {
  // A file where the snapshot's folder goes: the capture throws.
  fs::create_directories(home_ / ".agent");
  std::ofstream(home_ / ".agent" / "onboarding-backup") << "in the way";
  for (const std::string name : {"settings.sync-restored", "confirm.restore-original"}) {
    const fs::path shot = root_ / (name + ".png");
    const auto result = run({"--screen", name, "--shot", shot.string()});
    EXPECT_EQ(result.status, 0) << name << ": " << result.errors;
    EXPECT_THAT(result.errors, HasSubstr("Couldn't back up the current setup: ")) << name;
    EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull()) << name;
  }
}

TEST_F(VarnoProgramTest, WithoutADisplayItSaysSoAndNamesTheScreenshots) {
  const auto result = run({});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.errors, HasSubstr("make shots"));
}

}  // namespace
}  // namespace varno
