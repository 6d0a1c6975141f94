#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"

namespace fs = std::filesystem;

namespace varno::testing {
namespace {

// Where the router runs a server and in which projects it offers it: the folder an entry
// chooses, and the projects its client had switched it off in, judged by the folder the router
// was started in.
class RouterServerPlace : public RouterTestFixture {
 protected:
  RouterServerPlace()
      : broker_(store() / "vault-broker.sock", [](const AnyCodable&) -> std::optional<std::string> {
          return compactJson({{"status", "ok"}, {"value", "s3cret"}});
        }) {}

  // A router started in `folder`.
  std::unique_ptr<McpTestProcess> routerIn(const fs::path& folder) const {
    return std::make_unique<McpTestProcess>(
        "/bin/sh", environment(),
        std::vector<std::string>{"-c", "cd \"$0\" && exec \"$1\"", folder.string(),
                                 routerProgram().string()});
  }

  // A program that notes the folder it runs in, then runs the fake child.
  fs::path writeFolderTeller() const {
    const fs::path program = root() / "bin" / "notes-server";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\npwd -P >> '" << marker().string() << "'\nexec '"
                           << fakeChild() << "'\n";
    ::chmod(program.c_str(), 0755);
    return program;
  }
  fs::path marker() const { return root() / "started-in"; }
  std::vector<std::string> startedIn() const {
    std::vector<std::string> lines;
    std::ifstream file(marker());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  static std::string lineOf(const std::string& listing, const std::string& name) {
    const std::string start = "- **" + name + "**";
    const std::size_t at = listing.find(start);
    if (at == std::string::npos) return {};
    return listing.substr(at, listing.find('\n', at) - at);
  }

  FakeVaultBroker broker_;
};

// The entry's cwd is where the child runs, given a vault value or not, and the vault request
// names that folder: the rule for folders an agent can change applies to it.
TEST_F(RouterServerPlace, AServerRunsInTheFolderItsEntryChooses) {
  const fs::path project = fs::canonical(root()) / "project";
  const fs::path data = fs::canonical(root()) / "data";
  const fs::path home = fs::canonical(this->home());
  for (const fs::path& folder : {project, project / "sub", data, home / "notes"}) {
    fs::create_directories(folder);
  }
  const fs::path program = writeFolderTeller();
  const struct {
    const char* what;
    std::optional<std::string> cwd;
    bool vault;
    fs::path runsIn;
  } rows[] = {
      {"no folder, a vault value: the home", std::nullopt, true, home},
      {"no folder, no vault value: the router's", std::nullopt, false, project},
      {"\".\" with a vault value: the router's", ".", true, project},
      {"a relative folder: below the router's", "sub", true, project / "sub"},
      {"an absolute folder", data.string(), true, data},
      {"a folder below the home", "~/notes", false, home / "notes"},
  };
  std::size_t asked = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(marker());
    ServerEntry entry;
    entry.command = program.string();
    if (row.vault) {
      entry.env = std::map<std::string, std::string>{{"NOTES_TOKEN", "${vault:NOTES_TOKEN}"}};
    }
    entry.cwd = row.cwd;
    storeManager().addServer("notes", entry);

    auto router = routerIn(project);
    const std::string used =
        resultText(router->callTool("use_server", AnyCodable{{"name", "notes"}}));
    EXPECT_NE(used.find("notes__echo"), std::string::npos) << used;
    EXPECT_EQ(router->finish(), 0);

    EXPECT_EQ(startedIn(), std::vector<std::string>{row.runsIn.string()});
    const std::vector<AnyCodable> requests = broker_.requests();
    if (row.vault) {
      ASSERT_EQ(requests.size(), ++asked);
      const AnyCodable& request = requests.back();
      ASSERT_TRUE(request.contains("cwd")) << request.dump();
      EXPECT_EQ(request["cwd"], row.runsIn.string());
    } else {
      EXPECT_EQ(requests.size(), asked);
    }
  }
}

// A server its client switched off in a project is neither listed, searched nor called by a
// router started there or below it; started anywhere else, the router offers it. A project that
// is the home holds only itself.
TEST_F(RouterServerPlace, AServerOffInAProjectIsHiddenThereAndOfferedElsewhere) {
  const fs::path real = fs::canonical(root());
  const fs::path project = real / "site";
  const fs::path other = real / "api";
  const fs::path home = fs::canonical(this->home());
  const fs::path homeProject = home / "work";
  for (const fs::path& folder : {project / "src", other, homeProject}) {
    fs::create_directories(folder);
  }
  fs::create_symlink(project, real / "site-link");

  const struct {
    const char* what;
    std::vector<std::string> offIn;
    fs::path startedIn;
    bool offered;
  } rows[] = {
      {"in the project", {project.string()}, project, false},
      {"below the project", {project.string()}, project / "src", false},
      {"the project named through a link", {(real / "site-link").string()}, project, false},
      {"the project reached through a link", {project.string()}, real / "site-link", false},
      {"another project", {project.string()}, other, true},
      {"one of several", {other.string(), project.string()}, other, false},
      {"the home, started in it", {home.string()}, home, false},
      {"the home, started in a project below it", {home.string()}, homeProject, true},
      {"a project of the home written with ~", {"~/work"}, homeProject, false},
      {"a project of the home written with ~, started elsewhere", {"~/work"}, other, true},
      {"a relative project, which names no folder", {"site"}, project, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ServerEntry entry;
    entry.command = fakeChild();
    entry.disabledInProjects = row.offIn;
    storeManager().addServer("gh", entry);
    storeManager().writeToolSchemas("gh", {ToolDefinition{"echo", "Echo the text back", std::nullopt}});

    auto router = routerIn(row.startedIn);
    const std::string listing = resultText(router->callTool("list_servers"));
    const std::string found = router->callTool("search_tools", AnyCodable{{"query", "echo text"}}).dump();
    const AnyCodable called = router->callTool(
        "execute_tool", AnyCodable{{"name", "gh__echo"}, {"arguments", {{"message", "hi"}}}});
    EXPECT_EQ(router->finish(), 0);

    const bool answered = called.contains("result") && !called["result"].value("isError", false);
    EXPECT_EQ(!lineOf(listing, "gh").empty(), row.offered) << listing;
    EXPECT_EQ(found.find("gh__echo") != std::string::npos, row.offered) << found;
    EXPECT_EQ(answered, row.offered) << called.dump();
  }
}

// Where a server is off stays through every switch: switched off (off everywhere) and on again by
// the agent's toggle, or re-added with a switch of its own, it is still off in the projects its
// client had it off in, and offered everywhere else.
TEST_F(RouterServerPlace, AServersProjectsSurviveEverySwitch) {
  const fs::path home = fs::canonical(this->home());
  const fs::path project = home / "work";
  const fs::path other = fs::canonical(root()) / "api";
  fs::create_directories(project);
  fs::create_directories(other);
  ServerEntry entry;
  entry.command = fakeChild();
  entry.disabledInProjects = std::vector<std::string>{"~/work"};
  storeManager().addServer("gh", entry);
  storeManager().writeToolSchemas("gh", {ToolDefinition{"echo", "Echo the text back", std::nullopt}});

  const auto listedIn = [&](const fs::path& folder) {
    auto router = routerIn(folder);
    const std::string listing = resultText(router->callTool("list_servers"));
    EXPECT_EQ(router->finish(), 0);
    return !lineOf(listing, "gh").empty();
  };
  const struct {
    const char* what;
    std::function<void()> switchIt;
  } rows[] = {
      {"off and on", [&] {
         storeManager().switchServer("gh", false);
         EXPECT_FALSE(listedIn(other));
         storeManager().switchServer("gh", true);
       }},
      {"re-added switched on", [&] {
         ServerEntry again;
         again.command = fakeChild();
         StoreManager::AddServerOptions options;
         options.keepDisabled = false;
         storeManager().addServer("gh", again, options);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.switchIt();
    EXPECT_EQ(storeManager().readRouterConfig().mcpServers.at("gh").disabledInProjects,
              std::vector<std::string>{"~/work"});
    EXPECT_FALSE(listedIn(project));
    EXPECT_TRUE(listedIn(other));
  }
}

}  // namespace
}  // namespace varno::testing
