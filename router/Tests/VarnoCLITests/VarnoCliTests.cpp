/*
 * Runs the built `varno` program as a separate process and compares its exit status, standard
 * output and standard error with what a shell user should see. Tests first put servers, skills or
 * help documents into the fixture's folders, then run commands against them, several of which go
 * on through the router to a fake child server. Status 0 stands for success, 1 for a request that
 * was refused or failed, and 2 for bad usage. Later runs in a test often build on what earlier
 * ones stored, so their order matters.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "../QuorlMCPRouterExecutableTests/RouterTestFixture.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoCLI/CliCommand.hpp"
#include "VarnoCLI/HelpDocuments.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"

namespace varno::testing {
namespace {

// Adds to the router fixture a way to run the command line in the fixture's environment. Every
// call to `varno` starts a new process, so whatever one run leaves for the next has to outlive it,
// as harvested tools do in the store.
class VarnoCli : public RouterTestFixture {
 protected:
  CompletedRun varno(const std::vector<std::string>& arguments) const {
    return runToCompletion(binary("varno"), arguments, environment());
  }
  // Harvests inside the test process, so a test of other commands does not depend on `varno
  // harvest`. A failed ASSERT here returns from this helper only; the calling test goes on.
  void harvest(const std::string& name) const {
    const auto results = Operations(storeManager()).harvest(name);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok);
  }
  std::filesystem::path helpFolder() const {
    return home() / ".agent" / "help" / "varno" / "app-help";
  }
};

TEST_F(VarnoCli, UsageAndBadUsage) {
  const CompletedRun help = varno({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output, cliUsageText());
  EXPECT_EQ(help.errors, "");

  // Bad usage leaves standard output empty, so a pipe reading it gets nothing; the problem, a
  // blank line and the usage all go to standard error.
  const CompletedRun bad = varno({"execute"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.output, "");
  EXPECT_EQ(bad.errors,
            "varno: `varno execute` needs a tool name and, optionally, a JSON "
            "object.\n\n" +
                cliUsageText());
}

// The version is the build's own, printed without reaching the router.
TEST_F(VarnoCli, VersionIsPrinted) {
  const CompletedRun version = varno({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "varno 1.0.0\n");
  EXPECT_EQ(version.errors, "");

  const CompletedRun extra = varno({"--version", "now"});
  EXPECT_EQ(extra.status, 2);
  // `rfind` with position 0 can match only at the very start, so a result of 0 means the text
  // begins with this prefix. The other prefix checks work the same way.
  EXPECT_EQ(extra.errors.rfind("varno: `varno --version` takes no arguments.\n", 0), 0u)
      << extra.errors;
}

TEST_F(VarnoCli, ServersSearchAndExecuteThroughTheRouter) {
  addFakeServer("fake");
  harvest("fake");

  const CompletedRun servers = varno({"servers"});
  EXPECT_EQ(servers.status, 0) << servers.errors;
  // The prefix stops at the legend's label, so the legend's own wording can change without
  // breaking this test.
  EXPECT_EQ(servers.output.rfind("Child MCP servers:\n\n- **fake** [AVAILABLE] (active, cold) "
                                 "\u2014 4 tools \u2014 " +
                                     fakeChild() + "\n\nState legend: ",
                                 0),
            0u)
      << servers.output;
  EXPECT_EQ(servers.output.back(), '\n');

  const CompletedRun search = varno({"search", "echo", "message"});
  EXPECT_EQ(search.status, 0) << search.errors;
  // Only the first hit is fixed; further tools may follow it in any order.
  EXPECT_EQ(search.output.rfind("Here are the top tools matching your query:\n\n### Tool: "
                                "`fake__echo`\n",
                                0),
            0u)
      << search.output;

  const CompletedRun echo = varno({"execute", "fake__echo", R"({"message": "from the shell"})"});
  EXPECT_EQ(echo.status, 0) << echo.errors;
  EXPECT_EQ(echo.output, "Echo: from the shell\n");

  // A child's error result: printed, status 1.
  const CompletedRun fail = varno({"execute", "fake__fail"});
  EXPECT_EQ(fail.status, 1);
  EXPECT_EQ(fail.output, "boom\n");

  // A JSON-RPC error: its message on standard error, status 1.
  const CompletedRun ghost = varno({"execute", "ghost__tool", "{}"});
  EXPECT_EQ(ghost.status, 1);
  EXPECT_EQ(ghost.output, "");
  EXPECT_EQ(ghost.errors,
            "Server \"ghost\" is not eligible (disabled or unknown). Use `varno search <words>` to "
            "find a tool you can call.\n");

  // The routed calls reached the call log like any client's.
  EXPECT_EQ(storeManager().readUsage().at("fake__echo"), 1);
}

TEST_F(VarnoCli, SkillsAndHarvest) {
  // Having no skills is an answer, not a failure: status 0 and a sentence on standard output.
  const CompletedRun none = varno({"skills"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.output, "No active skills are available through Varno.\n");

  addFakeServer("fake");
  addFakeServer("broken", {"--hang-initialize"});
  // `broken` is configured but switched off, while `nobody` was not added at all; both must get
  // the same refusal. The child of `broken` would hang in its handshake, so a harvest that started
  // it could not end with this message.
  storeManager().toggleServer("broken", false);
  const CompletedRun one = varno({"harvest", "fake"});
  EXPECT_EQ(one.status, 0) << one.errors;
  EXPECT_EQ(one.output, "fake: 4 tools\n");
  EXPECT_EQ(storeManager().listIndexableTools().size(), 4u);

  // Refused as a routed call to them would be, before anything starts.
  for (const std::string& name : std::vector<std::string>{"broken", "nobody"}) {
    const CompletedRun refused = varno({"harvest", name});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors, "Server \"" + name + "\" is not eligible (disabled or unknown)\n");
  }
}

// Names stored before the store refused control characters, or written into its files by hand,
// are printed escaped: they can neither drive the terminal nor reorder the line they stand in.
TEST_F(VarnoCli, StoredNamesArePrintedWithControlsAndBidiOverridesEscaped) {
  // The literal is split after `\x9B` because a hex escape takes in every hex digit that follows,
  // and the `1` would become part of it. The bytes C2 9B are U+009B and E2 80 AE are U+202E, which
  // `shown` spells out as escapes.
  const std::string name =
      "\x1B]0;owned\x07\x1B[2J\xC2\x9B"
      "1mevil\xE2\x80\xAE"
      "gpj.exe";
  const std::string shown = "\\u001B]0;owned\\u0007\\u001B[2J\\u009B1mevil\\u202Egpj.exe";
  writeText(storeManager().routerConfigURL(),
            AnyCodable{{"mcpServers", {{name, {{"command", fakeChild()}}}}}}.dump());
  // A skill's slug is made of letters, digits and hyphens; what the listing shows beside it is
  // stored text as well.
  writeText(storeManager().skillsDirURL() / "notes.md",
            "<!--\ntitle: Notes\ndescription: clear\x1B[2J\tnotes\xE2\x81\xA6 here\n-->\nBody\n");
  auto expectNoRawControls = [](const CompletedRun& run) {
    for (std::string text : {run.output, run.errors}) {
      // Line feeds are control characters too, but the listings need them for their layout, so
      // they are taken out before the check. `text` is a copy, which leaves the run's own output
      // whole for later checks.
      std::erase(text, '\n');
      EXPECT_FALSE(containsControlOrBidiOverride(text)) << text;
    }
  };

  // Without a name, `harvest` takes the configured servers, here just this one. It has to come
  // before the search below, which finds the tools it stored.
  const CompletedRun harvested = varno({"harvest"});
  EXPECT_EQ(harvested.status, 0) << harvested.errors;
  EXPECT_EQ(harvested.output, shown + ": 4 tools\n");

  const CompletedRun servers = varno({"servers"});
  EXPECT_EQ(servers.status, 0) << servers.errors;
  EXPECT_NE(servers.output.find("- **" + shown + "** [AVAILABLE]"), std::string::npos)
      << servers.output;
  EXPECT_NE(servers.output.find("\n\nState legend: "), std::string::npos) << "line feeds stay";
  expectNoRawControls(servers);

  const CompletedRun search = varno({"search", "echo", "message"});
  EXPECT_EQ(search.status, 0) << search.errors;
  EXPECT_NE(search.output.find("### Tool: `" + shown + "__echo`\n"), std::string::npos)
      << search.output;
  expectNoRawControls(search);

  const CompletedRun skills = varno({"skills"});
  EXPECT_EQ(skills.status, 0) << skills.errors;
  // The tab inside the description is escaped as well, unlike the line feeds of the listing
  // itself.
  EXPECT_NE(skills.output.find("clear\\u001B[2J\\u0009notes\\u2066 here"), std::string::npos)
      << skills.output;
  expectNoRawControls(skills);
}

// The harvest goes through the router, the one program the vault broker gives secrets to; a
// secret it refuses fails the harvest, and the child is never started with the reference.
TEST_F(VarnoCli, HarvestAsksTheVaultThroughTheRouter) {
  // The broker calls its answer function on its own thread while the test changes this flag, hence
  // the atomic. It is declared before the broker so that it outlives it: the broker's destructor
  // joins that thread, which reads the flag by reference.
  std::atomic<bool> allow = true;
  FakeVaultBroker broker(store() / "vault-broker.sock",
                         [&](const AnyCodable&) -> std::optional<std::string> {
                           if (!allow) return R"({"status":"denied"})";
                           return R"({"status":"ok","value":"s3cret"})";
                         });
  const auto pids = root() / "pids";
  ServerEntry entry;
  entry.command = fakeChild();
  entry.args = std::vector<std::string>{"--pid-file", pids.string()};
  entry.env = std::map<std::string, std::string>{{"VARNO_SECRET", "${vault:ECHO_SECRET}"}};
  storeManager().addServer("fake", entry);

  const CompletedRun granted = varno({"harvest", "fake"});
  EXPECT_EQ(granted.status, 0) << granted.errors;
  EXPECT_EQ(granted.output, "fake: 4 tools\n");
  // One harvest with one reference makes one connection. The caller is the program at the other
  // end of the socket, so the next check tells the router apart from `varno` itself.
  ASSERT_EQ(broker.callers().size(), 1u);
  EXPECT_EQ(broker.callers()[0].filename(), "quorl-mcp-router");

  allow = false;
  // The granted run's child left its pid file behind. Without removing it, the check below that no
  // file exists could not show that the refused run started no child.
  std::filesystem::remove(pids);
  const CompletedRun refused = varno({"harvest", "fake"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output,
            "fake: failed \u2014 Harvest error: Server \"fake\" aborted: the following secret "
            "reference(s) could not be resolved: ECHO_SECRET (denied in Varno). The server was NOT "
            "started.\n");
  EXPECT_FALSE(std::filesystem::exists(pids));
  EXPECT_EQ(storeManager().listIndexableTools().size(), 4u) << "the cache stays as it was";
}

// A server that never answers its handshake: the harvest ends at the router's time limit and
// says which server it waited for, and how long.
TEST_F(VarnoCli, HarvestOfAServerThatNeverAnswersEnds) {
  addFakeServer("hang", {"--hang-initialize"});
  // The limit reaches the router through the environment, so this test changes a copy and calls
  // `runToCompletion` itself instead of `varno()`. The same 1500 must come back in the message.
  EnvironmentChanges limited = environment();
  limited["VARNO_HARVEST_TIME_LIMIT_MS"] = "1500";
  const CompletedRun run = runToCompletion(binary("varno"), {"harvest", "hang"}, limited);
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(run.output,
            "hang: failed \u2014 Harvest error: MCP timeout: Harvest of \"hang\" timed out after "
            "1500ms\n");
}

// What the listings tell a shell user to do, the shell user can do; a bad JSON argument is named
// in one line before the usage.
TEST_F(VarnoCli, HintsPointToWhatTheCommandLineHas) {
  addFakeServer("fake");
  harvest("fake");
  Skill skill;
  skill.title = "PR Reviewer";
  skill.active = true;
  skill.body = "Read the diff twice.";
  storeManager().writeSkill(skill);

  const CompletedRun skills = varno({"skills"});
  EXPECT_EQ(skills.status, 0) << skills.errors;
  const std::string skillsHint =
      "\n\nFrom a shell, load one with: varno execute read_skill '{\"slug\": \"<slug>\"}'\n";
  // The hint must be the last thing printed, final line feed included. The run after it follows
  // the hint's own command with a real slug.
  EXPECT_TRUE(skills.output.ends_with(skillsHint)) << skills.output;
  // No slug was set on the skill; `pr-reviewer` comes from its title, "PR Reviewer", in lower case
  // with a hyphen for the blank.
  const CompletedRun read = varno({"execute", "read_skill", R"({"slug": "pr-reviewer"})"});
  EXPECT_EQ(read.status, 0) << read.errors;
  EXPECT_EQ(read.output, "Read the diff twice.\n");

  const CompletedRun servers = varno({"servers"});
  EXPECT_EQ(servers.status, 0) << servers.errors;
  EXPECT_TRUE(servers.output.ends_with(
      "\n\nFrom a shell, warm one with: varno execute use_server '{\"name\": \"<server>\"}'\n"))
      << servers.output;
  const CompletedRun use = varno({"execute", "use_server", R"({"name": "fake"})"});
  EXPECT_EQ(use.status, 0) << use.errors;
  EXPECT_NE(use.output.find("fake__echo"), std::string::npos) << use.output;

  // vault_inject stays with agents.
  const CompletedRun inject = varno({"execute", "vault_inject", R"({"command": "true"})"});
  EXPECT_EQ(inject.status, 1);
  EXPECT_EQ(inject.errors.rfind("Invalid prefixed tool name \"vault_inject\"", 0), 0u)
      << inject.errors;

  // Refusals name this program's commands, not the agents' tools.
  const struct {
    std::vector<std::string> arguments;
    std::string hint;
  } refusals[] = {
      {{"execute", "vault_inject", R"({"command": "true"})"},
       "Use `varno search <words>` to find a tool's full name."},
      {{"execute", "use_server", R"({"name": "ghost"})"},
       "Use `varno servers` to see the servers you can use."},
      {{"execute", "read_skill", R"({"slug": "ghost"})"},
       "Use `varno skills` to find a valid slug."},
  };
  for (const auto& refusal : refusals) {
    const CompletedRun run = varno(refusal.arguments);
    EXPECT_EQ(run.status, 1);
    // A refusal can arrive as a tool's error result on standard output or as a JSON-RPC error on
    // standard error, so both are searched together.
    const std::string text = run.output + run.errors;
    EXPECT_NE(text.find(refusal.hint), std::string::npos) << text;
    // These names mean nothing to a shell user, so a hint that still mentions one fails even when
    // the right hint stands beside it.
    for (const char* agentTool : {"search_tools", "list_servers", "list_skills"}) {
      EXPECT_EQ(text.find(agentTool), std::string::npos) << text;
    }
  }

  const CompletedRun bad = varno({"execute", "fake__echo", "{message: hi}"});
  EXPECT_EQ(bad.status, 2);
  // Cutting at the first line feed and then comparing the whole text with this line, a blank line
  // and the usage shows that the parser's message takes up one line only. Column 2 is the `m`
  // right after the brace, where JSON needs a quoted key.
  const std::string firstLine = bad.errors.substr(0, bad.errors.find('\n'));
  EXPECT_EQ(firstLine.rfind("varno: '{message: hi}' (the arguments for fake__echo) is not JSON: "
                            "parse error at line 1, column 2",
                            0),
            0u)
      << bad.errors;
  EXPECT_EQ(bad.errors, firstLine + "\n\n" + cliUsageText());
}

TEST_F(VarnoCli, EverythingServer) {
  // The test needs a separately installed server, so a checkout without the peers skips it instead
  // of failing.
  if (!havePeers()) GTEST_SKIP() << "test peers are not installed";
  addEverythingServer("everything");
  ASSERT_EQ(varno({"harvest"}).status, 0);
  const CompletedRun sum = varno({"execute", "everything__get-sum", R"({"a": 2, "b": 40})"});
  EXPECT_EQ(sum.status, 0) << sum.errors;
  EXPECT_EQ(sum.output, "The sum of 2 and 40 is 42.\n");
  // The query goes in as one argument with blanks, and shares no word with the name `get-sum`, so
  // a search by tool name alone would not find it.
  const CompletedRun search = varno({"search", "add two numbers"});
  EXPECT_NE(search.output.find("`everything__get-sum`"), std::string::npos) << search.output;
}

TEST_F(VarnoCli, HelpDocuments) {
  // This has to run before the first `writeText` below, while the help folder is still missing.
  const CompletedRun missing = varno({"help-topics"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("help documents are not installed"), std::string::npos);

  writeText(helpFolder() / "manifest.json", R"({"docsVersion": "1"})");
  writeText(helpFolder() / "vault.md",
            "# The Vault\n\nSecrets live in the keychain. Use "
            "vault_inject to run commands with them.\n");
  // The title is taken from the heading even though another line stands above it. This file is
  // written after `vault.md` but listed before it, so the topics come out sorted and not in the
  // order of writing.
  writeText(helpFolder() / "skills.md", "Intro line\n# Skills\n\nSkills are markdown files.\n");

  const CompletedRun topics = varno({"help-topics"});
  EXPECT_EQ(topics.status, 0);
  EXPECT_EQ(topics.output,
            "Varno help topics (read one with `varno help-read <topic>`):\n\n- skills \u2014 "
            "Skills\n- vault \u2014 The Vault\n");

  const CompletedRun read = varno({"help-read", "vault"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.output, readText(helpFolder() / "vault.md"));
  // A topic may be given with its `.md` ending; both forms print the same document.
  EXPECT_EQ(varno({"help-read", "vault.md"}).output, read.output);

  const CompletedRun search = varno({"help-search", "vault secrets"});
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.output.rfind("Help topics matching \"vault secrets\" (read one with `varno "
                                "help-read <topic>`):\n\n- vault (",
                                0),
            0u)
      << search.output;

  // Nothing shared with any topic: no list of topics at 0 %.
  const CompletedRun nothing = varno({"help-search", "zzqx"});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.output, "No help topics match \"zzqx\".\n");

  // None of these may open a file: `../help` points out of the folder, `.md` has nothing before
  // its ending, and `manifest` exists only as a JSON file, which is not a topic.
  for (const std::string topic : {"nope", "../help", ".md", "manifest"}) {
    const CompletedRun unknown = varno({"help-read", topic});
    EXPECT_EQ(unknown.status, 1) << topic;
    EXPECT_EQ(unknown.errors, "Unknown help topic \"" + topic +
                                  "\". Run `varno help-topics` to list the topics.\n");
  }
}

// Names, texts and store files another program made without UTF-8 reach the shell as the
// router answers them: shown with U+FFFD (and found again by that name), or, for a store file
// that is not UTF-8, an error naming it rather than an empty listing.
TEST_F(VarnoCli, WhatIsNotUtf8IsShownOrNamedNeverDropped) {
  // The byte E9 opens a three-byte sequence in UTF-8, but a dot follows it, so the file name is
  // not valid UTF-8.
  writeText(store() / "rules" / "caf\xE9.md", "Be kind.\n");
  writeText(store() / "skills" / "caf\xE9.md",
            "<!--\ntitle: Cafe\nactive: true\n-->\n\nBrew slowly.");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string shows;  // in the output, or in the errors for a failure
  };
  const Case cases[] = {
      {{"skills"}, 0, "- **caf\uFFFD** \u2014 Brew slowly."},
      {{"execute", "read_skill", R"({"slug": "caf\uFFFD"})"}, 0, "Brew slowly."},
      {{"execute", "list_rules"}, 0, "- **caf\uFFFD.md** (global)"},
      {{"execute", "read_rules", R"({"filename": "caf\uFFFD.md"})"}, 0, "Be kind."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    const CompletedRun run = varno(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_NE(run.output.find(c.shows), std::string::npos) << run.output;
  }

  const std::string config = "{\"mcpServers\": {\"caf\xE9\": {\"command\": \"x\"}}}\n";
  writeText(storeManager().routerConfigURL(), config);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"servers"}, std::vector<std::string>{"search", "anything"}}) {
    SCOPED_TRACE(arguments[0]);
    const CompletedRun run = varno(arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    // Offsets count from 0: `{"mcpServers": {"` fills bytes 0 to 16 and `caf` 17 to 19, so the bad
    // byte is at 20.
    EXPECT_NE(run.errors.find(storeManager().routerConfigURL().string() +
                              ": not valid UTF-8 (the byte at offset 20"),
              std::string::npos)
        << run.errors;
  }
  // Failing commands must leave the unreadable file as it was, byte for byte, and not replace it
  // with an empty or repaired one.
  EXPECT_EQ(readFile(storeManager().routerConfigURL()), config);
}

}  // namespace
}  // namespace varno::testing
