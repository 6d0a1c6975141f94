#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "Managers/Skills/SkillsInjector.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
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
    ASSERT_TRUE(library_->installSkill("kit", "Use scripts/run.sh.",
                                       {{"scripts/run.sh", "echo run\n"}}, true, false));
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
  }

  // What the home holds anywhere (the mirror, the client's folders, the library, kept copies),
  // and what the Trash's records of skills keep.
  std::string everythingKept() const {
    std::string all;
    for (auto it = fs::recursive_directory_iterator(home_); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_symlink() || !it->is_regular_file()) continue;
      const std::string text = readText(it->path());
      all += text + "\n";
      if (it->path().parent_path().filename() != ".trash") continue;
      try {
        const auto item = TrashedItem::decode(text);
        if (item.kind != TrashKind::skill) continue;
        const auto payload = SkillPayload::decode(item.payload);
        all += payload.content + "\n";
        for (const auto& [path, bytes] : payload.files) all += bytes + "\n";
      } catch (const std::exception&) {
      }
    }
    return all;
  }

  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
  SkillTarget claude_;
};

// How the user saves through the client's link while the mirror works.
enum class Writer { appendingLines, editorDoubleSave };

class MirrorRaceWriterTest : public MirrorRaceTest, public ::testing::WithParamInterface<Writer> {
 protected:
  // Appends one line through a descriptor of its own, as `echo … >>` does.
  static bool append(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string bytes = line + "\n";
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && whole;
  }

  // Saves the file with a line added, as an editor does: a new file beside it, renamed over it.
  static bool saveAsAnEditor(const fs::path& file, const std::string& line, int round) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path staged = file.parent_path() / (".SKILL.md.swp" + std::to_string(round));
    {
      std::ofstream out(staged, std::ios::binary);
      if (!(out << text << line << "\n")) return false;
    }
    std::error_code error;
    fs::rename(staged, file, error);
    if (error) fs::remove(staged, error);
    return !error;
  }
};

// Every line the user saved through the link while the mirror rendered, synced, switched the
// skill off and on and took the library's own changes is somewhere: in the folder, in the
// library, or in a copy kept in the Trash or beside the file.
TEST_P(MirrorRaceWriterTest, NoSaveIsLostToTheMirror) {
  const fs::path file = home_ / ".claude/skills/notes/SKILL.md";
  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0};
  std::mutex savedLock;
  std::vector<std::string> saved;
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      std::vector<std::string> lines;
      if (GetParam() == Writer::appendingLines) {
        const std::string line = "appended " + std::to_string(round) + " end";
        if (append(file, line)) lines.push_back(line);
      } else {
        // Two saves in a row; the second holds the first.
        const std::string first = "first save " + std::to_string(round) + " end";
        const std::string second = "second save " + std::to_string(round) + " end";
        if (saveAsAnEditor(file, first, 2 * round)) lines.push_back(first);
        if (saveAsAnEditor(file, first + "\n" + second, 2 * round + 1)) lines.push_back(second);
      }
      {
        std::lock_guard lock(savedLock);
        saved.insert(saved.end(), lines.begin(), lines.end());
      }
      ++attempts;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  constexpr int kRounds = 40;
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
      case 2:
        changeInLibrary("notes", "library change " + std::to_string(round));
        break;
      case 3:
        library_->setActive(false, {"notes"});
        library_->setActive(true, {"notes"});
        break;
      case 4:
        library_->loadSkills();
        break;
    }
  }
  stop = true;
  writer.join();
  injector_->regenerateMirror();

  ASSERT_FALSE(saved.empty());
  const std::string kept = everythingKept();
  std::vector<std::string> lost;
  for (const auto& line : saved) {
    if (kept.find(line) == std::string::npos) lost.push_back(line);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << saved.size()
                            << " saves lost: " << joinText(lost, ", ");
}

INSTANTIATE_TEST_SUITE_P(Writers, MirrorRaceWriterTest,
                         ::testing::Values(Writer::appendingLines, Writer::editorDoubleSave),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return info.param == Writer::appendingLines ? "AppendingLines"
                                                                       : "EditorDoubleSave";
                         });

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
  EXPECT_TRUE(fs::exists(big)) << "what cannot be kept is not removed";
  library_->setActive(true, {"notes"});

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

}  // namespace
}  // namespace varno
