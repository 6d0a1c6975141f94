/*
 * Replaces the services behind OnboardingModel with fakes that answer from public fields and
 * record how they were called, and gives tests a fixture that builds a model over them. A test
 * fills the fields, calls makeModel, drives the model, then reads the counters and recorded calls.
 * Failures are optional texts: while one is set, the matching call throws it as a
 * std::runtime_error. The fakes outlive each model the fixture makes, so their records run on
 * across models within a test.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

struct FakeOnboardingSnapshot final : OnboardingSnapshot {
  std::optional<std::string> failure;
  int captures = 0;

  void capture() override {
    // Counted before the throw, so a failed capture still shows up as an attempt.
    ++captures;
    if (failure) throw std::runtime_error(*failure);
  }
};

// Clients in a fixed table; ingest reports them in the table's order.
struct FakeOnboardingClients final : OnboardingClients {
  // Answers scan() and is also the table ingest() chooses from. ingest() does not change it, so a
  // test that wants a later scan to show a client as wired must edit the status itself.
  OnboardingScanReport report;
  // Thrown inside the loop, after progress was reported for the first chosen client; with no
  // client chosen it is not thrown.
  std::optional<std::string> ingestFailure;
  std::vector<std::string> extraWarnings;
  int scans = 0;
  // The ids as passed in, one list per call, including calls that then fail.
  std::vector<std::vector<std::string>> ingestCalls;
  std::vector<std::string> wired;  // every client wired so far, across runs
  // Runs inside scan(), before it answers.
  std::function<void()> duringScan;
  // Kept after ingest() returns, so a test can still call it once the run is over.
  OnboardingIngest::Progress lastProgress;
  // What secretsToMove answers.
  std::vector<MovedSecret> moves;

  std::vector<MovedSecret> secretsToMove(const std::vector<std::string>&) override { return moves; }

  OnboardingScanReport scan() override {
    ++scans;
    // The report is copied only after this hook, so changes the hook makes to it are part of the
    // answer.
    if (duringScan) duringScan();
    return report;
  }

  // Walks the findings and keeps those whose id was asked for. Asking for Cursor, ClaudeCode,
  // Cursor in the usual scene therefore handles ClaudeCode and then Cursor, once each, and an id
  // without a finding is ignored.
  IngestReport ingest(const std::vector<std::string>& agentIDs,
                      const OnboardingIngest::Progress& progress) override {
    ingestCalls.push_back(agentIDs);
    lastProgress = progress;
    const std::set<std::string> wanted(agentIDs.begin(), agentIDs.end());
    // Points into report.findings, so a progress callback must not add or remove findings during
    // the run.
    std::vector<const AgentFinding*> chosen;
    for (const auto& finding : report.findings) {
      if (wanted.count(finding.profileID)) chosen.push_back(&finding);
    }
    IngestReport result;
    std::set<std::string> imported;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      // Called before a client is handled, with an index from zero: two clients give (0, 2) and
      // (1, 2), and no closing (2, 2).
      if (progress) progress(i, chosen.size(), chosen[i]->displayName);
      if (ingestFailure) throw std::runtime_error(*ingestFailure);
      // A client with an unreadable config has had its progress call but is neither wired nor
      // imported from; the run goes on with the next one.
      if (chosen[i]->configProblem) {
        const auto& problem = *chosen[i]->configProblem;
        result.skipped.push_back({chosen[i]->profileID, chosen[i]->displayName, problem.fileName,
                                  problem.path, problem.serversKey, problem.reason});
        continue;
      }
      // The set merges servers that several clients share and sorts them: "memory" from one client
      // and "github", "memory" from another give github, memory.
      for (const auto& server : chosen[i]->discovered) imported.insert(server.name);
      result.wiredAgentIDs.push_back(chosen[i]->profileID);
      wired.push_back(chosen[i]->profileID);
    }
    result.importedServerNames.assign(imported.begin(), imported.end());
    result.warnings = extraWarnings;
    return result;
  }
};

struct FakeOnboardingContent final : OnboardingContent {
  std::vector<DiscoveredRule> rules;
  std::vector<DiscoveredSkill> skills;
  // Clashes by source path: a chosen skill listed here clashes with that stem.
  std::map<std::string, std::string> clashingStems;
  std::optional<std::string> ingestFailure;
  std::vector<std::string> warnings;
  int conflictChecks = 0;
  // Holds copies of one ingest call's arguments, so they can be compared after the caller's own
  // are gone.
  struct Call {
    std::vector<std::string> ruleTargetIDs;
    std::vector<std::string> skillSourcePaths;
    std::map<std::string, SkillConflictResolution> resolutions;
  };
  std::vector<Call> ingestCalls;

  std::vector<DiscoveredRule> scanRules() override { return rules; }
  std::vector<DiscoveredSkill> scanSkills() override { return skills; }

  std::vector<SkillConflict> detectSkillConflicts(
      const std::vector<std::string>& skillSourcePaths) override {
    // Counts the checks made, whether or not they find a clash.
    ++conflictChecks;
    std::vector<SkillConflict> conflicts;
    for (const auto& path : skillSourcePaths) {
      const auto stem = clashingStems.find(path);
      if (stem != clashingStems.end()) {
        // For the stem lint the conflict is titled "Skill lint" and carries lint as its stem.
        conflicts.push_back({path, "Skill " + stem->second, "your tools", stem->second});
      }
    }
    return conflicts;
  }

  ContentIngestReport ingest(
      const std::vector<std::string>& ruleTargetIDs,
      const std::vector<std::string>& skillSourcePaths,
      const std::map<std::string, SkillConflictResolution>& resolutions) override {
    // Recorded before the possible throw, so a failing call can be inspected too.
    ingestCalls.push_back({ruleTargetIDs, skillSourcePaths, resolutions});
    if (ingestFailure) throw std::runtime_error(*ingestFailure);
    // Only the warnings are filled in; the other two members stay empty whatever was asked for.
    return {{}, {}, warnings};
  }
};

// Makes a client finding with one discovered server per name. The details derive from the name
// alone, "fetch" giving "npx fetch" and "cmd:npx|args:fetch", so the same name under two clients
// describes the same server.
inline AgentFinding finding(std::string id, std::string name, bool installed,
                            WiringStatus status = WiringStatus::notConfigured,
                            std::vector<std::string> servers = {}) {
  AgentFinding finding;
  finding.profileID = std::move(id);
  finding.displayName = std::move(name);
  finding.symbol = "terminal";
  finding.installed = installed;
  finding.status = status;
  for (auto& server : servers) {
    finding.discovered.push_back({server, "npx " + server, false, "cmd:npx|args:" + server});
  }
  return finding;
}

// Put into a finding's configProblem, this makes the fake ingest() skip that client.
inline ConfigProblem problem(std::string fileName, std::string path) {
  return {std::move(fileName), std::move(path), "mcpServers",
          "it isn't valid JSON (unexpected end of input)"};
}

// A model over the fakes with its own defaults and manual dispatcher, in a temporary home.
class OnboardingModelTest : public TemporaryHomeTest {
 protected:
  // Calling it again destroys the earlier model, and references to that one with it, but keeps the
  // defaults, the fakes and their counters. A test can use this to play a restart.
  OnboardingModel& makeModel(std::optional<int> startStepIndex = std::nullopt) {
    model_.emplace(OnboardingModel::Services{snapshot_, clients_, content_, feature_,
                                             [this] {
                                               ++brokerStarts_;
                                               brokerRunning_ = true;
                                             }},
                   startStepIndex);
    return *model_;
  }

  // The usual scene: seven clients, three of them installed and not wired.
  void useUsualScan() {
    // "memory" is listed under two clients on purpose useful for merging: importing from both must
    // name it once.
    clients_.report.findings = {
        finding("Antigravity", "Antigravity", false),
        finding("Claude", "Claude Desktop", true, WiringStatus::wired, {"memory"}),
        finding("ClaudeCode", "Claude Code", true, WiringStatus::other, {"github", "memory"}),
        finding("Cursor", "Cursor", true, WiringStatus::notConfigured),
        finding("Codex", "OpenAI Codex", false),
        finding("Windsurf", "Windsurf", true, WiringStatus::other, {"fetch"}),
        finding("ZCode", "ZCode", false),
    };
    content_.rules = {{"Codex", "OpenAI Codex", "/h/.codex/AGENTS.md", true},
                      {"Antigravity", "Antigravity", "/h/.gemini/GEMINI.md", false},
                      {"ClaudeCode", "Claude Code", "/h/.claude/CLAUDE.md", true}};
    content_.skills = {{"lint", "/h/.claude/skills/lint", "your tools", true, 2, false},
                       {"mirror", "/h/.agent/skills-rendered/x", "your tools", false, 1, true},
                       {"deploy", "/h/.codex/skills/deploy.md", "your tools", false, 1, false}};
  }

  InMemoryUserDefaults defaults_;
  // Built from defaults_, which therefore has to be declared before it.
  VaultFeature feature_{defaults_};
  FakeOnboardingSnapshot snapshot_;
  FakeOnboardingClients clients_;
  FakeOnboardingContent content_;
  ManualDispatcher dispatcher_;
  int brokerStarts_ = 0;
  bool brokerRunning_ = false;
  // Declared last so that it is destroyed first, while the fakes and the feature it was given
  // still exist. It is optional so that a test can fill the fakes before the model is built.
  std::optional<OnboardingModel> model_;
};

}  // namespace varno::testing
