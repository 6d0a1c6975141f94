#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "QuorlMCPStore/Files/FileStamp.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "Skills/MirrorRenders.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

// Varno's skills linked into Claude Code over a temporary home: "notes" kept as one file in the
// library, "kit" as a folder with scripts/run.sh.
class MirrorRaceTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    library_.emplace(home_, guard_);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    fs::create_directories(home_ / ".claude");
    ASSERT_TRUE(library_->installSkill("notes", "---\ndescription: Keeps notes\n---\nWrite notes.",
                                       {}, true, false));
    if (injector_) testing::finishRenders(*injector_, dispatcher_);
    ASSERT_TRUE(library_->installSkill("kit", "Use scripts/run.sh.",
                                       {{"scripts/run.sh", "echo run\n"}}, true, false));
    if (injector_) testing::finishRenders(*injector_, dispatcher_);
    claude_ = SkillTarget::all(home_)[0];
    injector_->inject(claude_);
    ASSERT_TRUE(fs::is_symlink(home_ / ".claude/skills/notes"));
  }

  std::optional<AgentSkill> skill(const std::string& title) const {
    for (const auto& found : library_->skills()) {
      if (found.title == title) return found;
    }
    return std::nullopt;
  }

  // The library changes the skill, so the mirror writes its SKILL.md anew.
  void changeInLibrary(const std::string& title, const std::string& line) {
    const auto found = skill(title);
    ASSERT_TRUE(found && found->fileURL);
    const fs::path file = AgentSkillManager::skillMarkdownURL(*found->fileURL);
    ASSERT_TRUE(library_->writeSkillText(*found, readText(file) + "\n" + line + "\n"));
    library_->loadSkills();
    testing::finishRenders(*injector_, dispatcher_);
  }

  // Where the user's lines can be, apart from each other: the live skill (its file in the
  // library and its mirror folder, which the clients read), copies kept under a name of their
  // own anywhere in the home, and the Trash's records of skills.
  struct Kept {
    std::string live;
    std::string copies;
    std::string trash;
  };
  Kept everythingKept() const {
    Kept kept;
    kept.live = readText(library_->skillsDirectory() / "notes.md");
    for (auto it = fs::recursive_directory_iterator(home_);
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_symlink() || !it->is_regular_file()) continue;
      const std::string text = readText(it->path());
      const fs::path folder = it->path().parent_path();
      if (folder == home_ / ".agent/skills-rendered/notes") {
        (it->path().filename() == "SKILL.md" ? kept.live : kept.copies) += "\n" + text;
      } else if (folder.filename() == ".trash") {
        try {
          const auto item = TrashedItem::decode(text);
          if (item.kind != TrashKind::skill) continue;
          const auto payload = SkillPayload::decode(item.payload);
          kept.trash += payload.content + "\n";
          for (const auto& [path, bytes] : payload.files) kept.trash += bytes + "\n";
        } catch (const std::exception&) {
        }
      } else if (!it->path().string().starts_with((home_ / ".agent/skills").string() + "/")) {
        kept.copies += "\n" + text;
      }
    }
    return kept;
  }

  // Starts a render on the worker with `start`, runs `meanwhile` here (the window's thread) once
  // the worker has judged the library's file for a take-back of the user's edit, the worker
  // waiting there until it is done, and hands the render's results over. False when the worker
  // never came there.
  bool whileTheWorkerTakesBack(const std::function<void()>& start,
                               const std::function<void()>& meanwhile) {
    const auto windowsThread = std::this_thread::get_id();
    std::atomic<int> judgedOnTheWorker{0};
    std::atomic<bool> done{false};
    MirrorWorkCounters::watch([&](MirrorWorkCounters::Work work) {
      if (work != MirrorWorkCounters::Work::libraryFileJudged ||
          std::this_thread::get_id() == windowsThread || judgedOnTheWorker++ > 0) {
        return;
      }
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    });
    start();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (judgedOnTheWorker == 0 && std::chrono::steady_clock::now() < bound) {
      std::this_thread::yield();
    }
    const bool came = judgedOnTheWorker == 1;
    if (came) meanwhile();
    done = true;
    testing::finishRenders(*injector_, dispatcher_);
    MirrorWorkCounters::watch({});
    return came;
  }

  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
  SkillTarget claude_;
};

// The ways a user saves a file, as editors and shells do.
struct UserSaves {
  // Appends one line through a descriptor of its own, as `echo … >>` does.
  static bool append(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string bytes = line + "\n";
    const bool whole =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && whole;
  }

  static std::optional<std::string> read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Saves the file with a line added, as an editor does: a new file beside it, renamed over it.
  // `seen`: what the save read of the file.
  static bool saveAsAnEditor(const fs::path& file, const std::string& line, int round,
                             std::string& seen) {
    const auto text = read(file);
    if (!text) return false;
    seen = *text;
    const fs::path staged = file.parent_path() / (".SKILL.md.swp" + std::to_string(round));
    {
      std::ofstream out(staged, std::ios::binary);
      if (!(out << *text << line << "\n")) return false;
    }
    std::error_code error;
    fs::rename(staged, file, error);
    if (error) fs::remove(staged, error);
    return !error;
  }

  // Saves the file with a line added in place: read, open with truncation, write, close; in two
  // parts with `pause` between them when `heldOpen`.
  static bool saveInPlace(const fs::path& file, const std::string& line, bool heldOpen,
                          std::string& seen,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
    const auto text = read(file);
    if (!text) return false;
    seen = *text;
    const std::string bytes = *text + line + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::size_t first = heldOpen ? bytes.size() / 2 : bytes.size();
    bool whole = ::write(fd, bytes.data(), first) == static_cast<ssize_t>(first);
    if (heldOpen) {
      std::this_thread::sleep_for(pause);
      whole = whole && ::write(fd, bytes.data() + first, bytes.size() - first) ==
                           static_cast<ssize_t>(bytes.size() - first);
    }
    return ::close(fd) == 0 && whole;
  }
};

// How the user saves through the client's link while the mirror works.
enum class Writer {
  // `echo … >>`: one line appended through a descriptor of its own.
  appendingLines,
  // An editor's two saves in a row, each a new file renamed over the old one.
  editorDoubleSave,
  // nano's and a shell's `>` way: read the file, open it with truncation, write it whole, close.
  inPlace,
  // The same for a larger file, written in two parts with the file held open between them, now
  // and then long enough for the half-written file's stamp to settle (a slow disk).
  inPlaceHeldOpen,
};

// The file system under the mirror: this machine's, one without leases alone (an NFS or FUSE
// home, `fs.leases-enable=0`), or one without leases, renameat2's flags and hard links (vfat,
// exFAT, a virtual machine's shared folder), which the mirror is made to see through its seam.
enum class Ground { asItIs, withoutLeases, withoutLeasesSwapsOrLinks };

const std::vector<Ground> kGrounds = {Ground::asItIs, Ground::withoutLeases,
                                      Ground::withoutLeasesSwapsOrLinks};

void standOn(Ground ground) {
  switch (ground) {
    case Ground::asItIs:
      MirrorReplace::pretendTheFileSystemLacks({});
      break;
    case Ground::withoutLeases:
      MirrorReplace::pretendTheFileSystemLacks({true, false, false});
      break;
    case Ground::withoutLeasesSwapsOrLinks:
      MirrorReplace::pretendTheFileSystemLacks({true, true, true});
      break;
  }
}

std::string nameOf(Ground ground) {
  switch (ground) {
    case Ground::asItIs:
      return "";
    case Ground::withoutLeases:
      return "WithoutLeases";
    case Ground::withoutLeasesSwapsOrLinks:
      return "WithoutLeasesSwapsOrLinks";
  }
  return "";
}

using RaceCase = std::tuple<Writer, Ground>;

class MirrorRaceWriterTest : public MirrorRaceTest, public ::testing::WithParamInterface<RaceCase> {
 protected:
  void SetUp() override {
    standOn(std::get<1>(GetParam()));
    MirrorRaceTest::SetUp();
  }
  void TearDown() override { MirrorReplace::pretendTheFileSystemLacks({}); }
};

// Every line the user saved through the link while the mirror rendered, synced, switched the
// skill off and on and took the library's own changes is somewhere: in the live skill, in a
// copy kept beside it, or in the Trash. A line lands only in the Trash only where the library
// changed the skill at the same time (both sides changed).
TEST_P(MirrorRaceWriterTest, NoSaveIsLostToTheMirror) {
  const Writer how = std::get<0>(GetParam());
  const fs::path file = home_ / ".claude/skills/notes/SKILL.md";
  const fs::path libraryFile = library_->skillsDirectory() / "notes.md";
  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0};
  // A save meets a change of the library's (both sides changed the skill, and the mirror keeps
  // the two apart) when the library changes it before the save was taken in, or while the file
  // the user saves does not show the change yet.
  std::mutex lock;  // guards all below
  // The library's latest change while the file does not show it yet.
  std::string pending;
  // Whether the library's file has the pending change yet.
  bool pendingWritten = false;
  // Each line saved, and whether its save met a change of the library's.
  std::vector<std::pair<std::string, bool>> saved;
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      // Notes the line of a save that read `seen` of the file and began while `before` was
      // pending. A change the file shows, or that the library no longer holds (an older copy
      // saved over it was taken in), is pending no more.
      const auto note = [&](const std::string& line, const std::string& before,
                            const std::string& seen) {
        std::lock_guard guard(lock);
        bool met = before != pending;
        if (!met && !pending.empty()) {
          const bool shown = seen.find(pending) != std::string::npos;
          if (!shown &&
              (!pendingWritten || readText(libraryFile).find(pending) != std::string::npos)) {
            met = true;
          } else {
            met = !shown;
            pending.clear();
          }
        }
        saved.emplace_back(line, met);
      };
      const auto pendingNow = [&] {
        std::lock_guard guard(lock);
        return pending;
      };
      const std::string line = "save " + std::to_string(round) + " end";
      std::string before = pendingNow();
      std::string seen;
      switch (how) {
        case Writer::appendingLines:
          seen = UserSaves::read(file).value_or("");
          if (UserSaves::append(file, line)) note(line, before, seen);
          break;
        case Writer::editorDoubleSave: {
          // Two saves in a row; the second holds the first.
          const std::string second = "second save " + std::to_string(round) + " end";
          if (UserSaves::saveAsAnEditor(file, line, 2 * round, seen)) note(line, before, seen);
          before = pendingNow();
          if (UserSaves::saveAsAnEditor(file, line + "\n" + second, 2 * round + 1, seen)) {
            note(second, before, seen);
          }
          break;
        }
        case Writer::inPlace:
        case Writer::inPlaceHeldOpen:
          if (UserSaves::saveInPlace(file, line, how == Writer::inPlaceHeldOpen, seen,
                                     std::chrono::milliseconds(round % 4 == 3 ? 80 : 1))) {
            note(line, before, seen);
          }
          break;
      }
      ++attempts;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    // Each step starts once the writer has tried again since the last one, so the two meet.
    const int before = attempts;
    while (attempts == before) std::this_thread::yield();
    switch (round % 5) {
      case 0:
        injector_->regenerateMirror();
        break;
      case 1:
        injector_->inject(claude_);
        break;
      case 2: {
        const std::string change = "library change " + std::to_string(round);
        {
          // Every save the library has not taken in yet meets the change.
          std::lock_guard guard(lock);
          const std::string libraryText = readText(libraryFile);
          for (auto& [line, met] : saved) {
            met = met || libraryText.find(line) == std::string::npos;
          }
          pending = change;
          pendingWritten = false;
        }
        changeInLibrary("notes", change);
        std::lock_guard guard(lock);
        pendingWritten = true;
        break;
      }
      case 3:
        library_->setActive(false, {"notes"});
        testing::finishRenders(*injector_, dispatcher_);
        library_->setActive(true, {"notes"});
        testing::finishRenders(*injector_, dispatcher_);
        break;
      case 4:
        library_->loadSkills();
        testing::finishRenders(*injector_, dispatcher_);
        break;
    }
  }
  stop = true;
  writer.join();
  injector_->regenerateMirror();

  ASSERT_FALSE(saved.empty());
  const Kept kept = everythingKept();
  std::vector<std::string> lost;
  std::vector<std::string> onlyInTheTrashAlone;
  std::size_t onlyInTheTrash = 0;
  for (const auto& [line, metTheLibrary] : saved) {
    if (kept.live.find(line) != std::string::npos || kept.copies.find(line) != std::string::npos) {
      continue;
    }
    if (kept.trash.find(line) == std::string::npos) {
      lost.push_back(line);
      continue;
    }
    ++onlyInTheTrash;
    if (!metTheLibrary) onlyInTheTrashAlone.push_back(line);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << saved.size()
                            << " saves lost: " << joinText(lost, ", ");
  // A save lands in the Trash alone only where the library changed the skill before the save was
  // taken in, or before the file showed the change (a writer held it open, or it had not
  // settled): both sides changed it, and the two are kept apart.
  EXPECT_TRUE(onlyInTheTrashAlone.empty())
      << onlyInTheTrashAlone.size() << " saves only in the Trash that met no change of the "
      << "library's: " << joinText(onlyInTheTrashAlone, ", ");
  std::cout << "[ saves    ] " << saved.size() << " saved, " << onlyInTheTrash
            << " only in the Trash\n";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, MirrorRaceWriterTest,
    ::testing::Combine(::testing::Values(Writer::appendingLines, Writer::editorDoubleSave,
                                         Writer::inPlace, Writer::inPlaceHeldOpen),
                       ::testing::ValuesIn(kGrounds)),
    [](const ::testing::TestParamInfo<RaceCase>& info) {
      std::string name;
      switch (std::get<0>(info.param)) {
        case Writer::appendingLines:
          name = "AppendingLines";
          break;
        case Writer::editorDoubleSave:
          name = "EditorDoubleSave";
          break;
        case Writer::inPlace:
          name = "InPlace";
          break;
        case Writer::inPlaceHeldOpen:
          name = "InPlaceHeldOpen";
          break;
      }
      return name + nameOf(std::get<1>(info.param));
    });

// The mirror on each ground, without a writer of its own.
class MirrorGroundTest : public MirrorRaceTest, public ::testing::WithParamInterface<Ground> {
 protected:
  void SetUp() override {
    standOn(GetParam());
    MirrorRaceTest::SetUp();
  }
  void TearDown() override { MirrorReplace::pretendTheFileSystemLacks({}); }

  // The mirror's look after a render that left something for later.
  void lookAgain() {
    dispatcher_.advance(SkillsInjector::lookAgainAfter);
    dispatcher_.runPending();
    testing::finishRenders(*injector_, dispatcher_);
  }
};

// Waits until a change of the file is bound to show in its stamp, as a half-written file's
// does when the rest comes later than the file system's clock tick (a larger file, a slow disk).
void waitUntilSettled(const fs::path& file) {
  for (int tries = 0; tries < 1000; ++tries) {
    const auto stamp = FileStamp::ofPath(file);
    if (stamp && stamp->settledAt(realtimeNowNs())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << file << " never settled";
}

// A larger file's save holds the file open between its writes: the library changing the skill
// meanwhile never writes over it (the bytes that come after would go to a file no folder holds),
// nor is the half-written file taken for the user's edit, on any ground; the whole save is kept
// once it is done, beside the library's change (both sides changed the skill), which reaches the
// client then.
TEST_P(MirrorGroundTest, AFileAWriterHoldsOpenIsNeverWrittenOver) {
  const fs::path file = home_ / ".claude/skills/notes/SKILL.md";
  const std::string save = readText(file) + "Saved while the library changed.\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::size_t half = save.size() / 2;
  ASSERT_EQ(::write(fd, save.data(), half), static_cast<ssize_t>(half));
  waitUntilSettled(file);
  changeInLibrary("notes", "The library's own change.");
  injector_->inject(claude_);
  ASSERT_EQ(::write(fd, save.data() + half, save.size() - half),
            static_cast<ssize_t>(save.size() - half));
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(readText(file), save) << "the save landed where the client reads the skill";

  // Where no lease tells of writers, a file just written is judged once its stamp settled.
  waitUntilSettled(file);
  lookAgain();
  const Kept kept = everythingKept();
  EXPECT_THAT(kept.live + kept.copies + kept.trash, HasSubstr(save));
  EXPECT_THAT(kept.live + kept.copies + kept.trash, HasSubstr("The library's own change."));
  EXPECT_THAT(readText(file), HasSubstr("The library's own change."))
      << "once the writer is done, the library's change reaches the client";
}

// A reader holding the client's SKILL.md open (`less`, a viewer) holds a change of the library
// back while it reads, where leases tell of it; once it closes the file, the change is
// delivered without waiting for another.
TEST_P(MirrorGroundTest, AChangeHeldBackForAReaderIsDeliveredOnceTheFileIsFree) {
  const fs::path file = home_ / ".claude/skills/notes/SKILL.md";
  const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  changeInLibrary("notes", "Date every note.");
  lookAgain();
  if (GetParam() == Ground::asItIs) {
    EXPECT_THAT(readText(file), Not(HasSubstr("Date every note.")))
        << "the file was replaced while a reader held it";
  }
  ASSERT_EQ(::close(reader), 0);

  lookAgain();
  EXPECT_THAT(readText(file), HasSubstr("Date every note."));
  EXPECT_THAT(injector_->editNotices(), ::testing::IsEmpty()) << "reading is no edit";
  lookAgain();
  injector_->waitForSyncs();
  dispatcher_.runPending();
  EXPECT_EQ(dispatcher_.pendingCount(), 0u) << "nothing is looked at once nothing waits";
}

INSTANTIATE_TEST_SUITE_P(Grounds, MirrorGroundTest, ::testing::ValuesIn(kGrounds),
                         [](const ::testing::TestParamInfo<Ground>& info) {
                           const std::string name = nameOf(info.param);
                           return name.empty() ? std::string("AsItIs") : name;
                         });

// An opener that reaches the file while the mirror swaps it (here a save in place: read, open
// with truncation, write) is held back by the lease until the judged file is back at its path:
// the save lands where the user saves, and is judged like any other.
TEST_F(MirrorRaceTest, AnOpenerDuringTheSwapGetsTheFileBackAtItsPath) {
  const fs::path file = home_ / ".agent/skills-rendered/notes/SKILL.md";
  std::thread opener;
  MirrorReplace::atTheSwap([&](const fs::path& target, int leased) {
    if (target != file || opener.joinable()) return;
    opener = std::thread([target] {
      std::string seen;
      EXPECT_TRUE(UserSaves::saveInPlace(target, "Saved as Varno swapped.", false, seen));
    });
    // The opener waits in its open: the lease shows it coming.
    while (::fcntl(leased, F_GETLEASE) == F_WRLCK) std::this_thread::yield();
  });
  changeInLibrary("notes", "The library's own change.");
  MirrorReplace::atTheSwap({});
  ASSERT_TRUE(opener.joinable()) << "the file was replaced without a lease";
  opener.join();
  EXPECT_THAT(readText(file), HasSubstr("Saved as Varno swapped."));
  EXPECT_THAT(readText(file), Not(HasSubstr("The library's own change.")))
      << "the opener's file is the one at the path";

  injector_->regenerateMirror();
  const Kept kept = everythingKept();
  EXPECT_THAT(kept.live + kept.copies + kept.trash, HasSubstr("Saved as Varno swapped."));
  EXPECT_THAT(kept.live + kept.copies + kept.trash, HasSubstr("The library's own change."));
  EXPECT_THAT(readText(file), HasSubstr("The library's own change."))
      << "once no one holds the file, the library's change reaches it";
}

// The names of the files opened in the folder watched by `watch` since the last call.
std::vector<std::string> openedIn(int watch) {
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(watch, buffer, sizeof(buffer));
    if (count <= 0) break;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) names.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

// A large file the user put where a client reads a skill (2 GiB, sparse: no disk taken) is never
// read, at the start's render on its worker or in any render on the window's thread, never
// removed or written over, and named to the user once; the skill's own files are rendered
// around it.
TEST_F(MirrorRaceTest, AFileTooLargeToKeepIsNeverReadAndIsNamedOnce) {
  const fs::path folder = home_ / ".agent/skills-rendered/notes";
  const fs::path big = home_ / ".claude/skills/notes/big.bin";
  constexpr off_t kSize = off_t{2} << 30;
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_ACCESS), 0);

  injector_->regenerateMirrorInBackground();
  while (injector_->isRenderingInBackground()) {
    dispatcher_.runPending();
    std::this_thread::yield();
  }
  changeInLibrary("notes", "Date every note.");
  injector_->regenerateMirror();
  library_->setActive(false, {"notes"});
  testing::finishRenders(*injector_, dispatcher_);
  EXPECT_TRUE(fs::exists(big)) << "what cannot be kept is not removed";
  library_->setActive(true, {"notes"});
  testing::finishRenders(*injector_, dispatcher_);

  const auto opened = openedIn(watch);
  ::close(watch);
  EXPECT_THAT(opened, Not(::testing::Contains("big.bin")));
  EXPECT_EQ(fs::file_size(big), static_cast<std::uintmax_t>(kSize));
  EXPECT_THAT(readText(folder / "SKILL.md"), HasSubstr("Date every note."));
  int named = 0;
  for (const auto& notice : injector_->editNotices()) {
    if (notice.find("big.bin") != std::string::npos) ++named;
  }
  EXPECT_EQ(named, 1) << joinText(injector_->editNotices(), "\n");
}

// A save made in the application (its editor, a write of the library's) while the render's
// worker takes the user's edit of the same file back from the mirror: the worker has read and
// judged the library's file when the save lands, before it writes. The save stays in the
// library; the edit, which no longer follows from what the library holds (both sides changed),
// is kept in the Trash with a note, and the mirror renders the save.
struct SaveDuringTakeBack {
  const char* name;
  // The skill, the file edited through the client's link and the same file in the library.
  const char* skill;
  const char* path;
  const char* libraryPath;
  const char* usersEdit;
  const char* applicationsSave;
};

void PrintTo(const SaveDuringTakeBack& row, std::ostream* out) { *out << row.name; }

class MirrorSaveDuringTakeBackTest : public MirrorRaceTest,
                                     public ::testing::WithParamInterface<SaveDuringTakeBack> {
 protected:
  // Saves the file in the application, on this (the window's) thread.
  void saveInTheApplication(const SaveDuringTakeBack& row) {
    const auto found = skill(row.skill);
    ASSERT_TRUE(found);
    if (std::string(row.path) == "SKILL.md") {
      AgentSkill saved = *found;
      saved.content = found->content + "\n" + row.applicationsSave;
      library_->saveSkill(saved);
    } else {
      ASSERT_TRUE(library_->writeSkillAsset(*found, row.path, row.applicationsSave, 0755));
      library_->loadSkills();
    }
  }

  std::string inTheTrash() const {
    std::string kept;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      if (!entry.is_regular_file() || entry.path().parent_path().filename() != ".trash") continue;
      try {
        const auto item = TrashedItem::decode(readText(entry.path()));
        if (item.kind != TrashKind::skill) continue;
        const auto payload = SkillPayload::decode(item.payload);
        kept += payload.content + "\n";
        for (const auto& [path, bytes] : payload.files) kept += bytes + "\n";
      } catch (const std::exception&) {
      }
    }
    return kept;
  }
};

TEST_P(MirrorSaveDuringTakeBackTest, NeitherTheSaveNorTheEditIsLost) {
  const auto& row = GetParam();
  const fs::path edited = home_ / ".claude/skills" / row.skill / row.path;
  const fs::path inLibrary = library_->skillsDirectory() / row.libraryPath;
  ASSERT_TRUE(UserSaves::append(edited, row.usersEdit));
  ASSERT_TRUE(
      whileTheWorkerTakesBack([&] { library_->loadSkills(); }, [&] { saveInTheApplication(row); }))
      << "the worker judges the edit for a take-back";

  EXPECT_THAT(readText(inLibrary), HasSubstr(row.applicationsSave)) << "the save stays";
  EXPECT_THAT(readText(inLibrary), Not(HasSubstr(row.usersEdit)));
  EXPECT_THAT(inTheTrash(), HasSubstr(row.usersEdit)) << "the edit is kept";
  EXPECT_THAT(readText(edited), HasSubstr(row.applicationsSave)) << "the mirror renders the save";
  const auto notices = injector_->editNotices();
  ASSERT_EQ(notices.size(), 1u) << joinText(notices, "\n");
  EXPECT_THAT(notices[0], HasSubstr("in the Trash"));
}

// A render on the worker reads what it was given when it was asked: the clients changed on the
// window's thread while it runs (a new list of targets) reach only the next render.
TEST_F(MirrorRaceTest, ARenderOnTheWorkerNamesThePlacesAsTheyWereWhenItWasAsked) {
  ASSERT_TRUE(UserSaves::append(home_ / ".claude/skills/notes/SKILL.md", "Date every note."));
  ASSERT_TRUE(
      whileTheWorkerTakesBack([&] { library_->loadSkills(); }, [&] { injector_->setTargets({}); }));
  const auto notices = injector_->editNotices();
  ASSERT_EQ(notices.size(), 1u) << joinText(notices, "\n");
  EXPECT_THAT(notices[0], HasSubstr("in ~/.claude/skills/notes are now part of the skill"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, MirrorSaveDuringTakeBackTest,
    ::testing::Values(SaveDuringTakeBack{"TheSkillsText", "notes", "SKILL.md", "notes.md",
                                         "Edited through the link.", "Saved in Varno."},
                      SaveDuringTakeBack{"AFileOfAFolderSkill", "kit", "scripts/run.sh",
                                         "kit/scripts/run.sh", "echo edited through the link",
                                         "echo saved in Varno\n"}),
    [](const ::testing::TestParamInfo<SaveDuringTakeBack>& info) { return info.param.name; });

}  // namespace
}  // namespace varno
