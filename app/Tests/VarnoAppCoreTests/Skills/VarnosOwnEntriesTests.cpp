/*
 * Pins down when an entry in a client's skills folder counts as the application's own. Each row of
 * one table builds an entry in a temporary home and returns its path, and the loop asks holds
 * about it. A yes comes from a link into the mirror, a link or folder the record names, an exact
 * copy of a mirror folder under its own name, or the plug-in's manifest. The entry is then moved
 * away and judged again for its old path, with the same answer expected.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Skills/VarnosOwnEntries.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::writeText;

// What stands in a client's skills folder, and whether the one rule calls it the application's.
class VarnosOwnEntriesTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    mirror_ = home_ / ".agent/skills-rendered";
    skills_ = home_ / ".claude/skills";
    writeText(mirror_ / "alpha/SKILL.md", "---\nname: alpha\nx-varno-managed: true\n---\n\nA\n");
    writeText(mirror_ / "alpha/scripts/run.sh", "echo run");
    fs::create_directories(skills_);
  }

  // The mirror's alpha copied to `to`, as an earlier version (or the user) copies it.
  void copyOfAlpha(const fs::path& to) const {
    // fs::copy does not create missing parents, and the row outside the clients' folders needs
    // .agent/skills made first.
    fs::create_directories(to.parent_path());
    fs::copy(mirror_ / "alpha", to, fs::copy_options::recursive);
  }

  fs::path mirror_;
  fs::path skills_;
};

TEST_F(VarnosOwnEntriesTest, OnlyWhatTheRecordNamesOrTheMirrorsOwnBytesAreTheApplications) {
  struct Case {
    std::string what;
    std::function<fs::path()> make;
    bool applications;
  };
  const std::vector<Case> cases = {
      {"a link into the mirror",
       [&] {
         fs::create_directory_symlink(mirror_ / "alpha", skills_ / "alpha");
         return skills_ / "alpha";
       },
       true},
      {"a link elsewhere",
       [&] {
         // The target is not created, so the link dangles and the answer cannot rest on what
         // stands there.
         fs::create_directory_symlink(home_ / "dotfiles/alpha", skills_ / "alpha");
         return skills_ / "alpha";
       },
       false},
      {"a link elsewhere that the record names",
       [&] {
         fs::create_directory_symlink(home_ / "elsewhere", skills_ / "alpha");
         // The same kind of dangling link as above, so it is the record that turns the answer to
         // yes.
         MadeEntries::recordLink(home_, skills_ / "alpha", home_ / "elsewhere");
         return skills_ / "alpha";
       },
       true},
      {"an earlier version's copy of the mirror's folder, byte for byte",
       [&] {
         copyOfAlpha(skills_ / "alpha");
         return skills_ / "alpha";
       },
       true},
      {"the same bytes under another name",
       [&] {
         copyOfAlpha(skills_ / "alpha-mine");
         return skills_ / "alpha-mine";
       },
       false},
      {"a copy with one byte changed",
       [&] {
         copyOfAlpha(skills_ / "alpha");
         // "echo run" and "echo rum" are equally long, so comparing file sizes would not tell the
         // two apart.
         writeText(skills_ / "alpha/scripts/run.sh", "echo rum");
         return skills_ / "alpha";
       },
       false},
      {"a copy with one file more",
       [&] {
         copyOfAlpha(skills_ / "alpha");
         // An empty file adds a name but no content, so the names in the two folders have to match
         // as well as the bytes.
         writeText(skills_ / "alpha/notes.md", "");
         return skills_ / "alpha";
       },
       false},
      {"a copy with one file fewer",
       [&] {
         copyOfAlpha(skills_ / "alpha");
         fs::remove(skills_ / "alpha/scripts/run.sh");
         return skills_ / "alpha";
       },
       false},
      {"a copy outside every client's skills folder",
       [&] {
         copyOfAlpha(home_ / ".agent/skills/alpha");
         return home_ / ".agent/skills/alpha";
       },
       false},
      {"a folder the record names, holding only the application's",
       [&] {
         fs::create_directories(skills_ / "made");
         MadeEntries::recordFolder(home_, skills_ / "made");
         // The folder is not empty: its one entry is itself a link to the mirror, which counts as
         // the application's.
         fs::create_directory_symlink(mirror_, skills_ / "made/skills");
         return skills_ / "made";
       },
       true},
      {"a folder the record names, holding a file of the user's",
       [&] {
         fs::create_directories(skills_ / "made");
         MadeEntries::recordFolder(home_, skills_ / "made");
         writeText(skills_ / "made/mine.md", "Mine");
         return skills_ / "made";
       },
       false},
      {"the plug-in's manifest",
       [&] {
         writeText(skills_ / "plugin.json", std::string(SkillsInjector::pluginManifest()));
         return skills_ / "plugin.json";
       },
       true},
      {"another plugin.json",
       [&] {
         writeText(skills_ / "plugin.json", "{}");
         return skills_ / "plugin.json";
       },
       false},
      {"nothing", [&] { return skills_ / "alpha"; }, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    fs::remove_all(skills_);
    fs::remove_all(home_ / ".agent/skills");
    // Rows reuse the names alpha and made, so a record left by an earlier row could decide a later
    // one.
    fs::remove(MadeEntries::recordFile(home_));
    fs::create_directories(skills_);
    const auto path = row.make();
    EXPECT_EQ(VarnosOwnEntries::forHome(home_).holds(path), row.applications);
    // Judged the same when read elsewhere and judged as if it stood there (a backup copy, the
    // snapshot's record).
    if (fs::exists(fs::symlink_status(path))) {
      // symlink_status does not follow links, so dangling ones take part too; the row that makes
      // nothing is skipped.
      const auto moved = home_ / "elsewhere-copy";
      fs::remove_all(moved);
      fs::rename(path, moved);
      // The first argument is the place it is judged for, the second where its content is read
      // now.
      EXPECT_EQ(VarnosOwnEntries::forHome(home_).holds(path, SkillEntry::at(moved)),
                row.applications);
      fs::rename(moved, path);
    }
  }
}

}  // namespace
}  // namespace varno
