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
  RecoverySectionModel model() {
    return RecoverySectionModel({[this] { return OnboardingSafety::backupExists(env_); },
                                 [this] { OnboardingSafety::restore(env_); },
                                 [this] { return OnboardingSafety::eject(env_); }});
  }
};

TEST_F(RecoverySectionModelTest, WithoutASnapshotOnlyTheExplanationShows) {
  auto section = model();
  EXPECT_FALSE(section.showsActions());
  EXPECT_TRUE(
      std::string(RecoverySectionModel::noSnapshotText).starts_with("No original snapshot yet."));
  OnboardingSafety::capture(env_);
  EXPECT_FALSE(section.hasBackup());
  section.appear();
  EXPECT_TRUE(section.showsActions());
}

TEST_F(RecoverySectionModelTest, RestoreAndEjectReportTheirOutcome) {
  write(home_ / ".claude.json", "{}");
  OnboardingSafety::capture(env_);
  auto section = model();
  ASSERT_TRUE(section.hasBackup());

  // Cancel changes nothing.
  write(home_ / ".claude.json", "wired");
  section.requestRestore();
  EXPECT_TRUE(section.confirmingRestore());
  section.dismissConfirmation();
  EXPECT_FALSE(section.confirmingRestore());
  EXPECT_EQ(section.feedback(), std::nullopt);
  EXPECT_EQ(read(home_ / ".claude.json"), "wired");

  section.requestRestore();
  section.confirmRestore();
  ASSERT_TRUE(section.feedback());
  EXPECT_EQ(section.feedback()->text(),
            "Your original setup was restored and verified byte-for-byte.");
  EXPECT_EQ(read(home_ / ".claude.json"), "{}");
  EXPECT_TRUE(section.showsActions()) << "the snapshot stays";

  section.requestEject();
  section.confirmEject();
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly. Routing has been removed.");

  // A damaged blob: the verification text, nothing changed.
  write(env_.backupDir / "originals/0.blob", "tampered");
  write(home_ / ".claude.json", "wired");
  section.requestRestore();
  section.confirmRestore();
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
  RecoverySectionModel section({[] { return true; }, [] {}, [&report] { return report; }});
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
  section.confirmEject();
  EXPECT_EQ(section.feedback()->kind, Feedback::Kind::failure);
  EXPECT_EQ(section.feedback()->text(),
            "Wired agents now talk to their servers directly, but Varno couldn't read these "
            "secrets from the Vault and has no earlier value for them, so their agents' files "
            "still refer to the Vault: lost (K). Put their values into those files by hand.");
}

}  // namespace
}  // namespace varno
