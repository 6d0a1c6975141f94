/*
 * Runs ApplicationBackup over real managers, files and packs, with the clock faked. With the flag
 * on, a change in a manager starts a five-second wait; when it ends, the setup is written under
 * Backups as a dated pack, and latest.varnopack can be read back. The tests drive this through
 * advance, which moves the clock and sees the file work through to its end. Pack names carry the
 * snapshot's time, so they also show how many snapshots were taken.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Sync/Backup/ApplicationBackup.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 2025-01-31T14:05:09Z.
const std::chrono::system_clock::time_point kAppBackupJan31{std::chrono::seconds(1'738'332'309)};

// The application's backups over the real managers, with the Backup sheet never opened.
class ApplicationBackupTest : public LiveSetupTest {
 protected:
  ApplicationBackupTest() {
    environment_.set("TMPDIR", (root_ / "tmp").string());
    fs::create_directories(root_ / "tmp");
    writeFile(agent() / "router_config.json",
              R"({"mcpServers": {"weather": {"command": "npx", "args": ["weather-mcp"]}}})");
    // The managers read the file just written, so weather is there for toggleWeather to find at
    // index 0.
    reloadAll();
  }

  std::unique_ptr<ApplicationBackup> makeBackup() {
    return std::make_unique<ApplicationBackup>(defaults_, exporter_, snapshotter_, servers_, vault_,
                                               rules_, skills_, dispatcher_, dataRoot_);
  }

  std::vector<std::string> datedPacks() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder, and before the first backup there may be
    // none.
    if (!fs::exists(dataRoot_ / "Backups")) return names;
    for (const auto& entry : fs::directory_iterator(dataRoot_ / "Backups")) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("setup-")) names.push_back(name);
    }
    // Directory order is unspecified; the timestamps in the names sort as text in time order.
    std::sort(names.begin(), names.end());
    return names;
  }

  void toggleWeather() {
    MCPServer weather = servers_.servers().at(0);
    weather.isActive = !weather.isActive;
    servers_.updateServer(weather);
  }

  // Moves the fake clock and lets the backups' file work finish.
  void advance(std::chrono::seconds span, ApplicationBackup& backup) {
    dispatcher_.advance(span);
    // The order matters: moving the clock lets a due backup start, the wait lets its file work
    // end, and runPending then runs what is queued on the dispatcher by that time.
    backup.waitForWork();
    dispatcher_.runPending();
  }

  fs::path dataRoot_ = root_ / "data" / "Varno";
  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  int snapshots_ = 0;
  // Each snapshot is dated one minute after the one before: the first 14:06:09, the second
  // 14:07:09.
  LiveSetupSnapshotter snapshotter_{
      servers_,     *catalog_,
      vault_,       rules_,
      directories_, [this] { return kAppBackupJan31 + std::chrono::minutes(++snapshots_); }};
};

TEST_F(ApplicationBackupTest, WithAutoOnAServerToggleIsBackedUpFiveSecondsLaterAndABurstOnce) {
  defaults_.setBoolean(BackupCoordinator::kAutoKey, true);
  auto backup = makeBackup();

  toggleWeather();
  advance(4s, *backup);
  EXPECT_THAT(datedPacks(), IsEmpty());
  advance(1s, *backup);
  EXPECT_THAT(datedPacks(), ElementsAre("setup-2025-01-31T14-06-09Z.varnopack"));
  VarnoPackReader reader;
  const auto saved = reader.read(dataRoot_ / "Backups/latest.varnopack");
  ASSERT_EQ(saved.servers.size(), 1u);
  EXPECT_EQ(saved.servers[0].name, "weather");
  EXPECT_TRUE(saved.servers[0].disabled);

  // Three changes of two managers within five seconds: one backup, five seconds after the last.
  toggleWeather();
  advance(2s, *backup);
  writeFile(agent() / "rules/style.md", "# Style\n");
  rules_.loadRules();
  advance(2s, *backup);
  toggleWeather();
  // The changes fall at 0, 2 and 4 seconds, so at 8 seconds the wait of the last one still runs;
  // it ends at 9.
  advance(4s, *backup);
  EXPECT_EQ(datedPacks().size(), 1u);
  advance(1s, *backup);
  advance(60s, *backup);
  EXPECT_THAT(datedPacks(), ElementsAre("setup-2025-01-31T14-06-09Z.varnopack",
                                        "setup-2025-01-31T14-07-09Z.varnopack"));
  EXPECT_EQ(backup->coordinator().lastError(), std::nullopt);
}

TEST_F(ApplicationBackupTest, WithAutoOffOrAfterTheBackupsWentAwayAChangeBacksNothingUp) {
  auto backup = makeBackup();
  toggleWeather();
  advance(60s, *backup);
  EXPECT_THAT(datedPacks(), IsEmpty());

  backup->coordinator().setAutoEnabled(true);
  toggleWeather();
  backup.reset();
  // The managers no longer call into what went away.
  toggleWeather();
  // The advance helper needs a live backup, so the dispatcher is moved directly.
  dispatcher_.advance(60s);
  EXPECT_THAT(datedPacks(), IsEmpty());
}

}  // namespace
}  // namespace varno::testing
