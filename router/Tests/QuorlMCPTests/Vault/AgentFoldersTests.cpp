#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCP/Vault/CodeFiles.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class AgentFoldersTest : public testing::TemporaryHomeTest {
 protected:
  fs::path project() const { return home_ / "proj"; }
};

// A start reaches the agent's folder by any path it is given there, read every way the start
// may read it; the first such path names how. No convention of how programs load code decides:
// a data file, a folder, a manifest count as a script does. A path counts by where it is written
// and where its links lead.
TEST_F(AgentFoldersTest, AnyPathAStartIsGivenThereReachesTheAgentsFolder) {
  using Kind = AgentFolderUse::Kind;
  const fs::path inside = project();
  fs::create_directories(inside / "lib");
  fs::create_directories(root_ / "elsewhere");
  // A link outside that leads into the folder, and one inside that leads out of it.
  fs::create_directory_symlink(inside / "lib", root_ / "elsewhere/into");
  fs::create_directory_symlink(root_ / "elsewhere", inside / "out");
  const std::string in = inside.string();
  const StartPaths outside{home_.string(), "/usr/bin/tool", {"-y", "pkg", "--port=8080"},
                           "/usr/bin:/bin", {"NODE_OPTIONS=--max-old-space-size=4096"}};
  const auto with = [&](auto change) {
    StartPaths paths = outside;
    change(paths);
    return paths;
  };
  const struct {
    const char* what;
    StartPaths start;
    std::optional<AgentFolderUse> use;
  } rows[] = {
      {"nothing there", outside, std::nullopt},
      {"the program", with([&](StartPaths& p) { p.program = in + "/bin/tool"; }),
       AgentFolderUse{Kind::program, {}, in + "/bin/tool"}},
      {"the folder it runs in", with([&](StartPaths& p) { p.workingFolder = in + "/lib"; }),
       AgentFolderUse{Kind::folder, {}, in + "/lib"}},
      {"an absolute argument", with([&](StartPaths& p) { p.arguments.push_back(in); }),
       AgentFolderUse{Kind::argument, {}, in}},
      {"a ~/ argument", with([&](StartPaths& p) { p.arguments.push_back("~/proj/data.db"); }),
       AgentFolderUse{Kind::argument, {}, in + "/data.db"}},
      {"a relative argument", with([&](StartPaths& p) { p.arguments.push_back("proj/x"); }),
       AgentFolderUse{Kind::argument, {}, in + "/x"}},
      {"an option's value",
       with([&](StartPaths& p) { p.arguments.push_back("--manifest-path=" + in + "/Cargo.toml"); }),
       AgentFolderUse{Kind::argument, {}, in + "/Cargo.toml"}},
      {"a link that leads there",
       with([&](StartPaths& p) { p.arguments.push_back((root_ / "elsewhere/into").string()); }),
       AgentFolderUse{Kind::argument, {}, in + "/lib"}},
      {"a path written there", with([&](StartPaths& p) { p.arguments.push_back(in + "/out/x"); }),
       AgentFolderUse{Kind::argument, {}, in + "/out/x"}},
      {"a PATH entry", with([&](StartPaths& p) { p.path = "/usr/bin:" + in + "/.venv/bin"; }),
       AgentFolderUse{Kind::variable, "PATH", in + "/.venv/bin"}},
      {"a relative PATH entry", with([&](StartPaths& p) { p.path = "/usr/bin:proj/bin"; }),
       AgentFolderUse{Kind::variable, "PATH", in + "/bin"}},
      {"a variable's word",
       with([&](StartPaths& p) { p.codeChoosing.push_back("PYTHONPATH=/srv/py:" + in + "/lib"); }),
       AgentFolderUse{Kind::variable, "PYTHONPATH", in + "/lib"}},
      {"a variable's option value",
       with([&](StartPaths& p) {
         p.codeChoosing = {"NODE_OPTIONS=--require=" + in + "/hook.js"};
       }),
       AgentFolderUse{Kind::variable, "NODE_OPTIONS", in + "/hook.js"}},
      {"the program before the rest",
       with([&](StartPaths& p) {
         p.program = in + "/bin/tool";
         p.path = in + "/bin";
       }),
       AgentFolderUse{Kind::program, {}, in + "/bin/tool"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<AgentFolderUse> use = agentFolderUse(in, row.start);
    EXPECT_EQ(use, row.use) << (use ? use->text() : "none");
    if (use) {
      EXPECT_EQ(AgentFolderUse::read(use->text()), use);
    }
  }
  // The home and the folders above it are no agent's folder; a folder beside the home is.
  EXPECT_EQ(agentsFolder(home_.string()), std::nullopt);
  EXPECT_EQ(agentsFolder(root_.string()), std::nullopt);
  EXPECT_EQ(agentsFolder("/"), std::nullopt);
  EXPECT_EQ(agentsFolder(in + "/"), in);
  EXPECT_EQ(agentsFolder((root_ / "elsewhere").string()), (root_ / "elsewhere").string());
  // An injected command, and a text of another form, as a request carries them.
  EXPECT_EQ(AgentFolderUse::read("command:"),
            (AgentFolderUse{AgentFolderUse::Kind::command, {}, {}}));
  EXPECT_EQ(AgentFolderUse::read("the folder it runs in"), std::nullopt);
}

// A file larger than what is digested is named by its size, change time and inode, for the code
// a start runs and for what in its folder chooses code alike: replaced by another of the same
// size whose modification time was set back, it is named anew.
TEST(CodeFilesTest, ALargeFileIsNamedByWhatNoWriteKeepsWhereverItIsRead) {
  testing::TemporaryHome temporary;
  const fs::path folder = temporary.root() / "proj";
  fs::create_directories(folder);
  const struct {
    const char* what;
    fs::path file;
    std::function<std::optional<std::string>()> named;
  } rows[] = {
      {"code a start runs", folder / "server.js",
       [&] { return codeDigests({(folder / "server.js").string()}); }},
      {"a file of its folder that chooses code", folder / "package.json",
       [&] { return codeChoosingFiles(folder.string()); }},
  };
  const std::string large(std::size_t{1} << 20, 'a');
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeFileAtomically(row.file, large + "1");
    struct stat before {};
    ASSERT_EQ(::stat(row.file.c_str(), &before), 0);
    const std::optional<std::string> first = row.named();
    EXPECT_NE(first.value_or("").find("size:" + std::to_string(large.size() + 1) + ","),
              std::string::npos)
        << first.value_or("(none)");
    // Another file in its place, of the same size, with the former modification time.
    writeFileAtomically(row.file, large + "2");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, row.file.c_str(), times, 0), 0);
    EXPECT_NE(row.named(), first);
  }
}

}  // namespace
}  // namespace varno
