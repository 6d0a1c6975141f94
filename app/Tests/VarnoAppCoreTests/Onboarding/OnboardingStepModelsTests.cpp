/*
 * Tests the view models of the scan, review and finish steps against an onboarding model that runs
 * on fakes. A test shapes the fake clients, content or snapshot, calls captureOriginalThenScan()
 * to bring that into the model, and then reads titles, chips and messages from the step model.
 * Findings edited after a scan need another scan before they count, and agents are selected after
 * it because a scan makes its own choice. The step models read the onboarding model when asked, so
 * one instance can be checked through several changes. The "Copied" labels run on a manual
 * dispatcher, whose clock moves when a test advances it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Managers/Onboarding/OnboardingDiagnostics.hpp"
#include "Onboarding/OnboardingFakes.hpp"
#include "VarnoTestSupport/ScopedWorkingFolder.hpp"
#include "ViewModels/Onboarding/FinishStepModel.hpp"
#include "ViewModels/Onboarding/ReviewStepModel.hpp"
#include "ViewModels/Onboarding/ScanStepModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace varno {
namespace {

using Phase = OnboardingModel::Phase;
using testing::finding;
using testing::OnboardingModelTest;
using testing::problem;

// ---- Scan step

TEST_F(OnboardingModelTest, ScanStepShowsTheStateOfThePhaseAndTheReport) {
  auto& model = makeModel(rawValue(OnboardingStep::scan));
  ScanStepModel scan(model);
  EXPECT_EQ(scan.state(), ScanStepModel::State::scanning);  // no report yet

  // The backup comes before the scan, so its failure ends the attempt and its text is shown after
  // a fixed beginning.
  snapshot_.failure = "disk full";
  model.captureOriginalThenScan();
  EXPECT_EQ(scan.state(), ScanStepModel::State::error);
  EXPECT_EQ(scan.errorMessage(), "Couldn't back up your current setup: disk full");

  snapshot_.failure.reset();
  content_.rules = {{"Codex", "OpenAI Codex", "/h/.codex/AGENTS.md", true}};
  // The one client found is not installed, which is what makes the step empty.
  clients_.report.findings = {finding("Cursor", "Cursor", false)};
  // Retrying repeats both the backup and the scan, so it picks up the fakes as changed above.
  scan.retry();
  EXPECT_EQ(scan.state(), ScanStepModel::State::empty);  // even with rules found

  useUsualScan();
  scan.retry();
  // With a report at hand the later phases still show the loaded page; of the phases listed,
  // scanning alone hides it.
  const std::pair<Phase, ScanStepModel::State> phases[] = {
      {Phase::idle(), ScanStepModel::State::loaded},
      {Phase::resolvingConflicts(), ScanStepModel::State::loaded},
      {Phase::ingesting(), ScanStepModel::State::loaded},
      {Phase::done(), ScanStepModel::State::loaded},
      {Phase::scanning(), ScanStepModel::State::scanning},
  };
  for (const auto& [phase, state] : phases) {
    model.setPhase(phase);
    EXPECT_EQ(scan.state(), state);
  }
}

TEST_F(OnboardingModelTest, ScanCardsCountServersAndChooseTheirChips) {
  using Chip = ScanStepModel::Chip;
  useUsualScan();
  // Findings and cards share one order: index 1 is Claude here and in the expected rows below,
  // index 3 is Cursor.
  auto& claude = clients_.report.findings[1];
  // The router itself is among Claude's servers, so two are discovered but the card must count
  // one.
  claude.discovered.push_back({"varno", "~/.agent/bin/quorl-mcp-router", true, "cmd:router"});
  // A config that can't be read puts a warning in the second chip, where a server count would
  // stand. The client stays selected.
  clients_.report.findings[3].configProblem = problem("mcp.json", "/h/.cursor/mcp.json");
  auto& model = makeModel();
  model.captureOriginalThenScan();
  ScanStepModel scan(model);

  const auto cards = scan.cards();
  // Has to be an ASSERT: the loop below uses a card's index on an array of seven rows.
  ASSERT_EQ(cards.size(), 7u);
  struct Expected {
    std::string id;
    bool selected;
    std::size_t servers;
    Chip status;
    std::optional<Chip> second;
    double opacity;
  };
  const Chip ready{"Ready to set up", "circle.dashed", OnboardingColor::secondary};
  const Chip custom{"Custom setup", "wrench.and.screwdriver", OnboardingColor::orange};
  // Claude is wired already and so isn't selected at first. The cards at opacity 0.55 have no
  // second chip and are not selected either.
  const Expected expected[] = {
      {"Antigravity", false, 0, ready, std::nullopt, 0.55},
      {"Claude",
       false,
       1,
       {"Already wired", "link", OnboardingColor::blue},
       Chip{"1", "shippingbox", OnboardingColor::green},
       1},
      {"ClaudeCode", true, 2, custom, Chip{"2", "shippingbox", OnboardingColor::green}, 1},
      {"Cursor", true, 0, ready,
       Chip{"Can't read config", "exclamationmark.triangle.fill", OnboardingColor::orange}, 1},
      {"Codex", false, 0, ready, std::nullopt, 0.55},
      {"Windsurf", true, 1, custom, Chip{"1", "shippingbox", OnboardingColor::green}, 1},
      {"ZCode", false, 0, ready, std::nullopt, 0.55},
  };
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i].profileID, expected[i].id);
    EXPECT_EQ(cards[i].isSelected, expected[i].selected) << expected[i].id;
    EXPECT_EQ(cards[i].serverCount, expected[i].servers) << expected[i].id;
    EXPECT_EQ(cards[i].statusChip, expected[i].status) << expected[i].id;
    EXPECT_EQ(cards[i].secondChip, expected[i].second) << expected[i].id;
    EXPECT_EQ(cards[i].opacity, expected[i].opacity) << expected[i].id;
  }
  // Three cases: a dimmed card has no mark at all, Claude can be chosen but isn't, and Claude Code
  // is chosen.
  EXPECT_EQ(cards[0].selectionMark(), std::nullopt);
  EXPECT_EQ(cards[1].selectionMark(), "circle");
  EXPECT_EQ(cards[2].selectionMark(), "checkmark.circle.fill");
}

TEST_F(OnboardingModelTest, ScanHeadingChipCountsServersWithoutTheRouter) {
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},
      {{"memory"}, "1 server"},
      {{"memory", "github"}, "2 servers"},
  };
  for (const auto& [servers, text] : cases) {
    clients_.report.findings = {finding("Cursor", "Cursor", true, WiringStatus::other, servers)};
    // The router is added in every case. The first case thus has one discovered entry and still no
    // chip, and the second has two entries but reads "1 server".
    clients_.report.findings[0].discovered.push_back({"varno", "router", true, ""});
    auto& model = makeModel();
    model.captureOriginalThenScan();
    const auto chip = ScanStepModel(model).headingChip();
    // Turning the chip into an optional text lets one comparison cover both a missing chip and a
    // wrong text.
    EXPECT_EQ(chip ? std::optional<std::string>(chip->text) : std::nullopt, text);
  }
}

TEST_F(OnboardingModelTest, ScanTogglesChangeOnlyInstalledClientsAndAllOrNothingContent) {
  useUsualScan();
  auto& model = makeModel();
  ScanStepModel scan(model);
  scan.toggleRules();  // before the scan: nothing
  EXPECT_THAT(model.selectedRuleTargetIDs(), IsEmpty());
  model.captureOriginalThenScan();

  // The scan selected ClaudeCode, Cursor and Windsurf. Codex is ignored, Claude is switched on and
  // Cursor off, which gives the set expected below.
  scan.toggle("Codex");  // not installed
  scan.toggle("Claude");
  scan.toggle("Cursor");
  EXPECT_THAT(model.selectedAgentIDs(), UnorderedElementsAre("Claude", "ClaudeCode", "Windsurf"));

  EXPECT_THAT(
      scan.extras(),
      ElementsAre(
          ScanStepModel::ExtraRow{ScanStepModel::ExtraRow::Kind::rules, "doc.text", "2 rules",
                                  "Your agents' existing instruction files.", true},
          ScanStepModel::ExtraRow{ScanStepModel::ExtraRow::Kind::skills, "wand.and.stars",
                                  "2 custom skills",
                                  "Skills you added to your tools, not managed by Varno.", true}));
  // One of the two rules is selected. A partial selection counts as on, so the next toggle clears
  // it and the one after selects both.
  model.setSelectedRuleTargetIDs({"Codex"});
  scan.toggleRules();
  EXPECT_THAT(model.selectedRuleTargetIDs(), IsEmpty());
  EXPECT_FALSE(scan.extras()[0].isOn);
  scan.toggleRules();
  EXPECT_THAT(model.selectedRuleTargetIDs(), UnorderedElementsAre("Codex", "ClaudeCode"));
  scan.toggleSkills();
  EXPECT_THAT(model.selectedSkillPaths(), IsEmpty());
  scan.toggleSkills();
  // Switching skills on again selects both of them, as with the rules.
  EXPECT_EQ(model.selectedSkillPaths().size(), 2u);
}

TEST_F(OnboardingModelTest, ScanExtrasUseTheSingularAndVanishWithoutContent) {
  clients_.report.findings = {finding("Cursor", "Cursor", true)};
  // The second rule file doesn't exist, so the title counts one rule although two are listed.
  content_.rules = {{"Codex", "OpenAI Codex", "/h/.codex/AGENTS.md", true},
                    {"ZCode", "ZCode", "/h/.zcode/AGENTS.md", false}};
  content_.skills = {{"lint", "/h/.claude/skills/lint", "your tools", true, 2, false}};
  auto& model = makeModel();
  model.captureOriginalThenScan();
  const auto rows = ScanStepModel(model).extras();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "1 rule");
  EXPECT_EQ(rows[1].title, "1 custom skill");

  // The rule file is now missing and the skill is managed by Varno, so neither counts, and the
  // rows disappear instead of showing a zero.
  content_.rules[0].exists = false;
  content_.skills[0].isVarnoManaged = true;
  model.captureOriginalThenScan();
  EXPECT_THAT(ScanStepModel(model).extras(), IsEmpty());
}

// ---- Review step

class ReviewStepTest : public OnboardingModelTest {
 protected:
  // The fakes are filled before the model scans, so a test in this group starts on the review step
  // with a report in place. One that changes the findings has to scan again.
  ReviewStepTest() {
    useUsualScan();
    makeModel(rawValue(OnboardingStep::review)).captureOriginalThenScan();
  }
};

TEST_F(ReviewStepTest, SummaryCountsDistinctServersOfTheChosenAgents) {
  auto& claude = clients_.report.findings[1];
  claude.discovered.push_back({"varno", "router", true, ""});
  model_->captureOriginalThenScan();
  // "Codex-gone" matches no finding. It is passed over, so three selected IDs give two chosen
  // agents.
  model_->setSelectedAgentIDs({"Claude", "ClaudeCode", "Codex-gone"});
  ReviewStepModel review(*model_, dispatcher_);

  EXPECT_EQ(review.chosen().size(), 2u);
  EXPECT_EQ(review.serverCount(), 2u);  // memory listed twice, router left out
  // The cards have a fixed order: servers, agents, rules, skills.
  EXPECT_THAT(
      review.summaryCards(),
      ElementsAre(
          ReviewStepModel::SummaryCard{"shippingbox.fill", "2 servers",
                                       "Tools from your selected agents, imported "
                                       "into Varno's store."},
          ReviewStepModel::SummaryCard{"link", "2 agents",
                                       "Routed through Varno so they share one toolset."},
          ReviewStepModel::SummaryCard{"doc.text", "2 rules",
                                       "Your agents' existing instruction files."},
          ReviewStepModel::SummaryCard{"wand.and.stars", "2 custom skills",
                                       "Skills you added to your tools, copied with all their "
                                       "files into Varno's library and shared with all your "
                                       "agents. Your own copies stay as they are."}));

  // The same review object is used again and must follow the new selection without another scan.
  model_->setSelectedAgentIDs({"Windsurf"});
  model_->setSelectedRuleTargetIDs({});
  model_->setSelectedSkillPaths({"/h/.codex/skills/deploy.md"});
  const auto cards = review.summaryCards();
  // With no rule selected its card is left out, so the skills card moves up to index 2.
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].title, "1 server");
  EXPECT_EQ(cards[1].title, "1 agent");
  EXPECT_EQ(cards[2].title, "1 custom skill");
}

TEST_F(ReviewStepTest, AServerThatWaitsForItsToolsIsExplainedBeforeTheRun) {
  // The last field marks a server that offers just some of its tools. One is given to Claude Code
  // and one to Windsurf, to show that notes follow the selection.
  clients_.report.findings[2].discovered.push_back({"reader", "npx reader", false, "", true});
  clients_.report.findings[5].discovered.push_back({"writer", "npx writer", false, "", true});
  model_->captureOriginalThenScan();
  // Windsurf is not selected, so "writer" must not appear in the notes.
  model_->setSelectedAgentIDs({"ClaudeCode"});
  ReviewStepModel review(*model_, dispatcher_);
  EXPECT_THAT(review.switchedOffNotes(),
              ElementsAre("\u2018reader\u2019 offers only some of its tools in Claude Code, so "
                          "Varno imports it switched off until it knows its tools."));
  model_->setSelectedAgentIDs({"Cursor"});
  EXPECT_THAT(review.switchedOffNotes(), IsEmpty());
}

TEST_F(ReviewStepTest, AServerSwitchedOffInSomeProjectsIsNamedWithThem) {
  // The project names are joined with commas and a final "and" that has no comma before it.
  const struct {
    std::vector<std::string> projects;
    const char* named;
  } rows[] = {
      {{"/w/site"}, "/w/site"},
      {{"/w/api", "/w/site"}, "/w/api and /w/site"},
      {{"/a", "/b", "/c"}, "/a, /b and /c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.named);
    // Replaces Claude Code's servers, so a row sees its own server and nothing from the row
    // before.
    clients_.report.findings[2].discovered = {{"gh", "npx gh", false, "", false, row.projects}};
    model_->captureOriginalThenScan();
    model_->setSelectedAgentIDs({"ClaudeCode"});
    ReviewStepModel review(*model_, dispatcher_);
    // One note per server, however many projects it names.
    EXPECT_THAT(review.switchedOffNotes(),
                ElementsAre("\u2018gh\u2019 is switched off for " + std::string(row.named) +
                            " in Claude Code. Varno keeps it off there and offers it in every "
                            "other project, as Claude Code does."));
  }
}

// A local server whose secret moves into the keyring starts in the home, unless a relative
// path or its own folder keeps it where its client started it: the review names it and the
// folder, and what choosing the agent's folder costs. A bare word ("server.py") keeps it in the
// agent's folder only where that folder holds a file of that name, which the review cannot see:
// it says so, from whatever folder the application runs in.
TEST_F(ReviewStepTest, AServerThatWillStartElsewhereIsNamedWithTheFolder) {
  // Builds the expected note. The second argument is either empty or a clause with its own leading
  // comma, placed before the colon.
  const auto elsewhere = [](const std::string& server, const std::string& unless) {
    return "\u2018" + server +
           "\u2019 will start in your home folder (~), not in the folder Claude Code was "
           "started in" +
           unless +
           ": its secret moves into your system keyring, and a server given one runs outside "
           "your project. To keep it working on your project, set its folder to \u201C.\u201D "
           "in Varno; each start then asks you again for its secret (\u201COnce\u201D only), as "
           "your agent can change what runs in its own folder.";
  };
  // The rows show which arguments count as bare words. "serve" and "server.py" do, and
  // "--port=8080" counts by its value, 8080. The option "-y" and the package "@acme/gitlike" are
  // not named in the note. "./server.js" is a relative path and rules the note out.
  const struct {
    const char* what;
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    bool secretMoves;
    // Empty when the review must say nothing about the start folder.
    std::optional<std::string> note;
  } rows[] = {
      {"a secret moves: the home",
       "gitlike",
       {"-y", "@acme/gitlike"},
       std::nullopt,
       true,
       elsewhere("gitlike", "")},
      {"a bare word: the home unless the agent's folder holds it",
       "gitlike",
       {"serve"},
       std::nullopt,
       true,
       elsewhere("gitlike", ", unless that folder holds \u201Cserve\u201D")},
      {"a script by its bare name",
       "python3",
       {"server.py", "--port=8080"},
       std::nullopt,
       true,
       elsewhere("gitlike",
                 ", unless that folder holds \u201Cserver.py\u201D or \u201C8080\u201D")},
      {"no secret moves", "gitlike", {"serve"}, std::nullopt, false, std::nullopt},
      {"a relative path keeps the folder",
       "node",
       {"./server.js"},
       std::nullopt,
       true,
       std::nullopt},
      {"its client's folder goes with it", "gitlike", {}, "/w/repo", true, std::nullopt},
  };
  // The application runs in a folder that holds none of the words, then in one that holds all.
  const std::filesystem::path empty = root_ / "app-empty";
  // This folder gets a file for each bare word the rows use. A review that looked into its own
  // working folder would find them there and answer differently than in the empty one.
  const std::filesystem::path full = root_ / "app-full";
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(full);
  for (const char* word : {"serve", "server.py", "8080"}) std::ofstream(full / word) << "";
  for (const std::filesystem::path& folder : {empty, full}) {
    // Declared outside the inner loop, so it covers all the rows for this folder.
    testing::ScopedWorkingFolder runningIn(folder);
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.what) + " from " + folder.filename().string());
      // The summary text is given at construction; the command, arguments and folder that decide
      // the note are set field by field.
      DiscoveredServer server{"gitlike", row.command, false, ""};
      server.command = row.command;
      server.args = row.args;
      server.cwd = row.cwd;
      clients_.report.findings[2].discovered = {server};
      // The fakes outlive a row. Without this, the row in which no secret moves would still have
      // the secret of the row before it.
      clients_.moves.clear();
      if (row.secretMoves) clients_.moves.push_back({"gitlike", "GIT_TOKEN", "GIT_TOKEN"});
      model_->captureOriginalThenScan();
      model_->setSelectedAgentIDs({"ClaudeCode"});
      model_->setEnableVault(true);
      // The secrets to move are read on the way into the review.
      model_->goBack();
      // Entering the review again reads the secrets for the clients and vault choice set above; a
      // review left open would still have the earlier ones.
      model_->advance();
      ReviewStepModel review(*model_, dispatcher_);
      if (row.note) {
        EXPECT_THAT(review.startFolderNotes(), ElementsAre(*row.note));
      } else {
        EXPECT_THAT(review.startFolderNotes(), IsEmpty());
      }
    }
  }
}

// Uses the plain fixture, as ReviewStepTest has already scanned by the time its tests start.
TEST_F(OnboardingModelTest, ReviewWithoutAScanShowsZeroServersAndAgents) {
  auto& model = makeModel(rawValue(OnboardingStep::review));
  ReviewStepModel review(model, dispatcher_);
  const auto cards = review.summaryCards();
  // The servers and agents cards stay even at zero, while the cards for rules and skills are left
  // out when there is nothing to show.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].title, "0 servers");
  EXPECT_EQ(cards[1].title, "0 agents");
}

TEST_F(ReviewStepTest, FlaggedAgentsAreListedAsTheImportWillSkipThem) {
  clients_.report.findings[3].configProblem = problem("mcp.json", "/h/.cursor/mcp.json");
  // This problem has no path, so the message below falls back to the bare file name.
  clients_.report.findings[5].configProblem = problem("mcp_config.json", "");
  clients_.report.findings[1].configProblem = problem("claude.json", "/h/claude.json");
  model_->captureOriginalThenScan();  // Claude is wired, so not chosen
  ReviewStepModel review(*model_, dispatcher_);

  // Three clients have a problem, but Claude is not selected, so two are listed.
  const auto skipped = review.flaggedAsSkipped();
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0],
            (SkippedAgent{"Cursor", "Cursor", "mcp.json", "/h/.cursor/mcp.json", "mcpServers",
                          "it isn't valid JSON (unexpected end of input)"}));
  EXPECT_EQ(review.flaggedTitle(), "2 selected agents have a config Varno can't read");
  EXPECT_EQ(review.flaggedMessage(),
            "\u2022  Cursor: it isn't valid JSON (unexpected end of input)\n"
            "   /h/.cursor/mcp.json\n"
            "\u2022  Windsurf: it isn't valid JSON (unexpected end of input)\n"
            "   mcp_config.json");

  // The title counts flagged agents within the current selection, so it changes without a new
  // scan.
  model_->setSelectedAgentIDs({"Cursor"});
  EXPECT_EQ(review.flaggedTitle(), "1 selected agent has a config Varno can't read");
}

TEST_F(ReviewStepTest, ClashChoicesFallBackToKeepBothAndApplyToAll) {
  // Maps the path of the skill being imported to the name it clashes with in the library.
  content_.clashingStems = {{"/h/.claude/skills/lint", "lint"}};
  // Stops at the clash instead of importing, which leaves the model in the phase the next check
  // expects.
  model_->beginIngest();
  ReviewStepModel review(*model_, dispatcher_);
  EXPECT_EQ(review.state(), ReviewStepModel::State::resolvingConflicts);
  EXPECT_EQ(review.clashSubtitle(),
            "1 skill you're importing share a name with one already in your library. Choose what "
            "to do \u2014 nothing is overwritten unless you pick \u201COverwrite\u201D.");
  EXPECT_THAT(review.clashRows(),
              ElementsAre(ReviewStepModel::ClashRow{"/h/.claude/skills/lint", "Skill lint",
                                                    "Already in your library as \u2018lint\u2019",
                                                    SkillConflictResolution::keepBoth}));

  // A choice stored for some other path must not affect this one, which falls back to keeping
  // both.
  model_->setSkillResolutions({{"/elsewhere", SkillConflictResolution::overwrite}});
  EXPECT_EQ(review.resolution("/h/.claude/skills/lint"), SkillConflictResolution::keepBoth);
  // Sets a choice for the clashing skills alone; the entry for "/elsewhere" keeps its own.
  review.setAll(SkillConflictResolution::skip);
  EXPECT_EQ(model_->skillResolutions(),
            (std::map<std::string, SkillConflictResolution>{
                {"/elsewhere", SkillConflictResolution::overwrite},
                {"/h/.claude/skills/lint", SkillConflictResolution::skip}}));
  review.setResolution("/h/.claude/skills/lint", SkillConflictResolution::overwrite);
  EXPECT_EQ(review.clashRows()[0].resolution, SkillConflictResolution::overwrite);

  std::vector<std::string_view> labels;
  // The array also fixes the order in which the choices are offered.
  for (const auto resolution : ReviewStepModel::resolutions) {
    labels.push_back(ReviewStepModel::label(resolution));
  }
  EXPECT_THAT(labels, ElementsAre("Keep both", "Overwrite", "Skip"));

  content_.clashingStems["/h/.codex/skills/deploy.md"] = "deploy";
  // Starting the import again repeats the clash check, which now finds both skills.
  model_->beginIngest();
  EXPECT_TRUE(review.clashSubtitle().starts_with("2 skills you're importing"));
}

TEST_F(ReviewStepTest, ProgressShowsPreparingAndWholePercentages) {
  ReviewStepModel review(*model_, dispatcher_);
  EXPECT_EQ(review.statusText(), "Preparing\u2026");
  std::vector<std::pair<std::string, std::string>> shown;
  // The percentage is read at the moment the status changes, so the progress must already be up to
  // date by then. With one client there are two parts, the client and the content, which gives 0,
  // 50 and 100 %.
  model_->addObserver(OnboardingModel::Field::ingestStatus,
                      [&] { shown.emplace_back(review.statusText(), review.percentText()); });
  model_->setSelectedAgentIDs({"ClaudeCode"});
  model_->runIngest();
  EXPECT_THAT(
      shown,
      ElementsAre(std::pair<std::string, std::string>{"Preparing\u2026", "0%"},
                  std::pair<std::string, std::string>{"Wiring Claude Code\u2026", "0%"},
                  std::pair<std::string, std::string>{"Importing rules and skills\u2026", "50%"},
                  std::pair<std::string, std::string>{"Finishing up\u2026", "100%"}));

  // Seven clients make eighths: 1/8 is 12.5 %, which rounds up.
  std::set<std::string> all;
  for (const auto& found : clients_.report.findings) all.insert(found.profileID);
  // Every client has to count as installed here, since the usual scan includes some that are not.
  for (auto& found : clients_.report.findings) found.installed = true;
  model_->captureOriginalThenScan();
  model_->setSelectedAgentIDs(all);
  std::vector<std::string> percents;
  model_->addObserver(OnboardingModel::Field::ingestProgress,
                      [&] { percents.push_back(review.percentText()); });
  model_->runIngest();
  // The first 0 % is the preparation and the second the first client. After that come the eighths,
  // with 37.5, 62.5 and 87.5 % rounded up to 38, 63 and 88, and 100 % at the end.
  EXPECT_THAT(percents,
              ElementsAre("0%", "0%", "13%", "25%", "38%", "50%", "63%", "75%", "88%", "100%"));
}

TEST_F(ReviewStepTest, AFailedRunOffersRetryAndAReport) {
  ReviewStepModel review(*model_, dispatcher_);
  // The clash makes beginIngest() do its one check and stop; runIngest() then goes straight to the
  // import, where the failure occurs.
  content_.clashingStems = {{"/h/.claude/skills/lint", "lint"}};
  model_->beginIngest();
  clients_.ingestFailure = "Couldn't update mcp.json \u2014 reason.\nSecond line";
  model_->runIngest();

  EXPECT_EQ(review.state(), ReviewStepModel::State::error);
  // The message is shown as it came, line break included.
  EXPECT_EQ(review.errorMessage(), *clients_.ingestFailure);
  EXPECT_EQ(review.errorReport(),
            "# Help me get Varno's setup to finish\n"
            "\n"
            "Varno (a Linux desktop app that routes several AI agents through one shared MCP "
            "toolset) failed during first-run setup with this error:\n"
            "\n"
            "> Couldn't update mcp.json \u2014 reason.\nSecond line\n"
            "\n"
            "Please help diagnose and fix the underlying problem, then tell the user to reopen "
            "Varno and run setup again (or click **Retry**). Varno backs up every file before "
            "changing it and left the user's original configuration intact, so it's safe to "
            "retry once the issue is resolved.");

  clients_.ingestFailure.reset();
  review.retry();  // no new clash check
  // Still the one check made by beginIngest(): a retry repeats the import and leaves the clashes
  // as they were settled.
  EXPECT_EQ(content_.conflictChecks, 1);
  EXPECT_EQ(model_->phase(), Phase::done());
}

TEST_F(ReviewStepTest, TheRunsEndMovesToFinishOnceAndOnlyOnAChange) {
  model_->setPhase(Phase::done());
  {
    // Created when the run is already over, so the phase it starts from is "done". The block ends
    // it before makeModel() below replaces the model it refers to.
    ReviewStepModel shownAfterTheRun(*model_, dispatcher_);
    model_->setPhase(Phase::done());  // published again, but no change
    EXPECT_EQ(model_->step(), OnboardingStep::review);
  }

  makeModel(rawValue(OnboardingStep::review)).captureOriginalThenScan();
  ReviewStepModel review(*model_, dispatcher_);
  int stepChanges = 0;
  model_->addObserver(OnboardingModel::Field::step, [&] { ++stepChanges; });
  // Nothing clashes in the usual scan, so this call goes through the whole import and the review
  // step moves on when the phase becomes "done".
  model_->beginIngest();
  EXPECT_EQ(model_->step(), OnboardingStep::finish);
  EXPECT_EQ(stepChanges, 1);
}

TEST_F(ReviewStepTest, CopiedLastsOneAndAHalfSecondsFromTheFirstCopy) {
  clients_.report.findings[3].configProblem = problem("mcp.json", "/h/.cursor/mcp.json");
  model_->captureOriginalThenScan();
  ReviewStepModel review(*model_, dispatcher_);
  int told = 0;
  // Counts the notices to the view, including one for a copy made while the label already says
  // "Copied".
  review.addObserver([&] { ++told; });
  EXPECT_EQ(review.copyLabel(), "Copy report for an agent");
  EXPECT_EQ(review.copySymbol(), "doc.on.doc");

  const auto text = review.copyFixReport();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Cursor"), std::string::npos);
  EXPECT_EQ(review.copyLabel(), "Copied");
  EXPECT_EQ(review.copySymbol(), "checkmark");
  dispatcher_.advance(std::chrono::milliseconds(1000));
  // A second copy at 1000 ms. It must not extend the label, which ends 1500 ms after the first
  // copy.
  review.copyErrorReport();
  dispatcher_.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(review.copyLabel(), "Copied");
  // Now 1500 ms after the first copy but just 500 ms after the second.
  dispatcher_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(review.copyLabel(), "Copy report for an agent");
  // Goes past the end of the second copy's time as well; the count below shows that this brings no
  // further notice.
  dispatcher_.advance(std::chrono::seconds(2));
  EXPECT_EQ(told, 3);  // on, on, off

  model_->setSelectedAgentIDs({"ClaudeCode"});
  // Claude Code's config can be read, so there is nothing to report: no text is returned and the
  // label stays as it was.
  EXPECT_FALSE(review.copyFixReport());
  EXPECT_EQ(review.copyLabel(), "Copy report for an agent");
}

// ---- Finish step

class FinishStepTest : public OnboardingModelTest {
 protected:
  // No scan and no import yet, so a test can also look at the step without a report.
  FinishStepTest() { makeModel(rawValue(OnboardingStep::finish)); }

  // Runs an import whose report has the given shape.
  void finishWith(std::size_t servers, std::size_t wired, std::size_t skipped,
                  std::vector<std::string> warnings = {}) {
    // Tests call this several times on one model, so the clients of the previous call are dropped
    // first.
    clients_.report.findings.clear();
    for (std::size_t i = 0; i < wired + skipped; ++i) {
      const auto id = "client" + std::to_string(i);
      clients_.report.findings.push_back(finding(id, "Client " + std::to_string(i), true));
      // The first clients are the wired ones and the rest are skipped. An odd index gets a problem
      // without a path: finishWith(0, 1, 2) gives Client 1 the bare file name and Client 2 a full
      // path.
      if (i >= wired) {
        clients_.report.findings.back().configProblem =
            problem("config.json", i % 2 ? "" : "/h/" + id + "/config.json");
      }
    }
    // All servers go to the first client. Without any client there is no first element to add them
    // to, so they are left out.
    if (!clients_.report.findings.empty()) {
      for (std::size_t i = 0; i < servers; ++i) {
        clients_.report.findings[0].discovered.push_back(
            {"server" + std::to_string(i), "", false, ""});
      }
    }
    clients_.extraWarnings = std::move(warnings);
    // The scan takes in the findings and selects the clients, so it has to come before the import.
    model_->captureOriginalThenScan();
    model_->runIngest();
  }
};

TEST_F(FinishStepTest, SummaryLineFollowsTheReport) {
  // Built before any import and kept through all the cases, so the line has to be worked out from
  // the current report each time.
  FinishStepModel finish(*model_, dispatcher_);
  const std::string fixed =
      "Your control plane is ready. Add servers and wire agents anytime from the main window.";
  EXPECT_EQ(finish.summaryLine(), fixed);

  struct Case {
    std::size_t servers, wired, skipped;
    std::string summary;
  };
  // With no client wired the fixed text stays, even though two were skipped. Zero servers takes
  // the plural, and a skipped client replaces the closing sentence about Settings with a pointer
  // to the fix.
  const Case cases[] = {
      {0, 0, 2, fixed},
      {0, 2, 0,
       "Imported 0 servers and wired 2 agents through one place. You can change anything \u2014 "
       "or restore your original setup \u2014 in Settings."},
      {1, 1, 1,
       "Imported 1 server and wired 1 agent through one place. A few agents need a quick fix "
       "first \u2014 see below."},
  };
  for (const auto& test : cases) {
    finishWith(test.servers, test.wired, test.skipped);
    EXPECT_EQ(finish.summaryLine(), test.summary);
    EXPECT_EQ(finish.showsSkipped(), test.skipped > 0);
  }
}

TEST_F(FinishStepTest, SkippedClientsAreCountedAndListedWithTheirFiles) {
  FinishStepModel finish(*model_, dispatcher_);
  finishWith(0, 0, 1);
  EXPECT_EQ(finish.skippedTitle(), "1 agent wasn't wired");
  // A second import replaces the first report: the title counts two skipped clients, not three.
  finishWith(0, 1, 2);
  EXPECT_EQ(finish.skippedTitle(), "2 agents weren't wired");
  EXPECT_EQ(finish.skippedMessage(),
            "\u2022  Client 1: it isn't valid JSON (unexpected end of input)\n"
            "   config.json\n"
            "\u2022  Client 2: it isn't valid JSON (unexpected end of input)\n"
            "   /h/client2/config.json");

  const auto request = finish.copyFixReport();
  ASSERT_TRUE(request);
  // The text for the clipboard is built from the skipped clients in the import's report, with
  // nothing added.
  EXPECT_EQ(request, OnboardingDiagnostics::fixRequest(model_->ingestReport()->skipped));
  EXPECT_EQ(finish.reportCopyLabel(), "Copied");
  // The two buttons keep separate "Copied" states, so copying the report leaves the notes label
  // alone.
  EXPECT_EQ(finish.notesCopyLabel(), "Copy notes");
}

TEST_F(FinishStepTest, NotesAreBulletedInTheBoxAndBareOnTheClipboard) {
  FinishStepModel finish(*model_, dispatcher_);
  EXPECT_EQ(finish.copyNotes(), "");  // no report
  // Lets the time of a "Copied" label run out, so the copy above can't affect the label checks
  // that follow.
  dispatcher_.advance(CopiedFlag::duration);

  finishWith(1, 1, 0, {"First note", "Second note"});
  EXPECT_TRUE(finish.showsNotes());
  EXPECT_FALSE(finish.showsSkipped());
  EXPECT_EQ(finish.notesMessage(), "\u2022  First note\n\u2022  Second note");
  // The clipboard gets the same notes, one to a line, without the bullets.
  EXPECT_EQ(finish.copyNotes(), "First note\nSecond note");
  EXPECT_EQ(finish.notesCopyLabel(), "Copied");
  EXPECT_EQ(finish.notesCopySymbol(), "checkmark");
  EXPECT_FALSE(finish.copyFixReport());  // nothing skipped: no request, no label change
  EXPECT_EQ(finish.reportCopyLabel(), "Copy report for an agent");
  dispatcher_.advance(CopiedFlag::duration);
  EXPECT_EQ(finish.notesCopyLabel(), "Copy notes");
}

TEST(CopiedFlagTest, ATimerOutlivedByItsFlagIsCancelled) {
  ManualDispatcher dispatcher;
  {
    CopiedFlag flag(dispatcher);
    // Each mark() starts a timer of its own, also while the flag is still set, so two are pending.
    flag.mark();
    flag.mark();
    EXPECT_EQ(dispatcher.pendingCount(), 2u);
  }
  // Both timers must go with the flag; one left behind would later act on an object that no longer
  // exists.
  EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

}  // namespace
}  // namespace varno
