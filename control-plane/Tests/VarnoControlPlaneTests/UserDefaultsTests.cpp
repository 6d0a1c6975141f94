/*
 * Checks typed settings storage, in memory and in a JSON file. One shared function runs the same
 * expectations through the UserDefaults interface, so both stores must tell Booleans, integers and
 * fractions apart alike. The file tests then read the bytes on disk or open a second instance to
 * see what was really saved. They also cover the default path, unusable files and changes from
 * several threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/JsonFileUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Leaves flag, count and ratio set and name removed; the file test compares the saved text with
// exactly that state.
void expectTypedGetters(UserDefaults& defaults) {
  defaults.setBoolean("flag", false);
  defaults.setInteger("count", 3);
  defaults.setNumber("ratio", 0.5);
  defaults.setString("name", "Varno");

  EXPECT_EQ(defaults.boolean("flag"), false);
  EXPECT_EQ(defaults.integer("flag"), std::nullopt) << "a Boolean is not a number";
  EXPECT_EQ(defaults.string("flag"), std::nullopt);
  EXPECT_EQ(defaults.integer("count"), 3);
  EXPECT_EQ(defaults.boolean("count"), std::nullopt) << "a number is not a Boolean";
  // An integer also reads as a number, 3 as 3.0, but not the reverse: 0.5 read as an integer gives
  // nullopt instead of being cut to 0.
  EXPECT_EQ(defaults.number("count"), 3.0);
  EXPECT_EQ(defaults.number("ratio"), 0.5);
  EXPECT_EQ(defaults.integer("ratio"), std::nullopt);
  EXPECT_EQ(defaults.string("name"), "Varno");
  EXPECT_EQ(defaults.boolean("missing"), std::nullopt);
  EXPECT_EQ(defaults.value("missing"), std::nullopt);

  defaults.removeValue("name");
  EXPECT_EQ(defaults.value("name"), std::nullopt);
  // Removing a key that was never set must pass quietly.
  defaults.removeValue("never-set");
}

TEST(InMemoryUserDefaultsTest, KeepsEachValuesType) {
  InMemoryUserDefaults defaults;
  expectTypedGetters(defaults);
}

class JsonFileUserDefaultsTest : public testing::TemporaryHomeTest {};

TEST_F(JsonFileUserDefaultsTest, KeepsEachValuesTypeAcrossInstances) {
  // Set before the first instance is made, because the default constructor takes its path from the
  // environment.
  environment_.set("XDG_CONFIG_HOME", (root_ / "config").string());
  const auto file = root_ / "config" / "Varno" / "defaults.json";
  {
    JsonFileUserDefaults defaults;
    EXPECT_EQ(defaults.path(), file);
    expectTypedGetters(defaults);
  }
  // Keys are saved in sorted order, not in the order they were set, and the removed name leaves no
  // trace.
  EXPECT_EQ(readFile(file), "{\n  \"count\" : 3,\n  \"flag\" : false,\n  \"ratio\" : 0.5\n}\n");
  JsonFileUserDefaults reread;
  EXPECT_EQ(reread.boolean("flag"), false);
  EXPECT_EQ(reread.integer("count"), 3);
  EXPECT_EQ(reread.number("ratio"), 0.5);
  EXPECT_EQ(reread.value("name"), std::nullopt);
}

TEST_F(JsonFileUserDefaultsTest, DefaultPathFollowsXdgConfigHome) {
  EXPECT_EQ(JsonFileUserDefaults::defaultPath(), home_ / ".config" / "Varno" / "defaults.json");
  environment_.set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(JsonFileUserDefaults::defaultPath(), home_ / ".config" / "Varno" / "defaults.json");
  environment_.set("XDG_CONFIG_HOME", "/etc/xdg-user");
  EXPECT_EQ(JsonFileUserDefaults::defaultPath(), fs::path("/etc/xdg-user/Varno/defaults.json"));
}

TEST_F(JsonFileUserDefaultsTest, UnusableFileIsBackedUpBeforeTheFirstChange) {
  const auto file = home_ / ".config" / "Varno" / "defaults.json";
  // Two ways to be unusable: text cut off in the middle of a value, and valid JSON whose root is
  // an array instead of an object.
  for (const std::string broken : {"{\"flag\": fal", "[true]"}) {
    // Each round starts with an empty folder, or the first round's backup would be counted again
    // in the second.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, broken);

    JsonFileUserDefaults defaults(file);
    EXPECT_EQ(defaults.value("flag"), std::nullopt);
    EXPECT_EQ(readFile(file), broken) << "reading never rewrites it";

    defaults.setBoolean("AutoSyncRules", false);
    EXPECT_EQ(readFile(file), "{\n  \"AutoSyncRules\" : false\n}\n");
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      if (entry.path() != file) backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    // Searching backwards from position 0 can match only there, so this tests that the name starts
    // with the prefix.
    EXPECT_EQ(backups[0].filename().string().rfind("defaults.json.bak-", 0), 0u);
    EXPECT_EQ(readFile(backups[0]), broken);
  }
}

// A FIFO in the settings file's place is unusable like a damaged file; the backup taken before
// the first change used to block on it, so the application never showed a window.
TEST_F(JsonFileUserDefaultsTest, AFifoInTheFilesPlaceNeitherBlocksNorIsReplaced) {
  const auto file = home_ / ".config" / "Varno" / "defaults.json";
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  JsonFileUserDefaults defaults(file);
  defaults.setBoolean("AutoSyncRules", false);
  // The change still reads back from this instance although the FIFO stays in place, so the value
  // is kept in memory.
  EXPECT_EQ(defaults.boolean("AutoSyncRules"), false);
  EXPECT_TRUE(fs::is_fifo(file));
}

TEST_F(JsonFileUserDefaultsTest, ChangesFromSeveralThreadsAllReachTheFile) {
  const auto file = root_ / "defaults.json";
  {
    JsonFileUserDefaults defaults(file);
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 4; ++thread) {
      // The thread number is captured by value because the loop goes on changing it. Each thread
      // writes only its own key, 0 to 49 in order, so 49 must remain however the threads
      // interleave.
      writers.emplace_back([&defaults, thread] {
        for (int i = 0; i < 50; ++i) {
          defaults.setInteger("t" + std::to_string(thread), i);
        }
      });
    }
    for (auto& writer : writers) writer.join();
  }
  JsonFileUserDefaults reread(file);
  for (int thread = 0; thread < 4; ++thread) {
    EXPECT_EQ(reread.integer("t" + std::to_string(thread)), 49) << "the last change of each";
  }
}

}  // namespace
}  // namespace varno
