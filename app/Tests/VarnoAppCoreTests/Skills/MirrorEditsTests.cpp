#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <thread>

#include "Skills/MirrorRenders.hpp"
#include "Managers/Home/LoginItem.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/SkillTextEdit.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "Managers/Uninstall/UninstallCoordinator.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "Trash/FakeTrash.hpp"
#include "VarnoTestSupport/FolderEntries.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Wiring/WiringFixture.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

class NoLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return false; }
  void registerItem() override {}
  void unregisterItem() override {}
};

// One change the user makes in a skill where a client reads it.
struct Edit {
  std::string name;
  // "notes" is kept as one file in the library, "kit" as a folder with scripts/run.sh.
  std::string skill;
  // The file changed, relative to the skill's folder.
  std::string path;
  enum class How {
    appended,
    renamedOver,
    written,
    // A file of 9 MiB (sparse) beginning with the marker.
    writtenLarge,
    // A link whose destination is the marker.
    linked,
  } how;
  // The user's words, which must survive.
  std::string marker;
  // Where it goes: into the library where it can hold it, else into the Trash; what the mirror
  // cannot carry (a hidden file, a file over a skill's bounds, a link) stays where it is.
  enum class Goes { intoLibrary, intoTheTrash, staysWhereItIs } goes;
};

void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

const std::vector<Edit> kEdits = {
    {"SkillFileChangedInPlace", "notes", "SKILL.md", Edit::How::appended, "Always date each note.",
     Edit::Goes::intoLibrary},
    {"SkillFileReplacedByRename", "notes", "SKILL.md", Edit::How::renamedOver,
     "Write notes in English.", Edit::Goes::intoLibrary},
    {"FileAddedAtTheTop", "notes", "checklist.md", Edit::How::written, "- [ ] dated\n",
     Edit::Goes::intoTheTrash},
    {"FileAddedUnderScripts", "notes", "scripts/lint.sh", Edit::How::written,
     "#!/bin/sh\nlint notes\n", Edit::Goes::intoTheTrash},
    {"FolderSkillFileAddedAtTheTop", "kit", "checklist.md", Edit::How::written, "- [ ] ran\n",
     Edit::Goes::intoLibrary},
    {"FolderSkillScriptChanged", "kit", "scripts/run.sh", Edit::How::written, "echo run --fast\n",
     Edit::Goes::intoLibrary},
    {"FolderSkillFileAddedUnderScripts", "kit", "scripts/lint.sh", Edit::How::written,
     "#!/bin/sh\nlint kit\n", Edit::Goes::intoLibrary},
    {"HiddenFileAddedToAFolderSkill", "kit", ".env.local", Edit::How::written, "KIT_TOKEN=local\n",
     Edit::Goes::staysWhereItIs},
    {"LargeFileAddedToAFolderSkill", "kit", "data.bin", Edit::How::writtenLarge, "kit data",
     Edit::Goes::staysWhereItIs},
    {"LinkAddedToAFolderSkill", "kit", "templates/readme-link", Edit::How::linked,
     "../../README.md", Edit::Goes::staysWhereItIs},
    {"HiddenFileAddedToAOneFileSkill", "notes", ".env.local", Edit::How::written,
     "NOTES_TOKEN=local\n", Edit::Goes::staysWhereItIs},
};

// The clients' folders the edit is made through.
const std::vector<std::string> kClientFolders = {".claude/skills", ".codex/skills",
                                                 ".agents/skills"};

// What comes after the edit.
enum class Then { renderedAgain, synced, switchedOff, deleted, restored, uninstalled };
const std::vector<Then> kThens = {Then::renderedAgain, Then::synced,   Then::switchedOff,
                                  Then::deleted,       Then::restored, Then::uninstalled};
std::string nameOf(Then then);
void PrintTo(Then then, std::ostream* out) { *out << nameOf(then); }

std::string nameOf(Then then) {
  switch (then) {
    case Then::renderedAgain:
      return "RenderedAgain";
    case Then::synced:
      return "Synced";
    case Then::switchedOff:
      return "SwitchedOff";
    case Then::deleted:
      return "Deleted";
    case Then::restored:
      return "Restored";
    case Then::uninstalled:
      return "Uninstalled";
  }
  return "";
}

using Case = std::tuple<Edit, std::string, Then>;

// Varno's skills linked into Claude Code, Codex and the shared folder over a temporary home, the
// user's setup captured before, then the user edits a skill where a client reads it.
class MirrorClientsTest : public testing::WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    library_.emplace(home_, guard_);
    library_->setTrash(&trash_);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    for (const auto* client : {".claude", ".codex", ".agents"}) {
      fs::create_directories(home_ / client);
    }
    ASSERT_TRUE(library_->installSkill("notes", "---\ndescription: Keeps notes\n---\nWrite notes.",
                                       {}, true, false));
    if (injector_) testing::finishRenders(*injector_, dispatcher_);
    ASSERT_TRUE(library_->installSkill("kit", "Use scripts/run.sh.",
                                       {{"scripts/run.sh", "echo run\n"}}, true, false));
    if (injector_) testing::finishRenders(*injector_, dispatcher_);
    env_ =
        OnboardingSafety::makeEnv(home_, manager_->profiles(), home_ / ".agent/router_config.json",
                                  home_ / ".agent/skills", home_ / ".agent/rules");
    OnboardingSafety::capture(env_);
    for (const auto& target : SkillTarget::all(home_)) injector_->inject(target);
    for (const auto& folder : kClientFolders) {
      ASSERT_TRUE(fs::is_symlink(home_ / folder / "notes")) << folder;
    }
  }

  static void apply(const Edit& edit, const fs::path& file) {
    switch (edit.how) {
      case Edit::How::appended:
        std::ofstream(file, std::ios::app) << edit.marker << "\n";
        break;
      case Edit::How::renamedOver: {
        // As an editor or `sed -i` saves: a new file moved over the old one.
        std::string text = readText(file);
        text.replace(text.find("Write notes."), 12, edit.marker);
        const fs::path staged = file.parent_path() / ".SKILL.md.swp";
        writeText(staged, text);
        fs::rename(staged, file);
        break;
      }
      case Edit::How::written:
        writeText(file, edit.marker);
        break;
      case Edit::How::writtenLarge: {
        writeText(file, edit.marker);
        std::error_code error;
        fs::resize_file(file, 9u * 1024 * 1024, error);
        ASSERT_FALSE(error);
        break;
      }
      case Edit::How::linked:
        fs::create_directories(file.parent_path());
        fs::create_symlink(edit.marker, file);
        break;
    }
  }

  // Whether the entry at `path` is what the edit put there.
  static bool holds(const fs::path& path, const Edit& edit) {
    std::error_code error;
    if (edit.how == Edit::How::linked) return fs::read_symlink(path, error) == edit.marker;
    return readText(path).find(edit.marker) != std::string::npos;
  }

  // Every file of the library holding the marker.
  std::vector<fs::path> inLibrary(const std::string& marker) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(library_->skillsDirectory())) {
      if (entry.is_regular_file() && readText(entry.path()).find(marker) != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // The Trash's records of skills, with their payloads.
  std::vector<std::pair<TrashedItem, SkillPayload>> trashed() const {
    std::vector<std::pair<TrashedItem, SkillPayload>> items;
    const fs::path folder = home_ / ".agent/.trash";
    if (!fs::exists(folder)) return items;
    for (const auto& entry : fs::directory_iterator(folder)) {
      auto item = TrashedItem::decode(readText(entry.path()));
      if (item.kind != TrashKind::skill) continue;
      auto payload = SkillPayload::decode(item.payload);
      items.emplace_back(std::move(item), std::move(payload));
    }
    return items;
  }

  // The Trash's record holding the marker, if one does.
  std::optional<std::pair<TrashedItem, SkillPayload>> trashedWith(const std::string& marker) const {
    for (auto& [item, payload] : trashed()) {
      bool holds = payload.content.find(marker) != std::string::npos;
      for (const auto& [path, bytes] : payload.files) {
        holds = holds || bytes.find(marker) != std::string::npos;
      }
      if (holds) return std::make_pair(item, payload);
    }
    return std::nullopt;
  }

  std::string notices() const { return joinText(injector_->editNotices(), "\n"); }

  UninstallCoordinator uninstaller() {
    rules_.emplace(home_, guard_);
    rulesInjector_.emplace(*rules_, *library_, defaults_, dispatcher_);
    return UninstallCoordinator(
        {*manager_, *injector_, *rulesInjector_, loginItem_, std::nullopt, std::nullopt});
  }

  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
  std::optional<SystemRuleManager> rules_;
  std::optional<RulesInjector> rulesInjector_;
  NoLoginItem loginItem_;
  SafetyEnv env_;
};

class MirrorEditsTest : public MirrorClientsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MirrorEditsTest, TheUsersBytesStayUnderTheHomeAndTheChangeIsNamed) {
  const auto& [edit, clientFolder, then] = GetParam();
  const fs::path edited = home_ / clientFolder / edit.skill / edit.path;
  apply(edit, edited);
  const std::string libraryBefore = readText(library_->skillsDirectory() / "notes.md");
  // Where the user made it, as the result names it: through the client's link, or, once the
  // links are gone, where it lies in the store.
  const std::string where = then == Then::uninstalled ? "~/.agent/skills-rendered/" + edit.skill
                                                      : "~/" + clientFolder + "/" + edit.skill;

  std::optional<OnboardingSafety::RestoreReport> restored;
  switch (then) {
    case Then::renderedAgain:
      injector_->regenerateMirror();
      break;
    case Then::synced:
      for (const auto& target : SkillTarget::all(home_)) injector_->inject(target);
      break;
    case Then::switchedOff:
      library_->setActive(false, {edit.skill});
      testing::finishRenders(*injector_, dispatcher_);
      break;
    case Then::deleted: {
      std::string id;
      for (const auto& skill : library_->skills()) {
        if (skill.title == edit.skill) id = skill.id;
      }
      library_->deleteSkill(id);
      testing::finishRenders(*injector_, dispatcher_);
      break;
    }
    case Then::restored:
      restored = OnboardingSafety::restore(env_);
      // The application reloads the library the restore wrote.
      library_->loadSkills();
      testing::finishRenders(*injector_, dispatcher_);
      break;
    case Then::uninstalled: {
      auto coordinator = uninstaller();
      coordinator.run();
      if (edit.goes == Edit::Goes::staysWhereItIs) {
        // What the mirror cannot carry stays where the client read it, in a real folder.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(home_ / clientFolder / edit.skill)));
        EXPECT_FALSE(fs::exists(
            fs::symlink_status(home_ / ".agent/skills-rendered" / edit.skill / edit.path)))
            << "no client reaches the mirror any more";
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / clientFolder / edit.skill)));
        // The store stays as it is, the user's change in it too, until the next render keeps
        // it.
        EXPECT_TRUE(holds(home_ / ".agent/skills-rendered" / edit.skill / edit.path, edit));
      }
      injector_->regenerateMirror();
      break;
    }
  }

  if (then == Then::restored) {
    ASSERT_TRUE(restored && restored->keptIn);
    // Kept where the first client reading it had it, in the folder the result names.
    EXPECT_TRUE(holds(*restored->keptIn / ".claude/skills" / edit.skill / edit.path, edit));
    EXPECT_EQ(readText(library_->skillsDirectory() / "notes.md"), libraryBefore)
        << "the restored library stays as captured";
    EXPECT_THAT(inLibrary(edit.marker), IsEmpty());
    if (edit.goes == Edit::Goes::staysWhereItIs) {
      EXPECT_FALSE(
          fs::exists(fs::symlink_status(home_ / ".agent/skills-rendered" / edit.skill / edit.path)))
          << "no client reaches the mirror any more";
      EXPECT_FALSE(trashedWith(edit.marker));
    }
  } else if (edit.goes == Edit::Goes::staysWhereItIs) {
    if (then == Then::uninstalled) {
      EXPECT_TRUE(holds(edited, edit)) << "it stays where the user put it";
    } else {
      EXPECT_TRUE(holds(home_ / ".agent/skills-rendered" / edit.skill / edit.path, edit))
          << "it stays where the user put it";
      EXPECT_TRUE(holds(edited, edit)) << "the client sees it";
    }
    EXPECT_FALSE(
        fs::exists(fs::symlink_status(library_->skillsDirectory() / edit.skill / edit.path)))
        << "never taken into the library";
    EXPECT_FALSE(trashedWith(edit.marker));
    EXPECT_THAT(notices(), ::testing::Not(HasSubstr("every agent")));
    if (then == Then::deleted) {
      for (const auto& skill : library_->skills()) {
        EXPECT_NE(skill.title, edit.skill) << "the skill could not be deleted";
      }
    }
  } else if (edit.goes == Edit::Goes::intoLibrary && then != Then::deleted) {
    EXPECT_THAT(inLibrary(edit.marker), ::testing::SizeIs(1));
    EXPECT_FALSE(trashedWith(edit.marker));
    EXPECT_THAT(notices(), HasSubstr("now part of the skill in your library"));
    if (then != Then::switchedOff && then != Then::uninstalled) {
      EXPECT_THAT(readText(edited), HasSubstr(edit.marker)) << "the client reads it on";
    }
  } else {
    const auto kept = trashedWith(edit.marker);
    ASSERT_TRUE(kept) << notices();
    EXPECT_EQ(kept->second.filename, edit.skill);
    EXPECT_THAT(kept->first.note.value_or(""), HasSubstr(where));
    EXPECT_THAT(notices(), HasSubstr("in the Trash"));
  }
  // Named where it is Varno's to tell: not what went back to the client's folder with the links.
  if (then != Then::restored &&
      !(then == Then::uninstalled && edit.goes == Edit::Goes::staysWhereItIs)) {
    EXPECT_THAT(notices(), HasSubstr(edit.path));
    EXPECT_THAT(notices(), HasSubstr(where));
  }

  // Kept once: a later render finds nothing more of the user's.
  const auto told = injector_->editNotices().size();
  const auto inTrash = trashed().size();
  injector_->regenerateMirror();
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_EQ(injector_->editNotices().size(), told);
  EXPECT_EQ(trashed().size(), inTrash);
}

INSTANTIATE_TEST_SUITE_P(EveryEditEveryClientEveryPath, MirrorEditsTest,
                         ::testing::Combine(::testing::ValuesIn(kEdits),
                                            ::testing::ValuesIn(kClientFolders),
                                            ::testing::ValuesIn(kThens)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string folder = std::get<1>(info.param).substr(1);
                           folder = folder.substr(0, folder.find('/'));
                           folder[0] = static_cast<char>(
                               std::toupper(static_cast<unsigned char>(folder[0])));
                           return std::get<0>(info.param).name + "Through" + folder + "Then" +
                                  nameOf(std::get<2>(info.param));
                         });

// How Varno's skills leave the clients.
enum class Road { syncSheetRemove, uninstall, restore };

class MirrorLeftOutTest : public MirrorClientsTest, public ::testing::WithParamInterface<Road> {};

// What the user left in a client's skill folder that the mirror cannot carry (a hidden file, a
// file over 8 MiB, a link), put there through the client's link, is never left where no client
// shows it when Varno's skills leave the client: it stays in the client's folder, now a real
// folder, or, for the restore (which puts every covered folder back as captured), in the kept
// folder its result names.
TEST_P(MirrorLeftOutTest, WhatTheMirrorCannotCarryIsNeverHidden) {
  const fs::path skill = home_ / ".claude/skills/kit";
  writeText(skill / ".env.local", "KIT_TOKEN=local\n");
  writeText(skill / "data.bin", "kit data");
  fs::resize_file(skill / "data.bin", 9u * 1024 * 1024);
  fs::create_directories(skill / "templates");
  fs::create_symlink("../../README.md", skill / "templates/readme-link");
  injector_->regenerateMirror();
  const auto holdsAll = [](const fs::path& folder) {
    return readText(folder / ".env.local") == "KIT_TOKEN=local\n" &&
           fs::file_size(folder / "data.bin") == 9u * 1024 * 1024 &&
           readText(folder / "data.bin").starts_with("kit data") &&
           fs::read_symlink(folder / "templates/readme-link") == "../../README.md";
  };
  const fs::path mirror = home_ / ".agent/skills-rendered/kit";

  switch (GetParam()) {
    case Road::syncSheetRemove: {
      EXPECT_GT(injector_->remove(SkillTarget::all(home_)[0]).removed, 0);
      ASSERT_TRUE(realFolderAt(skill));
      EXPECT_TRUE(holdsAll(skill));
      // The other clients still read the skill, with what the user put in it.
      EXPECT_TRUE(holdsAll(home_ / ".codex/skills/kit"));
      break;
    }
    case Road::uninstall: {
      auto coordinator = uninstaller();
      coordinator.run();
      for (const auto* client : {".claude", ".codex", ".agents"}) {
        const fs::path folder = home_ / client / "skills/kit";
        ASSERT_TRUE(realFolderAt(folder)) << folder;
        EXPECT_TRUE(holdsAll(folder)) << folder;
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status(mirror / "data.bin")))
          << "left behind where no client reads it";
      break;
    }
    case Road::restore: {
      const auto report = OnboardingSafety::restore(env_);
      ASSERT_TRUE(report.keptIn);
      EXPECT_TRUE(holdsAll(*report.keptIn / ".claude/skills/kit"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(skill))) << "the folder is back as captured";
      EXPECT_FALSE(fs::exists(fs::symlink_status(mirror / ".env.local")))
          << "left behind where no client reads it";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, MirrorLeftOutTest,
                         ::testing::Values(Road::syncSheetRemove, Road::uninstall, Road::restore),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           switch (info.param) {
                             case Road::syncSheetRemove:
                               return std::string("SyncSheetRemove");
                             case Road::uninstall:
                               return std::string("Uninstall");
                             case Road::restore:
                               return std::string("Restore");
                           }
                           return std::string();
                         });

// The library and the mirror over a temporary home, without clients: what a render does with
// what it finds in the mirror.
class MirrorRenderTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    mirror_ = home_ / ".agent/skills-rendered";
    library_.emplace(home_, guard_);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    ASSERT_TRUE(library_->installSkill("notes", "---\ndescription: Keeps notes\n---\nWrite notes.",
                                       {}, true, false));
    if (injector_) testing::finishRenders(*injector_, dispatcher_);
  }

  fs::path libraryFile() const { return library_->skillsDirectory() / "notes.md"; }
  fs::path mirrorFile() const { return mirror_ / "notes/SKILL.md"; }

  std::size_t trashCount() const {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(home_ / ".agent/.trash", error), end; !error && it != end;
         it.increment(error)) {
      ++count;
    }
    return count;
  }

  // The text of the one kept skill in the Trash.
  std::string trashedText() const {
    for (const auto& entry : fs::directory_iterator(home_ / ".agent/.trash")) {
      return SkillPayload::decode(TrashedItem::decode(readText(entry.path())).payload).content;
    }
    return {};
  }

  fs::path mirror_;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
};

// A folder an older version wrote (the record names none) is the mirror's only where it holds
// what would be rendered there now; anything else in it is kept, never taken into the library,
// since nothing tells who changed what.
TEST_F(MirrorRenderTest, AFolderTheRecordDoesNotNameIsJudgedByTodaysRendering) {
  const fs::path record = MirrorRecord::fileFor(mirror_);
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(fs::status(record).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(record.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::remove(record);
  injector_->regenerateMirror();
  EXPECT_THAT(injector_->editNotices(), IsEmpty());
  EXPECT_EQ(trashCount(), 0u);
  ASSERT_TRUE(fs::exists(record)) << "taken into the record as it is";

  // The same skill switched off while no record names its folder: it goes without a copy.
  fs::remove(record);
  library_->setActive(false, {"notes"});
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_FALSE(fs::exists(mirror_ / "notes"));
  EXPECT_EQ(trashCount(), 0u);

  library_->setActive(true, {"notes"});
  testing::finishRenders(*injector_, dispatcher_);
  const std::string libraryText = readText(libraryFile());
  fs::remove(record);
  std::ofstream(mirrorFile(), std::ios::app) << "Older version, edited.\n";
  injector_->regenerateMirror();
  EXPECT_EQ(readText(libraryFile()), libraryText);
  EXPECT_THAT(trashedText(), HasSubstr("Older version, edited."));
  EXPECT_THAT(joinText(injector_->editNotices(), "\n"), HasSubstr("in the Trash"));
  EXPECT_THAT(readText(mirrorFile()), ::testing::Not(HasSubstr("Older version")));

  // A record edited by hand names nothing outside the mirror.
  writeText(record, R"({"folders": {"..": {"files": {}, "source": ""},
                        "notes": {"files": {"../../x": "0"}, "source": "notes.md"}}})");
  injector_->regenerateMirror();
  EXPECT_EQ(trashCount(), 1u);
  EXPECT_TRUE(fs::exists(mirrorFile()));
}

// The user changed the skill where a client reads it, and the library changed it too: the
// library keeps its own change, and the user's goes to the Trash; neither is written over.
TEST_F(MirrorRenderTest, AChangeOnBothSidesKeepsBoth) {
  std::ofstream(mirrorFile(), std::ios::app) << "The user's line.\n";
  writeText(libraryFile(), "<!--\ntitle: notes\nactive: true\n-->\nThe library's own words.");
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_THAT(readText(libraryFile()), ::testing::EndsWith("The library's own words."));
  EXPECT_THAT(trashedText(), HasSubstr("The user's line."));
  EXPECT_THAT(readText(mirrorFile()), HasSubstr("The library's own words."));
}

// The description the user changed goes into the library's header, and the body with it; the
// skill then renders as the user left it (its description as YAML needs it written).
TEST_F(MirrorRenderTest, AnEditedDescriptionAndBodyGoIntoTheSkillsOwnFile) {
  std::string text = readText(mirrorFile());
  text.replace(text.find("Keeps notes"), 11, "Keeps dated notes: always");
  text += "Date every note.\n";
  writeText(mirrorFile(), text);
  injector_->regenerateMirror();
  EXPECT_EQ(readText(libraryFile()),
            "<!--\ntitle: notes\ndescription: Keeps dated notes: always\nactive: true\n-->\n"
            "Write notes.\nDate every note.");
  text.replace(text.find("Keeps dated notes: always"), 25, "\"Keeps dated notes: always\"");
  EXPECT_EQ(readText(mirrorFile()), text);
  EXPECT_EQ(trashCount(), 0u);
}

// A file in the mirror that lacks words the library holds may be an editor's save of a copy read
// before the mirror wrote the library's newer text: it still goes into the library, and what the
// library held before is kept in the Trash first.
TEST_F(MirrorRenderTest, AnEditThatDropsTheLibrarysWordsKeepsThemInTheTrash) {
  std::string text = readText(mirrorFile());
  text.replace(text.find("Write notes."), 12, "An older copy, saved.");
  writeText(mirrorFile(), text);
  injector_->regenerateMirror();
  EXPECT_THAT(readText(libraryFile()), ::testing::EndsWith("An older copy, saved."));
  EXPECT_EQ(trashCount(), 1u);
  EXPECT_THAT(trashedText(), HasSubstr("Write notes."));
  EXPECT_EQ(readText(mirrorFile()), text);

  // Adding to the library's words drops nothing: nothing more is kept.
  writeText(mirrorFile(), text + "One line more.\n");
  injector_->regenerateMirror();
  EXPECT_THAT(readText(libraryFile()), ::testing::EndsWith("One line more."));
  EXPECT_EQ(trashCount(), 1u);
}

// What cannot be kept stays where it is: the render leaves the folder alone until it can.
TEST_F(MirrorRenderTest, AFolderWhoseChangesCannotBeKeptIsLeftAsItIs) {
  writeText(mirror_ / "notes/scripts/lint.sh", "lint\n");
  writeText(home_ / ".agent/.trash", "not a folder");
  injector_->regenerateMirror();
  EXPECT_EQ(readText(mirror_ / "notes/scripts/lint.sh"), "lint\n");
  EXPECT_THAT(injector_->editNotices(), IsEmpty());

  fs::remove(home_ / ".agent/.trash");
  injector_->regenerateMirror();
  EXPECT_FALSE(fs::exists(mirror_ / "notes/scripts"));
  EXPECT_EQ(trashCount(), 1u);
  EXPECT_THAT(joinText(injector_->editNotices(), "\n"), HasSubstr("scripts/lint.sh"));
}

// On a file system without renameat2's flags and hard links (vfat, exFAT, a virtual machine's
// shared folder), with leases or without, every change the library makes reaches the mirror,
// nothing of it is removed without its replacement, and what the user changes there still goes
// into the library.
TEST_F(MirrorRenderTest, TheMirrorWorksWithoutRenameFlagsOrHardLinks) {
  struct Seam {
    ~Seam() { MirrorReplace::pretendTheFileSystemLacks({}); }
  } seam;
  ASSERT_TRUE(library_->installSkill("kit", "Use scripts/run.sh.",
                                     {{"scripts/run.sh", "echo run\n", 0755}}, true, false));
  if (injector_) testing::finishRenders(*injector_, dispatcher_);
  const fs::path kit = library_->skillsDirectory() / "kit";
  const auto modeOf = [](const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  for (const bool leases : {true, false}) {
    SCOPED_TRACE(leases ? "with leases" : "without leases");
    MirrorReplace::pretendTheFileSystemLacks({!leases, true, true});
    const std::string round = leases ? "1" : "2";
    writeText(libraryFile(), readText(libraryFile()) + "\nLibrary line " + round + ".");
    writeText(kit / "scripts/run.sh", "echo run " + round + "\n");
    writeText(kit / ("added-" + round + ".txt"), "added " + round);
    if (!leases) fs::remove(kit / "added-1.txt");
    library_->loadSkills();
    testing::finishRenders(*injector_, dispatcher_);
    EXPECT_THAT(readText(mirrorFile()), HasSubstr("Library line " + round + "."));
    EXPECT_EQ(readText(mirror_ / "kit/scripts/run.sh"), "echo run " + round + "\n");
    EXPECT_EQ(modeOf(mirror_ / "kit/scripts/run.sh"), 0755u);
    EXPECT_EQ(readText(mirror_ / ("kit/added-" + round + ".txt")), "added " + round);
    EXPECT_EQ(fs::exists(mirror_ / "kit/added-1.txt"), leases);

    std::ofstream(mirrorFile(), std::ios::app) << "User line " << round << ".\n";
    if (!leases) {
      // Nothing tells without leases whether a writer is still at work on the file: a change is
      // judged once its stamp has settled.
      while (!FileStamp::ofPath(mirrorFile())->settledAt(realtimeNowNs())) {
        std::this_thread::yield();
      }
    }
    injector_->regenerateMirror();
    EXPECT_THAT(readText(libraryFile()), HasSubstr("User line " + round + "."));
    EXPECT_THAT(readText(mirrorFile()), HasSubstr("User line " + round + "."));

    library_->setActive(false, {"kit"});
    testing::finishRenders(*injector_, dispatcher_);
    EXPECT_FALSE(fs::exists(mirror_ / "kit"));
    library_->setActive(true, {"kit"});
    testing::finishRenders(*injector_, dispatcher_);
    EXPECT_EQ(readText(mirror_ / "kit/scripts/run.sh"), "echo run " + round + "\n");
  }
  EXPECT_EQ(trashCount(), 0u);
  EXPECT_THAT(injector_->editNotices(), ::testing::Each(HasSubstr("now part of the skill")));
  // Nothing of the mirror's own is left on its way in or out.
  EXPECT_THAT(testing::folderEntries(mirror_ / "notes"), ::testing::ElementsAre("SKILL.md"));
}

TEST(SkillTextEditTest, ABodyReplacedKeepsTheHeaderAndSetsTheDescriptionInItsForm) {
  struct Case {
    std::string text;
    std::optional<std::string> description;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {"<!--\ntitle: a\nactive: true\n-->\nOld.", std::nullopt,
       "<!--\ntitle: a\nactive: true\n-->\nNew."},
      {"<!--\ntitle: a\n-->\n\nOld.\n", std::nullopt, "<!--\ntitle: a\n-->\n\nNew.\n"},
      {"<!--\ntitle: a\nactive: true\n-->\nOld.", "Does: things",
       "<!--\ntitle: a\ndescription: Does: things\nactive: true\n-->\nNew."},
      {"<!--\ntitle: a\ndescription: old\n-->\nOld.", "\"quoted\"",
       "<!--\ntitle: a\ndescription: \"\"quoted\"\"\n-->\nNew."},
      {"<!--\ntitle: a\n-->\nOld.", "ends -->", std::nullopt},
      {"---\nname: a\n---\nOld.\n", "Does: things",
       "---\nname: a\ndescription: \"Does: things\"\n---\nNew.\n"},
      {"---\nname: a\ndescription: old\n---\nOld.", "new",
       "---\nname: a\ndescription: new\n---\nNew."},
      {"---\nname: a\ndescription: >\n  folded\n---\nOld.", "new", std::nullopt},
      {"---\r\nname: a\r\n---\r\nOld.", "new", "---\r\nname: a\r\ndescription: new\r\n---\r\nNew."},
      {"Old.\n", std::nullopt, "New.\n"},
      {"Old.", "new", "<!--\ndescription: new\n-->\nNew."},
      {"<!--\ntitle: a\n-->", std::nullopt, "<!--\ntitle: a\n-->\nNew."},
  };
  for (const auto& [text, description, result] : cases) {
    EXPECT_EQ(SkillTextEdit::withBody(text, "New.", description), result) << text;
  }
}

// A large tree the user keeps where a client reads a skill (a `node_modules`, a `.git`) costs
// each render no more than what a skill can carry: past a skill's bounds, and inside a hidden
// folder, nothing is listed, so the walk's work does not grow with the tree (counted: one
// status read per item listed).
TEST_F(MirrorRenderTest, TheJudgingWalkListsNoMoreThanASkillCanCarry) {
  const auto files = [](const std::string& top, int from, int to) {
    std::vector<SkillAsset> made;
    for (int package = from; package < to; ++package) {
      char name[16];
      std::snprintf(name, sizeof name, "pkg-%03d", package);
      for (int file = 0; file < 40; ++file) {
        made.push_back({top + "/" + name + "/file-" + std::to_string(file) + ".js", "x\n"});
      }
    }
    return made;
  };
  // A skill of as many files as one carries, rendered into the mirror.
  ASSERT_TRUE(
      library_->installSkill("lint", "Run the linter.", files("node_modules", 0, 25), true, false));
      if (injector_) testing::finishRenders(*injector_, dispatcher_);
  injector_->regenerateMirror();
  const fs::path folder = mirror_ / "lint";
  ASSERT_TRUE(fs::exists(folder / "node_modules/pkg-024/file-39.js"));
  const auto add = [&](const std::string& top, int from, int to) {
    for (const auto& file : files(top, from, to)) writeText(folder / file.relativePath, "x\n");
  };
  // The user installs more where the client reads the skill.
  add("node_modules", 25, 30);
  add(".git/objects", 0, 5);
  injector_->regenerateMirror();
  const auto listed = [&] {
    TreeWalk::Count count;
    injector_->regenerateMirror();
    return count.itemsByRoot()[folder.lexically_normal()];
  };
  const long long before = listed();
  EXPECT_GT(before, static_cast<long long>(SkillFolderFiles::maxFiles));
  EXPECT_LT(before, static_cast<long long>(SkillFolderFiles::maxFiles) + 100);

  add("node_modules", 30, 90);
  add(".git/objects", 5, 50);
  EXPECT_EQ(listed(), before) << "the walk lists what lies past a skill's bounds";
  EXPECT_THAT(joinText(injector_->editNotices(), "\n"), HasSubstr("node_modules"));
}

}  // namespace
}  // namespace varno
