/*
 * Checks what the recovery section of onboarding offers, when it offers it and the exact words it
 * shows. The model reaches the disk through the callbacks it is given, so the first two tests run
 * it over a real snapshot in the fixture's home, and the later ones feed it reports and previews
 * filled in by hand. Control goes from a request, which opens a confirmation, to a dismissal or a
 * confirm, which runs the callback and turns its result into feedback. Snapshot presence is held
 * in the model, so a snapshot taken later shows after appear().
 */
#include <gtest/gtest.h>

#include "Onboarding/OnboardingSafetyFixture.hpp"
#include "ViewModels/Onboarding/RecoverySectionModel.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::OnboardingSafetyTest;
using Feedback = RecoverySectionModel::Feedback;

class RecoverySectionModelTest : public OnboardingSafetyTest {
 protected:
  // The callbacks hold this and read env_ when they are called, so a test may capture or damage
  // the snapshot after building the model. No preview callback is passed here.
  RecoverySectionModel model() {
    return RecoverySectionModel({[this] { return OnboardingSafety::backupExists(env_); },
                                 [this] { return OnboardingSafety::restore(env_); },
                                 [this] { return OnboardingSafety::eject(env_); }});
  }
};

TEST_F(RecoverySectionModelTest, WithoutASnapshotOnlyTheExplanationShows) {
  // Built before the snapshot exists, so the model starts out knowing of none.
  auto section = model();
  EXPECT_FALSE(section.showsActions());
  EXPECT_TRUE(
      std::string(RecoverySectionModel::noSnapshotText).starts_with("No original snapshot yet."));
  OnboardingSafety::capture(env_);
  // The snapshot is on disk by now, yet the model still answers from what it learned when it was
  // built; appear() makes it look again.
  EXPECT_FALSE(section.hasBackup());
  section.appear();
  EXPECT_TRUE(section.showsActions());
}

TEST_F(RecoverySectionModelTest, RestoreAndEjectReportTheirOutcome) {
  // Must be written before the capture: "{}" becomes the original that the restore below has to
  // bring back.
  write(home_ / ".claude.json", "{}");
  OnboardingSafety::capture(env_);
  auto section = model();
  ASSERT_TRUE(section.hasBackup());

  // Cancel changes nothing.
  write(home_ / ".claude.json", "wired");
  // A request alone must not touch the file. Dismissing it closes the confirmation and leaves
  // feedback empty, so the view has no outcome to show for a cancelled restore.
  section.requestRestore();
  EXPECT_TRUE(section.confirmingRestore());
  section.dismissConfirmation();
  EXPECT_FALSE(section.confirmingRestore());
  EXPECT_EQ(section.feedback(), std::nullopt);
  EXPECT_EQ(read(home_ / ".claude.json"), "wired");

  section.requestRestore();
  section.confirmRestore();
  // Stops the test here if there is no outcome, as the next lines dereference the optional.
  ASSERT_TRUE(section.feedback());
  // The file as it stood is kept, and the outcome says where.
  EXPECT_EQ(section.feedback()->text(),
            "Your original setup was restored and verified byte-for-byte. What you had since is "
            "kept in ~/" +
                fs::relative(keptFolder(), home_).string() + ".");
  // The two versions swap places: "wired", the content at the time of the restore, moves to the
  // kept folder, and "{}" is back in the home.
  EXPECT_EQ(read(keptFolder() / ".claude.json"), "wired");
  EXPECT_EQ(read(home_ / ".claude.json"), "{}");
  EXPECT_TRUE(section.showsActions()) << "the snapshot stays";

  section.requestEject();
  section.confirmEject();
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly. Routing has been removed.");

  // A damaged blob: the verification text, nothing changed.
  write(env_.backupDir / "originals/0.blob", "tampered");
  // The restore above left "{}" here, the same as the captured original. Different content is
  // needed so that the last read can tell an untouched file from a rewritten one.
  write(home_ / ".claude.json", "wired");
  section.requestRestore();
  section.confirmRestore();
  // The eject's feedback is still set at this point, so checking the kind shows that the failed
  // restore replaced it.
  ASSERT_EQ(section.feedback()->kind, Feedback::Kind::failure);
  EXPECT_EQ(section.feedback()->title(), "Couldn't complete that");
  EXPECT_EQ(section.feedback()->text(),
            "Restore verification failed for " + (home_ / ".claude.json").string() +
                "; the file on disk doesn't match the captured original.");
  EXPECT_EQ(section.feedback()->symbol(), "exclamationmark.triangle.fill");
  EXPECT_EQ(read(home_ / ".claude.json"), "wired");
  EXPECT_EQ(RecoverySectionModel::restoreConfirmation.destructiveButton, "Restore Original");
  EXPECT_EQ(RecoverySectionModel::ejectConfirmation.title, "Use Varno's setup without routing?");
}

TEST_F(RecoverySectionModelTest, EjectNamesTheSecretsItCouldNotGiveBack) {
  OnboardingSafety::EjectReport report;
  // The report is captured by reference, so each confirmEject() sees the fields as they stand at
  // that moment. The restore callback stays empty because this test doesn't confirm a restore.
  RecoverySectionModel section({[] { return true; }, {}, [&report] { return report; }});
  report.asBeforeImport = {"gone (KEY)", "web (Authorization)"};
  section.confirmEject();
  ASSERT_TRUE(section.feedback());
  EXPECT_EQ(section.feedback()->kind, Feedback::Kind::ejected);
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly. Routing has been removed. Varno "
            "couldn't read these secrets from the Vault, so they went back as they were before "
            "setup: gone (KEY), web (Authorization).");

  // A reference left in a client's file would reach its server as text: no success.
  report.stillReferences = {"lost (K)"};
  // asBeforeImport is still filled from the first round, but a remaining reference outranks it:
  // the kind turns to failure and the text names lost (K) alone.
  section.confirmEject();
  EXPECT_EQ(section.feedback()->kind, Feedback::Kind::failure);
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly, but Varno couldn't read these "
            "secrets from the Vault and has no earlier value for them, so their agents' files "
            "still refer to the Vault: lost (K). Put their values into those files by hand.");
}

// What the clients could not take as the store holds it makes no plain success, and the
// confirmation names, before anything is written, the secrets that will sit in plain text in
// each file, those Varno can't fill, and the servers it will leave out.
TEST_F(RecoverySectionModelTest, EjectNamesWhatItLeavesOutAndCannotFillBeforeAndAfter) {
  const auto home = home_.string();
  OnboardingSafety::EjectReport report;
  OnboardingSafety::EjectPreview preview;
  RecoverySectionModel section(
      {[] { return true; }, {}, [&report] { return report; }, [&preview] { return preview; }});
  // With an empty preview the message is the fixed text and nothing more, with no empty headings
  // or trailing blank lines.
  section.requestEject();
  EXPECT_EQ(section.ejectConfirmationMessage(), RecoverySectionModel::ejectConfirmation.message);

  // The nesting is file, then secret, then the servers that use it, so GH with gh and notes reads
  // "GH (for gh, notes) into ~/.claude.json".
  preview.plainSecrets = {{home + "/.claude.json", {{"GH", {"gh", "notes"}}, {"WEB", {"web"}}}},
                          {home + "/.codex/config.toml", {{"GH", {"gh"}}}}};
  preview.unfillable = {{home + "/.claude.json", {{"LOST", {"lost"}}}}};
  preview.report.withoutSecret = {"off (TOKEN)"};
  preview.report.leftOut = {
      {home + "/.claude.json", {{"keyed", "an agent wrote it, and its url needs a Vault secret"}}},
      // A name holding what would hide the rest of it.
      {home + "/.codex/config.toml",
       {{"two\nlines" + std::string(20, ' ') + "x", "switched off"}}}};
  // Requested again because the preview has been filled since the first request.
  section.requestEject();
  // Each kind of exception gets its own paragraph. In the odd server name the line break is shown
  // as a visible \n and the run of 20 spaces as one space symbol with a count of 20, so the name
  // can't push the text after it out of sight.
  EXPECT_EQ(section.ejectConfirmationMessage(),
            std::string(RecoverySectionModel::ejectConfirmation.message) +
                "\n\nThese secrets from the Vault will be written in plain text: GH (for gh, "
                "notes), WEB (for web) into ~/.claude.json; GH (for gh) into "
                "~/.codex/config.toml.\n\nVarno can't fill these in from the Vault, which "
                "doesn't hold them: LOST (for lost) in ~/.claude.json.\n\nThese will be written "
                "without their secrets, as they are switched off or an agent wrote them and you "
                "haven't reviewed them since: off (TOKEN).\n\nThese will be left out, as those "
                "agents can't run them as Varno does: keyed (an agent wrote it, and its url needs "
                "a Vault secret) from ~/.claude.json; two\\nlines\u2423 \u00D720x (switched off) "
                "from ~/.codex/config.toml.");

  // Files are named in the order the report lists them, here Codex first, and not sorted by path.
  report.leftOut = {{home + "/.codex/config.toml",
                     {{"events", "older HTTP+SSE server"},
                      {"peer", "reads PEER_SECRET in a form this client can't pass on"}}},
                    {home + "/.claude.json", {{"off", "switched off"}}}};
  report.toolSwitchesDropped = {{home + "/.claude.json", {"allow"}}};
  report.withoutSecret = {"off (TOKEN)"};
  report.capturedElsewhere = {"api (Authorization)"};
  section.confirmEject();
  ASSERT_TRUE(section.feedback());
  // Routing is gone and no Vault reference remains, so this is no failure, but the exceptions keep
  // it from counting as a plain eject. It shares the warning symbol with failure.
  EXPECT_EQ(section.feedback()->kind, Feedback::Kind::partial);
  EXPECT_EQ(section.feedback()->title(), "Routing removed, with exceptions");
  EXPECT_EQ(section.feedback()->symbol(), "exclamationmark.triangle.fill");
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly. Routing has been removed. Left "
            "out, as those agents can't run them as Varno does: events (older HTTP+SSE server), "
            "peer (reads PEER_SECRET in a form this client can't pass on) from "
            "~/.codex/config.toml; off (switched off) from ~/.claude.json. Written without "
            "their tool switches, which those agents can't hold: allow in ~/.claude.json. "
            "Written without their secrets, as they are switched off or an agent wrote them and "
            "you haven't reviewed them since: off (TOKEN). Varno couldn't read these secrets from "
            "the Vault, and what they held before setup was for another address or program, so "
            "they were left out: api (Authorization).");
}

// Where a server will run once its agent starts it is told per file before the user confirms,
// with what to do about it, and again in the result.
TEST_F(RecoverySectionModelTest, EjectNamesWhereServersWillRunBeforeAndAfter) {
  const auto home = home_.string();
  OnboardingSafety::EjectReport report;
  report.folderNotRead = {{home + "/.claude.json", {{"notes", {home + "/tools"}}}}};
  // One folder is given in full and one already shortened: the first is shown as ~/site and ~/api
  // passes through unchanged.
  report.onInEveryProject = {
      {home + "/.codex/config.toml", {{"gh", {home + "/site", "~/api"}}}}};
  OnboardingSafety::EjectPreview preview;
  // A copy of the same report serves as the preview, so the texts before and after can differ in
  // tense and layout but not in content.
  preview.report = report;
  RecoverySectionModel section(
      {[] { return true; }, {}, [&report] { return report; }, [&preview] { return preview; }});
  const std::string folder =
      "These agents don't read a server's own folder, so they %s these servers in the folder the "
      "agent runs in: notes (~/tools) in ~/.claude.json. Start the agent in that folder, or have "
      "the server's command change to it, if the server needs it.";
  const std::string projects =
      "These agents can't switch a server off for one project, so these %s on in every "
      "project: gh (~/site, ~/api) in ~/.codex/config.toml. Switch one off in that agent's file "
      "if it must not run in those projects.";
  // Fills the single %s, as in "so they will start these servers". The text is taken by value,
  // which leaves the template intact for the second use; a template without %s would make
  // replace() throw.
  const auto with = [](std::string text, const std::string& words) {
    return text.replace(text.find("%s"), 2, words);
  };
  section.requestEject();
  // The confirmation sets its parts apart with blank lines, while the feedback below joins the
  // same sentences with single spaces.
  EXPECT_EQ(section.ejectConfirmationMessage(),
            std::string(RecoverySectionModel::ejectConfirmation.message) + "\n\n" +
                with(folder, "will start") + "\n\n" + with(projects, "will be"));

  section.confirmEject();
  ASSERT_TRUE(section.feedback());
  EXPECT_EQ(section.feedback()->kind, Feedback::Kind::partial);
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly. Routing has been removed. " +
                with(folder, "now start") + " " + with(projects, "are now"));
}

}  // namespace
}  // namespace varno
