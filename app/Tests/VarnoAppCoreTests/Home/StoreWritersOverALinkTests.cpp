#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "QuorlMCPOps/RouterMiddleware.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Servers/ServerListFixture.hpp"
#include "VarnoControlPlane/MadeCopies.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"
#include "VarnoTestSupport/McpTestProcess.hpp"

namespace fs = std::filesystem;

namespace varno::testing {
namespace {

// What may stand where a writer of the store puts its file: a link to a file of the user's (in
// their dotfiles, say) holding one of five kinds of content, a FIFO, or a folder.
enum class Standing {
  linkToText,
  linkToLatin1,
  linkToJsonArray,
  linkToConfiguration,
  linkToRuleStates,
  fifo,
  folder
};

struct StandingCase {
  Standing standing;
  const char* what;
  std::string bytes;  // what the user's file holds, for the links
};

const StandingCase kStandings[] = {
    {Standing::linkToText, "a link to 64 KiB of text", std::string(64 * 1024, 'n') + "\n"},
    {Standing::linkToLatin1, "a link to a Latin-1 note", "caf\xe9 au lait\n"},
    {Standing::linkToJsonArray, "a link to a JSON array", "[1, 2, 3]\n"},
    {Standing::linkToConfiguration, "a link to a configuration",
     "{\n  \"mcpServers\" : {\n\n  }\n}\n"},
    {Standing::linkToRuleStates, "a link to rule states",
     R"({"style.md":{"isActive":false,"isGlobal":true}})"},
    {Standing::fifo, "a FIFO", ""},
    {Standing::folder, "a folder", ""},
};

// Whose file a writer writes: what Varno keeps for itself (a link, FIFO or device in its place
// is replaced, never opened), or the user's own configuration (written through a link to the
// regular file at its end, and never over what Varno could not read as that file).
enum class Owner { varno, user };

// What the user's own file must hold for Varno to write over it.
enum class Reads { configuration, ruleStates, text };

struct Writer {
  const char* what;
  Owner owner;
  Reads reads;
  std::function<fs::path()> file;
  std::function<void()> write;
  // A reader that writes only what it cannot read may leave what stands there.
  bool mayLeave = false;
};

// Every writer of the store and of Varno's own records, each over what may stand in its file's
// place: Varno's own files replace it (a folder excepted, which nothing replaces), the user's own
// configuration is written through a link to a file it reads as such and left alone otherwise.
// No write blocks on a FIFO, changes the mode of a file a link leads to, or writes into anything
// but a regular file.
class StoreWritersOverALink : public ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    makeManager([](const std::string&) { return std::vector<HarvestResult>{}; });
    store_.ensureScaffold();
  }

  // One call of the management tier over this home's store; it may answer with a refusal.
  void agentCalls(const std::string& tool, const AnyCodable& arguments) {
    McpTestProcess server(fs::path(VARNO_BIN_DIR) / "varno-management-mcp",
                          temporaryHome_.programEnvironment());
    (void)server.callTool(tool, arguments);
    server.finish();
  }

  // Puts `standing` at `file`; for a FIFO, also a reader, so a writer that opens it does not
  // block the test but is seen to have written into it.
  void place(const StandingCase& standing, const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::error_code ignored;
    fs::remove_all(file, ignored);
    switch (standing.standing) {
      case Standing::fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        fifoReader_ = UniqueFd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(fifoReader_);
        break;
      case Standing::folder:
        fs::create_directories(file);
        writeFileAtomically(file / "kept.txt", "the user's\n");
        break;
      default:
        writeFileAtomically(theirs_, standing.bytes);
        fs::permissions(theirs_, kTheirMode);
        fs::create_symlink(theirs_, file);
        break;
    }
  }

  // Whether the user's file at the link's end is one the writer reads as its kind.
  static bool readable(const StandingCase& standing, Reads reads) {
    switch (standing.standing) {
      case Standing::linkToConfiguration:
        return reads != Reads::ruleStates;
      case Standing::linkToRuleStates:
        return reads != Reads::configuration;
      case Standing::linkToText:
      case Standing::linkToJsonArray:
        return reads == Reads::text;
      default:
        return false;
    }
  }

  void check(const Writer& writer, const StandingCase& standing, const fs::path& file) {
    const auto status = fs::symlink_status(file);
    switch (standing.standing) {
      case Standing::folder:
        EXPECT_TRUE(fs::is_directory(status)) << "the folder was replaced";
        EXPECT_EQ(readFile(file / "kept.txt"), "the user's\n");
        return;
      case Standing::fifo: {
        char byte = 0;
        EXPECT_LE(::read(fifoReader_.get(), &byte, 1), 0) << "a line went into the FIFO";
        fifoReader_.reset();
        if (writer.mayLeave) {
          EXPECT_TRUE(fs::is_regular_file(status) || fs::is_fifo(status));
        } else if (writer.owner == Owner::varno) {
          EXPECT_TRUE(fs::is_regular_file(status)) << "the FIFO is still in the file's place";
        } else {
          EXPECT_TRUE(fs::is_fifo(status)) << "what Varno could not read was replaced";
        }
        return;
      }
      default:
        break;
    }
    EXPECT_EQ(fs::status(theirs_).permissions() & fs::perms::all, kTheirMode);
    if (writer.owner == Owner::varno) {
      if (!writer.mayLeave) {
        EXPECT_TRUE(fs::is_regular_file(status)) << "the link is still in the file's place";
      }
      EXPECT_EQ(readFile(theirs_), standing.bytes) << "written through the link";
    } else if (readable(standing, writer.reads)) {
      EXPECT_TRUE(fs::is_symlink(status)) << "the user's link was replaced";
      EXPECT_NE(readFile(theirs_), standing.bytes) << "not written through the link";
    } else {
      EXPECT_TRUE(fs::is_symlink(status)) << "the user's link was replaced";
      EXPECT_EQ(readFile(theirs_), standing.bytes) << "written over what Varno could not read";
    }
  }

  static constexpr fs::perms kTheirMode =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

  StoreManager store_{home_ / ".agent"};
  fs::path theirs_ = root_ / "dotfiles" / "theirs";
  UniqueFd fifoReader_;
};

TEST_F(StoreWritersOverALink, EveryWriterKeepsTheOneRule) {
  SelfWriteGuard guard;
  AgentSkillManager skills(home_, guard);
  SystemRuleManager rules(home_, guard);
  ServerEntry server;
  server.command = "gh-mcp";
  DiscoveryRecord failed;
  failed.reason = "HTTP 500";
  VaultAccessEvent event;
  event.id = "one";
  event.secret = "GH_TOKEN";
  event.decision = VaultAccessDecision::allowed;
  AgentSkill notes;
  notes.title = "Notes";
  notes.fileURL = store_.skillsDirURL() / "notes.md";
  SystemRule style;
  style.filename = "style.md";
  style.content = "Be brief.\n";

  const fs::path agent = home_ / ".agent";
  const Writer writers[] = {
      {"the router log", Owner::varno, Reads::text,
       [&] { return RouterMiddleware::routerLogURL(store_); },
       [&] { RouterMiddleware::logCall("gh__issues", true, std::nullopt, store_); }},
      {"the vault's audit log", Owner::varno, Reads::text,
       [&] { return home_ / "audit" / "vault-audit.jsonl"; },
       [&] { VaultAuditLog(home_ / "audit" / "vault-audit.jsonl").record(event); }},
      {"the record of entries made", Owner::varno, Reads::text,
       [&] { return MadeEntries::recordFile(home_); },
       [&] {
         try {
           MadeEntries::recordLink(home_, home_ / ".claude/skills/lint", agent / "skills-rendered");
         } catch (const FileError&) {
           // A folder in the record's place: nothing is recorded, and the error says so.
         }
       }},
      {"the record of copies made", Owner::varno, Reads::text,
       [&] { return MadeCopies::recordFile(); },
       [&] { MadeCopies::record(home_ / ".claude.json.bak-20250101-000000"); }},
      {"usage.json", Owner::varno, Reads::text, [&] { return store_.usageURL(); },
       [&] { store_.recordToolUse("gh__issues", 1); }},
      {"discovery_state.json, a record", Owner::varno, Reads::text,
       [&] { return store_.discoveryStateURL(); },
       [&] { store_.recordDiscoveryFailure("gh", failed); }},
      {"discovery_state.json, read", Owner::varno, Reads::text,
       [&] { return store_.discoveryStateURL(); }, [&] { (void)store_.readDiscoveryFailures(); },
       true},
      {"rules_state.json, by the store", Owner::user, Reads::ruleStates,
       [&] { return store_.rulesStateURL(); },
       [&] {
         store_.writeRulesState({{"style.md", RuleState{}}});
       }},
      {"rules_state.json, by the application", Owner::user, Reads::ruleStates,
       [&] { return store_.rulesStateURL(); },
       [&] {
         rules.loadRules();
         for (SystemRule rule : rules.rules()) {
           rule.isActive = !rule.isActive;
           rules.updateRule(rule);
         }
       }},
      {"a cached tool", Owner::varno, Reads::text,
       [&] { return store_.schemaDirURL("gh") / "issues.json"; },
       [&] {
         store_.writeToolSchemas("gh", {ToolDefinition{"issues", "Lists issues", std::nullopt}});
       }},
      {"agent_added_servers.json", Owner::varno, Reads::text,
       [&] { return store_.agentAddedServersURL(); },
       [&] { store_.recordAgentAddedServer("gh", std::nullopt); }},
      {"the lock of router_config.json", Owner::varno, Reads::text,
       [&] { return agent / ".router_config.json.lock"; }, [&] { store_.addServer("gh", server); }},
      {"router_config.json, by the application", Owner::user, Reads::configuration,
       [&] { return store_.routerConfigURL(); },
       [&] { (void)manager_->installServer("gh", "gh-mcp", {}, {}); }},
      {"router_config.json, by the management server", Owner::user, Reads::configuration,
       [&] { return store_.routerConfigURL(); },
       [&] {
         agentCalls("varno_server_add", AnyCodable{{"name", "gh"}, {"command", "gh-mcp"}});
       }},
      {"a skill, by the application", Owner::user, Reads::text,
       [&] { return store_.skillsDirURL() / "notes.md"; },
       [&] { (void)skills.writeSkillText(notes, "# Notes\n\nKeep notes.\n"); }},
      {"a skill, by the management server", Owner::user, Reads::text,
       [&] { return store_.skillsDirURL() / "notes.md"; },
       [&] {
         agentCalls("varno_skill_write", AnyCodable{{"title", "Notes"}, {"body", "Keep notes."}});
       }},
      {"a rule, by the application", Owner::user, Reads::text,
       [&] { return store_.rulesDirURL() / "style.md"; }, [&] { rules.saveRule(style); }},
      {"a rule, by the management server", Owner::user, Reads::text,
       [&] { return store_.rulesDirURL() / "style.md"; },
       [&] {
         agentCalls("varno_rule_write",
                    AnyCodable{{"filename", "style.md"}, {"content", "Be brief.\n"}});
       }},
  };
  fs::create_directories(theirs_.parent_path());
  writeFileAtomically(store_.rulesDirURL() / "style.md", "Be kind.\n");
  for (const auto& writer : writers) {
    for (const auto& standing : kStandings) {
      SCOPED_TRACE(std::string(writer.what) + " over " + standing.what);
      const fs::path file = writer.file();
      place(standing, file);
      try {
        writer.write();
      } catch (const std::exception& error) {
        // Refusing is allowed wherever the rule keeps the writer from writing.
        SUCCEED() << error.what();
      }
      check(writer, standing, file);
      std::error_code ignored;
      fs::remove_all(file, ignored);
    }
  }
}

}  // namespace
}  // namespace varno::testing
