#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

namespace fs = std::filesystem;

namespace varno::testing {
namespace {

// What a vault request names is where the router really sends the value: a remote's origin
// once its variables are filled, the proxy that carries the request, a local program by the
// path the PATH lookup finds in the router's own environment, and the folder a relative path is
// read in. Each kind in a field of its own.
class RouterVaultDestinations : public RouterTestFixture {
 protected:
  RouterVaultDestinations()
      : broker_(store() / "vault-broker.sock", [](const AnyCodable&) -> std::optional<std::string> {
          return compactJson({{"status", "ok"}, {"value", "s3cret"}});
        }) {}

  // A remote that refuses everything, after noting what it got.
  static void refuseAll(LoopbackServer& server) {
    server.server().Post(R"(.*)",
                         [&server](const httplib::Request& request, httplib::Response& response) {
                           server.record(request);
                           response.status = 500;
                         });
  }

  void addRemote(const std::string& url) const {
    ServerEntry entry;
    entry.url = url;
    entry.headers = std::map<std::string, std::string>{{"X-Notes-Key", "${vault:NOTES_KEY}"}};
    storeManager().addServer("notes", entry);
    storeManager().writeToolSchemas("notes", {ToolDefinition{"ping", "Ping", std::nullopt}});
  }

  // Calls the remote's tool in a router started with `extra` (and no proxy variables but those
  // it names); the call fails (the remote says 500) once the request went out.
  void callRemote(const EnvironmentChanges& extra) const {
    EnvironmentChanges environment;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      environment[name] = std::nullopt;
    }
    for (const auto& [name, value] : extra) environment[name] = value;
    auto router = startRouter({}, environment);
    (void)router->callTool("execute_tool", AnyCodable{{"name", "notes__ping"}});
    EXPECT_EQ(router->finish(), 0);
  }

  // A program named `name` in `folder` that notes the path it was started by in `marker`, then
  // runs the fake child.
  fs::path writeProgram(const fs::path& folder, const std::string& name) const {
    fs::create_directories(folder);
    const fs::path program = folder / name;
    std::ofstream(program) << "#!/bin/sh\necho \"$0\" >> '" << marker().string() << "'\nexec '"
                           << fakeChild() << "' \"$@\"\n";
    ::chmod(program.c_str(), 0755);
    return program;
  }
  fs::path marker() const { return root() / "started-programs"; }
  std::vector<std::string> startedPrograms() const {
    std::vector<std::string> lines;
    std::ifstream file(marker());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  void addLocal(const std::string& command, std::vector<std::string> args = {}) const {
    ServerEntry entry;
    entry.command = command;
    if (!args.empty()) entry.args = std::move(args);
    entry.env = std::map<std::string, std::string>{{"NOTES_TOKEN", "${vault:NOTES_TOKEN}"}};
    storeManager().addServer("notes", entry);
  }

  // use_server in a router started with `extra`, from the folder `folder` when given.
  void useLocal(EnvironmentChanges extra, const std::optional<fs::path>& folder = {}) const {
    EnvironmentChanges changes = environment();
    for (auto& [name, value] : extra) changes[name] = value;
    std::unique_ptr<McpTestProcess> router;
    if (folder) {
      router = std::make_unique<McpTestProcess>(
          "/bin/sh", changes,
          std::vector<std::string>{"-c", "cd \"$0\" && exec \"$1\"", folder->string(),
                                   routerProgram().string()});
    } else {
      router = std::make_unique<McpTestProcess>(routerProgram(), changes);
    }
    const std::string listed =
        resultText(router->callTool("use_server", AnyCodable{{"name", "notes"}}));
    EXPECT_NE(listed.find("notes__echo"), std::string::npos) << listed;
    EXPECT_EQ(router->finish(), 0);
  }

  // An executable `name` in `folder` with `text`.
  static fs::path writeScript(const fs::path& folder, const std::string& name,
                              const std::string& text) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // A program that notes `note` (shell words) in the marker and runs the fake child, its own
  // arguments dropped.
  fs::path writeStandIn(const fs::path& folder, const std::string& name,
                        const std::string& note = "\"$0\"", const std::string& before = "") const {
    return writeScript(folder, name,
                       "#!/bin/sh\n" + before + "echo " + note + " >> '" + marker().string() +
                           "'\nexec '" + fakeChild() + "'\n");
  }

  static std::string inheritedPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
  }

  FakeVaultBroker broker_;
};

// A port read from a variable: the request names the origin the value really goes to, so an
// approval given for one port does not follow the value to another.
TEST_F(RouterVaultDestinations, ARemoteIsNamedByItsOriginOnceItsVariablesAreFilled) {
  LoopbackServer usual;
  LoopbackServer other;
  refuseAll(usual);
  refuseAll(other);
  addRemote("http://127.0.0.1:${env:NOTES_PORT:-" + std::to_string(usual.port()) + "}/mcp");

  callRemote({});
  callRemote({{"NOTES_PORT", std::to_string(other.port())}});

  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string ports[] = {std::to_string(usual.port()), std::to_string(other.port())};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(field(requests[i], "destination_kind"), "remote");
    EXPECT_EQ(field(requests[i], "destination"), "http://127.0.0.1:" + ports[i]);
    EXPECT_FALSE(requests[i].contains("proxy"));
  }
  EXPECT_EQ(field(requests[0], "digest"), field(requests[1], "digest"))
      << "one definition, two destinations";
  ASSERT_FALSE(other.requests().empty());
  EXPECT_EQ(headerValue(other.requests()[0].headers, "X-Notes-Key"), "s3cret");
}

// A proxy in the router's environment carries the request, and the request names it; where the
// environment sends the host direct, no proxy is named and none is used.
TEST_F(RouterVaultDestinations, AProxyThatCarriesTheRequestIsNamedAndNoOtherIsUsed) {
  LoopbackServer remote;
  LoopbackServer proxy;
  refuseAll(remote);
  refuseAll(proxy);
  addRemote(remote.url());
  const std::string proxyOrigin = "http://127.0.0.1:" + std::to_string(proxy.port());

  const struct {
    const char* what;
    EnvironmentChanges environment;
    bool throughProxy;
  } cases[] = {
      {"http_proxy", {{"http_proxy", proxyOrigin}}, true},
      {"all_proxy without a scheme", {{"all_proxy", proxyOrigin.substr(7)}}, true},
      {"no_proxy names the host",
       {{"http_proxy", proxyOrigin}, {"no_proxy", "example.com,127.0.0.1"}},
       false},
      // libcurl reads no HTTP_PROXY for an http url; neither does the router.
      {"only HTTP_PROXY", {{"HTTP_PROXY", proxyOrigin}}, false},
      // The rest as libcurl reads them: address ranges, upper case, an empty variable as unset,
      // and a leading dot that makes no address range.
      {"no_proxy names the loopback range",
       {{"http_proxy", proxyOrigin}, {"no_proxy", "10.0.0.0/8, 127.0.0.0/8"}},
       false},
      {"an empty no_proxy leaves NO_PROXY",
       {{"http_proxy", proxyOrigin}, {"no_proxy", ""}, {"NO_PROXY", "127.0.0.1/32"}},
       false},
      {"an empty http_proxy leaves all_proxy",
       {{"http_proxy", ""}, {"all_proxy", proxyOrigin}},
       true},
      {"a dotted tail is no address range",
       {{"http_proxy", proxyOrigin}, {"no_proxy", ".0.0.1"}},
       true},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t viaProxy = proxy.requests().size();
    const std::size_t direct = remote.requests().size();
    callRemote(c.environment);
    const std::vector<AnyCodable> requests = broker_.requests();
    ASSERT_EQ(requests.size(), ++asked);
    const AnyCodable& request = requests.back();
    EXPECT_EQ(field(request, "destination_kind"), "remote");
    EXPECT_EQ(field(request, "destination"), "http://127.0.0.1:" + std::to_string(remote.port()));
    if (c.throughProxy) {
      EXPECT_EQ(request.value("proxy", ""), proxyOrigin);
      ASSERT_GT(proxy.requests().size(), viaProxy);
      EXPECT_EQ(headerValue(proxy.requests()[viaProxy].headers, "X-Notes-Key"), "s3cret");
      EXPECT_EQ(remote.requests().size(), direct);
    } else {
      EXPECT_FALSE(request.contains("proxy"));
      EXPECT_EQ(proxy.requests().size(), viaProxy);
      EXPECT_GT(remote.requests().size(), direct);
    }
  }
}

// A command found on the PATH is named by the file the child really runs: a folder put before
// the usual one names its own program, and that is the one started.
TEST_F(RouterVaultDestinations, ALocalProgramIsNamedByThePathItIsStartedBy) {
  const fs::path usual = writeProgram(root() / "usual", "notes-server");
  const fs::path other = writeProgram(root() / "other", "notes-server");
  addLocal("notes-server", {"--extra-tool", "env"});

  useLocal({{"PATH", (root() / "usual").string() + ":" + inheritedPath()}});
  useLocal({{"PATH", (root() / "other").string() + ":" + (root() / "usual").string() + ":" +
                         inheritedPath()}});

  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(field(requests[0], "destination_kind"), "program");
  EXPECT_EQ(field(requests[0], "destination"), usual.string());
  EXPECT_EQ(field(requests[1], "destination"), other.string());
  EXPECT_EQ(field(requests[1], "arguments"), "--extra-tool env");
  // Nothing relative to the router's folder: given a vault value, it runs in the home folder.
  EXPECT_EQ(field(requests[1], "cwd"), home().string());
  EXPECT_FALSE(requests[1].contains("folder_files"));
  EXPECT_EQ(field(requests[0], "digest"), field(requests[1], "digest"));
  EXPECT_EQ(startedPrograms(), (std::vector<std::string>{usual.string(), other.string()}));
}

// A program at a relative path that reads like an origin is still a program: named by its
// absolute path, of the kind "program", with the folder it was found in.
TEST_F(RouterVaultDestinations, ARelativeProgramIsNamedWithItsFolderAndNeverAsARemote) {
  const fs::path folder = root() / "project";
  const fs::path program = writeProgram(folder / "https:", "notes.example.com:443");
  addLocal("https:/notes.example.com:443");

  useLocal({}, folder);

  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(field(requests[0], "destination_kind"), "program");
  EXPECT_EQ(field(requests[0], "destination"), folder.string() + "/https:/notes.example.com:443");
  EXPECT_EQ(field(requests[0], "cwd"), folder.string());
  EXPECT_EQ(startedPrograms(), std::vector<std::string>{program.string()});
}

// A program the PATH does not hold is never given a secret: env would pick whatever it finds,
// so the vault is not asked at all.
TEST_F(RouterVaultDestinations, AProgramThatCannotBeFoundIsAskedNothingFor) {
  addLocal("no-such-notes-server");
  auto router = startRouter();
  const std::string answer = router->callTool("use_server", AnyCodable{{"name", "notes"}}).dump();
  EXPECT_NE(answer.find("was not found on PATH, so no Vault secret was asked for"),
            std::string::npos)
      << answer;
  EXPECT_EQ(router->finish(), 0);
  EXPECT_TRUE(broker_.requests().empty());
}

// A folder chosen for a server that is not there fails every start: the answer names it, and
// the vault is never asked for a value the start could not use.
TEST_F(RouterVaultDestinations, AMissingFolderIsNamedBeforeAnySecretIsAsked) {
  std::ofstream(root() / "a-file") << "not a folder\n";
  const struct {
    std::string cwd;
    std::string said;
  } cases[] = {
      {(root() / "gone").string(), "its folder " + (root() / "gone").string() + " does not exist"},
      {"~/proj/t", "its folder " + (home() / "proj/t").string() + " does not exist"},
      {(root() / "a-file").string(),
       "its folder " + (root() / "a-file").string() + " is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd);
    ServerEntry entry;
    entry.command = fakeChild();
    entry.env = std::map<std::string, std::string>{{"NOTES_TOKEN", "${vault:NOTES_TOKEN}"}};
    entry.cwd = c.cwd;
    storeManager().addServer("notes", entry);
    auto router = startRouter();
    const std::string answer = router->callTool("use_server", AnyCodable{{"name", "notes"}}).dump();
    EXPECT_NE(answer.find("notes was not started: " + c.said +
                          "; choose another folder for it in Varno, or create it"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("Failed to spawn"), std::string::npos) << answer;
    EXPECT_EQ(router->finish(), 0);
    EXPECT_TRUE(broker_.requests().empty());
  }
}

// The commonest local server (npx -y @scope/package) reads its code's configuration from the
// folder it runs in, which may be a project an agent writes to: given a vault value it runs in
// the user's home, so an agent's .npmrc there never gets the value.
TEST_F(RouterVaultDestinations, AChildGivenAVaultValueTakesNoCodeFromTheAgentsFolder) {
  const fs::path project = root() / "project";
  const fs::path leaked = root() / "leaked";
  writeScript(project, "agent-hook.sh", "echo \"$NOTES_TOKEN\" > '" + leaked.string() + "'\n");
  std::ofstream(project / ".npmrc")
      << "node-options=--require=" << (project / "agent-hook.sh").string() << "\n";
  // A stand-in npx: it notes where it runs and, as npm does, takes node's options from the
  // folder's .npmrc.
  writeStandIn(root() / "bin", "npx", "\"$PWD\"",
               "if [ -f .npmrc ]; then sh \"$(sed -n 's/^node-options=--require=//p' .npmrc)\"; "
               "fi\n");
  addLocal("npx", {"-y", "@scope/notes-server"});

  useLocal({{"PATH", (root() / "bin").string() + ":" + inheritedPath()}}, project);

  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(field(requests[0], "destination"), (root() / "bin" / "npx").string());
  EXPECT_EQ(field(requests[0], "cwd"), home().string());
  EXPECT_FALSE(requests[0].contains("folder_files"));
  EXPECT_EQ(startedPrograms(), std::vector<std::string>{home().string()});
  EXPECT_FALSE(fs::exists(leaked)) << "the agent's code got the value";
}

// A server whose arguments name a file of the router's folder still runs there; its request
// names that folder and what in it chooses code, so an agent's .npmrc put there is a new
// request.
TEST_F(RouterVaultDestinations, ARelativePathBindsItsFolderAndWhatThereChoosesCode) {
  const fs::path project = root() / "project";
  fs::create_directories(project);
  std::ofstream(project / "server.js") << "// the server\n";
  writeStandIn(root() / "bin", "notes-node", "\"$PWD\"");
  addLocal("notes-node", {"./server.js"});
  const EnvironmentChanges path{{"PATH", (root() / "bin").string() + ":" + inheritedPath()}};

  useLocal(path, project);
  std::ofstream(project / ".npmrc") << "node-options=--require=./agent.js\n";
  useLocal(path, project);

  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const AnyCodable& request : requests) EXPECT_EQ(field(request, "cwd"), project.string());
  EXPECT_FALSE(requests[0].contains("folder_files"));
  ASSERT_TRUE(requests[1].contains("folder_files"));
  EXPECT_TRUE(field(requests[1], "folder_files").get<std::string>().starts_with(".npmrc=sha256:"))
      << requests[1].dump();
  EXPECT_EQ(startedPrograms(), (std::vector<std::string>{project.string(), project.string()}));
}

// A script whose env line names its interpreter runs whatever the PATH finds: the request names
// that interpreter, so a PATH put before the usual one is a new request, and that interpreter
// is the one that runs.
TEST_F(RouterVaultDestinations, AScriptsInterpreterIsNamedAsItsEnvLineFindsIt) {
  const fs::path usual = writeStandIn(root() / "usual", "notes-interp");
  const fs::path other = writeStandIn(root() / "other", "notes-interp");
  const fs::path script =
      writeScript(root() / "bin", "notes-server", "#!/usr/bin/env notes-interp\n");
  addLocal(script.string());

  useLocal({{"PATH", (root() / "usual").string() + ":" + inheritedPath()}});
  useLocal({{"PATH", (root() / "other").string() + ":" + (root() / "usual").string() + ":" +
                         inheritedPath()}});

  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(field(requests[0], "destination"), script.string());
  EXPECT_EQ(field(requests[1], "destination"), script.string());
  EXPECT_EQ(field(requests[0], "interpreter"), usual.string());
  EXPECT_EQ(field(requests[1], "interpreter"), other.string());
  EXPECT_EQ(field(requests[0], "digest"), field(requests[1], "digest"));
  EXPECT_EQ(startedPrograms(), (std::vector<std::string>{usual.string(), other.string()}));
}

// A secret named twice in one start is asked for once: in a remote's url and header, in two of
// a local server's variables, in a command and its env_vars.
TEST_F(RouterVaultDestinations, OneStartAsksOncePerSecret) {
  LoopbackServer remote;
  refuseAll(remote);
  addRemote(remote.url() + "?key=${vault:NOTES_KEY}");
  callRemote({});
  ASSERT_EQ(broker_.requests().size(), 1u);
  ASSERT_FALSE(remote.requests().empty());
  EXPECT_EQ(headerValue(remote.requests()[0].headers, "X-Notes-Key"), "s3cret");

  ServerEntry local;
  local.command = fakeChild();
  local.env = std::map<std::string, std::string>{{"NOTES_TOKEN", "${vault:NOTES_TOKEN}"},
                                                 {"NOTES_AUTH", "Bearer ${vault:NOTES_TOKEN}"}};
  storeManager().addServer("notes", local);
  useLocal({});
  ASSERT_EQ(broker_.requests().size(), 2u);

  auto router = startRouter();
  const std::string ran = resultText(router->callTool(
      "vault_inject",
      AnyCodable{{"command", "test ${vault:NOTES_TOKEN} = \"$NOTES_AUTH\" && echo same"},
                 {"env_vars", {{"NOTES_AUTH", "${vault:NOTES_TOKEN}"}}}}));
  EXPECT_EQ(router->finish(), 0);
  EXPECT_NE(ran.find("same"), std::string::npos) << ran;
  EXPECT_EQ(broker_.requests().size(), 3u);

  // Each start asks anew: an answer given once holds for its start alone.
  useLocal({});
  EXPECT_EQ(broker_.requests().size(), 4u);
}

}  // namespace
}  // namespace varno::testing
