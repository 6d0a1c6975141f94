/*
 * Runs onboarding's rule import, vault choice and server import against real managers rooted in a
 * temporary home, then checks the files and manager state they leave. The fixture owns the
 * managers; each test writes client files first, bundles the managers into
 * LiveOnboardingServices::Parts, and drives either the content service directly or an
 * OnboardingModel on top of it. The server tests also build an MCPServerManager and pass its
 * address in the same bundle. Harvest results arrive in two steps, so those tests wait for the
 * workers and then run the dispatcher before the outcome can be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Managers/Onboarding/LiveOnboardingServices.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// The application's onboarding services over the real libraries of a temporary home.
class LiveOnboardingServicesTest : public testing::TemporaryHomeTest {
 protected:
  // Members are built in declaration order, whatever order this list has. injector_ takes rules_
  // and skills_, so both must stay declared above it, and everything that takes defaults_,
  // dispatcher_ or guard_ must stay below those.
  LiveOnboardingServicesTest()
      : skills_(home_, guard_),
        rules_(home_, guard_),
        injector_(rules_, skills_, defaults_, dispatcher_),
        wiring_(home_, defaults_, dispatcher_, wiringOptions()),
        vault_(defaults_) {}

  static WiringManager::Options wiringOptions() {
    WiringManager::Options options;
    // A fixed answer in place of a real login shell keeps the wiring results the same on every
    // machine that runs the tests.
    options.loginShell = [](const std::string&) -> std::optional<std::string> {
      return std::string("/usr/bin:/bin");
    };
    return options;
  }

  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  SelfWriteGuard guard_;
  AgentSkillManager skills_;
  SystemRuleManager rules_;
  RulesInjector injector_;
  WiringManager wiring_;
  VaultFeature vault_;
  InMemorySecretStore store_;
  // Takes store_ and vault_, and secrets_ in turn takes keychain_, so these four must keep this
  // order.
  VaultKeychain keychain_{store_, vault_};
  VaultManager secrets_{keychain_};
  // Raised by the callback that the vault test puts in its Parts; the other tests pass an empty
  // callback and leave it at zero.
  int brokerStarts_ = 0;
};

TEST_F(LiveOnboardingServicesTest, AClientsRulesFileIsImportedThroughTheRulesInjectorOnce) {
  fs::create_directories(home_ / ".claude");
  writeFileAtomically(home_ / ".claude/CLAUDE.md", "Always run the tests first.\n");
  LiveOnboardingServices live(LiveOnboardingServices::Parts{
      home_, home_ / ".agent", wiring_, skills_, &injector_, vault_, [] {}, secrets_, keychain_});
  // The reference points into live, so live must stay in scope for as long as content is used.
  auto& content = live.services().content;

  const auto rules = content.scanRules();
  const auto claude = std::find_if(rules.begin(), rules.end(), [](const DiscoveredRule& rule) {
    return rule.targetID == "ClaudeCode";
  });
  // Stops the test here when the target is missing, because the next check dereferences the
  // iterator.
  ASSERT_NE(claude, rules.end());
  EXPECT_TRUE(claude->exists);

  // The arguments are rule target ids, skill paths and conflict choices. With the last two empty,
  // only the rules import has work to do.
  const auto first = content.ingest({"ClaudeCode"}, {}, {});
  EXPECT_EQ(first.importedRuleTargetIDs, std::vector<std::string>{"ClaudeCode"});
  EXPECT_TRUE(first.warnings.empty());
  const auto imported = readFile(home_ / ".agent/rules/ClaudeCode-imported.md");
  EXPECT_NE(imported.find("Always run the tests first."), std::string::npos) << imported;
  EXPECT_EQ(readFile(home_ / ".claude/CLAUDE.md"), "Always run the tests first.\n")
      << "the client's own file is only read";

  // The source file has not changed since the first call, so nothing is imported again and the
  // repeat is reported as one warning. The report lists the id ClaudeCode, while the warning uses
  // the display name Claude Code.
  const auto second = content.ingest({"ClaudeCode"}, {}, {});
  EXPECT_TRUE(second.importedRuleTargetIDs.empty());
  EXPECT_EQ(second.warnings,
            std::vector<std::string>{"Claude Code: rules already imported or empty \u2014 left "
                                     "unchanged."});
}

TEST_F(LiveOnboardingServicesTest, WithoutARulesInjectorNothingIsImportedAndTheVaultChoiceStarts) {
  fs::create_directories(home_ / ".claude");
  writeFileAtomically(home_ / ".claude/CLAUDE.md", "Mine.\n");
  // The null pointer takes the place of the rules injector. The callback counts its calls, so the
  // test can tell one broker start from none or two.
  LiveOnboardingServices live(
      LiveOnboardingServices::Parts{home_, home_ / ".agent", wiring_, skills_, nullptr, vault_,
                                    [this] { ++brokerStarts_; }, secrets_, keychain_});
  auto services = live.services();
  const auto report = services.content.ingest({"ClaudeCode"}, {}, {});
  // The client file exists and its target is selected, so the missing injector alone accounts for
  // the empty result. The missing file on disk confirms that the report is not just silent about
  // an import.
  EXPECT_TRUE(report.importedRuleTargetIDs.empty());
  EXPECT_FALSE(fs::exists(home_ / ".agent/rules/ClaudeCode-imported.md"));

  OnboardingModel model(live.services());
  model.setEnableVault(true);
  // The checks follow both steps, the choice and its commit: the shared vault_ must then be on and
  // the callback must have run exactly once.
  model.commitVaultChoice();
  EXPECT_TRUE(vault_.isEnabled());
  EXPECT_EQ(brokerStarts_, 1);
}

// The import hands every imported server that is on to the server list's harvest, as an install
// does: the real management server's tools are cached and listed when onboarding ends, and a
// server that cannot start says why.
TEST_F(LiveOnboardingServicesTest, ImportedServersAreHarvestedSoAgentsFindTheirTools) {
  const auto program = fs::path(VARNO_BIN_DIR) / "varno-management-mcp";
  // The harvest below launches this program, so the test stops at once if it has not been built.
  ASSERT_TRUE(fs::exists(program));
  fs::create_directories(home_ / ".agent/bin");
  writeFileAtomically(home_ / ".agent/bin/quorl-mcp-router", "#!/bin/sh\n");
  // The raw string is cut in two to insert the path of the built program. One server can therefore
  // start and the other cannot, which gives a harvest that succeeds and one that fails from a
  // single import.
  writeFileAtomically(home_ / ".claude.json", R"({"mcpServers": {
      "manage": {"command": ")" + program.string() +
                                                  R"("},
      "broken": {"command": "/nonexistent/server"}}})");
  // Declared before live, which receives its address, so it is destroyed after live.
  MCPServerManager servers(home_, guard_, defaults_, dispatcher_);
  servers.loadServers();
  LiveOnboardingServices live(LiveOnboardingServices::Parts{home_, home_ / ".agent", wiring_,
                                                            skills_, nullptr, vault_, [] {},
                                                            secrets_, keychain_, &servers});
  OnboardingModel model(live.services());
  model.setSelectedAgentIDs({"ClaudeCode"});
  model.runIngest();
  // The phase reaches done although one server cannot start: a failed harvest does not fail the
  // import.
  ASSERT_TRUE(model.phase().is(OnboardingModel::Phase::Kind::done)) << model.phase().message();
  ASSERT_TRUE(model.ingestReport());
  // The names come back in ascending order, although the client's file lists manage first.
  EXPECT_EQ(model.ingestReport()->importedServerNames,
            (std::vector<std::string>{"broken", "manage"}));
  // The rows are listed and show their harvests running before onboarding ends.
  EXPECT_EQ(servers.harvesting(), (std::set<std::string>{"broken", "manage"}));

  // Both steps are needed, in this order. The workers must finish first, and a ManualDispatcher
  // runs queued work only when told to, so what they queued takes effect in runPending.
  servers.waitForHarvestWorkers();
  dispatcher_.runPending();
  EXPECT_TRUE(servers.harvesting().empty());
  // Reducing the tools to their server names keeps the check independent of how many tools the
  // program offers.
  std::set<std::string> toolServers;
  for (const auto& tool : servers.allTools()) toolServers.insert(tool.serverName);
  EXPECT_EQ(toolServers, std::set<std::string>{"manage"});
  EXPECT_TRUE(fs::exists(home_ / ".agent/mcp/schemas/manage"));
  EXPECT_FALSE(servers.lastHarvestError().contains("manage"));
  // Asserted, not expected, because at() below throws when the key is absent.
  ASSERT_TRUE(servers.lastHarvestError().contains("broken"));
  EXPECT_FALSE(servers.lastHarvestError().at("broken").empty());
}

// With the vault on, the secrets the import moved into it are handed to the broker for their
// own server before its harvest starts, so onboarding's end raises no panel for them.
TEST_F(LiveOnboardingServicesTest, MovedSecretsAreHandedOverBeforeTheirServersHarvest) {
  fs::create_directories(home_ / ".agent/bin");
  writeFileAtomically(home_ / ".agent/bin/quorl-mcp-router", "#!/bin/sh\n");
  // notes carries one secret and one ordinary variable, and plain has no environment at all. Only
  // NOTES_API_KEY may be handed over: REGION stays out of the list and plain causes no call.
  writeFileAtomically(home_ / ".claude.json", R"({"mcpServers": {
      "notes": {"command": "/nonexistent/notes", "env": {"NOTES_API_KEY": "sk-1", "REGION": "eu"}},
      "plain": {"command": "/nonexistent/plain"}}})");
  // Switched on before the import runs, since secrets move into the vault only under that setting.
  vault_.setEnabled(true);
  MCPServerManager servers(home_, guard_, defaults_, dispatcher_);
  servers.loadServers();
  std::vector<std::pair<std::string, std::vector<std::string>>> handed;
  LiveOnboardingServices::Parts parts{home_, home_ / ".agent", wiring_,   skills_, nullptr, vault_,
                                      [] {}, secrets_,         keychain_, &servers};
  // The order is checked inside the callback because it can be seen only at that moment; once
  // runIngest returns, the handover and the harvest start are both in the past. The lambda
  // captures locals by reference, so they must outlive live.
  parts.handOver = [&](const ServerInfo& written, const std::vector<std::string>& names) {
    EXPECT_FALSE(servers.harvesting().contains(written.name))
        << "handed over after its harvest began";
    EXPECT_EQ(written.command, "/nonexistent/notes");
    handed.emplace_back(written.name, names);
  };
  LiveOnboardingServices live(std::move(parts));
  OnboardingModel model(live.services());
  model.setSelectedAgentIDs({"ClaudeCode"});
  model.runIngest();
  ASSERT_TRUE(model.phase().is(OnboardingModel::Phase::Kind::done)) << model.phase().message();
  // A vector keeps duplicates and order, so a second handover for notes would fail here, where a
  // set would hide it.
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                        {"notes", {"NOTES_API_KEY"}}}));
  // Lets the harvests that runIngest started come to an end while the objects they use still
  // exist.
  servers.waitForHarvestWorkers();
  dispatcher_.runPending();
}

}  // namespace
}  // namespace varno
