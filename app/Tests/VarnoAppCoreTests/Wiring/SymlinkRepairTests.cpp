/*
 * Pins down when a link counts as healthy and what the repair does in the other states. SetUp
 * creates the target but no link, so each test builds its own starting state, and ensure() hands
 * the repair a backup callback to run when it needs one. The tests then read the link's raw text
 * and list the names in its folder, where a lone mcp_config.json means that no backup was made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Antigravity's IDE reads its configuration through a link to the first configuration file.
class SymlinkRepairTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    // The paths come from the head of the profile list, which must be a client with at least one
    // expected link. Reordering that list would point these tests at another client.
    const auto expected = ClientProfile::all().front().expectedSymlinks.front();
    link_ = expected.link;
    target_ = expected.target;
    fs::create_directories(target_.parent_path());
    writeFileAtomically(target_, "{\"mcpServers\":{}}");
  }

  // The repair decides whether the callback runs; if it throws, whatever stands at the link's path
  // must stay. 2592000 seconds are 30 days.
  void ensure() {
    SymlinkRepair::ensure(link_, target_, [](const fs::path& path) {
      BackupRetention(5, std::chrono::seconds(2592000)).backUp(path);
    });
  }

  // Directory order is unspecified, hence the sort. It also puts mcp_config.json ahead of its
  // backups, because a name sorts before longer names that start with it. The folder must exist,
  // or the iterator throws.
  std::vector<std::string> siblingsOfLink() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(link_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path link_;
  fs::path target_;
};

TEST_F(SymlinkRepairTest, HealthMeansTheLinkResolvesToTheTarget) {
  EXPECT_FALSE(SymlinkRepair::isHealthy(link_, target_)) << "nothing there";
  fs::create_directories(link_.parent_path());

  // A relative link is resolved from the folder it lies in: .gemini/antigravity-ide plus
  // ../config/mcp_config.json gives .gemini/config/mcp_config.json.
  fs::create_symlink("../config/mcp_config.json", link_);  // relative: up one, into config/
  EXPECT_TRUE(SymlinkRepair::isHealthy(link_, target_));
  EXPECT_TRUE(SymlinkRepair::isHealthy(
      link_, home_ / ".gemini/antigravity-ide/../config/./mcp_config.json"));
  EXPECT_FALSE(SymlinkRepair::isHealthy(link_, home_ / ".gemini/antigravity/mcp_config.json"));

  fs::remove(link_);
  // Nothing here creates .gemini/x, so the ".." has to be collapsed in the text of the path;
  // following it on disk would fail.
  fs::create_symlink(home_ / ".gemini/x/../config/mcp_config.json", link_);  // absolute
  EXPECT_TRUE(SymlinkRepair::isHealthy(link_, target_));

  fs::remove(link_);
  fs::create_symlink(home_ / "missing.json", link_);
  EXPECT_TRUE(SymlinkRepair::isHealthy(link_, home_ / "missing.json")) << "target need not exist";

  fs::remove(link_);
  writeFileAtomically(link_, "{}");
  EXPECT_FALSE(SymlinkRepair::isHealthy(link_, target_)) << "a plain file is no link";
}

TEST_F(SymlinkRepairTest, HealthyLinkIsLeftAlone) {
  fs::create_directories(link_.parent_path());
  fs::create_symlink("../config/mcp_config.json", link_);
  ensure();
  // The raw text tells the two outcomes apart: a repaired link would hold the absolute path of the
  // target.
  EXPECT_EQ(fs::read_symlink(link_), "../config/mcp_config.json") << "not rewritten";
  EXPECT_EQ(siblingsOfLink(), std::vector<std::string>{"mcp_config.json"}) << "no backup";
}

TEST_F(SymlinkRepairTest, MissingFolderIsCreatedThenTheLink) {
  ensure();
  ASSERT_TRUE(fs::is_symlink(link_));
  EXPECT_EQ(fs::read_symlink(link_), target_) << "the target's absolute path";
  EXPECT_EQ(readFile(link_), "{\"mcpServers\":{}}");
}

TEST_F(SymlinkRepairTest, PlainFileIsBackedUpThenReplaced) {
  fs::create_directories(link_.parent_path());
  writeFileAtomically(link_, "{\"mine\":true}");
  ensure();
  ASSERT_TRUE(fs::is_symlink(link_));
  EXPECT_EQ(fs::read_symlink(link_), target_);
  const auto names = siblingsOfLink();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "mcp_config.json");
  // rfind with position 0 matches at the start alone, so this tests for a prefix; the stamp after
  // it varies with the time of the run.
  EXPECT_EQ(names[1].rfind("mcp_config.json.bak-", 0), 0u);
  EXPECT_EQ(readFile(link_.parent_path() / names[1]), "{\"mine\":true}");
}

TEST_F(SymlinkRepairTest, DanglingOrWrongLinkIsReplacedWithoutBackup) {
  fs::create_directories(link_.parent_path());
  for (const auto& old : {home_ / "gone.json", home_ / ".gemini/antigravity/mcp_config.json"}) {
    // Removes the link itself, not what it points to, and does nothing on the first pass, when the
    // folder is still empty.
    fs::remove(link_);
    fs::create_symlink(old, link_);
    ensure();
    EXPECT_EQ(fs::read_symlink(link_), target_);
    EXPECT_EQ(siblingsOfLink(), std::vector<std::string>{"mcp_config.json"});
  }
}

TEST_F(SymlinkRepairTest, FolderInTheWayFailsTheBackupAndStaysUntouched) {
  // A folder can't be copied like a plain file, so the backup callback throws. The error has to
  // surface before anything is removed, or keep.txt would be lost.
  fs::create_directories(link_ / "inner");
  writeFileAtomically(link_ / "inner" / "keep.txt", "keep");
  try {
    ensure();
    FAIL() << "expected backupFailed";
  } catch (const ControlPlaneError& error) {
    EXPECT_EQ(error.kind(), ControlPlaneError::Kind::backupFailed);
    EXPECT_STREQ(error.what(), ("Couldn't back up " + link_.string() + ": Is a directory").c_str());
  }
  EXPECT_TRUE(fs::is_directory(link_));
  EXPECT_EQ(readFile(link_ / "inner" / "keep.txt"), "keep");
  EXPECT_EQ(siblingsOfLink(), std::vector<std::string>{"mcp_config.json"});
}

}  // namespace
}  // namespace varno
