/*
 * Turns the onboarding model's scan, selections, skill clashes and run phase into the texts, cards
 * and rows of the review screen, and writes the clash choices back into that model. The derived
 * values are not cached: each query reads the model again, so a result holds only for the moment
 * of the call. The agent-based counts, flags and notes start from chosen(), which joins the scan's
 * findings with the selected agent IDs. Control flows the other way through the phase observer,
 * which advances the flow once the run is done. Both copy functions set one shared flag, which the
 * copy label and symbol read.
 */
#include "ViewModels/Onboarding/ReviewStepModel.hpp"

#include <cmath>
#include <set>

#include "Managers/Onboarding/OnboardingDiagnostics.hpp"
#include "Managers/Support/CountedNoun.hpp"
#include "QuorlMCP/Vault/ServerStartFolder.hpp"
#include "ViewModels/Onboarding/OnboardingTexts.hpp"
#include "ViewModels/Servers/ServerFolderText.hpp"
#include "ViewModels/Servers/NewServerInputs.hpp"

namespace varno {
namespace {

using PhaseKind = OnboardingModel::Phase::Kind;

}  // namespace

// The current phase is stored before the observer is registered, so a model that is already done
// when this object is built counts as unchanged and does not advance the flow.
ReviewStepModel::ReviewStepModel(OnboardingModel& model, Dispatcher& dispatcher)
    : model_(model), copiedReport_(dispatcher), lastPhase_(model.phase()) {
  phaseToken_ = model_.addObserver(OnboardingModel::Field::phase, [this] { phaseChanged(); });
}

// The observer captures `this`, so it has to be removed here; left registered, the next phase
// change would call into a destroyed object.
ReviewStepModel::~ReviewStepModel() {
  model_.removeObserver(OnboardingModel::Field::phase, phaseToken_);
}

// The new phase is stored before advance() is called, so a notification that arrives during that
// call compares against the current phase and cannot advance a second time for the same one. The
// step check keeps a run that ends while another step is showing from moving the flow.
void ReviewStepModel::phaseChanged() {
  const bool changed = model_.phase() != lastPhase_;
  lastPhase_ = model_.phase();
  // Only a change hands over: a review shown after the run already ended stays. The advance
  // may end this step's life, so nothing follows it.
  if (changed && lastPhase_.is(PhaseKind::done) && model_.step() == OnboardingStep::review) {
    model_.advance();
  }
}

// Idle, scanning and done all show the summary. The switch has no default, so a compiler that
// checks enum switches can point out a phase kind added later without a state.
ReviewStepModel::State ReviewStepModel::state() const {
  switch (model_.phase().kind()) {
    case PhaseKind::resolvingConflicts:
      return State::resolvingConflicts;
    case PhaseKind::ingesting:
      return State::ingesting;
    case PhaseKind::error:
      return State::error;
    case PhaseKind::idle:
    case PhaseKind::scanning:
    case PhaseKind::done:
      break;
  }
  return State::summary;
}

// Walks the findings rather than the selected IDs, which keeps the scan's order and ignores a
// selected ID that has no finding. The findings are copied, so callers may change or move from the
// result.
std::vector<AgentFinding> ReviewStepModel::chosen() const {
  std::vector<AgentFinding> chosen;
  if (!model_.scan()) return chosen;
  for (const auto& finding : model_.scan()->findings) {
    if (model_.selectedAgentIDs().count(finding.profileID)) chosen.push_back(finding);
  }
  return chosen;
}

// Moving out of the loop variable is fine because chosen() returns its own copies; the model's
// scan is not touched.
std::vector<AgentFinding> ReviewStepModel::flaggedChosen() const {
  std::vector<AgentFinding> flagged;
  for (auto& finding : chosen()) {
    if (finding.configProblem) flagged.push_back(std::move(finding));
  }
  return flagged;
}

// The problem is dereferenced without a check, which relies on flaggedChosen() returning only
// findings that have one.
std::vector<SkippedAgent> ReviewStepModel::flaggedAsSkipped() const {
  std::vector<SkippedAgent> skipped;
  for (const auto& finding : flaggedChosen()) {
    const auto& problem = *finding.configProblem;
    skipped.push_back({finding.profileID, finding.displayName, problem.fileName, problem.path,
                       problem.serversKey, problem.reason});
  }
  return skipped;
}

// Counts names, not entries: one agent with servers a and b and another with b and c give 3, not
// 4.
std::size_t ReviewStepModel::serverCount() const {
  std::set<std::string> names;
  for (const auto& finding : chosen()) {
    for (const auto& server : finding.discovered) {
      if (!server.isRouterEntry) names.insert(server.name);
    }
  }
  return names.size();
}

// The first two cards are present even at a count of zero, while the later ones appear only when
// they have something to count. The push order is the order of the cards.
std::vector<ReviewStepModel::SummaryCard> ReviewStepModel::summaryCards() const {
  std::vector<SummaryCard> cards{
      {"shippingbox.fill", countedNoun(serverCount(), "server"),
       "Tools from your selected agents, imported into Varno's store."},
      {"link", countedNoun(chosen().size(), "agent"),
       "Routed through Varno so they share one toolset."},
  };
  if (const auto rules = model_.selectedRuleTargetIDs().size(); rules > 0) {
    cards.push_back(
        {"doc.text", countedNoun(rules, "rule"), "Your agents' existing instruction files."});
  }
  if (const auto skills = model_.selectedSkillPaths().size(); skills > 0) {
    // Said as it happens: the skills join Varno's library, files and all, and reach every agent
    // from there; the originals stay where they are.
    cards.push_back(
        {"wand.and.stars", countedNoun(skills, "custom skill"), std::string(skillsCardText)});
  }
  // Both conditions matter: moves may be listed while the vault is turned off, and then none is
  // announced. The count is of variables, not servers, so two variables of a server db give "2
  // secrets" and "db (USER), db (PASS)".
  if (const auto& moves = model_.secretsToMove(); model_.enableVault() && !moves.empty()) {
    std::string which;
    for (const auto& move : moves) {
      if (!which.empty()) which += ", ";
      which += move.server + " (" + move.variable + ")";
    }
    cards.push_back({"key.fill", countedNoun(moves.size(), "secret"),
                     "Moved from the servers' settings into your system keyring: " + which + "."});
  }
  return cards;
}

// Only a count of one takes the singular sentence; zero would read "0 selected agents have", so
// the title makes sense only when flaggedChosen() is not empty.
std::string ReviewStepModel::flaggedTitle() const {
  const auto count = flaggedChosen().size();
  if (count == 1) return "1 selected agent has a config Varno can't read";
  return std::to_string(count) + " selected agents have a config Varno can't read";
}

std::string ReviewStepModel::flaggedMessage() const {
  return OnboardingTexts::skippedAgentsMessage(flaggedAsSkipped());
}

// The two checks are independent, so one server can give two notes. Names are not merged across
// agents, because each note describes what one particular agent does with the server.
std::vector<std::string> ReviewStepModel::switchedOffNotes() const {
  std::vector<std::string> notes;
  for (const auto& finding : chosen()) {
    for (const auto& server : finding.discovered) {
      if (!server.disabledInProjects.empty() && !server.isRouterEntry) {
        notes.push_back("\u2018" + server.name + "\u2019 is switched off for " +
                        newServerInputs::joinedNames(server.disabledInProjects) + " in " +
                        finding.displayName +
                        ". Varno keeps it off there and offers it in every other project, as " +
                        finding.displayName + " does.");
      }
      if (!server.allowsNamedToolsOnly) continue;
      notes.push_back("\u2018" + server.name + "\u2019 offers only some of its tools in " +
                      finding.displayName +
                      ", so Varno imports it switched off until it knows its tools.");
    }
  }
  return notes;
}

// Compares, for each server with a command, the folder it has now with the one serverStartFolder
// works out, and writes a note only when they differ. Whether a secret of that server moves into
// the vault is an input to that calculation, so turning the vault on or off can change the notes.
std::vector<std::string> ReviewStepModel::startFolderNotes() const {
  std::set<std::string> secretMoves;
  if (model_.enableVault()) {
    for (const auto& move : model_.secretsToMove()) secretMoves.insert(move.server);
  }
  std::vector<std::string> notes;
  std::set<std::string> named;
  for (const auto& finding : chosen()) {
    for (const auto& server : finding.discovered) {
      // An entry without a command has no process to start here, and a name that already has a
      // note is not repeated for a second agent.
      if (server.isRouterEntry || server.command.empty() || named.contains(server.name)) continue;
      const ServerStartFolder folder =
          serverStartFolder(server.command, server.args, server.env, server.cwd,
                            secretMoves.contains(server.name));
      if (!folder.differsFrom(server.cwd)) continue;
      // The name is recorded only once a difference is found, so a same-named server of a later
      // agent, with another folder or command, is still examined if the earlier one needed no
      // note.
      named.insert(server.name);
      // A start whose bare words the agent's folder may hold runs there when it holds one.
      ServerStartFolder elsewhere = folder;
      // The held words are taken out of the copy because the exception they cause is worded
      // separately in `unless`, which still reads them from `folder`.
      elsewhere.heldWords.clear();
      const std::string unless = folder.heldWords.empty()
                                     ? std::string()
                                     : ", unless that folder holds " +
                                           ServerFolderText::quotedAlternatives(folder.heldWords);
      notes.push_back("\u2018" + server.name + "\u2019 will start in " +
                      ServerFolderText::described(elsewhere) + ", not in the folder " +
                      finding.displayName + " was started in" + unless +
                      ": its secret moves into your system keyring, and a server given one runs "
                      "outside your project. To keep it working on your project, set its folder "
                      "to \u201C.\u201D in Varno; each start then asks you again for its secret "
                      "(\u201COnce\u201D only), as " +
                      std::string(ServerFolderText::agentChangesWhatRuns) + ".");
    }
  }
  return notes;
}

std::string ReviewStepModel::clashSubtitle() const {
  return countedNoun(model_.skillConflicts().size(), "skill") +
         " you're importing share a name with one already in your library. Choose what to do "
         "\u2014 nothing is overwritten unless you pick \u201COverwrite\u201D.";
}

// Each row carries the source path because choices are stored under it, not under the skill's
// name. The choice is read through resolution(), so an untouched row already shows the default.
std::vector<ReviewStepModel::ClashRow> ReviewStepModel::clashRows() const {
  std::vector<ClashRow> rows;
  for (const auto& conflict : model_.skillConflicts()) {
    rows.push_back({conflict.sourcePath, conflict.name,
                    "Already in your library as \u2018" + conflict.existingStem + "\u2019",
                    resolution(conflict.sourcePath)});
  }
  return rows;
}

std::string_view ReviewStepModel::label(SkillConflictResolution resolution) {
  switch (resolution) {
    case SkillConflictResolution::keepBoth:
      return "Keep both";
    case SkillConflictResolution::overwrite:
      return "Overwrite";
    case SkillConflictResolution::skip:
      return "Skip";
  }
  // Reached only by a value outside the enumerators; it matches the default that resolution()
  // uses.
  return "Keep both";
}

// The iterator and end() come from separate calls, so this depends on skillResolutions() returning
// a reference to the same map each time, not a copy.
SkillConflictResolution ReviewStepModel::resolution(const std::string& sourcePath) const {
  const auto found = model_.skillResolutions().find(sourcePath);
  return found == model_.skillResolutions().end() ? SkillConflictResolution::keepBoth
                                                  : found->second;
}

// Edits a copy and hands the whole map back through the setter, so the model gets the change in
// one step. Choosing again for the same path replaces the earlier choice.
void ReviewStepModel::setResolution(const std::string& sourcePath,
                                    SkillConflictResolution resolution) {
  auto resolutions = model_.skillResolutions();
  resolutions[sourcePath] = resolution;
  model_.setSkillResolutions(std::move(resolutions));
}

// The setter is called once, after the loop, so the model does not pass through a state where only
// some clashes have the new choice.
void ReviewStepModel::setAll(SkillConflictResolution resolution) {
  auto resolutions = model_.skillResolutions();
  for (const auto& conflict : model_.skillConflicts())
    resolutions[conflict.sourcePath] = resolution;
  model_.setSkillResolutions(std::move(resolutions));
}

std::string ReviewStepModel::statusText() const {
  return model_.ingestStatus().empty() ? "Preparing\u2026" : model_.ingestStatus();
}

// The progress is a fraction and is not clamped: 0.5 gives "50%", and a value above 1 would show
// more than 100%.
std::string ReviewStepModel::percentText() const {
  // std::lround takes halves away from zero: 0.125 gives 13.
  return std::to_string(std::lround(model_.ingestProgress() * 100)) + "%";
}

// The error text is read from the model's phase at the time of the call, so the report has to be
// built while the phase still holds that error.
std::string ReviewStepModel::errorReport() const {
  return "# Help me get Varno's setup to finish\n"
         "\n"
         "Varno (a Linux desktop app that routes several AI agents through one shared MCP "
         "toolset) failed during first-run setup with this error:\n"
         "\n"
         "> " +
         errorMessage() +
         "\n"
         "\n"
         "Please help diagnose and fix the underlying problem, then tell the user to reopen "
         "Varno and run setup again (or click **Retry**). Varno backs up every file before "
         "changing it and left the user's original configuration intact, so it's safe to retry "
         "once the issue is resolved.";
}

// Both reports share one flag, so copying either changes the label wherever it is shown, for as
// long as the flag is on.
std::string_view ReviewStepModel::copyLabel() const {
  return copiedReport_.isOn() ? OnboardingTexts::copiedLabel : OnboardingTexts::copyReportLabel;
}

std::string_view ReviewStepModel::copySymbol() const {
  return copiedReport_.isOn() ? OnboardingTexts::copiedSymbol : OnboardingTexts::copySymbol;
}

// Does not write to the clipboard itself; the caller does that with the returned text. An empty
// result means there is nothing to put there, and the label stays as it was.
std::optional<std::string> ReviewStepModel::copyFixReport() {
  auto text = OnboardingDiagnostics::fixRequest(flaggedAsSkipped());
  if (text) copiedReport_.mark();
  return text;
}

// Marks the flag without a condition, since a report can be built from whatever message the phase
// holds.
std::string ReviewStepModel::copyErrorReport() {
  copiedReport_.mark();
  return errorReport();
}

}  // namespace varno
