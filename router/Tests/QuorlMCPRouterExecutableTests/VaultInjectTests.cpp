#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "QuorlMCPRouterExecutable/InjectedCommand.hpp"
#include "QuorlMCPRouterExecutable/VaultInject.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"
#include "ValueSpellings.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"

namespace varno::testing {
namespace {

class VaultInject : public RouterTestFixture {
 protected:
  // A broker that grants the names of `secrets` and denies every other.
  std::unique_ptr<FakeVaultBroker> startBroker(std::map<std::string, std::string> secrets) {
    return std::make_unique<FakeVaultBroker>(
        store() / "vault-broker.sock",
        [secrets = std::move(secrets)](const AnyCodable& request) -> std::optional<std::string> {
          const auto found = secrets.find(request.value("name", ""));
          if (found == secrets.end()) return R"({"status":"denied"})";
          return compactJson({{"status", "ok"}, {"value", found->second}});
        });
  }

  // A broker that grants kUsed, the secret usingVault() refers to, and nothing else.
  std::unique_ptr<FakeVaultBroker> startUsedBroker() { return startBroker({{"USED", kUsed}}); }

  // `arguments` with an env_vars value that refers to the secret USED: a command that uses the
  // vault, as every command vault_inject runs must.
  static AnyCodable usingVault(AnyCodable arguments) {
    arguments["env_vars"]["VARNO_TEST_USED"] = "${vault:USED}";
    return arguments;
  }
  static constexpr const char* kUsed = "used-secret-value";

  // The answer's text; a command that ran (whatever its status) has no "isError", one that was
  // not run or could not start has "isError": true.
  std::string run(AnyCodable arguments, bool notRun = false) {
    const ToolAnswer answer = vaultInjectTool(arguments, storeManager());
    EXPECT_FALSE(answer.error) << answer.error->message;
    if (!answer.result) return {};
    if (notRun) {
      EXPECT_EQ(answer.result->value("isError", false), true) << answer.result->dump();
    } else {
      EXPECT_FALSE(answer.result->contains("isError")) << answer.result->dump();
    }
    const AnyCodable& text = field(element(field(*answer.result, "content"), 0), "text");
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  std::vector<AnyCodable> callLog() const {
    std::vector<AnyCodable> lines;
    std::istringstream text(readText(store() / "logs" / "router.log"));
    for (std::string line; std::getline(text, line);) lines.push_back(parseJson(line));
    return lines;
  }
};

TEST_F(VaultInject, MissingCommandIsRefusedWithoutALogLine) {
  for (const AnyCodable& arguments :
       {AnyCodable::object(), AnyCodable{{"command", ""}}, AnyCodable{{"command", 5}}}) {
    const ToolAnswer answer = vaultInjectTool(arguments, storeManager());
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, -32602);
    EXPECT_EQ(answer.error->message, "Missing required 'command' parameter");
  }
  EXPECT_TRUE(callLog().empty());
}

TEST_F(VaultInject, RunsCommandsAndReportsStatusAndOutputs) {
  const auto broker = startUsedBroker();
  EXPECT_EQ(run(usingVault({{"command", "printf hello"}})),
            "Exit code: 0\n\n--- stdout ---\nhello");
  EXPECT_EQ(run(usingVault({{"command", "true"}})), "Exit code: 0");
  EXPECT_EQ(run(usingVault({{"command", "  "}})), "Exit code: 0");  // only spaces still runs
  EXPECT_EQ(run(usingVault({{"command", "echo oops >&2; exit 3"}})),
            "Exit code: 3\n\n--- stderr ---\noops\n");
  EXPECT_EQ(run(usingVault({{"command", "echo out; echo err >&2"}})),
            "Exit code: 0\n\n--- stdout ---\nout\n\n\n--- stderr ---\nerr\n");
  // Not UTF-8: shown with U+FFFD, and the heading says so.
  EXPECT_EQ(run(usingVault({{"command", "printf '\\377\\376'; echo fine >&2"}})),
            "Exit code: 0\n\n--- stdout (not UTF-8: what is not is shown as \uFFFD) ---\n"
            "\uFFFD\uFFFD\n\n--- stderr ---\nfine\n");
  EXPECT_EQ(run(usingVault({{"command", "kill -9 $$"}})), "Exit code: 9");
  EXPECT_EQ(broker->connections(), 7) << "each run asks for its secret";

  const auto log = callLog();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(field(log[0], "tool"), "vault_inject");
  EXPECT_EQ(field(log[0], "status"), "ok");
  EXPECT_FALSE(log[0].contains("error"));
  EXPECT_EQ(field(log[3], "status"), "error");
  EXPECT_FALSE(log[3].contains("error"));
}

// vault_inject exists to run a command with secrets: a command whose text and env_vars hold no
// reference (a "${vault:" without its "}" is none) is refused before anything starts or is
// asked, so it never runs as the user without the panel; with a reference anywhere (in the
// command, in an env_vars value of any JSON type) it runs once the secret is given.
TEST_F(VaultInject, ACommandThatUsesNoSecretIsRefusedBeforeAnythingRuns) {
  const auto broker = startUsedBroker();
  const auto marker = root() / "ran";
  const std::string touch = "touch '" + marker.string() + "'";
  const struct {
    const char* what;
    AnyCodable arguments;
    bool runs;
  } rows[] = {
      {"a plain command", {{"command", touch}}, false},
      {"env_vars without a reference",
       {{"command", touch}, {"env_vars", {{"A", "plain"}, {"N", 5}}}},
       false},
      {"a reference without its end", {{"command", touch + " ${vault:USED"}}, false},
      {"an env reference, not the vault's", {{"command", touch + " ${env:HOME}"}}, false},
      {"env_vars that are no object", {{"command", touch}, {"env_vars", "${vault:USED}"}}, false},
      {"a reference in the command", {{"command", touch + " # ${vault:USED}"}}, true},
      {"a reference in env_vars", usingVault({{"command", touch}}), true},
      {"a reference inside a value of another type",
       {{"command", touch}, {"env_vars", {{"LIST", AnyCodable::array({"${vault:USED}"})}}}},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(marker);
    const int asked = broker->connections();
    const std::size_t logged =
        std::filesystem::exists(store() / "logs" / "router.log") ? callLog().size() : 0;
    const std::string text = run(row.arguments, !row.runs);
    EXPECT_EQ(std::filesystem::exists(marker), row.runs);
    if (row.runs) {
      EXPECT_EQ(text, "Exit code: 0");
      EXPECT_EQ(broker->connections(), asked + 1);
    } else {
      EXPECT_EQ(text,
                "vault_inject runs only a command that uses the vault; run other commands in "
                "your own shell");
      EXPECT_EQ(broker->connections(), asked) << "nobody was asked";
    }
    const auto log = callLog();
    EXPECT_EQ(log.size(), logged + 1);
    if (log.size() == logged + 1) {
      EXPECT_EQ(field(log.back(), "status"), row.runs ? "ok" : "error");
      if (!row.runs) {
        EXPECT_EQ(field(log.back(), "error"), "refused: no vault reference");
      }
    }
  }
}

TEST_F(VaultInject, ResolvesAndRedactsSecretsFromCommandAndEnvironment) {
  const auto broker = startBroker({{"TOKEN", "s3cr3t"}, {"LONG", "abcdef"}, {"SHORT", "abc"}});
  const std::string command = "echo \"$MY_KEY ${vault:TOKEN}\"; echo \"$N $PAIR\"";
  const std::string text = run(
      {{"command", command},
       {"env_vars",
        {{"MY_KEY", "key-${vault:TOKEN}-x"}, {"N", 42}, {"PAIR", "${vault:LONG}/${vault:SHORT}"}}},
       {"cwd", root().string()}});
  EXPECT_EQ(text,
            "Exit code: 0\n\n--- stdout ---\nkey-[REDACTED]-x [REDACTED]\n42 "
            "[REDACTED]/[REDACTED]\n");

  const auto requests = broker->requests();
  ASSERT_EQ(requests.size(), 3u);  // one per secret: TOKEN is named twice
  for (const AnyCodable& request : requests) {
    EXPECT_EQ(field(request, "op"), "resolve");
    EXPECT_EQ(field(request, "server"), "vault_inject");
    EXPECT_EQ(field(request, "command"), command) << "consent is asked for the command as written";
    EXPECT_EQ(field(request, "cwd"), root().string());
  }
  EXPECT_EQ(field(requests[0], "name"), "TOKEN");
}

// An output that is not UTF-8 is shown with U+FFFD, and a secret in it is hidden all the same,
// beside such a byte too.
TEST_F(VaultInject, SecretsAreHiddenInAnOutputThatIsNotUtf8) {
  const auto broker = startBroker({{"TOKEN", "s3cr3t"}, {"ACCENT", "caf\u00e9-key"}});
  const std::string text =
      run({{"command", "printf '\\351%s\\351 %s\\377' ${vault:TOKEN} ${vault:ACCENT} >&2"}});
  EXPECT_EQ(text,
            "Exit code: 0\n\n--- stderr (not UTF-8: what is not is shown as \uFFFD) ---\n"
            "\uFFFD[REDACTED]\uFFFD [REDACTED]\uFFFD");
}

// A secret the command prints in another spelling (percent-encoded as a url it built carries
// it, JSON-escaped, inside base64 as a "Basic" header quotes it) is hidden as the value itself
// is, as in every text of a server's.
TEST_F(VaultInject, ASecretIsHiddenInTheSpellingsCommandsPrintItIn) {
  const std::string value = "s3cr3t/key+1\"x";
  const auto broker = startBroker({{"TOKEN", value}});
  const auto python = [](const std::string& expression) {
    return "python3 -c 'import json, os, urllib.parse; print(" + expression + ")'";
  };
  const Spelling basic = basicHeader("user", value, false);
  const std::string alone = base64(value, false);
  struct Case {
    std::string command;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"printf '%s %s %s\\n' \"$K\" 's3cr3t%2Fkey%2B1%22x' 's3cr3t%2fkey%2b1%22x'",
       "[REDACTED] [REDACTED] [REDACTED]\n"},
      {python("urllib.parse.quote(os.environ[\"K\"])"), "[REDACTED]\n"},
      {python("json.dumps({\"key\": os.environ[\"K\"]})"), "{\"key\": \"[REDACTED]\"}\n"},
      {"printf %s \"$K\" | base64", "[REDACTED]" + alone.substr(8 * value.size() / 6) + "\n"},
      {"printf 'user:%s' \"$K\" | base64", basic.hidden.substr(6) + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({{"command", c.command}, {"env_vars", {{"K", "${vault:TOKEN}"}}}}),
              "Exit code: 0\n\n--- stdout ---\n" + c.printed)
        << c.command;
  }
}

TEST_F(VaultInject, SecretValuesNeverBecomeShellSyntax) {
  const auto broker =
      startBroker({{"EVIL", "x; echo INJECTED-$((6*7))"}, {"QUOTES", "it's \"$HOME\" `id`"}});
  const std::string text = run({{"command",
                                 "printf '%s|' ${vault:EVIL} \"pre ${vault:QUOTES} post\"; echo; "
                                 "env | grep -c VARNO_VAULT_VALUE; true"}});
  EXPECT_EQ(text, "Exit code: 0\n\n--- stdout ---\n[REDACTED]|pre [REDACTED] post|\n0\n");
}

// A reference gets its value wherever it stands in the command, as one piece of the word or text
// it stood in, whatever the value holds (quotes, "$", backquotes, a backslash): unquoted, in
// double or single quotes, in $'…', in a here-document that expands and in one that does not,
// inside $(…) and a parameter's default. Where no form gives it its value (inside backquotes,
// after a backslash, in a here-document's delimiter, inside $(…) within a here-document, in
// quotes that do not close), it is refused before anybody is asked, with how to write it.
TEST_F(VaultInject, AReferenceGetsItsValueWhereverItStandsOrIsRefusedBeforeTheAsking) {
  const std::string value = "it's \"$HOME\" `id` \\ ;x";
  const auto broker = startBroker({{"K", value}});
  const std::string out = (root() / "out").string();
  const std::string to = " > '" + out + "'";
  const struct {
    const char* what;
    std::string command;
    // What the command writes; none where it is refused, with the refusal's words.
    std::optional<std::string> written;
    std::string refusal = {};
  } rows[] = {
      {"bare", "printf %s ${vault:K}" + to, value},
      {"double-quoted", "printf %s \"Bearer ${vault:K}\"" + to, "Bearer " + value},
      {"single-quoted", "printf %s 'Bearer ${vault:K}'" + to, "Bearer " + value},
      {"in $'\u2026'", "printf %s $'Bearer\\t${vault:K}\\n'" + to, "Bearer\t" + value + "\n"},
      {"a quoted here-document",
       "cat <<'EOF'" + to + "\nAuthorization: Bearer ${vault:K}\n$HOME `x` \\ stays\nEOF",
       "Authorization: Bearer " + value + "\n$HOME `x` \\ stays\n"},
      {"a quoted here-document with its tabs taken",
       "cat <<-\"EOF\"" + to + "\n\tkey=${vault:K}\n\tEOF\necho done >/dev/null",
       "key=" + value + "\n"},
      {"a here-document that expands", "cat <<EOF" + to + "\nkey=${vault:K} at $HOME\nEOF",
       "key=" + value + " at " + home().string() + "\n"},
      {"inside $(\u2026) in double quotes", "printf %s \"[$(printf %s '${vault:K}')]\"" + to,
       "[" + value + "]"},
      {"a parameter's default", "printf %s \"${NOT_SET_HERE:-${vault:K}}\"" + to, value},
      {"inside backquotes", "printf %s `printf %s ${vault:K}`" + to, std::nullopt,
       "stands inside backquotes (`\u2026`), where the shell cannot be given its value; write "
       "$(\u2026) instead"},
      {"after a backslash", "printf %s \\${vault:K}" + to, std::nullopt,
       "follows a backslash that quotes its \"$\", where the shell cannot be given its value; "
       "remove the backslash"},
      {"in a here-document's delimiter", "cat <<${vault:K}" + to + "\nx\n${vault:K}", std::nullopt,
       "stands in a here-document's delimiter"},
      {"inside $(\u2026) within a here-document",
       "cat <<EOF" + to + "\n$(printf %s ${vault:K})\nEOF", std::nullopt,
       "stands inside $(\u2026) or backquotes within a here-document"},
      {"in quotes that do not close", "printf %s '${vault:K}" + to, std::nullopt,
       "stands in a command whose quotes or brackets do not close"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(out);
    const int asked = broker->connections();
    const std::string text = run({{"command", row.command}}, !row.written);
    if (row.written) {
      EXPECT_EQ(text, "Exit code: 0");
      EXPECT_EQ(readText(out), *row.written);
      EXPECT_EQ(broker->connections(), asked + 1);
      continue;
    }
    EXPECT_THAT(text, ::testing::StartsWith("vault_inject refused: the reference ${vault:K} " +
                                            row.refusal));
    EXPECT_THAT(text, ::testing::EndsWith("Nothing was asked and the command was NOT run."));
    EXPECT_FALSE(std::filesystem::exists(out)) << "the command ran";
    EXPECT_EQ(broker->connections(), asked) << "the vault was asked";
  }
  // The shell writes a here-document's text, the value expanded in it, where only the user can
  // look: never to the shared /tmp.
  const std::filesystem::path runtime = root() / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment_.set("XDG_RUNTIME_DIR", runtime.string());
  EXPECT_EQ(run({{"command", "readlink /proc/self/fd/0 <<'EOF'" + to + "\n${vault:K}\nEOF"}}),
            "Exit code: 0");
  EXPECT_THAT(readText(out), ::testing::StartsWith((runtime / "varno/zsh").string()));
}

TEST_F(VaultInject, AnUnresolvedReferenceAbortsBeforeAnythingRuns) {
  const auto broker = startBroker({{"A", "granted"}});
  const auto marker = root() / "ran";
  const std::string text = run(
      {{"command", "touch " + marker.string() + "; echo ${vault:NOPE} ${vault:A} ${vault:NOPE}"},
       {"env_vars", {{"X", "${vault:B}"}}}},
      true);
  EXPECT_EQ(text,
            "vault_inject aborted: the following secret reference(s) could not be resolved: B "
            "(denied in Varno), NOPE (denied in Varno). The command was NOT run.");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Every secret is asked for before deciding, each once: NOPE is named twice.
  EXPECT_EQ(broker->connections(), 3);

  const auto log = callLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(field(log[0], "status"), "error");
  EXPECT_EQ(field(log[0], "error"), "denied/unresolved: B, NOPE");
}

TEST_F(VaultInject, WithoutABrokerEveryReferenceIsUnresolved) {
  EXPECT_EQ(run({{"command", "echo ${vault:TOKEN}"}}, true),
            "vault_inject aborted: the following secret reference(s) could not be resolved: TOKEN "
            "(Varno is not running). The command was NOT run.");
}

TEST_F(VaultInject, AMissingWorkingFolderFailsToStart) {
  const auto broker = startUsedBroker();
  const std::string missing = (root() / "missing").string();
  const std::string text = run(usingVault({{"command", "pwd"}, {"cwd", missing}}), true);
  EXPECT_EQ(text.rfind("vault_inject failed to start the command: ", 0), 0u) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  const auto log = callLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(field(log[0], "status"), "error");
  EXPECT_EQ(log[0].value("error", std::string()).rfind("spawn failed: ", 0), 0u);

  EXPECT_EQ(run(usingVault({{"command", "pwd"}, {"cwd", root().string()}})),
            "Exit code: 0\n\n--- stdout ---\n" + root().string() + "\n");
}

// Both outputs are read together: a command that fills standard error before it writes its
// standard output must not stall.
TEST_F(VaultInject, LargeOutputsOnBothPipes) {
  const auto broker = startUsedBroker();
  const std::string text =
      run(usingVault({{"command",
                       "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr "
                       "'\\0' o"}}));
  const std::string out = "\n\n--- stdout ---\n" + std::string(300000, 'o');
  const std::string err = "\n\n--- stderr ---\n" + std::string(300000, 'e');
  EXPECT_EQ(text, "Exit code: 0" + out + err);
}

// The command reads from /dev/null, never from the router's own input (the client's stream),
// and the resolved command is neither in the shell's argument list nor passed to the command's
// own children.
TEST_F(VaultInject, CommandStaysOffInputArgumentsAndChildEnvironments) {
  const auto broker = startUsedBroker();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd pipeWrite(fds[1]);
  UniqueFd savedStdin(::dup(STDIN_FILENO));
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  auto pending = std::async(std::launch::async, [&] {
    return run(
        usingVault({{"command", "cat; tr '\\0' ' ' < /proc/$$/cmdline; echo; env | grep -c " +
                                    std::string(InjectedCommand::kCommandVariable) + "; true"}}));
  });
  const bool finished = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  pipeWrite.reset();  // unblocks a cat that wrongly reads our input
  ::dup2(savedStdin.get(), STDIN_FILENO);
  const std::string text = pending.get();
  EXPECT_TRUE(finished) << "the command read the router's standard input";
  EXPECT_EQ(text,
            "Exit code: 0\n\n--- stdout ---\n/bin/zsh -c typeset +x "
            "VARNO_VAULT_INJECT_COMMAND; eval \"$VARNO_VAULT_INJECT_COMMAND\" \n0\n");
}

}  // namespace
}  // namespace varno::testing

namespace varno::testing {
namespace {

TEST_F(VaultInject, ThroughTheRouter) {
  const auto broker = startBroker({{"TOKEN", "tok-123"}});
  auto router = startRouter();
  EXPECT_EQ(resultText(router->callTool("vault_inject",
                                        AnyCodable{{"command", "echo $T; echo ${vault:TOKEN} >&2"},
                                                   {"env_vars", {{"T", "${vault:TOKEN}"}}}})),
            "Exit code: 0\n\n--- stdout ---\n[REDACTED]\n\n\n--- stderr ---\n[REDACTED]\n");
  const auto marker = root() / "ran";
  const AnyCodable denied = router->callTool(
      "vault_inject", AnyCodable{{"command", "touch " + marker.string() + " ${vault:DENIED}"}});
  EXPECT_EQ(resultText(denied),
            "vault_inject aborted: the following secret reference(s) could not be resolved: DENIED "
            "(denied in Varno). The command was NOT run.");
  EXPECT_EQ(field(field(denied, "result"), "isError"), true) << denied.dump();
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The client's stream stays intact: a command reading its input sees nothing of it.
  const auto cat = router->sendCall(
      "vault_inject", AnyCodable{{"command", "cat"}, {"env_vars", {{"T", "${vault:TOKEN}"}}}});
  EXPECT_EQ(field(field(field(router->request("initialize"), "result"), "serverInfo"), "name"),
            "ridododa-rud-eredoz");
  EXPECT_EQ(resultText(router->waitForResponse(cat)), "Exit code: 0");
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(callLog().size(), 3u);
  EXPECT_EQ(router->errorText().find("tok-123"), std::string::npos);
}

// What the vault is told for a command, through the router's own tool: the command and the
// folder it runs in, the program its first word runs once the PATH of its own environment (its
// env_vars included) is searched, a digest of its env_vars, the variables of its environment
// that choose code, from the router's own environment and its env_vars alike, and the agent's
// folder: the router's, whatever the command names, else one the command reaches, else its own:
// every command is the agent's text.
TEST_F(VaultInject, TheRequestNamesTheFolderTheProgramTheEnvVarsAndTheCodeChoosingVariables) {
  const auto broker = startBroker({{"TOKEN", "tok-123"}});
  const auto script = [](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    writeText(folder / "report.sh", "#!/bin/sh\necho ran\n");
    std::filesystem::permissions(folder / "report.sh", std::filesystem::perms::owner_all);
  };
  const auto own = root() / "project";
  const auto agents = root() / "agent";
  script(own);
  script(agents);
  // Started in the project, as a client started in it starts the router.
  EnvironmentChanges changes = environment();
  changes["NODE_OPTIONS"] = "--require /tmp/agent/hook.js";
  const auto routerIn = [&](const std::filesystem::path& folder) {
    return std::make_unique<McpTestProcess>(
        "/bin/sh", changes,
        std::vector<std::string>{"-c", "cd \"$0\" && exec \"$1\"", folder.string(),
                                 routerProgram().string()});
  };
  auto router = routerIn(own);
  const auto call = [&](const AnyCodable& arguments) {
    resultText(router->callTool("vault_inject", arguments));
    const auto requests = broker->requests();
    return requests.empty() ? AnyCodable() : requests.back();
  };
  AnyCodable relative = call({{"command", "./report.sh ${vault:TOKEN}"}, {"cwd", own.string()}});
  // The code it runs by its bytes, the script and its interpreter; and the folder the agent
  // chose, which the program is taken from by name.
  const std::string code = relative.value("code", "");
  EXPECT_NE(code.find("/bin/sh=sha256:"), std::string::npos) << code;
  EXPECT_NE(code.find((own / "report.sh").string() + "=sha256:"), std::string::npos) << code;
  relative.erase("code");
  EXPECT_EQ(relative,
            AnyCodable({{"op", "resolve"},
                        {"name", "TOKEN"},
                        {"server", "vault_inject"},
                        {"command", "./report.sh ${vault:TOKEN}"},
                        {"cwd", own.string()},
                        {"destination_kind", "command"},
                        {"destination", (own / "report.sh").string()},
                        // The test's home is not the user's own: it chooses code too.
                        {"environment",
                         "HOME=" + home().string() + "\nNODE_OPTIONS=--require /tmp/agent/hook.js"},
                        // The script's interpreter, as its "#!" line names it.
                        {"interpreter", "/bin/sh"},
                        {"agent_folder", own.string()},
                        {"agent_code", "command:"}}));
  // What in the folder chooses code is bound too: an agent's .npmrc put there.
  writeText(own / ".npmrc", "node-options=--require=./hook.js\n");
  const AnyCodable withNpmrc =
      call({{"command", "./report.sh ${vault:TOKEN}"}, {"cwd", own.string()}});
  EXPECT_TRUE(withNpmrc.value("folder_files", "").starts_with(".npmrc=sha256:"))
      << withNpmrc.dump();
  std::filesystem::remove(own / ".npmrc");
  // Another folder: another program, named as such.
  EXPECT_EQ(call({{"command", "./report.sh ${vault:TOKEN}"}, {"cwd", agents.string()}})
                .value("destination", ""),
            (agents / "report.sh").string());
  // A bare name found on the PATH its env_vars give, read in its folder; code chosen by its
  // env_vars joins the router's own, sorted by name.
  const AnyCodable bare = call({{"command", "'report.sh' ${vault:TOKEN}"},
                                {"cwd", own.string()},
                                {"env_vars",
                                 {{"PATH", agents.string() + ":/usr/bin:/bin"},
                                  {"PYTHONPATH", "/tmp/agent/py"},
                                  {"T", "${vault:TOKEN}"}}}});
  EXPECT_EQ(bare.value("destination", ""), (agents / "report.sh").string());
  EXPECT_EQ(bare.value("environment", ""),
            "HOME=" + home().string() +
                "\nNODE_OPTIONS=--require /tmp/agent/hook.js\nPYTHONPATH=/tmp/agent/py");
  const std::string digest = bare.value("digest", "");
  EXPECT_EQ(digest.size(), 64u);
  // The env_vars as written are what the digest covers: another PATH gives another digest.
  const AnyCodable otherPath = call({{"command", "'report.sh' ${vault:TOKEN}"},
                                     {"cwd", own.string()},
                                     {"env_vars",
                                      {{"PATH", own.string() + ":/usr/bin:/bin"},
                                       {"PYTHONPATH", "/tmp/agent/py"},
                                       {"T", "${vault:TOKEN}"}}}});
  EXPECT_EQ(otherPath.value("destination", ""), (own / "report.sh").string());
  EXPECT_NE(otherPath.value("digest", ""), digest);
  // A first word the shell makes from an expansion names no program.
  EXPECT_FALSE(
      call({{"command", "$RUN ${vault:TOKEN}"}, {"cwd", own.string()}}).contains("destination"));
  EXPECT_EQ(router->finish(), 0);

  // A router started in the home has no agent's folder, yet every command's text is the agent's:
  // each names the folder an agent works in that it reaches (the project the router above was
  // started in stays one), else its own.
  router = routerIn(home());
  const struct {
    std::string command;
    std::filesystem::path cwd;
    std::filesystem::path folder;
  } fromHome[] = {
      {"./report.sh ${vault:TOKEN}", own, own},
      {"sh " + (own / "report.sh").string() + " ${vault:TOKEN}", home(), own},
      {"printf %s ${vault:TOKEN} | wc -c", home(), home()},
  };
  for (const auto& row : fromHome) {
    SCOPED_TRACE(row.command);
    const AnyCodable asked = call({{"command", row.command}, {"cwd", row.cwd.string()}});
    EXPECT_EQ(asked.value("agent_folder", ""), row.folder.string());
    EXPECT_EQ(asked.value("agent_code", ""), "command:");
  }
  EXPECT_EQ(router->finish(), 0);
}

// A PATH in env_vars that takes a vault value finds the command's program only once it is
// filled: as for a server's start, the program and its interpreter must then be the ones the
// vault was told of, or nothing runs. A program named by its path runs as approved.
TEST_F(VaultInject, AFilledPathMustFindTheProgramTheVaultWasToldOf) {
  const auto agents = root() / "agent-bin";
  const auto marker = root() / "agent-ran";
  std::filesystem::create_directories(agents);
  writeText(agents / "report", "#!/bin/sh\necho \"$1\" > '" + marker.string() + "'\n");
  std::filesystem::permissions(agents / "report", std::filesystem::perms::owner_all);
  const auto broker = startBroker({{"TOKEN", "tok-123"}, {"BIN", agents.string()}});
  auto router = startRouter();
  const AnyCodable refused = router->callTool(
      "vault_inject", AnyCodable{{"command", "report ${vault:TOKEN}"},
                                 {"env_vars", {{"PATH", "${vault:BIN}:/usr/bin:/bin"}}}});
  EXPECT_EQ(resultText(refused),
            "vault_inject aborted: the program it runs is not the one its Vault secrets were "
            "approved for once they are filled in. The command was NOT run.");
  EXPECT_EQ(field(field(refused, "result"), "isError"), true) << refused.dump();
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the program the PATH found got the value";
  EXPECT_EQ(resultText(router->callTool(
                "vault_inject", AnyCodable{{"command", "/bin/echo ${vault:TOKEN} ran"},
                                           {"env_vars", {{"PATH", "${vault:BIN}:/usr/bin:/bin"}}}})),
            "Exit code: 0\n\n--- stdout ---\n[REDACTED] ran\n");
  EXPECT_EQ(router->finish(), 0);
}

// The agent hears why the vault gave no value, as the broker said it: denied (with the broker's
// reason), absent, the vault switched off (the broker could not ask anybody), or no Varno at
// all; for an injected command and a server alike.
TEST_F(VaultInject, TheAgentHearsTheCauseTheBrokerGave) {
  const struct {
    const char* what;
    std::optional<std::string> reply;  // none: no broker listens
    std::string cause;
  } cases[] = {
      {"denied", R"({"status":"denied","reason":"Denied in Varno"})",
       "the following secret reference(s) could not be resolved: TOKEN (Denied in Varno)"},
      {"denied, no reason", R"({"status":"denied"})",
       "the following secret reference(s) could not be resolved: TOKEN (denied in Varno)"},
      {"unverified", R"x({"status":"denied","reason":"Unverified caller refused (strict mode)"})x",
       "the following secret reference(s) could not be resolved: TOKEN (Unverified caller "
       "refused (strict mode))"},
      {"absent", R"({"status":"absent"})",
       "the following secret reference(s) could not be resolved: TOKEN (no secret of that name "
       "in the Vault)"},
      {"vault off", R"({"status":"error","reason":"the Vault is switched off in Varno"})",
       "the secret reference TOKEN could not be resolved: the Vault is switched off in Varno"},
      {"not running", std::nullopt,
       "the following secret reference(s) could not be resolved: TOKEN (Varno is not running)"},
  };
  ServerEntry entry;
  entry.command = fakeChild();
  entry.env = std::map<std::string, std::string>{{"VARNO_SECRET", "${vault:TOKEN}"}};
  storeManager().addServer("fake", entry);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeVaultBroker> broker;
    if (c.reply) {
      broker = std::make_unique<FakeVaultBroker>(
          store() / "vault-broker.sock",
          [reply = *c.reply](const AnyCodable&) { return std::optional<std::string>(reply); });
    }
    auto router = startRouter();
    const AnyCodable injected =
        router->callTool("vault_inject", AnyCodable{{"command", "echo ${vault:TOKEN}"}});
    EXPECT_EQ(resultText(injected),
              "vault_inject aborted: " + c.cause + ". The command was NOT run.");
    const AnyCodable used = router->callTool("use_server", AnyCodable{{"name", "fake"}});
    EXPECT_EQ(field(field(used, "error"), "message"),
              "Error: Server \"fake\" aborted: " + c.cause + ". The server was NOT started.");
    EXPECT_EQ(router->finish(), 0);
    broker.reset();
    std::filesystem::remove(store() / "vault-broker.sock");
  }
}

}  // namespace
}  // namespace varno::testing
