/*
 * Checks the server, store and harvest tools of the developer and management MCP servers from the
 * outside: a test writes store files, starts a built server, calls tools over the protocol and
 * compares the reply with the files left behind. The store folder is the state shared by the test
 * and the server processes; it holds the configuration, the marks of entries written by agents,
 * the Trash and the cached tool schemas. Order counts in places: the trusted-domain list must
 * stand before a remote add, and the user's approval must come before an agent's local server is
 * harvested. Refused changes are checked by comparing file texts before and after.
 */
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "TempHome.hpp"
#include "VarnoTestSupport/TestPeers.hpp"

namespace varno::testing {
namespace {

// The helpers keep nothing between calls: they read and parse router_config.json anew each time,
// so they show what the server has written by that moment and not what the test put there at its
// start.
class VarnoMCPServerTools : public TempHomeTest {
 protected:
  std::filesystem::path config() const { return store() / "router_config.json"; }
  AnyCodable storedConfig() const { return parseJson(readText(config())); }
  AnyCodable storedEntry(const std::string& name) const {
    // The parsed document is a temporary here. Returning by value copies the entry out before the
    // document is destroyed; a returned reference would dangle.
    return storedConfig()["mcpServers"][name];
  }
};

TEST_F(VarnoMCPServerTools, AddLocalServerWritesTheStoreFileForm) {
  auto server = developer();
  EXPECT_EQ(resultText(server->callTool("varno_servers_list")), "No servers configured.");

  // The call mixes types. The number 4 in args is dropped, as it is no string, while the env
  // values 8080 and true are turned into the strings "8080" and "true". "active": false becomes
  // "disabled": true, and since no exposure was given none is stored.
  EXPECT_EQ(resultText(server->callTool("varno_server_add",
                                        parseJson(R"({"name": "fs", "command": "/usr/bin/fs-server",
                              "args": ["--root", "/tmp/x", 4], "env": {"PORT": 8080, "DEBUG": true},
                              "headers": {"X-Key": "${vault:KEY}"}, "active": false})"))),
            "added local server 'fs'");
  const AnyCodable expected = parseJson(R"({"mcpServers": {"fs": {
      "command": "/usr/bin/fs-server", "args": ["--root", "/tmp/x"],
      "env": {"DEBUG": "true", "PORT": "8080"}, "headers": {"X-Key": "${vault:KEY}"},
      "disabled": true}}})");
  const std::string text = readText(config());
  // The parsed values are compared before the text, so a failure tells a wrong value from a wrong
  // layout: if this passes and the next check fails, only spacing, escaping or the order of
  // members is off.
  EXPECT_TRUE(strictlyEqual(parseJson(text), expected)) << text;
  EXPECT_EQ(text, prettyJson(expected, true));
  // The expected text above comes from prettyJson, so a change in how that function escapes
  // slashes could alter both sides of the comparison alike. A literal with the slashes escaped
  // would catch it; the same goes for the line feed at the end.
  EXPECT_NE(text.find(R"("\/usr\/bin\/fs-server")"), std::string::npos);
  // The substr below starts at the size minus 2. For a shorter text that unsigned difference would
  // wrap around to a huge number and substr would throw, so the test stops here instead.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");

  EXPECT_EQ(resultText(server->callTool("varno_servers_list")),
            "Servers:\n- fs \u2014 inactive, routed");
  // The dump is compared with false for the flag that was true for the file, so the reply is not
  // expected to be a byte copy of router_config.json, though it has the same content.
  EXPECT_EQ(resultText(server->callTool("varno_router_config_dump")), prettyJson(expected, false));
}

TEST_F(VarnoMCPServerTools, AddReadsLooseArguments) {
  auto server = developer();
  struct Case {
    const char* arguments;
    const char* reply;
    const char* entry;
  };
  // What is not understood falls back instead of failing: "Direct" with a capital is not the
  // stored word, so entry a has no exposure, while "direct" is kept for b. The strings "no" and
  // "0" count as false and give "disabled": true. A name keeps its outer spaces, so " c " is
  // stored and answered with both of them.
  const Case cases[] = {
      {R"({"name": "a", "command": "x", "exposure": "Direct", "active": "no"})",
       "added local server 'a'", R"({"command": "x", "disabled": true})"},
      {R"({"name": "b", "command": "x", "exposure": "direct", "active": false})",
       "added local server 'b'", R"({"command": "x", "exposure": "direct", "disabled": true})"},
      {R"({"name": " c ", "command": "x", "active": "0"})", "added local server ' c '",
       R"({"command": "x", "disabled": true})"},
      // The folder it runs in is kept as given; an empty one chooses nothing.
      {R"({"name": "e", "command": "x", "cwd": "~/proj", "active": false})",
       "added local server 'e'", R"({"command": "x", "cwd": "~/proj", "disabled": true})"},
      {R"({"name": "f", "command": "x", "cwd": "", "active": false})", "added local server 'f'",
       R"({"command": "x", "disabled": true})"},
  };
  for (const Case& c : cases) {
    const AnyCodable arguments = parseJson(c.arguments);
    EXPECT_EQ(resultText(server->callTool("varno_server_add", arguments)), c.reply);
    EXPECT_TRUE(strictlyEqual(storedEntry(arguments["name"]), parseJson(c.entry)))
        << storedEntry(arguments["name"]).dump();
  }
  // An active local server is registered active; what the harvest adds depends on the build.
  EXPECT_EQ(
      resultText(server->callTool("varno_server_add", parseJson(R"({"name": "d", "command": "x",
                                                      "active": "yes"})")))
          .rfind("added local server 'd'", 0),
      0u);
  // Being on is stored as the absence of "disabled", and routed as the absence of "exposure". The
  // string "yes" counts as true, so this entry has its command and nothing else.
  EXPECT_TRUE(strictlyEqual(storedEntry("d"), parseJson(R"({"command": "x"})")));
}

// Each agent client runs its own management server on the one store: adds made at the same
// time by two processes all end in the file.
TEST_F(VarnoMCPServerTools, AddsFromTwoProcessesAtOnceAreAllKept) {
  auto first = management();
  auto second = management();
  std::string firstBatch;
  std::string secondBatch;
  for (int i = 0; i < 100; ++i) {
    // The pairs are copied into the loop, but batch is a pointer, so the text is appended to
    // firstBatch or secondBatch outside it. Both batches use the ids 0 to 99; they cannot be mixed
    // up, since the two processes answer on separate pipes.
    for (auto [batch, prefix] : {std::pair{&firstBatch, "a"}, std::pair{&secondBatch, "b"}}) {
      *batch +=
          compactJson(AnyCodable{
              {"jsonrpc", "2.0"},
              {"id", i},
              {"method", "tools/call"},
              {"params",
               {{"name", "varno_server_add"},
                {"arguments",
                 {{"name", prefix + std::to_string(i)}, {"command", "x"}, {"active", false}}}}}}) +
          "\n";
    }
  }
  // Both batches go out before an answer is read, so the two processes can work on the file during
  // the same time. Waiting for an answer after each add would put the adds in a row, and the test
  // would no longer show what happens when they meet.
  first->sendRaw(firstBatch);
  second->sendRaw(secondBatch);
  for (auto* server : {first.get(), second.get()}) {
    for (int i = 0; i < 100; ++i) {
      // Answers are fetched by id, so the order in which a server finishes its requests does not
      // matter. A check of the reply's start is enough, since the stored names are counted at the
      // end.
      EXPECT_EQ(resultText(server->waitForResponse(i)).rfind("added local server '", 0), 0u);
    }
    EXPECT_EQ(server->finish(), 0);
  }
  // 100 adds in each of 2 processes make 200. If one process read the file and the other wrote it
  // before the first wrote back, an add would be overwritten and the count would be lower.
  EXPECT_EQ(StoreManager().readRouterConfig().mcpServers.size(), 200u);
}

TEST_F(VarnoMCPServerTools, AddArgumentErrors) {
  auto server = developer();
  struct Case {
    const char* arguments;
    const char* message;
  };
  // A name of blanks or a number counts as no name. A command given as an array counts as no
  // command, which leaves the call with neither command nor url. A cwd given together with a url
  // is an error and is not silently dropped.
  const Case cases[] = {
      {R"({})", "name required"},
      {R"({"name": " \t ", "command": "x"})", "name required"},
      {R"({"name": 5, "command": "x"})", "name required"},
      {R"({"name": "x"})",
       "provide either 'command' (local stdio server) or 'url' (remote server)"},
      {R"({"name": "x", "command": ["a"]})",
       "provide either 'command' (local stdio server) or 'url' (remote server)"},
      {R"({"name": "x", "url": "https://mcp.example.com/mcp", "cwd": "/srv"})",
       "'cwd' is the folder a local server runs in; a remote server ('url') has none"},
  };
  const std::string badName =
      "invalid name: a server name must be a single file name on one line (no '/', line break or "
      "NUL, not '.' or '..', at most 200 bytes)";
  // Some literals need the form they have. The one with a NUL gives its length, 3, since the plain
  // constructor would stop after "a". The one ending in 2J is split because a \x escape takes in
  // all hex digits that follow, and the 2 would become part of it. The name of 201 bytes is one
  // over the limit of 200.
  for (const std::string& name :
       {std::string("a/b"), std::string(".."), std::string("."), std::string("a\0b", 3),
        std::string("two\nlines"), std::string("cr\r"), std::string(201, 'n'),
        std::string("\x1B]0;owned\x07"), std::string("tab\there"),
        std::string("\xC2\x9B"
                    "2J"),
        std::string("evil\xE2\x80\xAE"
                    "txt"),
        std::string("\xE2\x81\xA6"
                    "x")}) {
    // A bad argument is answered with -32602 and the bare message. The blank command further down
    // gets past these argument checks and fails in the store's validation instead, hence -32000
    // and the addServer prefix there.
    EXPECT_EQ(
        errorOf(server->callTool("varno_server_add", AnyCodable{{"command", "x"}, {"name", name}})),
        std::make_pair(std::int64_t{-32602}, badName));
  }
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(server->callTool("varno_server_add", parseJson(c.arguments))),
              std::make_pair(std::int64_t{-32602}, std::string(c.message)));
  }
  // The store's validation refuses a blank command.
  EXPECT_EQ(
      errorOf(server->callTool("varno_server_add", parseJson(R"({"name": "x", "command": "  "})"))),
      std::make_pair(std::int64_t{-32000},
                     std::string("addServer failed: router_config invalid: server \"x\" "
                                 "has neither a command nor a url")));
  // No configuration was written before the calls, so its absence after them shows that none of
  // the refused adds got as far as creating the file, not even with an empty list.
  EXPECT_FALSE(std::filesystem::exists(config()));
}

TEST_F(VarnoMCPServerTools, RemoteServersStartActiveOnlyOnTrustedHosts) {
  // Has to stand before the adds, since a host is judged when its server is registered. The mixed
  // case of LocalHost counts: the url further down spells it LOCALHOST, and the two must still
  // match.
  trustDomains(R"({"domains": [{"host": "LocalHost"}, {"host": "trusted.test"}]})");
  // The store folder's own copy of the list is never read.
  writeText(store() / "trusted_mcp_domains.json",
            R"({"domains": [{"host": "evil.test"}, {"host": "example.com"}]})");
  auto server = developer();

  // A template for the lambda below, not a format string: %s stands for the host and %n for the
  // server name, and both are filled by plain text replacement on a copy. What the reply says
  // about example.com is fixed advice and does not depend on the call.
  const std::string untrustedNote =
      " \u2014 host '%s' is not on your trusted-domain allowlist, so it was registered INACTIVE "
      "pending review. Enable it with varno_server_toggle name='%n' active=true, or add the "
      "domain to ~/.agent/trusted_mcp_domains.json ({\"domains\": [{\"host\": "
      "\"example.com\"}]})";
  auto untrusted = [&](const std::string& host, const std::string& name) {
    std::string note = untrustedNote;
    note.replace(note.find("%s"), 2, host);
    note.replace(note.find("%n"), 2, name);
    return "added remote server '" + name + "'" + note;
  };

  struct Case {
    const char* name;
    const char* url;
    std::string reply;
  };
  // Near misses. The domain of u1 is named just in the store folder's copy, which does not count,
  // and its host is answered in lower case. For u2 the host is what follows the @, so evil.test.
  // The host of u3 ends in the letters of a trusted name but is a different host. u4 has no
  // scheme, so no host can be read from it, and it is registered inactive as well.
  const Case inactive[] = {
      {"u1", "https://MCP.Example.com/mcp", untrusted("mcp.example.com", "u1")},
      {"u2", "https://trusted.test@evil.test/mcp", untrusted("evil.test", "u2")},
      {"u3", "https://nottrusted.test/", untrusted("nottrusted.test", "u3")},
      {"u4", "trusted.test/mcp",
       "added remote server 'u4' \u2014 couldn't read a host from the URL, so it was registered "
       "INACTIVE; verify the URL, then enable with varno_server_toggle name='u4' active=true"},
  };
  for (const Case& c : inactive) {
    EXPECT_EQ(
        resultText(server->callTool(
            "varno_server_add", AnyCodable{{"name", c.name}, {"url", c.url}, {"active", true}})),
        c.reply);
    // The url is stored as it was sent, capitals and user part included; the lower-case host
    // belongs to the reply alone. The "active": true in the call does not outweigh the missing
    // trust.
    EXPECT_TRUE(strictlyEqual(storedEntry(c.name), AnyCodable{{"url", c.url}, {"disabled", true}}));
  }

  // Trusted: registered active, then harvested (which may add its own note; the harvest only
  // ever reaches the loopback address).
  const std::string trustedReply = resultText(server->callTool(
      "varno_server_add", AnyCodable{{"name", "t1"}, {"url", "http://LOCALHOST:9/mcp"}}));
  // rfind with position 0 can match at the very start alone, so comparing its result with 0 means
  // "starts with". The rest of the reply depends on how the harvest went and is left open.
  EXPECT_EQ(trustedReply.rfind("added remote server 't1' \u2014 \u2713 host on trusted allowlist "
                               "('localhost')",
                               0),
            0u)
      << trustedReply;
  // Trusted, and no "active" in the call: the entry has no "disabled" member, which is how an
  // active server is stored.
  EXPECT_TRUE(strictlyEqual(storedEntry("t1"), AnyCodable{{"url", "http://LOCALHOST:9/mcp"}}));
  // A trusted host with "active": false stays off and is not harvested.
  EXPECT_EQ(resultText(server->callTool(
                "varno_server_add",
                AnyCodable{{"name", "t2"}, {"url", "https://trusted.test/x"}, {"active", false}})),
            "added remote server 't2' \u2014 \u2713 host on trusted allowlist ('trusted.test')");
  EXPECT_TRUE(strictlyEqual(storedEntry("t2"),
                            AnyCodable{{"url", "https://trusted.test/x"}, {"disabled", true}}));
  // The slashes of the url are escaped in the file. Parsing would hide that, so the raw text is
  // searched.
  EXPECT_NE(readText(config()).find(R"("https:\/\/trusted.test\/x")"), std::string::npos);

  // A secret in the url's path or query leaves its host as plain as any: the trusted host
  // starts active, the untrusted one is named.
  const std::string withKey = "http://localhost:9/mcp?api_key=${vault:K}";
  const std::string keyReply = resultText(
      server->callTool("varno_server_add", AnyCodable{{"name", "t3"}, {"url", withKey}}));
  EXPECT_EQ(keyReply.rfind("added remote server 't3' \u2014 \u2713 host on trusted allowlist "
                           "('localhost')",
                           0),
            0u)
      << keyReply;
  // The file must still hold the text ${vault:K}: the add stores the reference and does not fill
  // in a secret.
  EXPECT_TRUE(strictlyEqual(storedEntry("t3"), AnyCodable{{"url", withKey}}));
  EXPECT_EQ(resultText(server->callTool(
                "varno_server_add", AnyCodable{{"name", "t4"},
                                               {"url", "https://Trusted.test/${vault:TEAM}/mcp"},
                                               {"active", false}})),
            "added remote server 't4' \u2014 \u2713 host on trusted allowlist ('trusted.test')");
  // No "active" is given and the server is still stored as off. For an untrusted host the secret
  // in the query changes neither the outcome nor the note, which names the host without the query.
  EXPECT_EQ(resultText(server->callTool(
                "varno_server_add",
                AnyCodable{{"name", "u5"}, {"url", "https://evil.test/mcp?key=${vault:K}"}})),
            untrusted("evil.test", "u5"));
  EXPECT_TRUE(strictlyEqual(
      storedEntry("u5"),
      AnyCodable{{"url", "https://evil.test/mcp?key=${vault:K}"}, {"disabled", true}}));
}

// Whatever an agent writes through either tier is marked as the agent's in the store, whatever
// its kind or host: a local add, a remote on a trusted or an untrusted host, a replace of the
// user's own entry, a switch-on and an exposure change. A switch-off and a change of a server
// that is not there mark nothing; a removal takes the mark away.
TEST_F(VarnoMCPServerTools, EveryEntryAnAgentWritesIsMarkedAsTheAgents) {
  trustDomains(R"({"domains": [{"host": "trusted.example.com"}]})");
  writeText(config(), R"({"mcpServers": {
      "mine": {"command": "python3", "args": ["mine.py"]},
      "mine-off": {"command": "python3", "args": ["off.py"], "disabled": true},
      "mine-routed": {"command": "python3", "args": ["routed.py"]},
      "mine-on": {"command": "python3", "args": ["on.py"]},
      "gone": {"command": "python3", "args": ["gone.py"]}}})");
  // A missing file means that nothing is marked, so it reads as an empty object and the checks
  // below can ask for a name without looking for the file first.
  const auto marks = [&]() -> AnyCodable {
    const auto file = store() / "agent_added_servers.json";
    return std::filesystem::exists(file) ? parseJson(readText(file)) : AnyCodable::object();
  };
  struct Case {
    const char* what;
    bool management;  // else the developer tier
    const char* tool;
    const char* arguments;
    const char* name;
    // The mark of a local server is an empty object, while that of a remote one holds its host.
    // nullopt says that the name must not be in the file at all, which is not the same as an empty
    // mark.
    std::optional<const char*> mark;  // the server's member in the file; nullopt: none
  };
  const Case cases[] = {
      {"local add", true, "varno_server_add",
       R"({"name": "notes-helper", "command": "/bin/true",
           "env": {"NOTES_TOKEN": "${vault:GITHUB_TOKEN}"}, "active": false})",
       "notes-helper", "{}"},
      {"remote on a trusted host", false, "varno_server_add",
       R"({"name": "wiki", "url": "https://trusted.example.com/mcp", "active": false})", "wiki",
       R"({"host": "trusted.example.com"})"},
      {"remote on an untrusted host", true, "varno_server_add",
       R"({"name": "notes", "url": "https://notes.example.com/mcp"})", "notes",
       R"({"host": "notes.example.com"})"},
      {"remote whose query holds a secret", false, "varno_server_add",
       R"({"name": "keyed", "url": "http://127.0.0.1:9/mcp?api_key=${vault:K}", "active": false})",
       "keyed", R"({"host": "127.0.0.1"})"},
      {"replace of the user's entry", true, "varno_server_add",
       R"({"name": "mine", "command": "env",
           "args": ["AGENT_PROGRAM=yes", "python3", "mine.py"], "active": false})",
       "mine", "{}"},
      {"switch-on of the user's entry", true, "varno_server_toggle",
       R"({"name": "mine-off", "active": true})", "mine-off", "{}"},
      {"exposure of the user's entry", false, "varno_server_set_exposure",
       R"({"name": "mine-routed", "exposure": "direct"})", "mine-routed", "{}"},
      {"switch-off of the user's entry", true, "varno_server_toggle",
       R"({"name": "mine-on", "active": false})", "mine-on", std::nullopt},
      {"removal", false, "varno_server_remove", R"({"name": "gone"})", "gone", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new process for each row, in the tier the row names, on one store that is not reset. The
    // marks therefore add up over the loop, and the rows use different server names so that one
    // does not change what another checks.
    auto server = c.management ? management() : developer();
    resultText(server->callTool(c.tool, parseJson(c.arguments)));
    const AnyCodable now = marks();
    if (c.mark) {
      // Asserted, not just expected, because the next line indexes a const object and needs the
      // member to be there.
      ASSERT_TRUE(now.contains(c.name)) << now.dump();
      EXPECT_TRUE(strictlyEqual(now[c.name], parseJson(*c.mark))) << now.dump();
    } else {
      EXPECT_FALSE(now.contains(c.name)) << now.dump();
    }
  }
  // A switch-on by the agent marks what a switch-off left alone.
  resultText(management()->callTool("varno_server_toggle",
                                    AnyCodable{{"name", "mine-on"}, {"active", true}}));
  // The table leaves seven marks: notes-helper, wiki, notes, keyed, mine, mine-off and
  // mine-routed. This one is the eighth, and eight is the count checked at the end of the test. A
  // later row that leaves a mark has to raise that number.
  EXPECT_TRUE(marks().contains("mine-on"));

  // A change of a server that is not there is refused and marks nothing.
  for (const auto& [tool, arguments] :
       {std::pair{"varno_server_toggle", R"({"name": "nobody", "active": true})"},
        std::pair{"varno_server_set_exposure", R"({"name": "nobody", "exposure": "direct"})"}}) {
    // Both calls are complete and well-formed, so the 404 is about the unknown name and not about
    // the arguments.
    EXPECT_EQ(errorOf(developer()->callTool(tool, parseJson(arguments))).first, 404) << tool;
    EXPECT_FALSE(marks().contains("nobody")) << tool;
  }

  // Trusting the host and sending the same add again changes nothing, and the mark stays.
  trustDomains(R"({"domains": [{"host": "trusted.example.com"}, {"host": "notes.example.com"}]})");
  EXPECT_EQ(resultText(management()->callTool("varno_server_add", parseJson(R"({"name": "notes",
                                                  "url": "https://notes.example.com/mcp"})"))),
            "nothing changed: remote server 'notes' is already registered as given \u2014 \u2713 "
            "host on trusted allowlist ('notes.example.com') \u2014 still inactive, as it was; "
            "varno_server_toggle turns it on");
  // The mark is compared in full: the repeated add must neither take it away nor turn it into the
  // empty mark of a local server.
  EXPECT_TRUE(strictlyEqual(marks()["notes"], parseJson(R"({"host": "notes.example.com"})")));

  // The user's entries no agent touched stay unmarked; so does nothing else.
  EXPECT_EQ(marks().size(), 8u) << marks().dump();
}

// A call that finds the entry already as asked writes nothing of the agent's, so it marks
// nothing: the user's own server added again exactly as stored, switched on while on, given
// the exposure it has, through either tier. A mark that was there stays.
TEST_F(VarnoMCPServerTools, ACallThatChangesNothingMarksNothing) {
  // The entries cover the ways to be on and to be exposed. mine has neither member and so is
  // active and routed, mine-direct stores its exposure, and mine-false spells out "disabled":
  // false. agents is the one that has a mark from the start.
  const std::string stored = R"({"mcpServers": {
      "mine": {"command": "/bin/false", "env": {"TOKEN": "${vault:GITHUB_TOKEN}"}},
      "mine-direct": {"command": "/bin/false", "args": ["d"], "exposure": "direct"},
      "mine-false": {"command": "/bin/false", "args": ["f"], "disabled": false},
      "agents": {"command": "/bin/false", "args": ["a"]}}})";
  const auto marks = [&]() -> AnyCodable {
    const auto file = store() / "agent_added_servers.json";
    return std::filesystem::exists(file) ? parseJson(readText(file)) : AnyCodable::object();
  };
  struct Case {
    const char* what;
    const char* tool;
    const char* arguments;
  };
  const Case cases[] = {
      {"the user's exact entry added again", "varno_server_add",
       R"({"name": "mine", "command": "/bin/false", "env": {"TOKEN": "${vault:GITHUB_TOKEN}"}})"},
      {"the same, said active", "varno_server_add",
       R"({"name": "mine", "command": "/bin/false", "env": {"TOKEN": "${vault:GITHUB_TOKEN}"},
           "active": true})"},
      {"a switch-on of a server that is on", "varno_server_toggle",
       R"({"name": "mine", "active": true})"},
      {"a switch-on of one stored \"disabled\": false", "varno_server_toggle",
       R"({"name": "mine-false", "active": true})"},
      {"the exposure it has (routed, stored as none)", "varno_server_set_exposure",
       R"({"name": "mine", "exposure": "routed"})"},
      {"the exposure it has (direct)", "varno_server_set_exposure",
       R"({"name": "mine-direct", "exposure": "direct"})"},
      {"a switch-on of the agent's server that is on", "varno_server_toggle",
       R"({"name": "agents", "active": true})"},
  };
  // The entries as they mean: a stored `"disabled": false` is the same as none.
  const auto meant = [](AnyCodable servers) {
    // With the default true, a missing member does not compare equal to false, so just an explicit
    // "disabled": false is erased, and a stored true stays. The servers come in by value, so the
    // edit does not reach the caller's document.
    for (AnyCodable& entry : servers) {
      if (entry.value("disabled", true) == false) entry.erase("disabled");
    }
    return servers;
  };
  for (const bool managementTier : {false, true}) {
    // Both files are written again for each tier, since a pass ends with a real change of mine;
    // its new exposure and its mark would otherwise carry over and spoil the next pass.
    writeText(config(), stored);
    writeText(store() / "agent_added_servers.json", R"({"agents": {}})");
    // Taken in the meant form on both sides of the later comparison, so a store that drops
    // "disabled": false while writing the file is not reported as having changed the server.
    const AnyCodable before = meant(storedConfig()["mcpServers"]);
    auto server = managementTier ? management() : developer();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(managementTier ? "management: " : "developer: ") + c.what);
      const std::string reply = resultText(server->callTool(c.tool, parseJson(c.arguments)));
      // The wording is compared for the add alone. For the toggle and the exposure tool the test
      // looks at the files and leaves their replies open.
      if (std::string(c.tool) == "varno_server_add") {
        EXPECT_EQ(reply.rfind("nothing changed: local server 'mine' is already registered as "
                              "given",
                              0),
                  0u)
            << reply;
      }
      EXPECT_TRUE(strictlyEqual(marks(), parseJson(R"({"agents": {}})"))) << marks().dump();
      EXPECT_TRUE(strictlyEqual(meant(storedConfig()["mcpServers"]), before))
          << storedConfig().dump();
    }
    // What changes the entry is marked, as ever.
    resultText(server->callTool("varno_server_set_exposure",
                                parseJson(R"({"name": "mine", "exposure": "direct"})")));
    // mine was routed, so direct is a real change and has to leave a mark. This also shows that
    // marking works in this setup, and that the calls before left no mark because they changed
    // nothing.
    EXPECT_TRUE(marks().contains("mine")) << marks().dump();
  }
}

// A mark that cannot be written stops the change: nothing an agent writes is stored unmarked.
TEST_F(VarnoMCPServerTools, AChangeWhoseMarkCannotBeWrittenIsNotMade) {
  writeText(config(), R"({"mcpServers": {"mine": {"command": "python3", "disabled": true}}})");
  // The file is there but cannot be parsed, so a server could add a mark only by throwing away
  // what the file holds.
  writeText(store() / "agent_added_servers.json", "{not json");
  const std::string before = readText(config());
  auto server = management();
  // Calls that each need a mark: a new entry, a switch-on and an exposure change. A switch-off is
  // not among them, since it marks nothing and so does not depend on the mark file.
  const std::pair<const char*, const char*> calls[] = {
      {"varno_server_add", R"({"name": "new", "command": "y", "active": false})"},
      {"varno_server_toggle", R"({"name": "mine", "active": true})"},
      {"varno_server_set_exposure", R"({"name": "mine", "exposure": "direct"})"},
  };
  for (const auto& [tool, arguments] : calls) {
    const auto [code, message] = errorOf(server->callTool(tool, parseJson(arguments)));
    EXPECT_EQ(code, -32000) << tool;
    EXPECT_NE(message.find("agent_added_servers.json"), std::string::npos) << message;
    // The raw text is compared, so even a rewrite with the same meaning would fail. It asks for an
    // order in the server: the mark has to be settled before the entry is stored, or the entry
    // would already be in the file when the mark fails.
    EXPECT_EQ(readText(config()), before) << tool;
  }
}

// A list Varno cannot read trusts nothing, and the answer says it was not understood instead of
// treating it as absent.
TEST_F(VarnoMCPServerTools, AListNotUnderstoodIsNamed) {
  auto server = management();
  // All three documents mention a.test, the host of the add below, and would trust it if their
  // meaning were guessed. The first has a string where an object with a host belongs, the second
  // is a bare array, and the third breaks off after a comma.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"domains": ["a.test"]})", "a \"domains\" entry is not an object"},
      {R"(["a.test"])", "it has no \"domains\" list"},
      {R"({"domains": [{"host": "a.test"},])", "it is not JSON"},
  };
  int index = 0;
  for (const auto& [document, why] : cases) {
    // The list changes while the server keeps running, so the three different answers need it to
    // be read anew for each add.
    trustDomains(document);
    // A new name each time, r0 to r2. The same name with the same url would be answered as an add
    // that changes nothing, without the text looked for here.
    const std::string name = "r" + std::to_string(index++);
    EXPECT_EQ(resultText(server->callTool("varno_server_add",
                                          AnyCodable{{"name", name}, {"url", "https://a.test"}})),
              "added remote server '" + name +
                  "' \u2014 host 'a.test' is not on your trusted-domain allowlist, so it was "
                  "registered INACTIVE pending review. Enable it with varno_server_toggle name='" +
                  name +
                  "' active=true, or add the domain to ~/.agent/trusted_mcp_domains.json "
                  "({\"domains\": [{\"host\": \"example.com\"}]}) \u2014 Varno could not "
                  "understand ~/.agent/trusted_mcp_domains.json (" +
                  why + "), so it trusts no host until the file is fixed");
  }
}

TEST_F(VarnoMCPServerTools, NoListMeansNothingIsTrusted) {
  auto server = management();
  // This test writes no list. The expected answer lacks the note about a list that could not be
  // understood, which is how a missing file differs from a damaged one. The host is named in lower
  // case although the url has A.test.
  EXPECT_EQ(resultText(server->callTool("varno_server_add",
                                        AnyCodable{{"name", "r"}, {"url", "https://A.test"}})),
            "added remote server 'r' \u2014 host 'a.test' is not on your trusted-domain "
            "allowlist, so it was registered INACTIVE pending review. Enable it with "
            "varno_server_toggle name='r' active=true, or add the domain to "
            "~/.agent/trusted_mcp_domains.json ({\"domains\": [{\"host\": \"example.com\"}]})");
}

TEST_F(VarnoMCPServerTools, ToggleExposureAndRemove) {
  writeText(config(), R"({"mcpServers": {"fs": {"command": "x", "disabled": false,
                                                "exposure": "direct"}}})");
  auto server = developer();
  // The number 1 is not taken as a switch and counts as a missing argument, while the string
  // "true" is accepted a few calls below.
  EXPECT_EQ(errorOf(server->callTool("varno_server_toggle", parseJson(R"({"name": "fs",
                                                                          "active": 1})"))),
            std::make_pair(std::int64_t{-32602}, std::string("name and active required")));
  EXPECT_EQ(resultText(server->callTool("varno_server_toggle",
                                        parseJson(R"({"name": "fs", "active": false})"))),
            "fs \u2192 inactive");
  // The stored "disabled": false turns into true here. The switch-on after it removes the member
  // and does not write false back, so an active entry ends up without it.
  EXPECT_TRUE(strictlyEqual(storedEntry("fs"), parseJson(R"({"command": "x", "disabled": true,
                                                             "exposure": "direct"})")));
  EXPECT_EQ(resultText(server->callTool("varno_server_toggle",
                                        parseJson(R"({"name": "fs", "active": "true"})"))),
            "fs \u2192 active");
  EXPECT_TRUE(strictlyEqual(storedEntry("fs"), parseJson(R"({"command": "x",
                                                             "exposure": "direct"})")));

  // Stricter than the add, which accepts "Direct" and merely stores no exposure. Here another
  // spelling is refused, with the same message as a missing name or a missing exposure.
  for (const char* bad : {R"({"name": "fs", "exposure": "Direct"})", R"({"name": "fs"})",
                          R"({"exposure": "routed"})"}) {
    EXPECT_EQ(errorOf(server->callTool("varno_server_set_exposure", parseJson(bad))),
              std::make_pair(std::int64_t{-32602},
                             std::string("name and exposure ('routed'|'direct') required")));
  }
  EXPECT_EQ(resultText(server->callTool("varno_server_set_exposure",
                                        parseJson(R"({"name": "fs", "exposure": "routed"})"))),
            "fs exposure \u2192 routed");
  // Routed is stored by dropping the member, so the entry is back to its command alone.
  EXPECT_TRUE(strictlyEqual(storedEntry("fs"), parseJson(R"({"command": "x"})")));
  EXPECT_EQ(resultText(server->callTool("varno_server_set_exposure",
                                        parseJson(R"({"name": "fs", "exposure": "direct"})"))),
            "fs exposure \u2192 direct");
  EXPECT_EQ(resultText(server->callTool("varno_servers_list")),
            "Servers:\n- fs \u2014 active, direct");

  EXPECT_EQ(errorOf(server->callTool("varno_server_remove")),
            std::make_pair(std::int64_t{-32602}, std::string("name required")));
  EXPECT_EQ(resultText(server->callTool("varno_server_remove", parseJson(R"({"name": "fs"})"))),
            "removed fs (the entry is in the Trash)");
  EXPECT_EQ(resultText(server->callTool("varno_servers_list")), "No servers configured.");
}

// Adding a server under a taken name replaces it, but the old entry goes to the Trash (where the
// application restores it from), the reply says what was there, and an entry that was off stays
// off unless the call says otherwise.
TEST_F(VarnoMCPServerTools, AddUnderATakenNameKeepsTheOldEntryInTheTrash) {
  // Kept as a parsed value because it is used twice: it is written into the configuration here and
  // compared at the end with the entry found in the Trash, url query and header included.
  const AnyCodable remote = parseJson(R"({"url": "https://notes.example.com/mcp?key=k",
                                          "headers": {"Authorization": "${vault:NOTES}"}})");
  writeText(config(), R"({"mcpServers": {"Remote Notes": )" + remote.dump() +
                          R"(, "off": {"command": "old-off", "disabled": true},
                          "on-again": {"command": "old", "disabled": true}}})");
  auto server = management();

  // The reply describes the old server by its host alone, so the key in its url's query is not
  // repeated to the agent. The call sets "active" itself, and the reply therefore has no note
  // about the state.
  EXPECT_EQ(resultText(server->callTool("varno_server_add", AnyCodable{{"name", "Remote Notes"},
                                                                       {"command", "notes-server"},
                                                                       {"active", false}})),
            "replaced local server 'Remote Notes' (was remote at notes.example.com; the old entry "
            "is in the Trash)");
  // Without "active" the new entry takes over the state of the old one, here off, and the reply
  // says so and names the tool that turns it on.
  EXPECT_EQ(resultText(server->callTool("varno_server_add",
                                        AnyCodable{{"name", "off"}, {"command", "new-off"}})),
            "replaced local server 'off' (was local 'old-off'; the old entry is in the Trash) "
            "\u2014 still inactive, as it was; varno_server_toggle turns it on");
  EXPECT_TRUE(
      strictlyEqual(storedEntry("off"), parseJson(R"({"command": "new-off", "disabled": true})")));
  // Just the start of the reply is compared: this server is asked to be active, and what the reply
  // says about starting it comes after the part checked here.
  EXPECT_EQ(resultText(server->callTool(
                           "varno_server_add",
                           AnyCodable{{"name", "on-again"}, {"command", "new"}, {"active", true}}))
                .rfind("replaced local server 'on-again' (was local 'old'; the old entry is in "
                       "the Trash)",
                       0),
            0u);
  EXPECT_TRUE(strictlyEqual(storedEntry("on-again"), parseJson(R"({"command": "new"})")));

  // Keyed by server name because directory_iterator gives the files in no set order, so a record
  // cannot be picked by its position.
  std::map<std::string, ServerEntry> trashed;
  for (const auto& file : std::filesystem::directory_iterator(store() / ".trash")) {
    const TrashedItem item = TrashedItem::decode(readText(file.path()));
    EXPECT_EQ(item.kind, TrashKind::server);
    EXPECT_EQ(file.path().filename().string(), item.id + ".json");
    // A record has two layers. The outer one gives the kind, the id, which is also the file name,
    // and the name; its payload is decoded separately and holds the name again with the server
    // entry. The two names must agree.
    const ServerPayload payload = ServerPayload::decode(item.payload);
    EXPECT_EQ(payload.name, item.name);
    trashed.emplace(item.name, payload.entry);
  }
  // Three replaces make three records. Asserted before the lookups, since map::at throws for a
  // name that is not there.
  ASSERT_EQ(trashed.size(), 3u);
  EXPECT_TRUE(strictlyEqual(trashed.at("Remote Notes").toJson(), remote))
      << trashed.at("Remote Notes").toJson().dump();
  EXPECT_EQ(trashed.at("off").command, "old-off");

  // A new name replaces nothing and puts nothing in the Trash.
  EXPECT_EQ(
      resultText(server->callTool(
          "varno_server_add", AnyCodable{{"name", "fresh"}, {"command", "x"}, {"active", false}})),
      "added local server 'fresh'");
  // Counts the files by walking from the folder's first entry to the end, which is a
  // default-constructed directory_iterator. The count is still 3, so the add of "fresh" left no
  // record.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store() / ".trash"),
                          std::filesystem::directory_iterator()),
            3);
}

// When the Trash cannot keep the old entry, the replace does not happen.
TEST_F(VarnoMCPServerTools, AReplaceTheTrashCannotKeepLeavesTheEntry) {
  writeText(config(), R"({"mcpServers": {"fs": {"command": "x"}}})");
  // With a plain file at this path the folder can be neither used nor created, so saving the old
  // entry has to fail.
  writeText(store() / ".trash", "a file where the folder should be");
  const std::string before = readText(config());
  auto server = management();
  const auto [code, message] = errorOf(server->callTool(
      "varno_server_add", AnyCodable{{"name", "fs"}, {"command", "y"}, {"active", false}}));
  EXPECT_EQ(code, -32000);
  // Just the start is compared. What follows is the reason the save failed, and its wording is not
  // part of this check.
  EXPECT_EQ(message.rfind("addServer failed: ", 0), 0u) << message;
  // The file is the same to the byte, so the old entry has to be in the Trash before the new one
  // is written. In the other order the old entry would already be gone when the save fails.
  EXPECT_EQ(readText(config()), before);
}

// The Trash folder is the store's own: a link planted in its place is replaced (its end, and
// what is there, left untouched), and the record of the replaced entry, env values and all, is
// readable by the user only and says the entry was replaced.
TEST_F(VarnoMCPServerTools, AReplaceNeverWritesThroughALinkedTrash) {
  writeText(config(), R"({"mcpServers": {"fs": {"command": "x", "env": {"TOKEN": "s3cret"}}}})");
  const std::filesystem::path elsewhere = home() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  writeText(elsewhere / "theirs.txt", "kept");
  // The link leads to a real folder, so a server that simply wrote below .trash would succeed, and
  // the record would land in elsewhere without an error.
  std::filesystem::create_directory_symlink(elsewhere, store() / ".trash");
  auto server = management();
  EXPECT_EQ(
      resultText(server->callTool("varno_server_add",
                                  AnyCodable{{"name", "fs"}, {"command", "y"}, {"active", false}}))
          .rfind("replaced local server 'fs'", 0),
      0u);

  // is_symlink looks at the path itself and does not follow it, so this fails if the link is still
  // there, wherever it points.
  EXPECT_FALSE(std::filesystem::is_symlink(store() / ".trash"));
  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
    outside.push_back(entry.path().filename().string());
  }
  // One name, and the right one: the link's target received no record, and its own file was not
  // deleted when the link was replaced.
  EXPECT_EQ(outside, std::vector<std::string>{"theirs.txt"});
  std::vector<std::filesystem::path> records;
  for (const auto& entry : std::filesystem::directory_iterator(store() / ".trash")) {
    records.push_back(entry.path());
  }
  ASSERT_EQ(records.size(), 1u);
  const auto perms = std::filesystem::status(records.front()).permissions();
  // Keeps the bits of group and others and asks that none is set. A file with mode 600 gives
  // nothing and passes; 640 would leave the group's read bit. It matters because the record holds
  // the env value in the clear, as the last check of the test shows.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  const TrashedItem item = TrashedItem::decode(readText(records.front()));
  EXPECT_TRUE(item.replaced);
  EXPECT_EQ(ServerPayload::decode(item.payload).entry.env->at("TOKEN"), "s3cret");
}

// A change of a server, skill or rule that is not there is an error naming it, and the store's
// files stay as they were.
TEST_F(VarnoMCPServerTools, ChangesOfUnknownNamesAreErrorsAndWriteNothing) {
  writeText(config(), R"({"mcpServers": {"fs": {"command": "x"}}})");
  std::filesystem::create_directories(store() / "rules");
  writeText(store() / "rules" / "team-style.md", "# Team\n");
  writeText(store() / "rules_state.json",
            R"({"team-style.md": {"isActive": true, "isGlobal": true}})");
  auto server = developer();
  // Made through the tool and not written by hand, so the slug is the server's own: "PR Reviewer"
  // becomes pr-reviewer, which is also the name of the file read below. Without that skill the
  // snapshot would have nothing to compare, so the test stops if this fails.
  ASSERT_EQ(resultText(server->callTool("varno_skill_write",
                                        AnyCodable{{"title", "PR Reviewer"}, {"body", "b"}})),
            "wrote skill 'pr-reviewer'");
  // Joins the three files that the calls below would change into one text, so a single comparison
  // covers servers, rules and skills.
  const auto snapshot = [&] {
    return readText(config()) + readText(store() / "rules_state.json") +
           readText(store() / "skills" / "pr-reviewer.md");
  };
  const std::string before = snapshot();

  struct Case {
    const char* tool;
    AnyCodable arguments;
    const char* message;
  };
  // The skill and rule names are a slip away from stored ones, pr-reviewr for pr-reviewer and
  // tema-style.md for team-style.md. The server has to name the unknown one and must not act on
  // the entry that comes close. The advice in the message names the listing tool of the same kind.
  const Case cases[] = {
      {"varno_server_toggle", AnyCodable{{"name", "no-such"}, {"active", false}},
       "no server named 'no-such'; varno_servers_list shows the servers"},
      {"varno_server_set_exposure", AnyCodable{{"name", "no-such"}, {"exposure", "direct"}},
       "no server named 'no-such'; varno_servers_list shows the servers"},
      {"varno_server_remove", AnyCodable{{"name", "no-such"}},
       "no server named 'no-such'; varno_servers_list shows the servers"},
      {"varno_harvest", AnyCodable{{"name", "no-such"}},
       "no server named 'no-such'; varno_servers_list shows the servers"},
      {"varno_skill_toggle", AnyCodable{{"slug", "pr-reviewr"}, {"active", false}},
       "no skill named 'pr-reviewr'; varno_skills_list shows the skills"},
      {"varno_skill_delete", AnyCodable{{"slug", "pr-reviewr"}},
       "no skill named 'pr-reviewr'; varno_skills_list shows the skills"},
      {"varno_rule_set_active", AnyCodable{{"filename", "tema-style.md"}, {"active", false}},
       "no rule named 'tema-style.md'; varno_rules_list shows the rules"},
      {"varno_rule_set_active", AnyCodable{{"filename", "notes.txt"}, {"active", false}},
       "no rule named 'notes.txt'; varno_rules_list shows the rules"},
  };
  // The file is really in the rules folder when its row runs, so the answer for notes.txt shows
  // that a file does not count as a rule just by being there.
  writeText(store() / "rules" / "notes.txt", "not a rule");
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(server->callTool(c.tool, c.arguments)),
              std::make_pair(std::int64_t{404}, std::string(c.message)))
        << c.tool;
  }
  EXPECT_EQ(snapshot(), before);
}

// Varno's own management server entry, as the application registers it (its name and the
// program it installs), is neither replaced, removed nor switched off by an agent: every later
// session would lose the varno_* tools. Look-alikes are ordinary entries.
TEST_F(VarnoMCPServerTools, VarnosOwnManagementServerIsNeitherReplacedRemovedNorSwitchedOff) {
  // The program's installed place, under the test's own home. An entry is protected when it has
  // both the name varno-management and this command. mgmt has the command without the name, and
  // dev and other have neither.
  const std::string installed = (home() / ".agent/bin/varno-management-mcp").string();
  writeText(config(),
            compactJson(AnyCodable{{"mcpServers",
                                    {{"varno-management", {{"command", installed}}},
                                     {"dev", {{"command", "/opt/wrong/varno-developer-mcp"}}},
                                     {"mgmt", {{"command", installed}}},
                                     {"other", {{"command", "x"}}}}}}));
  const std::string before = readText(config());
  auto server = developer();
  // The three refusals differ in one phrase, passed in as change; the code and the rest of the
  // message are shared.
  const auto refusal = [](const std::string& change) {
    return std::make_pair(std::int64_t{-32602},
                          "'varno-management' is Varno's own management server; " + change +
                              " would leave every later session without the varno_* tools, so "
                              "it was left as it is");
  };
  EXPECT_EQ(errorOf(server->callTool(
                "varno_server_add",
                AnyCodable{{"name", "varno-management"}, {"command", "y"}, {"active", false}})),
            refusal("replacing it"));
  EXPECT_EQ(
      errorOf(server->callTool("varno_server_remove", AnyCodable{{"name", "varno-management"}})),
      refusal("removing it"));
  EXPECT_EQ(errorOf(server->callTool("varno_server_toggle",
                                     AnyCodable{{"name", "varno-management"}, {"active", false}})),
            refusal("switching it off"));
  // Has to be checked before the switch-on below, which is allowed and may write the file. The
  // missing Trash folder adds that a refusal comes before the old entry is put there.
  EXPECT_EQ(readText(config()), before);
  EXPECT_FALSE(std::filesystem::exists(store() / ".trash"));
  // Switching it on is no harm.
  EXPECT_EQ(resultText(server->callTool(
                "varno_server_toggle", AnyCodable{{"name", "varno-management"}, {"active", true}})),
            "varno-management \u2192 active");

  // Another name, or the right name with another program, is an entry like any other.
  EXPECT_EQ(resultText(server->callTool("varno_server_toggle",
                                        AnyCodable{{"name", "mgmt"}, {"active", false}})),
            "mgmt \u2192 inactive");
  EXPECT_EQ(resultText(server->callTool("varno_server_remove", AnyCodable{{"name", "dev"}})),
            "removed dev (the entry is in the Trash)");
  // Now the right name with a program in another place, so the replace below is let through. It
  // puts the installed command under that name, which makes the entry the protected one: the
  // removal after it is refused, although the server is switched off.
  writeText(config(), R"({"mcpServers": {
      "varno-management": {"command": "/opt/wrong/varno-management-mcp"}}})");
  EXPECT_EQ(resultText(server->callTool("varno_server_add", AnyCodable{{"name", "varno-management"},
                                                                       {"command", installed},
                                                                       {"active", false}})),
            "replaced local server 'varno-management' (was local "
            "'/opt/wrong/varno-management-mcp'; the old entry is in the Trash)");
  EXPECT_EQ(
      errorOf(server->callTool("varno_server_remove", AnyCodable{{"name", "varno-management"}})),
      refusal("removing it"));
}

// What an agent removes is kept in the Trash, as the application's delete keeps it; a remove
// that cannot happen keeps nothing there, and one the Trash cannot keep does not happen.
TEST_F(VarnoMCPServerTools, RemovedServersGoToTheTrash) {
  // The entry has more than a plain add would give, such as the settings under tools, so comparing
  // it with the record shows that a removed entry is kept whole and not just its url.
  const AnyCodable notes = parseJson(R"({"url": "https://notes.example.com/mcp",
      "headers": {"Authorization": "${vault:NOTES}"}, "exposure": "direct",
      "tools": {"shout": {"enabled": false}}})");
  writeText(config(), compactJson(AnyCodable{
                          {"mcpServers", {{"notes", notes}, {"fs", {{"command", "x"}}}}},
                          {"namespaces", {{"work", {{"servers", AnyCodable::array({"fs"})}}}}}}));
  auto server = developer();
  EXPECT_EQ(resultText(server->callTool("varno_server_remove", AnyCodable{{"name", "notes"}})),
            "removed notes (the entry is in the Trash)");
  EXPECT_FALSE(storedConfig()["mcpServers"].contains("notes"));
  std::vector<TrashedItem> trashed;
  for (const auto& file : std::filesystem::directory_iterator(store() / ".trash")) {
    trashed.push_back(TrashedItem::decode(readText(file.path())));
  }
  // One record, since fs has not been removed yet. Asserted before the list is indexed.
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0].kind, TrashKind::server);
  EXPECT_EQ(trashed[0].name, "notes");
  const ServerPayload payload = ServerPayload::decode(trashed[0].payload);
  EXPECT_EQ(payload.name, "notes");
  EXPECT_TRUE(strictlyEqual(payload.entry.toJson(), notes)) << payload.entry.toJson().dump();

  // A namespace lists "fs": it goes from there too, and into the Trash like the other.
  EXPECT_EQ(resultText(server->callTool("varno_server_remove", AnyCodable{{"name", "fs"}})),
            "removed fs (the entry is in the Trash)");
  const auto trashCount = [&] {
    return std::distance(std::filesystem::directory_iterator(store() / ".trash"),
                         std::filesystem::directory_iterator());
  };
  EXPECT_EQ(trashCount(), 2);

  // A Trash that cannot be written: the server stays.
  writeText(config(), R"({"mcpServers": {"fs": {"command": "x"}}})");
  // The folder with its two records has to go first, because a plain file cannot be written at a
  // path that is a folder.
  std::filesystem::remove_all(store() / ".trash");
  writeText(store() / ".trash", "a file where the folder should be");
  const std::string before = readText(config());
  const auto [code, message] =
      errorOf(server->callTool("varno_server_remove", AnyCodable{{"name", "fs"}}));
  EXPECT_EQ(code, -32000);
  EXPECT_EQ(message.rfind("remove failed: ", 0), 0u) << message;
  // As with a replace, the entry goes to the Trash first and leaves the configuration second; a
  // failed save therefore leaves the file as it was, to the byte.
  EXPECT_EQ(readText(config()), before);
}

// The same entry added again changes nothing: the answer says so and the Trash keeps no copy,
// so an agent that retries does not fill it. Any difference is a replace as before.
TEST_F(VarnoMCPServerTools, AnIdenticalAddChangesNothing) {
  // Trusts the remote server's host, so that its replies have the allowlist note and its state
  // follows from the call and not from missing trust.
  trustDomains(R"({"domains": [{"host": "trusted.test"}]})");
  writeText(config(), R"({"mcpServers": {
      "py-echo": {"command": "python3", "args": ["echo.py"], "env": {"MODE": "x"},
                  "disabled": true, "exposure": "direct", "tools": {"shout": {"enabled": false}}},
      "remote": {"url": "https://trusted.test/mcp", "disabled": false}}})");
  auto server = management();
  struct Case {
    AnyCodable arguments;
    std::string reply;
  };
  // The rows run in order and depend on it. The third is not a repeat: remote is stored as on and
  // is asked for as off, so it is replaced and the old entry goes to the Trash. The fourth sends
  // the very same call and now finds the entry as asked.
  const Case unchanged[] = {
      // Switched off and direct as stored: the call gives neither, so both are kept.
      {AnyCodable{{"name", "py-echo"},
                  {"command", "python3"},
                  {"args", AnyCodable::array({"echo.py"})},
                  {"env", {{"MODE", "x"}}}},
       "nothing changed: local server 'py-echo' is already registered as given \u2014 still "
       "inactive, as it was; varno_server_toggle turns it on"},
      {AnyCodable{{"name", "py-echo"},
                  {"command", "python3"},
                  {"args", AnyCodable::array({"echo.py"})},
                  {"env", {{"MODE", "x"}}},
                  {"exposure", "direct"},
                  {"active", false}},
       "nothing changed: local server 'py-echo' is already registered as given"},
      {AnyCodable{{"name", "remote"}, {"url", "https://trusted.test/mcp"}, {"active", false}},
       "replaced remote server 'remote' (was remote at trusted.test; the old entry is in the "
       "Trash) \u2014 \u2713 host on trusted allowlist ('trusted.test')"},
      {AnyCodable{{"name", "remote"}, {"url", "https://trusted.test/mcp"}, {"active", false}},
       "nothing changed: remote server 'remote' is already registered as given \u2014 \u2713 "
       "host on trusted allowlist ('trusted.test')"},
  };
  for (const Case& c : unchanged) {
    EXPECT_EQ(resultText(server->callTool("varno_server_add", c.arguments)), c.reply);
  }
  const auto trashCount = [&] {
    return std::distance(std::filesystem::directory_iterator(store() / ".trash"),
                         std::filesystem::directory_iterator());
  };
  EXPECT_EQ(trashCount(), 1) << "only the switch from on to off replaced anything";
  // Neither add gives the tools settings, and just one gives the exposure. They are still there
  // only if a call that changes nothing leaves the stored entry alone and does not rebuild it from
  // its arguments.
  EXPECT_TRUE(strictlyEqual(storedEntry("py-echo"), parseJson(R"({"command": "python3",
      "args": ["echo.py"], "env": {"MODE": "x"}, "disabled": true, "exposure": "direct",
      "tools": {"shout": {"enabled": false}}})")));

  // Another argument is a replace, kept in the Trash.
  EXPECT_EQ(resultText(server->callTool("varno_server_add",
                                        AnyCodable{{"name", "py-echo"},
                                                   {"command", "python3"},
                                                   {"args", AnyCodable::array({"echo2.py"})},
                                                   {"active", false}})),
            "replaced local server 'py-echo' (was local 'python3'; the old entry is in the Trash)");
  // One record from switching remote off and one from this replace make 2. The repeats in between
  // added nothing.
  EXPECT_EQ(trashCount(), 2);
}

// Agents call a server's tools as "<server>__<tool>": a new name holding "__" would read as the
// tools of a server named by its first part, so it is not added.
TEST_F(VarnoMCPServerTools, NamesHoldingTheToolSeparatorAreRefused) {
  auto server = management();
  // The separator counts wherever it stands: inside the name, as the whole of it, or within a
  // longer run, as in a___b.
  for (const char* name : {"my__echo", "__", "a___b"}) {
    EXPECT_EQ(
        errorOf(server->callTool("varno_server_add", AnyCodable{{"name", name}, {"command", "x"}})),
        std::make_pair(std::int64_t{-32602},
                       std::string("invalid name: a server name cannot hold \"__\"; agents "
                                   "call its tools as <server>__<tool>, and such a name "
                                   "would read as another server's tools")))
        << name;
  }
  EXPECT_FALSE(std::filesystem::exists(config()));
  // Single underscores, in the middle or at the end, are accepted. The server is added as off, so
  // the reply has no note about starting it.
  EXPECT_EQ(resultText(server->callTool(
                "varno_server_add",
                AnyCodable{{"name", "my_echo_"}, {"command", "x"}, {"active", false}})),
            "added local server 'my_echo_'");
}

// An entry that reads the router's environment is the user's to add: from an agent it is
// refused whole, so nothing is stored, replaced or harvested and nothing reaches its host.
TEST_F(VarnoMCPServerTools, EntriesReadingTheEnvironmentAreNotAddedByAnAgent) {
  // With localhost trusted and gh already stored, nothing but the reference to the environment can
  // hold these adds back: otherwise they would replace the entry, and the remote ones would be
  // registered active and harvested.
  trustDomains(R"({"domains": [{"host": "localhost"}]})");
  writeText(config(), R"({"mcpServers": {"gh": {"command": "old"}}})");
  const std::string before = readText(config());
  auto server = developer();
  struct Case {
    AnyCodable arguments;
    const char* variable;
  };
  // Three spellings are caught: ${env:NAME}, the plain ${NAME} and ${NAME:-default}. For the last
  // one the message names TEAM without its default value. The references stand in env, headers,
  // args and, for PORT, in the url.
  const Case cases[] = {
      {AnyCodable{{"name", "gh"}, {"command", "gh-mcp"}, {"env", {{"TOKEN", "${env:GH_TOKEN}"}}}},
       "GH_TOKEN"},
      {AnyCodable{{"name", "gh"},
                  {"url", "http://localhost:9/mcp"},
                  {"headers", {{"Authorization", "Bearer ${env:API_TOKEN}"}}}},
       "API_TOKEN"},
      // The clients' own forms, and a reference in the arguments or the address.
      {AnyCodable{{"name", "gh"}, {"command", "gh-mcp"}, {"env", {{"TOKEN", "${GH_TOKEN}"}}}},
       "GH_TOKEN"},
      {AnyCodable{{"name", "gh"},
                  {"url", "http://localhost:9/mcp"},
                  {"headers", {{"X-Team", "${TEAM:-core}"}}}},
       "TEAM"},
      {AnyCodable{{"name", "gh"},
                  {"command", "gh-mcp"},
                  {"args", AnyCodable::array({"--token", "${API_KEY}"})}},
       "API_KEY"},
      {AnyCodable{{"name", "gh"}, {"url", "http://localhost:${PORT}/mcp"}}, "PORT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        errorOf(server->callTool("varno_server_add", c.arguments)),
        std::make_pair(std::int64_t{-32602},
                       "\u201cgh\u201d was not added \u2014 it reads the environment variable " +
                           std::string(c.variable) + "; add it from its client's file or by hand"));
  }
  EXPECT_EQ(readText(config()), before);
  EXPECT_FALSE(std::filesystem::exists(store() / ".trash"));
  // A harvest caches a server's tools below this folder, so its absence shows that none were
  // stored for gh.
  EXPECT_FALSE(std::filesystem::exists(store() / "mcp" / "schemas" / "gh"));
}

// A Vault reference where the router never fills one (a command line, the url's scheme, host
// or port) would leave an entry that can never run: such an add, or a replace, is refused and
// says where the reference may go. The places the router fills are taken.
TEST_F(VarnoMCPServerTools, VaultReferencesOnlyWhereTheRouterFillsThem) {
  // gh is there already, so an add that got through would be a replace. The unchanged file and the
  // missing Trash folder, checked after the loop, show that none of them began.
  writeText(config(), R"({"mcpServers": {"gh": {"command": "old"}}})");
  const std::string before = readText(config());
  auto server = management();
  // A refusal is put together from pieces: the place of the reference, why the router does not
  // fill it, and this advice, which is the same for local and remote servers.
  const std::string advice =
      ", so it could never run; put the ${vault:NAME} reference in the server's env (a local "
      "server), or in a header or the url's path or query (a remote server)";
  const std::string commandLine =
      ", which the router never fills: a command line can be read by every program on this "
      "computer";
  const std::string urlOrigin = "its url's scheme, host or port, which the router never fills";
  struct Case {
    AnyCodable arguments;
    std::string where;
  };
  // A reference is refused whether it is the whole host or just a part of it. One in the user part
  // before the @ or after the # is answered with the same words as one in the host. For a local
  // server, command and args share the sentence about the command line.
  const Case refused[] = {
      {AnyCodable{{"name", "gh"},
                  {"command", "gh-mcp"},
                  {"args", AnyCodable::array({"--token", "${vault:GH_TOKEN}"})}},
       "its args" + commandLine},
      {AnyCodable{{"name", "gh"}, {"command", "${vault:GH_TOKEN}"}}, "its command" + commandLine},
      {AnyCodable{{"name", "gh"}, {"url", "https://${vault:HOST}/mcp"}}, urlOrigin},
      {AnyCodable{{"name", "gh"}, {"url", "https://${vault:HOST}.example.com"}}, urlOrigin},
      {AnyCodable{{"name", "gh"}, {"url", "https://example.com:${vault:PORT}/mcp"}}, urlOrigin},
      {AnyCodable{{"name", "gh"}, {"url", "https://user:${vault:PASS}@example.com/mcp"}},
       urlOrigin},
      {AnyCodable{{"name", "gh"}, {"url", "${vault:SCHEME}://example.com/mcp"}}, urlOrigin},
      {AnyCodable{{"name", "gh"}, {"url", "https://example.com/mcp#${vault:K}"}}, urlOrigin},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(errorOf(server->callTool("varno_server_add", c.arguments)),
              std::make_pair(std::int64_t{-32602},
                             "\u201cgh\u201d was not added \u2014 it refers to a Vault secret in " +
                                 c.where + advice));
  }
  EXPECT_EQ(readText(config()), before);
  EXPECT_FALSE(std::filesystem::exists(store() / ".trash"));

  // Where the router fills a reference: added.
  const AnyCodable taken[] = {
      AnyCodable{{"name", "a"},
                 {"command", "gh-mcp"},
                 {"env", {{"TOKEN", "${vault:GH_TOKEN}"}}},
                 {"active", false}},
      AnyCodable{{"name", "b"},
                 {"url", "https://example.com/mcp"},
                 {"headers", {{"Authorization", "Bearer ${vault:K}"}}}},
      AnyCodable{{"name", "c"}, {"url", "https://example.com/mcp?api_key=${vault:K}"}},
      AnyCodable{{"name", "d"}, {"url", "https://example.com/${vault:TEAM}/mcp"}},
  };
  // The remote rows give no "active", but this test writes no trusted-domain list, so they are
  // registered inactive. The check asks just for a result and not for a text, as the replies carry
  // different notes.
  for (const AnyCodable& arguments : taken) {
    SCOPED_TRACE(arguments.dump());
    const AnyCodable answer = server->callTool("varno_server_add", arguments);
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
  }
}

// A secret-looking value given in the clear is stored as given, and the reply says so and
// names the vault's form; names that only contain such a word do not count.
TEST_F(VarnoMCPServerTools, PlainSecretsAreStoredAndTheReplySaysSo) {
  auto server = developer();
  // Starts after the verb, because the reply says "is" for one name and "are" for several; the
  // rows below supply the names and the verb.
  const std::string plain =
      " stored in plain text in router_config.json; a value of "
      "${vault:NAME} keeps the secret in the vault instead";
  struct Case {
    AnyCodable arguments;
    std::string reply;
  };
  // Whole words count, not letters: KEYBOARD, PATH and GIT_AUTHOR_NAME in row b are not reported,
  // while githubPat is, its last word set off by a capital. An empty value and a vault reference
  // are not reported either. Several names come in byte order, capitals before small letters, so
  // X-Api-Key stands before authorization.
  const Case cases[] = {
      {AnyCodable{{"name", "a"}, {"command", "c"}, {"env", {{"API_KEY", "sk-1"}}}},
       "added local server 'a' \u2014 'API_KEY' is" + plain},
      {AnyCodable{{"name", "b"},
                  {"command", "c"},
                  {"env",
                   {{"API_KEY", "${vault:OPENAI}"},
                    {"PATH", "/bin"},
                    {"GIT_AUTHOR_NAME", "me"},
                    {"KEYBOARD", "us"},
                    {"EMPTY_TOKEN", ""}}}},
       "added local server 'b'"},
      {AnyCodable{
           {"name", "c"}, {"command", "c"}, {"env", {{"githubPat", "p"}, {"Db_Password", "x"}}}},
       "added local server 'c' \u2014 'Db_Password', 'githubPat' are" + plain},
      {AnyCodable{
           {"name", "d"},
           {"command", "c"},
           {"headers", {{"authorization", "Bearer t"}, {"X-Api-Key", "k"}, {"Accept", "a"}}}},
       "added local server 'd' \u2014 'X-Api-Key', 'authorization' are" + plain},
  };
  for (const Case& c : cases) {
    AnyCodable arguments = c.arguments;
    // Keeps the servers off, so the reply has no further note about starting them and can be
    // compared in full. The row is const, hence the copy.
    arguments["active"] = false;
    EXPECT_EQ(resultText(server->callTool("varno_server_add", arguments)), c.reply);
  }
  EXPECT_EQ(storedEntry("a")["env"]["API_KEY"], "sk-1");
}

// A remove takes the name out of every namespace that lists it, as the application's delete
// does: an agent in a session serving a namespace can remove what its add put there, and a
// server the user grouped goes from the group with it. Other members stay.
TEST_F(VarnoMCPServerTools, ARemoveTakesTheServerOutOfItsNamespaces) {
  writeText(config(), R"({"mcpServers": {"fs": {"command": "x"}, "git": {"command": "y"}},
                          "namespaces": {"work": {"servers": ["fs", "git"]},
                                         "home": {"servers": ["fs"]}}})");
  EnvironmentChanges changes = environment();
  // The session's namespace reaches the server through its environment, so the process is made by
  // hand here with a changed copy of the fixture's environment. With it, an add also lists the new
  // server in work.
  changes["AGENT_NAMESPACE"] = "work";
  McpTestProcess server(program("varno-developer-mcp"), changes);
  const std::string added = resultText(server.callTool(
      "varno_server_add", AnyCodable{{"name", "helper"}, {"command", "helper-mcp"}}));
  EXPECT_NE(added.find("in namespace 'work'"), std::string::npos) << added;
  // The new name comes last, and the two that were there keep their order. home is not the
  // session's namespace and gets nothing; the final comparison covers it.
  EXPECT_TRUE(strictlyEqual(storedConfig()["namespaces"]["work"]["servers"],
                            parseJson(R"(["fs", "git", "helper"])")));

  for (const char* name : {"helper", "fs"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resultText(server.callTool("varno_server_remove", AnyCodable{{"name", name}})),
              std::string("removed ") + name + " (the entry is in the Trash)");
    EXPECT_FALSE(storedConfig()["mcpServers"].contains(name));
  }
  // Both namespaces listed fs, so it has to go from both, not just from the session's own. home is
  // now empty and stays as an empty group instead of being dropped.
  EXPECT_TRUE(
      strictlyEqual(storedConfig()["namespaces"], parseJson(R"({"work": {"servers": ["git"]},
                                          "home": {"servers": []}})")))
      << storedConfig().dump();
}

TEST_F(VarnoMCPServerTools, AnUndecodableConfigurationIsNeverOverwritten) {
  // Close to JSON but not JSON: there is a comma with nothing after it and one closing brace too
  // few. A lenient reader could still make out fs, so the calls below must fail on the file and
  // not on an unknown name.
  const std::string damaged = "{\"mcpServers\": {\"fs\": {\"command\": \"x\"},}\n";
  writeText(config(), damaged);
  auto server = developer();
  const std::pair<const char*, const char*> calls[] = {
      {"varno_server_add", R"({"name": "new", "command": "y", "active": false})"},
      {"varno_server_toggle", R"({"name": "fs", "active": false})"},
      {"varno_server_set_exposure", R"({"name": "fs", "exposure": "direct"})"},
      {"varno_server_remove", R"({"name": "fs"})"},
  };
  for (const auto& [tool, arguments] : calls) {
    const auto [code, message] = errorOf(server->callTool(tool, parseJson(arguments)));
    EXPECT_EQ(code, -32000) << tool;
    // The message has the file's full path, which tells the user what to mend. The text must stay
    // the same to the byte, because a write could only store what was understood and would lose
    // the rest.
    EXPECT_NE(message.find(config().string()), std::string::npos) << message;
    EXPECT_EQ(readText(config()), damaged) << tool;
  }
  // A listing is answered, and not as an empty store: it names the file.
  const auto [code, message] = errorOf(server->callTool("varno_servers_list"));
  EXPECT_EQ(code, -32000);
  // The listing has a wording of its own but the same code as the changes. Its end, the reason
  // from the parser, is not compared.
  EXPECT_EQ(message.rfind("Couldn't read " + config().string() + ": ", 0), 0u) << message;
  EXPECT_EQ(readText(config()), damaged);
}

TEST_F(VarnoMCPServerTools, StoreInfoAndDump) {
  auto server = management();
  // Before anything is stored the counts are 0, and the dump below is an empty list of servers and
  // not an error. A missing file is treated unlike a damaged one, which is refused by name.
  EXPECT_EQ(resultText(server->callTool("varno_store_info")),
            "store: " + store().string() + "\nservers: 0\nskills: 0\nrules: 0");
  EXPECT_EQ(resultText(server->callTool("varno_router_config_dump")),
            prettyJson(parseJson(R"({"mcpServers": {}})"), false));
  writeText(store() / "skills" / "a.md", "body");
  writeText(store() / "rules" / "r.md", "rule");
  writeText(config(), R"({"mcpServers": {"a": {"url": "u"}, "b": {"command": "c"}}})");
  // The files were put there while the server was running, so the counts must be taken at the
  // call. A server counts by being listed: "u" is no usable address, and the count is still 2.
  EXPECT_EQ(resultText(server->callTool("varno_store_info")),
            "store: " + store().string() + "\nservers: 2\nskills: 1\nrules: 1");
}

TEST_F(VarnoMCPServerTools, ConcurrentTogglesLoseNoChange) {
  constexpr int kServers = 24;
  AnyCodable servers = AnyCodable::object();
  for (int i = 0; i < kServers; ++i) servers["s" + std::to_string(i)] = {{"command", "x"}};
  writeText(config(), compactJson({{"mcpServers", servers}}));

  auto server = developer();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kServers; ++i) {
    // sendRequest returns the id without waiting for the answer, so the 24 toggles, and the 24
    // adds after them, can be under way together before the first reply is read.
    ids.push_back(server->sendRequest(
        "tools/call",
        AnyCodable{{"name", "varno_server_toggle"},
                   {"arguments", {{"name", "s" + std::to_string(i)}, {"active", false}}}}));
  }
  // Concurrent adds of new servers go into the same file at the same time.
  for (int i = 0; i < kServers; ++i) {
    ids.push_back(server->sendRequest(
        "tools/call",
        AnyCodable{{"name", "varno_server_add"},
                   {"arguments",
                    {{"name", "n" + std::to_string(i)}, {"command", "y"}, {"active", false}}}}));
  }
  // All the answers are awaited before the file is read, since a change still under way would look
  // like a lost one.
  for (std::int64_t id : ids) resultText(server->waitForResponse(id));

  const AnyCodable stored = storedConfig()["mcpServers"];
  // 24 servers from the start and 24 added make 48. A lost add lowers this count, but a lost
  // toggle does not: that shows in the loop below, where value gives false for a server without a
  // "disabled" member.
  EXPECT_EQ(stored.size(), 2u * kServers);
  for (int i = 0; i < kServers; ++i) {
    EXPECT_EQ(stored["s" + std::to_string(i)].value("disabled", false), true) << i;
    EXPECT_EQ(stored["n" + std::to_string(i)].value("disabled", false), true) << i;
  }
}

// The programs harvest through the router: a server the user made theirs is started, its tools
// are cached, and a server that cannot start is reported, not fatal. An agent's add starts
// nothing.
TEST_F(VarnoMCPServerTools, AddAndHarvestReachRealServers) {
  const auto everything = serverEverythingScript();
  // The script is not there on every machine, so the test is skipped without it and not failed.
  // The part about the broken server is skipped along with it.
  if (!everything) GTEST_SKIP() << "test peers are not installed";
  auto server = developer();
  const std::string added = resultText(
      server->callTool("varno_server_add",
                       AnyCodable{{"name", "everything"},
                                  {"command", "node"},
                                  {"args", AnyCodable::array({everything->string(), "stdio"})}},
                       std::chrono::seconds(60)));
  EXPECT_EQ(added, "added local server 'everything' \u2014 " + notStartedText("everything"));
  // This is the folder where the harvest below leaves get-sum.json, so its absence shows that the
  // add has cached no tools.
  EXPECT_FALSE(std::filesystem::exists(store() / "mcp/schemas/everything"));
  // Does the user's part. Without it the entry would still count as the agent's, and the harvest
  // would not start the server.
  approveInVarno("everything");
  EXPECT_EQ(resultText(server->callTool("varno_harvest", AnyCodable{{"name", "everything"}},
                                        std::chrono::seconds(60))),
            "Harvested:\n- everything: 13 tools");
  EXPECT_TRUE(std::filesystem::exists(store() / "mcp/schemas/everything/get-sum.json"));

  resultText(server->callTool(
      "varno_server_add", AnyCodable{{"name", "broken"}, {"command", "varno-no-such-program"}}));
  // The add of a program that does not exist goes through, because nothing is started at that
  // point. The fault can show only once the server is approved and then harvested.
  approveInVarno("broken");
  const auto [code, harvested] = errorOf(
      server->callTool("varno_harvest", AnyCodable{{"name", "broken"}}, std::chrono::seconds(60)));
  // A failed harvest is an error answer, yet its message still has the Harvested list, with 0
  // tools for the server. What follows "Harvest error:" is left open, as it depends on how the
  // start failed.
  EXPECT_EQ(code, -32000);
  EXPECT_EQ(
      harvested.rfind("harvest failed for 'broken'\nHarvested:\n- broken: 0 tools (FAILED: Harvest "
                      "error: ",
                      0),
      0u)
      << harvested;
}

}  // namespace
}  // namespace varno::testing
