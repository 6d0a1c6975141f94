/*
 * Gives the onboarding flow scripted answers in place of the real setup. The public fields of
 * Snapshot, Clients and Content are filled first, by a caller or by useShotScene(). services()
 * then hands the parts to the model, whose calls come back here and are answered from those
 * fields. The counters and ingestCalls record what was asked, and the optional failure texts
 * become exceptions.
 */
#include "Views/Onboarding/OnboardingStandIns.hpp"

#include <set>
#include <stdexcept>

namespace varno {
namespace {

// Builds one client entry. Each server name becomes a discovered server with a made-up command:
// "github" gives "npx -y github" and the key "cmd:npx|github", so different names give different
// keys.
AgentFinding standInFinding(std::string id, std::string name, std::string symbol, bool installed,
                            WiringStatus status, std::vector<std::string> servers = {}) {
  AgentFinding finding;
  finding.profileID = std::move(id);
  finding.displayName = std::move(name);
  finding.symbol = std::move(symbol);
  finding.installed = installed;
  finding.status = status;
  for (auto& server : servers) {
    finding.discovered.push_back({server, "npx -y " + server, false, "cmd:npx|" + server});
  }
  return finding;
}

}  // namespace

// Counts the attempt before it may throw, so captures includes the failed ones.
void OnboardingStandIns::Snapshot::capture() {
  ++captures;
  if (failure) throw std::runtime_error(*failure);
}

// The hook runs before the report is copied out, so a change it makes to report is part of this
// answer.
OnboardingScanReport OnboardingStandIns::Clients::scan() {
  ++scans;
  if (duringScan) duringScan();
  return report;
}

// Walks the report, not agentIDs, so the result follows the report's order, a repeated id counts
// once and an unknown id is ignored.
IngestReport OnboardingStandIns::Clients::ingest(const std::vector<std::string>& agentIDs,
                                                 const OnboardingIngest::Progress& progress) {
  ingestCalls.push_back(agentIDs);
  // The clients are gathered before the loop because the progress call needs the total. The
  // pointers lead into report.findings, so a hook must not add or remove findings during the
  // import.
  const std::set<std::string> wanted(agentIDs.begin(), agentIDs.end());
  std::vector<const AgentFinding*> chosen;
  for (const auto& finding : report.findings) {
    if (wanted.count(finding.profileID)) chosen.push_back(&finding);
  }
  IngestReport result;
  std::set<std::string> imported;
  for (std::size_t index = 0; index < chosen.size(); ++index) {
    if (progress) progress(index, chosen.size(), chosen[index]->displayName);
    if (afterProgress) afterProgress(index);
    // Thrown inside the loop, after the first client's progress was reported, so a failing import
    // has already shown some progress. With no client chosen the loop never runs and nothing is
    // thrown.
    if (ingestFailure) throw std::runtime_error(*ingestFailure);
    const auto& finding = *chosen[index];
    if (finding.configProblem) {
      const auto& problem = *finding.configProblem;
      result.skipped.push_back({finding.profileID, finding.displayName, problem.fileName,
                                problem.path, problem.serversKey, problem.reason});
      continue;
    }
    // A set, so a server that two clients share is reported once, and the names come out sorted.
    for (const auto& server : finding.discovered) imported.insert(server.name);
    result.wiredAgentIDs.push_back(finding.profileID);
  }
  result.importedServerNames.assign(imported.begin(), imported.end());
  result.warnings = warnings;
  result.movedSecrets = movedSecrets;
  return result;
}

// Answers in the order of the given paths and passes over those without an entry in clashingStems.
// The conflict carries the listed skill's name, or the stem when no skill has that path.
std::vector<SkillConflict> OnboardingStandIns::Content::detectSkillConflicts(
    const std::vector<std::string>& skillSourcePaths) {
  std::vector<SkillConflict> conflicts;
  for (const auto& path : skillSourcePaths) {
    const auto stem = clashingStems.find(path);
    if (stem == clashingStems.end()) continue;
    std::string name = stem->second;
    for (const auto& skill : skills) {
      if (skill.sourcePath == path) name = skill.name;
    }
    conflicts.push_back({path, name, "your tools", stem->second});
  }
  return conflicts;
}

ContentIngestReport OnboardingStandIns::Content::ingest(
    const std::vector<std::string>& ruleTargetIDs, const std::vector<std::string>&,
    const std::map<std::string, SkillConflictResolution>&) {
  return {ruleTargetIDs, {}, warnings};
}

// The broker callback holds `this`, so this object must outlive whoever keeps the services.
OnboardingModel::Services OnboardingStandIns::services() {
  return {snapshot, clients, content, vault, [this] { ++brokerStarts; }};
}

void OnboardingStandIns::useShotScene() {
  auto claude =
      standInFinding("Claude", "Claude Desktop", "brain.head.profile", true, WiringStatus::other);
  claude.configProblem =
      ConfigProblem{"claude_desktop_config.json",
                    "/home/mira/Library/Application Support/Claude/claude_desktop_config.json",
                    "mcpServers", "it isn't valid JSON (unexpected end of input at line 14)"};
  // The order matters: the line after this list reaches Claude Code as findings[2] and its
  // "github" server as discovered[0].
  clients.report.findings = {
      standInFinding("Antigravity", "Antigravity", "sparkles", false, WiringStatus::notConfigured),
      claude,
      standInFinding("ClaudeCode", "Claude Code", "terminal", true, WiringStatus::other,
                     {"github", "memory"}),
      standInFinding("Cursor", "Cursor Nightly \u2014 Team Workspace Edition (Insiders)",
                     "cursorarrow.rays", true, WiringStatus::notConfigured),
      standInFinding("Codex", "OpenAI Codex", "chevron.left.forwardslash.chevron.right", true,
                     WiringStatus::wired),
      standInFinding("Windsurf", "Windsurf", "wind", false, WiringStatus::notConfigured),
      standInFinding("ZCode", "ZCode", "terminal", false, WiringStatus::notConfigured),
  };
  // Switched off in one project, so the review names it.
  clients.report.findings[2].discovered[0].disabledInProjects = {"/home/mira/work/site"};
  content.rules = {
      {"ClaudeCode", "Claude Code", "/home/mira/.claude/CLAUDE.md", true},
      {"Codex", "OpenAI Codex", "/home/mira/.codex/AGENTS.md", true},
      {"Windsurf", "Windsurf", "/home/mira/.codeium/windsurf/memories/global_rules.md", false},
  };
  content.skills = {
      {"code-review", "/home/mira/.claude/skills/code-review", "Claude Code", true, 3, false},
      {"release-notes", "/home/mira/.codex/skills/release-notes.md", "OpenAI Codex", false, 1,
       false},
      {"mirror", "/home/mira/.agent/skills-rendered/mirror", "Claude Code", true, 1, true},
  };
  // The key must equal the sourcePath of a skill above, or choosing that skill raises no clash.
  content.clashingStems = {{"/home/mira/.claude/skills/code-review", "code-review"}};
}

}  // namespace varno
