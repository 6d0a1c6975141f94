/*
 * Checks how a StoreManager picks its root folder and what it does to the disk there. A path given
 * to the constructor wins, then AGENT_HOME, then .agent under the home folder. Building a handle
 * and listing leave the root uncreated, while ensureScaffold makes the folders and lets a
 * filesystem_error reach the caller.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "StoreTestFixture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::ScopedEnv;

class StoreManagerRoot : public testing::StoreTest {};

TEST_F(StoreManagerRoot, RootComesFromArgumentThenAgentHomeThenHome) {
  EXPECT_EQ(StoreManager(fs::path("/given/root")).rootURL(), fs::path("/given/root"));
  EXPECT_EQ(StoreManager().rootURL(), root());
  {
    ScopedEnv unset("AGENT_HOME", std::nullopt);
    EXPECT_EQ(StoreManager().rootURL(), root_ / "home" / ".agent");
  }
  {
    // Spaces and tabs alone count as unset, so the answer is the same as with no variable at all.
    ScopedEnv blanks("AGENT_HOME", " \t ");
    EXPECT_EQ(StoreManager().rootURL(), root_ / "home" / ".agent");
  }
  {
    // Trimmed only to decide whether it is set; used exactly as given.
    const auto withBlank = (root_ / "store ").string();
    ScopedEnv trailing("AGENT_HOME", withBlank);
    EXPECT_EQ(StoreManager().rootURL().string(), withBlank);
  }
  {
    // The tilde is not expanded: it is an ordinary relative path, made absolute against the
    // current folder.
    ScopedEnv tilde("AGENT_HOME", "~/store");
    EXPECT_EQ(StoreManager().rootURL(), fs::current_path() / "~/store");
  }
}

TEST_F(StoreManagerRoot, CreatingAHandleOrReadingTouchesNoFile) {
  StoreManager store;
  EXPECT_TRUE(store.listServers().empty());
  EXPECT_TRUE(store.listNamespaces().empty());
  EXPECT_TRUE(store.listIndexableTools().empty());
  EXPECT_TRUE(store.readUsage().empty());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(StoreManagerRoot, ScaffoldCreatesTheBasicFoldersAndKeepsWhatExists) {
  fs::create_directories(root());
  // A plain file already holds the name of a scaffold folder; the call must neither replace it nor
  // stop there.
  writeFileAtomically(root() / "rules", "a file where a folder would go");
  store_.ensureScaffold();
  EXPECT_TRUE(fs::is_directory(root() / "skills"));
  EXPECT_TRUE(fs::is_regular_file(root() / "rules"));
  EXPECT_TRUE(fs::is_directory(root() / "mcp" / "schemas"));
  EXPECT_FALSE(fs::exists(root() / "skills-rendered"));
  store_.ensureScaffold();
}

TEST_F(StoreManagerRoot, ScaffoldThrowsTheFolderError) {
  // The root's parent is a regular file, so no folder can be made below it.
  writeFileAtomically(root_ / "plain-file", "a file where a folder would go");
  StoreManager store(root_ / "plain-file" / "agent");
  EXPECT_THROW(store.ensureScaffold(), fs::filesystem_error);
  EXPECT_THROW(store.addServer("a", ServerEntry{"x", {}, {}, {}, {}, {}, {}, {}, {}}),
               fs::filesystem_error);
}

}  // namespace
}  // namespace varno
