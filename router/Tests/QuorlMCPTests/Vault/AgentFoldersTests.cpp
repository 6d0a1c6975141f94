#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "QuorlMCP/Vault/AgentFolderRecord.hpp"
#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCP/Vault/CodeFiles.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "VarnoTestSupport/ScopedWorkingFolder.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class AgentFoldersTest : public testing::TemporaryHomeTest {
 protected:
  fs::path project() const { return home_ / "proj"; }
};

// A path as JSON writes it with its slashes escaped ("\/home\/u").
std::string jsonSlashes(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A start names the agent's folder by any form of it in any of its texts, wherever it stands;
// the first such text says how. No convention of how programs load code decides: a data file, a
// folder, a manifest count as a script does. A path counts by where it is written and where its
// links lead. A form inside another name, or another folder's child of the same name, is none.
TEST_F(AgentFoldersTest, AnyFormOfTheFolderInAnyTextOfAStartNamesIt) {
  using Kind = AgentFolderUse::Kind;
  const fs::path inside = project();
  fs::create_directories(inside / "lib");
  fs::create_directories(root_ / "elsewhere");
  // A link outside that leads into the folder, and one inside that leads out of it.
  fs::create_directory_symlink(inside / "lib", root_ / "elsewhere/into");
  fs::create_directory_symlink(root_ / "elsewhere", inside / "out");
  const std::string in = inside.string();
  const StartPaths outside{home_.string(),
                           "/usr/bin/tool",
                           {"-y", "pkg", "--port=8080", "ghcr.io/github/github-mcp-server"},
                           {"PATH=/usr/bin:/bin", "NODE_OPTIONS=--max-old-space-size=4096",
                            "LS_COLORS=di=01;34:ln=01;36", "HOME=" + home_.string()}};
  const auto with = [&](auto change) {
    StartPaths paths = outside;
    change(paths);
    return paths;
  };
  const auto argument = [&](std::string word) {
    return with([word](StartPaths& p) { p.arguments.push_back(word); });
  };
  const auto variable = [&](std::string entry) {
    return with([entry](StartPaths& p) { p.environment.push_back(entry); });
  };
  const auto given = [](std::string path) { return AgentFolderUse{Kind::argument, {}, path}; };
  const auto named = [](std::string name, std::string path) {
    return AgentFolderUse{Kind::variable, name, path};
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
      {"an absolute argument", argument(in), given(in)},
      {"a ~/ argument", argument("~/proj/data.db"), given(in + "/data.db")},
      {"a relative argument", argument("proj/x"), given(in + "/x")},
      {"a bare word relative to where it runs", argument("proj"), given(in)},
      {"an option's value", argument("--manifest-path=" + in + "/Cargo.toml"),
       given(in + "/Cargo.toml")},
      {"a joined option", argument("-C~/proj"), given(in)},
      {"a joined include option", argument("-I~/proj/lib"), given(in + "/lib")},
      {"a volume's src:dst", argument("~/proj:/app"), given(in)},
      {"a file:// url", argument("file://" + in + "/notes.db"), given(in + "/notes.db")},
      {"a program text after -c", argument("import sys; sys.path[:0]=['~/proj'] ; import srv"),
       given(in)},
      {"a shell's cd", argument("cd ~/proj && exec ./serve"), given(in)},
      {"$HOME", argument("\"$HOME/proj/serve.sh\""), given(in + "/serve.sh")},
      {"${HOME}", argument("${HOME}/proj"), given(in)},
      {"JSON-escaped", argument("{\"root\":\"" + jsonSlashes(in) + "\"}"), given(in)},
      {"a link that leads there", argument((root_ / "elsewhere/into").string()),
       given(in + "/lib")},
      {"a link in a joined option", argument("-I" + (root_ / "elsewhere/into").string()),
       given(in + "/lib")},
      {"a path written there", argument(in + "/out/x"), given(in + "/out/x")},
      {"the entry's env", variable("WORKSPACE=~/proj"), named("WORKSPACE", in)},
      {"an inherited virtualenv", variable("VIRTUAL_ENV=" + in + "/.venv"),
       named("VIRTUAL_ENV", in + "/.venv")},
      {"a PATH entry",
       with([&](StartPaths& p) { p.environment[0] = "PATH=/usr/bin:" + in + "/.venv/bin"; }),
       named("PATH", in + "/.venv/bin")},
      {"a relative PATH entry",
       with([&](StartPaths& p) { p.environment[0] = "PATH=/usr/bin:proj/bin"; }),
       named("PATH", in + "/bin")},
      {"a variable's word", variable("PYTHONPATH=/srv/py:" + in + "/lib"),
       named("PYTHONPATH", in + "/lib")},
      {"a variable's option value", variable("NODE_OPTIONS=--require=" + in + "/hook.js"),
       named("NODE_OPTIONS", in + "/hook.js")},
      {"the program before the rest", with([&](StartPaths& p) {
         p.program = in + "/bin/tool";
         p.environment[0] = "PATH=" + in + "/bin";
       }),
       AgentFolderUse{Kind::program, {}, in + "/bin/tool"}},
      // What names another folder.
      {"a longer name", argument("~/projects/x"), std::nullopt},
      {"another name that starts so", argument(in + ".bak"), std::nullopt},
      {"another folder's child of that name", argument("--repo=acme/proj"), std::nullopt},
      {"inside another path", argument("/srv" + in), std::nullopt},
      {"a variable's name", argument("$proj"), std::nullopt},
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

// A folder a router was started in stays an agent's folder for every later start, whatever
// folder that start's program runs in: recorded as the system names it and as the shell that
// started the router wrote it (through a link), whatever bytes its name holds. The store's skill
// and rule folders and the skills mirror are agents' folders for every start.
TEST_F(AgentFoldersTest, AFolderARouterWasStartedInAndTheStoresFoldersStayAgentsFolders) {
  const fs::path latin = home_ / "caf\xE9";
  fs::create_directories(project());
  fs::create_directories(latin);
  fs::create_directory_symlink(project(), root_ / "linked");
  for (const auto& [folder, shellWrote] :
       {std::pair{project(), root_ / "linked"}, std::pair{latin, latin}}) {
    testing::ScopedWorkingFolder started(folder);
    environment_.set("PWD", shellWrote.string());
    recordOwnAgentFolder();
  }
  // The record holds every folder once, however often a router starts there.
  {
    testing::ScopedWorkingFolder again(project());
    environment_.set("PWD", project().string());
    recordOwnAgentFolder();
  }
  EXPECT_EQ(
      AgentFolderRecord::read(),
      (std::vector<std::string>{project().string(), (root_ / "linked").string(), latin.string()}));
  EXPECT_EQ(fs::status(AgentFolderRecord::file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  testing::ScopedWorkingFolder fromHome(home_);
  environment_.set("PWD", home_.string());
  EXPECT_TRUE(ownAgentFolders().empty());
  const std::vector<std::string> folders = agentFolders();
  const auto start = [&](std::vector<std::string> arguments) {
    return StartPaths{home_.string(), "/usr/bin/python3", std::move(arguments), {}};
  };
  const struct {
    const char* what;
    std::string argument;
    std::optional<std::string> folder;
  } rows[] = {
      {"a recorded project's script", "~/proj/helper.py", project().string()},
      {"the project through the link the shell used", (root_ / "linked/x.py").string(),
       (root_ / "linked").string()},
      {"a folder whose name is not UTF-8", latin.string() + "/run.py", latin.string()},
      {"a skill of the store", (agentHome_ / "skills/deploy.md").string(),
       (agentHome_ / "skills").string()},
      {"a rule of the store", "~/.agent/rules/style.md", (agentHome_ / "rules").string()},
      {"the skills mirror", "~/.agent/skills-rendered/deploy/SKILL.md",
       (agentHome_ / "skills-rendered").string()},
      {"a script in ~/tools", "~/tools/notes.py", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto found = findAgentFolder(folders, start({row.argument}));
    EXPECT_EQ(found ? std::optional(found->folder) : std::nullopt, row.folder);
  }
}

// Reading a start's texts costs one search of each text for each name the folders' forms end
// with, however many forms and folders there are, and a resolution of links only for the words
// that may be paths: never one for each word of a value such as LS_COLORS.
TEST_F(AgentFoldersTest, ReadingAStartCostsOneSearchPerNameAndAResolutionPerPathWord) {
  std::vector<std::string> folders;
  for (int index = 0; index < 20; ++index) {
    folders.push_back((home_ / ("work" + std::to_string(index)) / "proj").string());
  }
  std::vector<std::string> environment{
      "PATH=/usr/local/bin:/usr/bin:/bin:" + (home_ / ".local/bin").string(),
      "HOME=" + home_.string(), "LANG=C.UTF-8"};
  std::string colors = "LS_COLORS=rs=0";
  for (int index = 0; index < 200; ++index) colors += ":*.x" + std::to_string(index) + "=01;31";
  environment.push_back(colors);
  const StartPaths start{home_.string(),
                         "/usr/bin/docker",
                         {"run", "-i", "--rm", "-v", "/srv/data:/data", "ghcr.io/acme/notes"},
                         environment};
  std::uint64_t textBytes = 0;
  for (const std::string& argument : start.arguments) textBytes += argument.size();
  for (const std::string& entry : start.environment) {
    textBytes += entry.size() - entry.find('=') - 1;
  }
  const auto cost = [&](const std::vector<std::string>& known) {
    const WorkCounters::Counts before = WorkCounters::now();
    EXPECT_EQ(findAgentFolder(known, start), std::nullopt);
    return WorkCounters::now().since(before);
  };
  // Twenty folders whose forms all end with "proj": one search of each text.
  const WorkCounters::Counts many = cost(folders);
  EXPECT_EQ(many.agentFolderTextBytes, textBytes);
  // The program, the folder it runs in, the bare argument "run", and the words with a "/":
  // PATH's four entries, HOME, the volume's two and the image.
  EXPECT_LE(many.agentFolderPathsResolved, 2u + 1 + 4 + 1 + 2 + 1);
  // One folder costs as much: the names, not the folders, count.
  EXPECT_EQ(cost({folders.front()}).agentFolderTextBytes, textBytes);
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
