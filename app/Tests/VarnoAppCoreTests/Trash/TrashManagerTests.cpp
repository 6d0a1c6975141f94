/*
 * Exercises the trash on real files: managers delete or replace items, TrashManager keeps each as
 * one JSON record in a folder, and a restore passes the record to the manager of its kind through
 * ManagerTrashRestorer. The fixture ties these in a ring: the restorer needs the managers, the
 * trash needs the restorer, and the managers are given the trash last. The item list is published
 * through a ManualDispatcher, so a test runs the dispatcher after a change before it reads items()
 * or keys(). Tests that alter the folder behind the manager's back call reload() to have it read
 * again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <tuple>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashFolder.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace varno {
namespace {

constexpr auto kDay = hours(24);

// A trash over a temporary home, restoring through real server, skill and rule managers, with a
// fake clock and a manual dispatcher.
class TrashManagerTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    // Has to come first, since it makes home_, from which the paths and managers below are built.
    TemporaryHomeTest::SetUp();
    trashURL_ = home_ / ".agent/.trash";
    servers_ = std::make_unique<MCPServerManager>(home_, guard_, serverDefaults_, dispatcher_);
    skills_ = std::make_unique<AgentSkillManager>(home_, guard_);
    rules_ = std::make_unique<SystemRuleManager>(home_, guard_);
    restorer_ = std::make_unique<ManagerTrashRestorer>(*servers_, *skills_, *rules_);
    // The clock function reads now_ at each call, so a test dates a record by setting now_ before
    // it trashes something.
    trash_ =
        std::make_unique<TrashManager>(trashURL_, dispatcher_, *restorer_, [this] { return now_; });
    // Closes the ring. The managers get a plain pointer and do not own the trash, so a test that
    // drops trash_ early first sets these to null.
    servers_->setTrash(trash_.get());
    skills_->setTrash(trash_.get());
    rules_->setTrash(trash_.get());
  }

  static void write(const fs::path& file, std::string_view text) {
    // Makes missing parent folders, so a test can name a file anywhere below the home without
    // preparing its folder.
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
  }

  // The record files in the folder's listing order.
  std::vector<fs::path> recordFiles() const {
    // Left unsorted on purpose of comparison: the test of records from the same second needs the
    // order in which the folder lists them.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(trashURL_)) {
      // The comparison is exact, so a name ending in .JSON does not count, while a folder ending
      // in .json would.
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    return files;
  }

  // The published names, once the dispatcher has run.
  std::vector<std::string> itemNames() {
    // Delivers what is pending before it reads. A test that wants to see the state before
    // publication has to look before it calls this.
    dispatcher_.runPending();
    std::vector<std::string> names;
    for (const auto& item : trash_->items()) names.push_back(item.name);
    return names;
  }

  // Trashes a skill and gives its record's id.
  std::string trashSkill(const std::string& name, const std::string& filename) {
    EXPECT_TRUE(trash_->trash(TrashKind::skill, name, SkillPayload{filename, "# " + name}));
    dispatcher_.runPending();
    // Looks the record up by name, because its place in the list depends on its date. Tests
    // therefore give each record they trash this way its own name.
    for (const auto& item : trash_->items()) {
      if (item.name == name) return item.id;
    }
    ADD_FAILURE() << "no record of " << name;
    return {};
  }

  std::vector<std::string> skillFiles() const {
    std::vector<std::string> names;
    // Reads the manager's list and not the folder, so files changed directly show up after the
    // next loadSkills().
    for (const auto& skill : skills_->skills()) names.push_back(skill.fileURL->filename());
    // Sorting keeps the expectations free of the manager's loading order.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string skillID(const std::string& filename) const {
    // For a folder skill the name to look for is the folder's, such as "lint". A skill that has
    // not been loaded gives an empty id.
    for (const auto& skill : skills_->skills()) {
      if (skill.fileURL->filename() == filename) return skill.id;
    }
    return {};
  }

  // Every file below `folder` (hidden ones too) with its bytes and permission bits.
  static std::map<std::string, std::pair<std::string, unsigned>> tree(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, unsigned>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // Folders are left out, so an empty one would not show. A link to an ordinary file is
      // followed and appears with its target's bytes, while a link that leads nowhere is skipped.
      if (!entry.is_regular_file()) continue;
      struct stat status {};
      EXPECT_EQ(::stat(entry.path().c_str(), &status), 0);
      // The mask drops the file type and keeps the permission bits along with the set-user,
      // set-group and sticky bits.
      files[entry.path().lexically_relative(folder).string()] = {readFile(entry.path()),
                                                                 status.st_mode & 07777u};
    }
    return files;
  }

  // The folder skill "lint" as a client had it: a script, a template, a hidden note, a file
  // only its owner reads, and bytes that are no text.
  fs::path writeLint() {
    const fs::path lint = home_ / ".agent/skills/lint";
    // The modes differ from file to file, so a restore that gave all of them one mode would be
    // noticed. The explicit length of the last text keeps its zero byte, which would end a plain C
    // string.
    const std::vector<std::tuple<std::string, std::string, unsigned>> files{
        {"SKILL.md", "---\nname: lint\nallowed-tools: Bash\n---\nRun scripts/run.sh.\n", 0644},
        {"scripts/run.sh", "#!/bin/sh\nexec eslint \"$@\"\n", 0755},
        {"templates/msg.txt", "Lint says: {{result}}\n", 0644},
        {".notes", "taken back from the mirror\n", 0600},
        {"data/raw.bin", std::string("\xff\x00\x01", 3), 0640}};
    for (const auto& [path, bytes, mode] : files) {
      write(lint / path, bytes);
      // Set after writing, because the mode a new file gets depends on how it was created and on
      // the process's mask.
      EXPECT_EQ(::chmod((lint / path).c_str(), mode), 0);
    }
    return lint;
  }

  fs::path trashURL_;
  // One guard is shared by the three managers, as they work below the same home.
  SelfWriteGuard guard_;
  ManualDispatcher dispatcher_;
  InMemoryUserDefaults serverDefaults_;
  std::unique_ptr<MCPServerManager> servers_;
  std::unique_ptr<AgentSkillManager> skills_;
  std::unique_ptr<SystemRuleManager> rules_;
  std::unique_ptr<ManagerTrashRestorer> restorer_;
  // Declared after the dispatcher and the restorer it refers to, so it is destroyed before them.
  std::unique_ptr<TrashManager> trash_;
  // Not a whole second: a record written at this time says 09:30:00Z, so the 750 ms are cut off
  // and not rounded up.
  system_clock::time_point now_ = sys_days{2026y / 3 / 1} + 9h + 30min + 750ms;
};

TEST_F(TrashManagerTest, DeletedSkillBecomesOneRecordAndComesBackWhole) {
  EXPECT_TRUE(fs::is_directory(trashURL_)) << "made with the trash";
  const std::string text = "---\nname: Release Notes\n---\nBody\n";
  write(home_ / ".agent/skills/notes.md", text);
  skills_->loadSkills();
  int published = 0;
  // Counts publications, to show below that a delete announces nothing by itself and that the
  // dispatcher's run does.
  trash_->addObserver([&] { ++published; });

  skills_->deleteSkill(skillID("notes.md"));

  EXPECT_FALSE(fs::exists(home_ / ".agent/skills/notes.md"));
  const auto files = recordFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string stem = files[0].stem().string();
  // The file is named by an upper-case UUID, and the record inside carries the same id.
  EXPECT_TRUE(std::regex_match(stem, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  const std::string recordText = readFile(files[0]);
  EXPECT_THAT(recordText, ::testing::HasSubstr("\"deletedAt\" : \"2026-03-01T09:30:00Z\""));
  const auto record = TrashedItem::decode(recordText);
  EXPECT_EQ(record.id, stem);
  EXPECT_EQ(record.kind, TrashKind::skill);
  EXPECT_EQ(record.name, "Release Notes");
  // The payload holds the file name and the whole text, front matter included, so a restore does
  // not need the manager's parsed form.
  EXPECT_EQ(SkillPayload::decode(record.payload), (SkillPayload{"notes.md", text}));

  EXPECT_EQ(published, 0) << "published through the dispatcher";
  EXPECT_THAT(itemNames(), ElementsAre("Release Notes"));
  EXPECT_GE(published, 1);
  EXPECT_EQ(trash_->items().front(), record);

  // Nothing stands at notes.md any more, so the file returns under its own name and the record
  // goes.
  trash_->restore(record.id);
  EXPECT_EQ(readFile(home_ / ".agent/skills/notes.md"), text);
  EXPECT_THAT(recordFiles(), IsEmpty());
  EXPECT_THAT(itemNames(), IsEmpty());
}

// A skill the application kept for the user (an edit it could not take into the library) holds
// its folder's files: it comes back whole, as a folder skill, beside the library's own.
TEST_F(TrashManagerTest, AKeptSkillWithItsFilesComesBackAsAFolderSkill) {
  // Takes the name "notes" in the library, so the restore below has to find another one.
  write(home_ / ".agent/skills/notes.md", "<!--\ntitle: notes\n-->\nWrite notes.");
  skills_->loadSkills();
  TrashedItem item;
  item.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  item.kind = TrashKind::skill;
  item.name = "notes";
  // Records hold whole seconds, so the date is cut the same way before it is written.
  item.deletedAt = floor<seconds>(now_);
  item.note = "edited in ~/.claude/skills/notes";
  const std::string text = "---\nname: notes\n---\n\nWrite notes.\n";
  const std::string raw("\xff\x00", 2);
  item.payload =
      SkillPayload{"notes", text, {{"scripts/lint.sh", "lint\n"}, {"data/raw.bin", raw}}}.encoded();
  // Writes the record past the manager, which is why the reload has to follow.
  TrashFolder(trashURL_).write(item);
  trash_->reload();
  ASSERT_THAT(itemNames(), ElementsAre("notes"));
  EXPECT_EQ(trash_->items().front().note, item.note);

  trash_->restore(item.id);
  // "notes" is taken by the library's own skill, so the folder comes back with the suffix
  // -restored.
  const fs::path restored = home_ / ".agent/skills/notes-restored";
  EXPECT_EQ(readFile(restored / "SKILL.md"), text);
  EXPECT_EQ(readFile(restored / "scripts/lint.sh"), "lint\n");
  // The bytes ff 00 are not text, so they show that files survive the JSON record unchanged.
  EXPECT_EQ(readFile(restored / "data/raw.bin"), raw);
  EXPECT_THAT(recordFiles(), IsEmpty());
}

// A folder skill deleted from the library is one record holding every file of the folder; the
// restore gives the folder back byte for byte, every file with its mode.
TEST_F(TrashManagerTest, ADeletedFolderSkillComesBackWholeWithItsModes) {
  const fs::path lint = writeLint();
  // Taken before the delete, as the state to which the restore is compared, bytes and modes alike.
  const auto before = tree(lint);
  skills_->loadSkills();

  skills_->deleteSkill(skillID("lint"));
  EXPECT_FALSE(fs::exists(lint));
  ASSERT_THAT(itemNames(), ElementsAre("lint"));
  const auto payload = SkillPayload::decode(trash_->items().front().payload);
  // Five files were written, but SKILL.md travels as the payload's content, which leaves four
  // here.
  EXPECT_EQ(payload.files.size(), 4u);
  EXPECT_EQ(payload.modeOf("scripts/run.sh"), 0755u);

  trash_->restore(trash_->keys().front());
  // Compares the whole map, so a missing or extra file, a changed byte or a changed mode fails
  // alike.
  EXPECT_EQ(tree(lint), before);
  EXPECT_THAT(itemNames(), IsEmpty());

  // A record written before modes travelled gives its files the ordinary mode.
  SkillPayload older = payload;
  // Without stored modes run.sh comes back as 0644 instead of 0755, while its bytes are
  // unaffected. The first restore put "lint" back, so this one lands in lint-restored.
  older.modes.clear();
  ASSERT_TRUE(trash_->trash(TrashKind::skill, "old lint", older));
  dispatcher_.runPending();
  trash_->restore(trash_->keys().front());
  const auto restored = tree(home_ / ".agent/skills/lint-restored");
  EXPECT_EQ(restored.at("scripts/run.sh").second, 0644u);
  EXPECT_EQ(restored.at("data/raw.bin").first, std::string("\xff\x00\x01", 3));
}

// Nothing the Trash could not hold is deleted: a folder with a link or a file over the bounds
// stays whole, and the user is told what keeps it (a link and where it leads, a file too large),
// where it is, and what to do.
TEST_F(TrashManagerTest, AFolderSkillTheTrashCannotHoldWholeStays) {
  // Each row spoils a fresh folder and gives the full message. Several obstacles share one message
  // in the order of their paths, as in data/raw.bin, host and users, and the advice changes with
  // what was found.
  const struct {
    const char* what;
    std::function<void(const fs::path& lint)> add;
    std::string told;
  } rows[] = {
      {"a link",
       [](const fs::path& lint) {
         // The target does not exist in this folder; being a link is enough for the skill to be
         // kept.
         fs::create_symlink("../README.md", lint / "templates/readme-link");
       },
       "\u201clint\u201d was kept: the Trash cannot hold templates/readme-link (a link to "
       "../README.md) in its folder ~/.agent/skills/lint, so Varno did not delete it. Replace "
       "the link with a copy of what it leads to, or move it out of that folder, then delete "
       "\u201clint\u201d again."},
      {"a file over the bounds",
       [](const fs::path& lint) {
         // Grows the file to one byte over the bound, the smallest size that is too large.
         fs::resize_file(lint / "data/raw.bin", SkillFolderFiles::maxFileBytes + 1);
       },
       "\u201clint\u201d was kept: the Trash cannot hold data/raw.bin (over 8 MiB) in its folder "
       "~/.agent/skills/lint, so Varno did not delete it. Move it out of that folder, then "
       "delete \u201clint\u201d again."},
      {"links and a file",
       [](const fs::path& lint) {
         fs::create_symlink("/etc/hostname", lint / "host");
         fs::create_symlink("/etc/passwd", lint / "users");
         fs::resize_file(lint / "data/raw.bin", SkillFolderFiles::maxFileBytes + 1);
       },
       "\u201clint\u201d was kept: the Trash cannot hold data/raw.bin (over 8 MiB), host (a link "
       "to /etc/hostname) and users (a link to /etc/passwd) in its folder ~/.agent/skills/lint, "
       "so Varno did not delete it. Replace each link with a copy of what it leads to, and move "
       "the other files out of that folder, then delete \u201clint\u201d again."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // writeLint() overwrites its own files but would leave a link from the row before, so the
    // folder is removed first.
    fs::remove_all(home_ / ".agent/skills/lint");
    const fs::path lint = writeLint();
    row.add(lint);
    // Taken after the row's change, so the comparison covers what was added too.
    const auto before = tree(lint);
    skills_->loadSkills();
    std::vector<std::string> told;
    const auto token =
        skills_->deleteFailures.add([&](const std::string& text) { told.push_back(text); });

    skills_->deleteSkill(skillID("lint"));
    // The callback refers to told, which ends with this round, so it has to be taken off here.
    skills_->deleteFailures.remove(token);
    // A refused delete must leave no trace on either side: the folder is unchanged and no record
    // was made.
    EXPECT_EQ(tree(lint), before);
    EXPECT_THAT(itemNames(), IsEmpty());
    EXPECT_THAT(told, ElementsAre(row.told));
  }
}

// Every other road that replaces a folder skill keeps it whole: an install over it (an import's
// overwrite) puts the old folder in the Trash as replaced, and restoring that puts it back in its
// place whole, the installed one going to the Trash in turn.
TEST_F(TrashManagerTest, AFolderSkillAnInstallReplacesGoesBackInItsPlaceWhole) {
  const fs::path lint = writeLint();
  const auto before = tree(lint);
  skills_->loadSkills();

  ASSERT_EQ(skills_->installSkill("lint", "---\nname: lint\n---\nNew.\n",
                                  {{"scripts/run.sh", "new\n", 0755}}, true, true),
            "lint");
  EXPECT_EQ(readFile(lint / "scripts/run.sh"), "new\n");
  ASSERT_THAT(itemNames(), ElementsAre("lint"));
  EXPECT_TRUE(trash_->items().front().replaced);
  // Kept for the second restore, which has to bring the installed version back.
  const auto installed = tree(lint);

  // A restore of a replaced item swaps: the old folder takes its place and the installed one
  // becomes the new replaced record.
  trash_->restore(trash_->keys().front());
  EXPECT_EQ(tree(lint), before);
  ASSERT_THAT(itemNames(), ElementsAre("lint"));
  EXPECT_TRUE(trash_->items().front().replaced);
  // Swaps once more, so the installed folder is in place and the old one is in the Trash again.
  trash_->restore(trash_->keys().front());
  EXPECT_EQ(tree(lint), installed);
  EXPECT_EQ(std::distance(fs::directory_iterator(lint.parent_path()), fs::directory_iterator()), 1)
      << "no copy or staging folder beside it";
  ASSERT_THAT(itemNames(), ElementsAre("lint"));
  // The record is the old folder again, with its four files besides SKILL.md, so two swaps lost
  // nothing.
  EXPECT_EQ(SkillPayload::decode(trash_->items().front().payload).files.size(), 4u);
}

TEST_F(TrashManagerTest, NewestFirstAndOneSecondKeepsTheListingOrder) {
  trashSkill("old", "old.md");
  // Starts at a full second, so the eight records below, 100 ms apart and the last at 700 ms, all
  // carry the same written date.
  now_ = floor<seconds>(now_) + kDay;
  for (int i = 0; i < 8; ++i) {
    trashSkill("same-" + std::to_string(i), std::to_string(i) + ".md");
    now_ += 100ms;  // still the same second once written
  }
  // Goes back to a day before "old". This record is trashed last but dated first, so the test
  // tells order by date from order of arrival.
  now_ -= 2 * kDay;
  trashSkill("oldest", "o.md");

  std::vector<std::string> listed;
  // The order of a folder's entries is not fixed, so the expected order within the second is read
  // from the folder itself.
  for (const auto& file : recordFiles()) {
    const auto name = TrashedItem::decode(readFile(file)).name;
    if (name.starts_with("same")) listed.push_back(name);
  }
  auto names = itemNames();
  // Ten records: the eight of the same second, with "old" and "oldest" after them.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8), listed);
  EXPECT_EQ(names[8], "old");
  EXPECT_EQ(names[9], "oldest");
}

TEST_F(TrashManagerTest, UnreadableRecordsAndOtherFilesAreSkippedAndLeftInPlace) {
  const std::string good = trashSkill("good", "good.md");
  const std::string valid = readFile(trashURL_ / (good + ".json"));
  // Gives a record that is well formed but for the kind or date passed in. The digit ends the id,
  // so the two made with it do not share one.
  auto record = [](const std::string& idDigit, const std::string& kind, const std::string& date) {
    return R"({"id":"0F0F0F0F-0000-4000-8000-00000000000)" + idDigit + R"(","kind":")" + kind +
           R"(","name":"bad","deletedAt":")" + date + R"(","payload":"e30="})";
  };
  // Four of these fail by content: a date with a fraction, an unknown kind, broken JSON and an
  // empty file. The last two hold a good record but lack the exact .json ending.
  const std::vector<std::pair<std::string, std::string>> others{
      {"fraction.json", record("1", "skill", "2020-01-01T00:00:00.5Z")},
      {"kind.json", record("2", "folder", "2020-01-01T00:00:00Z")},
      {"garbage.json", "{ not json"},
      {"empty.json", ""},
      {"record.txt", valid},
      {"record.JSON", valid},
  };
  for (const auto& [name, text] : others) write(trashURL_ / name, text);
  // A folder with a record's ending must be neither listed nor removed.
  fs::create_directories(trashURL_ / "folder.json");

  EXPECT_THAT(itemNames(), ElementsAre("good"));
  // Some 27 years later the good record is long past a retention of one day and goes. The records
  // dated 2020 are older still and stay, because they cannot be read as records.
  now_ += 10000 * kDay;
  trash_->autoClean(1);
  for (const auto& [name, text] : others) EXPECT_TRUE(fs::exists(trashURL_ / name)) << name;
  // Reads the folder again, so the empty list below does not rest on what the manager held in
  // memory.
  trash_->reload();
  EXPECT_THAT(itemNames(), IsEmpty());

  trashSkill("new", "new.md");
  // Emptying removes the record it can read and leaves the other files where they are.
  trash_->empty();
  EXPECT_THAT(itemNames(), IsEmpty());
  for (const auto& [name, text] : others) EXPECT_TRUE(fs::exists(trashURL_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(trashURL_ / "folder.json"));
}

TEST_F(TrashManagerTest, RecordUnderAnotherFileNameIsListedAndHandledByThatName) {
  const std::string id = trashSkill("elsewhere", "x.md");
  // Changes the file name but not the id inside the record, so the two no longer agree.
  fs::rename(trashURL_ / (id + ".json"), trashURL_ / "renamed.json");
  trash_->reload();
  EXPECT_THAT(itemNames(), ElementsAre("elsewhere"));
  // A key is the file's name without its ending, and restoring and deleting go by it.
  EXPECT_THAT(trash_->keys(), ElementsAre("renamed"));

  // The id names no file of its own: nothing happens to the record under it.
  trash_->deletePermanently(id);
  trash_->restore(id);
  EXPECT_TRUE(fs::exists(trashURL_ / "renamed.json"));
  EXPECT_FALSE(fs::exists(home_ / ".agent/skills/x.md"));

  trash_->restore("renamed");
  EXPECT_TRUE(fs::exists(home_ / ".agent/skills/x.md"));
  EXPECT_FALSE(fs::exists(trashURL_ / "renamed.json"));
  EXPECT_THAT(itemNames(), IsEmpty());
}

// A sync tool that met two versions of a record keeps both, the second as a conflicted copy
// holding the same id; another tool may name a record by its id in lower case. Each file is an
// item of its own: restoring, deleting or emptying acts on the record shown, whatever its name's
// case, and never takes the other record's file with it.
TEST_F(TrashManagerTest, ASecondRecordOfTheSameIdIsAnItemOfItsOwn) {
  const std::string id = trashSkill("notes", "notes.md");
  std::string lowerId = id;
  std::transform(lowerId.begin(), lowerId.end(), lowerId.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The copy keeps the id and changes just the name and payload, so the skill file that comes back
  // tells which record was restored.
  auto copy = TrashedItem::decode(readFile(trashURL_ / (id + ".json")));
  copy.name = "notes (other computer)";
  copy.payload = SkillPayload{"notes-other.md", "# other"}.encoded();
  const std::string original = readFile(trashURL_ / (id + ".json"));
  const std::string copied = copy.encoded();

  // Two ways for a second file to carry the same id: a longer file name, and the same id in lower
  // case.
  for (const std::string& copyKey : {id + " (conflicted copy)", lowerId}) {
    SCOPED_TRACE(copyKey);
    write(trashURL_ / (id + ".json"), original);
    write(trashURL_ / (copyKey + ".json"), copied);
    trash_->reload();
    dispatcher_.runPending();
    ASSERT_EQ(trash_->items().size(), 2u);
    EXPECT_THAT(trash_->keys(), ::testing::UnorderedElementsAre(id, copyKey));

    struct Case {
      const char* action;
      std::string key;
      bool originalStays;
      bool copyStays;
      std::vector<std::string> skillsAfter;
    };
    // The two flags say which record files remain, and the last field lists exactly the skills
    // present afterwards. The "empty" case passes no key, as empty() takes none.
    const std::vector<Case> cases{
        {"restore the copy", copyKey, true, false, {"notes-other.md"}},
        {"restore the original", id, false, true, {"notes.md"}},
        {"delete the copy", copyKey, true, false, {}},
        {"delete the original", id, false, true, {}},
        {"empty", "", false, false, {}},
    };
    for (const auto& testCase : cases) {
      // Each case starts from the same state: no skill files from the case before, and both
      // records written anew.
      for (const auto& skill : skillFiles()) fs::remove(home_ / ".agent/skills" / skill);
      write(trashURL_ / (id + ".json"), original);
      write(trashURL_ / (copyKey + ".json"), copied);
      skills_->loadSkills();
      trash_->reload();
      dispatcher_.runPending();

      const std::string action = testCase.action;
      if (action.starts_with("restore")) trash_->restore(testCase.key);
      if (action.starts_with("delete")) trash_->deletePermanently(testCase.key);
      if (action == "empty") trash_->empty();
      dispatcher_.runPending();
      // skillFiles() reads the manager's list, so the folder is loaded again before the
      // comparison.
      skills_->loadSkills();

      EXPECT_EQ(fs::exists(trashURL_ / (id + ".json")), testCase.originalStays) << action;
      EXPECT_EQ(fs::exists(trashURL_ / (copyKey + ".json")), testCase.copyStays) << action;
      EXPECT_EQ(skillFiles(), testCase.skillsAfter) << action;
      // Each flag counts as 0 or 1, so the sum is the number of records that should remain.
      EXPECT_EQ(trash_->items().size(),
                std::size_t{testCase.originalStays} + std::size_t{testCase.copyStays})
          << action;
    }
    // Clears this copy before the next key; otherwise three records would be listed where two are
    // expected.
    fs::remove(trashURL_ / (copyKey + ".json"));
  }
}

TEST_F(TrashManagerTest, DeletePermanentlyRemovesOnlyThatRecord) {
  const std::string first = trashSkill("first", "1.md");
  trashSkill("second", "2.md");
  trash_->deletePermanently(first);
  EXPECT_THAT(itemNames(), ElementsAre("second"));
  // Only a UUID names a record file.
  write(home_ / ".agent/keep.json", "{}");
  // Joined to the trash folder, this key would lead to .agent/keep.json. Neither call may remove
  // it or disturb the record that is left.
  trash_->deletePermanently("../keep");
  trash_->removeRecordFile("../keep");
  EXPECT_TRUE(fs::exists(home_ / ".agent/keep.json"));
  EXPECT_THAT(itemNames(), ElementsAre("second"));
}

TEST_F(TrashManagerTest, AutoCleanRemovesRecordsPastTheRetentionOnly) {
  const auto start = now_;
  for (const int age : {31, 30, 29, 0}) {
    // Sets the clock back for each record, so 31 gives one dated 31 days before the start. The
    // records are named by their age at that start.
    now_ = start - age * kDay;
    trashSkill(std::to_string(age) + " days", std::to_string(age) + ".md");
  }
  now_ = start;

  // Zero, a negative number and the largest possible one leave all four records. The largest would
  // overflow if the days were turned into clock ticks without a check.
  trash_->autoClean(0);
  trash_->autoClean(-5);
  trash_->autoClean(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(recordFiles().size(), 4u);

  trash_->autoClean(30);
  EXPECT_EQ(recordFiles().size(), 3u);
  // Exactly thirty days old is not yet past the cut-off.
  EXPECT_THAT(itemNames(), ElementsAre("0 days", "29 days", "30 days"));

  // Two days on, the records named 30 and 29 days are 32 and 31 days old and pass the cut-off,
  // while "0 days" is just two days old.
  now_ += 2 * kDay;
  trash_->autoClean(30);
  EXPECT_THAT(itemNames(), ElementsAre("0 days"));
}

TEST(TrashRetention, ComesFromTheUserDefaultsWithThirtyDaysByDefault) {
  InMemoryUserDefaults defaults;
  EXPECT_EQ(TrashManager::retentionDays(defaults), 30);
  // A fraction is cut, so 7.9 gives 7, and a number beyond the range becomes the largest one. A
  // text or a boolean gives the default of 30. Zero and negative numbers pass through, and
  // autoClean() removes nothing for them.
  const std::vector<std::pair<AnyCodable, std::int64_t>> cases{
      {7, 7}, {0, 0}, {-1, -1}, {7.9, 7}, {"7", 30}, {true, 30}, {1e300, INT64_MAX}};
  for (const auto& [value, days] : cases) {
    defaults.setValue("TrashRetentionDays", value);
    EXPECT_EQ(TrashManager::retentionDays(defaults), days) << value;
  }
}

TEST_F(TrashManagerTest, RestoredServersSkillsAndRulesAvoidTakenNames) {
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {"files": {"command": "old"}}})");
  write(home_ / ".agent/skills/notes.md", "---\nname: Notes\n---\n");
  write(home_ / ".agent/rules/style.md", "Mine\n");
  servers_->loadServers();
  skills_->loadSkills();
  rules_->loadRules();

  ServerEntry entry;
  entry.command = "npx";
  entry.args = std::vector<std::string>{"files"};
  // Two records of one server name and two of one skill file meet an item that is already there,
  // so each pair needs two free names: first the suffix -restored, then -restored-2.
  for (int i = 0; i < 2; ++i) {
    trash_->trashServer("files", entry);
    trash_->trashSkill("Notes", "notes.md", "---\nname: Notes " + std::to_string(i) + "\n---\n");
  }
  trash_->trashRule("style.md", "Restored\n", true, false);
  EXPECT_EQ(itemNames().size(), 5u);

  while (!trash_->items().empty()) {
    // Takes the last item afresh each time, because the list is shorter once the dispatcher has
    // run. The id serves as the key here, since the trash named these files by it.
    trash_->restore(trash_->items().back().id);
    dispatcher_.runPending();
  }
  EXPECT_THAT(recordFiles(), IsEmpty());

  const auto config = StoreManager(home_ / ".agent").readRouterConfig();
  ASSERT_EQ(config.mcpServers.size(), 3u);
  // The server that was there keeps its name and entry; it is the restored ones that give way.
  EXPECT_EQ(config.mcpServers.at("files").command, "old");
  EXPECT_EQ(config.mcpServers.at("files-restored"), entry);
  EXPECT_EQ(config.mcpServers.at("files-restored-2"), entry);

  // In byte order the hyphen sorts before the full stop, which puts notes-restored-2.md ahead of
  // notes-restored.md and notes.md last.
  EXPECT_THAT(skillFiles(), ElementsAre("notes-restored-2.md", "notes-restored.md", "notes.md"));
  EXPECT_EQ(readFile(home_ / ".agent/rules/style-restored.md"), "Restored\n");
  EXPECT_EQ(readFile(home_ / ".agent/rules/style.md"), "Mine\n");
  const auto state = StoreManager(home_ / ".agent").readRulesState();
  // The flags passed to trashRule(), active but not global, are stored under the new file name.
  EXPECT_TRUE(state.at("style-restored.md").isActive);
  EXPECT_FALSE(state.at("style-restored.md").isGlobal);
}

TEST_F(TrashManagerTest, RestoreThatFailsKeepsTheRecord) {
  ServerEntry entry;
  entry.command = "npx";
  trash_->trashServer("files", entry);
  trash_->trashSkill("Notes", "notes.md", "text");
  dispatcher_.runPending();
  ASSERT_EQ(trash_->items().size(), 2u);

  // router_config.json that cannot be read is never overwritten, so the server cannot come back.
  write(home_ / ".agent/router_config.json", "{ broken");
  // A file where the skills folder should be.
  write(home_ / ".agent/skills", "not a folder");
  // Starts after the set-up, so the lines it holds come from the failing restores.
  ScopedAppLogCapture log;
  // Goes over a copy, because a restore can change the list that items() refers to.
  for (const auto& item : std::vector<TrashedItem>(trash_->items())) trash_->restore(item.id);

  // A record goes only after its item is back, so both are still on disk and in the list.
  EXPECT_EQ(recordFiles().size(), 2u);
  EXPECT_EQ(itemNames().size(), 2u);
  EXPECT_EQ(readFile(home_ / ".agent/router_config.json"), "{ broken");
  std::vector<std::string> failures;
  for (const auto& line : log.lines()) {
    // Picks out the restore failures, as other lines may be logged on the way.
    if (line.starts_with("Failed to restore")) failures.push_back(line);
  }
  // Both records carry the same date, so the order in which they are tried is not fixed and the
  // match ignores it.
  EXPECT_THAT(failures,
              ::testing::UnorderedElementsAre(StartsWith("Failed to restore server files: "),
                                              StartsWith("Failed to restore skill notes.md: ")));

  // Once the store is usable again the same records restore and go.
  fs::remove(home_ / ".agent/skills");
  fs::remove(home_ / ".agent/router_config.json");
  for (const auto& item : std::vector<TrashedItem>(trash_->items())) trash_->restore(item.id);
  EXPECT_THAT(recordFiles(), IsEmpty());
  EXPECT_TRUE(fs::exists(home_ / ".agent/skills/notes.md"));
}

TEST_F(TrashManagerTest, UndecodablePayloadOrUnknownIdChangesNothing) {
  // The record itself is sound, but its payload has a number where the file name should be a text,
  // so it can be listed and not restored.
  EXPECT_TRUE(trash_->trash(TrashKind::rule, "broken", std::string_view(R"({"filename": 1})")));
  const auto id = itemNames().empty() ? std::string() : trash_->items().front().id;
  ScopedAppLogCapture log;
  // Three ways for a restore to come to nothing: a payload that cannot be decoded, a well-formed
  // id without a record, and a text that is no id. None of them logs a line.
  trash_->restore(id);
  trash_->restore("00000000-0000-4000-8000-000000000000");
  trash_->restore("not an id");
  EXPECT_EQ(recordFiles().size(), 1u);
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_FALSE(fs::exists(home_ / ".agent/rules"));

  // An id no longer listed is read from its file.
  const auto restoredId = trashSkill("late", "late.md");
  auto fresh =
      std::make_unique<TrashManager>(trashURL_, dispatcher_, *restorer_, [this] { return now_; });
  // This second manager on the same folder is asked before the dispatcher has run, so it has to go
  // to the record file itself.
  fresh->restore(restoredId);
  EXPECT_TRUE(fs::exists(home_ / ".agent/skills/late.md"));
  EXPECT_FALSE(fs::exists(trashURL_ / (restoredId + ".json")));
}

TEST_F(TrashManagerTest, FailuresToRecordAreLoggedAndReported) {
  ScopedAppLogCapture log;
  // The byte ff is not valid UTF-8 and cannot go into JSON text. In this call it spoils the
  // payload, in the next the record's own name, and the two failures are logged differently.
  EXPECT_FALSE(trash_->trash(TrashKind::skill, "bad", SkillPayload{"bad\xff.md", "x"}));
  EXPECT_FALSE(trash_->trash(TrashKind::skill, "bad\xff", std::string_view("{}")));
  EXPECT_THAT(recordFiles(), IsEmpty());

  fs::remove_all(trashURL_);
  // A file at this path makes the folder impossible to create, so the next write has to fail.
  write(trashURL_, "a file where the folder should be");
  EXPECT_FALSE(trash_->trashSkill("Notes", "notes.md", "text"));
  // Expects exactly one line for each refused call, in the order of the calls.
  EXPECT_THAT(log.lines(),
              ElementsAre(StartsWith("TrashManager: failed to encode payload for bad: "),
                          StartsWith("TrashManager: failed to write record for bad\xff: "),
                          StartsWith("TrashManager: failed to write record for Notes: ")));
  EXPECT_THAT(itemNames(), IsEmpty()) << "a folder that cannot be listed lists nothing";

  // The skill manager keeps a skill the trash could not take.
  write(home_ / ".agent/skills/notes.md", "---\nname: Notes\n---\n");
  skills_->loadSkills();
  // The skill file may go only once the trash has taken it; here the trash refuses, so the file
  // stays.
  skills_->deleteSkill(skillID("notes.md"));
  EXPECT_TRUE(fs::exists(home_ / ".agent/skills/notes.md"));
}

// The records hold whole server entries, env values included: a link in the folder's place is
// neither listed through nor written through (a write replaces it by a folder of the store's
// own), and records are readable by the user only.
TEST_F(TrashManagerTest, ALinkInTheFoldersPlaceIsNeverFollowed) {
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directories(elsewhere);
  TrashedItem planted;
  planted.id = "00000000-0000-4000-8000-000000000001";
  planted.kind = TrashKind::skill;
  planted.name = "planted";
  planted.payload = SkillPayload{"planted.md", "# planted"}.encoded();
  // A valid record, so it would be listed if the link were followed; an empty list then means that
  // the link was not.
  write(elsewhere / (planted.id + ".json"), planted.encoded());
  fs::remove_all(trashURL_);
  fs::create_directory_symlink(elsewhere, trashURL_);

  trash_->reload();
  EXPECT_THAT(itemNames(), IsEmpty());
  // Restoring by key reads the record file without the list, so this way in is tried as well.
  trash_->restore(planted.id);
  EXPECT_FALSE(fs::exists(home_ / ".agent/skills/planted.md"));

  ServerEntry entry;
  entry.command = "npx";
  entry.env = std::map<std::string, std::string>{{"TOKEN", "s3cret"}};
  EXPECT_TRUE(trash_->trashServer("files", entry));
  // The write put a real folder where the link was. The folder it led to still holds just the
  // planted record, so the new one was not written there.
  EXPECT_FALSE(fs::is_symlink(trashURL_));
  EXPECT_THAT(itemNames(), ElementsAre("files"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(elsewhere / (planted.id + ".json")));
  const auto files = recordFiles();
  ASSERT_EQ(files.size(), 1u);
  constexpr auto groupAndOthers = fs::perms::group_all | fs::perms::others_all;
  // Looks at the group and other bits alone: none may be set on the record, nor on the folder
  // below.
  EXPECT_EQ(fs::status(files.front()).permissions() & groupAndOthers, fs::perms::none);
  EXPECT_EQ(fs::status(trashURL_).permissions() & groupAndOthers, fs::perms::none);

  // A record that is itself a link is not listed, and deleting it removes the link only.
  fs::create_symlink(elsewhere / (planted.id + ".json"), trashURL_ / "linked.json");
  trash_->reload();
  EXPECT_THAT(itemNames(), ElementsAre("files"));
  trash_->deletePermanently("linked");
  // symlink_status looks at the link itself, whereas a plain exists() would follow it and report
  // on the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(trashURL_ / "linked.json")));
  EXPECT_TRUE(fs::exists(elsewhere / (planted.id + ".json")));
}

// An item an agent (or a refresh) replaced goes back in its place, and the item there now goes
// to the Trash as replaced, so nothing is lost either way and no second copy appears beside it.
// With nothing in its place, it comes back under its own name.
TEST_F(TrashManagerTest, AReplacedItemGoesBackInItsPlace) {
  ServerEntry oldEntry;
  oldEntry.command = "old-notes";
  ServerEntry newEntry;
  newEntry.command = "new-notes";
  struct Case {
    TrashKind kind;
    std::string name;
    std::string payload;  // the replaced item
    fs::path place;       // where it goes back
    std::string now;      // what is there now (empty: nothing)
    std::string back;     // what the place holds after the restore
  };
  // The first two cases have something in the item's place and end in a swap; the third has
  // nothing there and is a plain return. The expected texts follow the order of the fields.
  const std::vector<Case> cases{
      {TrashKind::skill, "Commit Helper", SkillPayload{"commit-helper.md", "# old"}.encoded(),
       home_ / ".agent/skills/commit-helper.md", "# agent's", "# old"},
      {TrashKind::rule, "style.md", RulePayload{"style.md", "Old\n", true, true}.encoded(),
       home_ / ".agent/rules/style.md", "Agent's\n", "Old\n"},
      {TrashKind::skill, "Gone", SkillPayload{"gone.md", "# gone"}.encoded(),
       home_ / ".agent/skills/gone.md", "", "# gone"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Starts each case without records. The trash makes its folder again when it next writes.
    fs::remove_all(trashURL_);
    if (!testCase.now.empty()) write(testCase.place, testCase.now);
    skills_->loadSkills();
    rules_->loadRules();
    // The last argument marks the record as replaced, which makes its restore go to the old place
    // instead of picking a free name.
    ASSERT_TRUE(trash_->trash(testCase.kind, testCase.name, testCase.payload, true));
    dispatcher_.runPending();
    ASSERT_EQ(trash_->items().size(), 1u);
    EXPECT_TRUE(trash_->items().front().replaced);

    trash_->restore(trash_->keys().front());
    dispatcher_.runPending();
    EXPECT_EQ(readFile(testCase.place), testCase.back);
    // Counts the entries in the item's folder: one means that the swap left no second copy there.
    EXPECT_EQ(std::distance(fs::directory_iterator(testCase.place.parent_path()),
                            fs::directory_iterator()),
              1)
        << "no copy beside it";
    // With nothing in the place, the restore had nothing to put in the Trash, so no record
    // remains.
    if (testCase.now.empty()) {
      EXPECT_THAT(trash_->items(), IsEmpty());
      continue;
    }
    ASSERT_EQ(trash_->items().size(), 1u);
    const TrashedItem& kept = trash_->items().front();
    EXPECT_TRUE(kept.replaced);
    EXPECT_EQ(kept.kind, testCase.kind);
    // Skills and rules have payloads of different types, so the kind decides which decoder reads
    // the text.
    const std::string keptText = kept.kind == TrashKind::skill
                                     ? SkillPayload::decode(kept.payload).content
                                     : RulePayload::decode(kept.payload).content;
    EXPECT_EQ(keptText, testCase.now);
    // The next case may use the same folder and expects one entry there, so this item has to go.
    fs::remove(testCase.place);
  }

  // A server: its entry goes back under its name; the entry there now is kept.
  fs::remove_all(trashURL_);
  write(home_ / ".agent/router_config.json",
        R"({"mcpServers": {"notes": {"command": "new-notes"}}})");
  // Makes the manager take up the file just written, so that "notes" is taken when the restore
  // comes.
  servers_->loadServers();
  ASSERT_TRUE(
      trash_->trash(TrashKind::server, "notes", ServerPayload{"notes", oldEntry}.encoded(), true));
  dispatcher_.runPending();
  trash_->restore(trash_->keys().front());
  dispatcher_.runPending();
  const auto config = StoreManager(home_ / ".agent").readRouterConfig();
  // One server means that the old entry went back under its own name and no "notes-restored" was
  // added.
  ASSERT_EQ(config.mcpServers.size(), 1u);
  EXPECT_EQ(config.mcpServers.at("notes"), oldEntry);
  ASSERT_EQ(trash_->items().size(), 1u);
  EXPECT_TRUE(trash_->items().front().replaced);
  EXPECT_EQ(ServerPayload::decode(trash_->items().front().payload).entry, newEntry);
}

TEST_F(TrashManagerTest, PublicationAfterTheManagerIsGoneIsDropped) {
  // Leaves a publication waiting in the dispatcher, which the test does not run until the manager
  // is gone.
  trash_->reload();
  // The managers hold a plain pointer to the trash, so they are cut off before it is destroyed.
  servers_->setTrash(nullptr);
  skills_->setTrash(nullptr);
  rules_->setTrash(nullptr);
  trash_.reset();
  // The waiting publication runs now and has to do nothing, since the manager it was meant for no
  // longer exists.
  EXPECT_NO_FATAL_FAILURE(dispatcher_.runPending());
}

}  // namespace
}  // namespace varno
