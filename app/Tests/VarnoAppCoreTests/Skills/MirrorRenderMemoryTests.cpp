#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Skills/MirrorRenders.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

constexpr std::size_t kFileBytes = 16 * 1024;
// SKILL.md and two helper files, each about kFileBytes.
constexpr std::uint64_t kSkillBytes = 3 * kFileBytes;

class MirrorRenderMemoryTest : public testing::TemporaryHomeTest {
 protected:
  // A library of `count` folder skills under its own home, each a SKILL.md and two helper files
  // of kFileBytes or so, written straight to the disk.
  void makeLibrary(const fs::path& home, int count) {
    const std::string filler(kFileBytes, 'x');
    for (int i = 0; i < count; ++i) {
      const std::string name = "skill-" + std::to_string(i);
      const fs::path folder = home / ".agent/skills" / name;
      writeText(folder / "SKILL.md", "---\nname: " + name + "\ndescription: Does step " +
                                         std::to_string(i) + ".\n---\n" + filler + "\n");
      writeText(folder / "scripts/run.sh", "#!/bin/sh\n# " + filler + "\n");
      writeText(folder / "references/notes.md", name + "\n" + filler + "\n");
    }
  }
};

// A render compares and writes one skill's files at a time: the rendered bytes it holds at once
// are those of one skill, however many skills the library holds, in the first render (nothing in
// the mirror yet), in a render after one file changed, and in a render of a mirror that holds
// folders its record does not name (written by an older version).
TEST_F(MirrorRenderMemoryTest, ARenderHoldsOneSkillsFilesAtATime) {
  for (const int count : {4, 32}) {
    SCOPED_TRACE(std::to_string(count) + " skills");
    const fs::path home = root_ / ("home-" + std::to_string(count));
    makeLibrary(home, count);
    SelfWriteGuard guard;
    InMemoryUserDefaults defaults;
    defaults.setBoolean(SkillsInjector::autoSyncKey, false);
    ManualDispatcher dispatcher;
    AgentSkillManager library(home, guard);
    SkillsInjector injector(home, library, defaults, dispatcher);
    const fs::path mirror = home / ".agent/skills-rendered";

    const auto mostHeldBy = [&](const std::function<void()>& render) {
      MirrorWorkCounters::resetMostRenderedBytesHeld();
      const std::uint64_t before = MirrorWorkCounters::renderedBytesHeld();
      render();
      testing::finishRenders(injector, dispatcher);
      EXPECT_EQ(MirrorWorkCounters::renderedBytesHeld(), before) << "all given back after it";
      return MirrorWorkCounters::mostRenderedBytesHeld() - before;
    };

    // The first render, on the worker.
    const std::uint64_t first = mostHeldBy([&] { library.loadSkills(); });
    ASSERT_EQ(readText(mirror / "skill-3/references/notes.md"),
              "skill-3\n" + std::string(kFileBytes, 'x') + "\n");
    EXPECT_GE(first, kSkillBytes) << "a skill's files are counted";
    EXPECT_LT(first, 2 * kSkillBytes);

    // One file changed; the render after it, on the worker and on the window's thread.
    writeText(home / ".agent/skills/skill-2/scripts/run.sh", "#!/bin/sh\necho changed\n");
    EXPECT_LT(mostHeldBy([&] { library.loadSkills(); }), 2 * kSkillBytes);
    EXPECT_EQ(readText(mirror / "skill-2/scripts/run.sh"), "#!/bin/sh\necho changed\n");
    EXPECT_LT(mostHeldBy([&] { injector.regenerateMirror(); }), 2 * kSkillBytes);

    // Without the record, every folder is judged against what would be rendered there now.
    ASSERT_TRUE(fs::remove(MirrorRecord::fileFor(mirror)));
    EXPECT_LT(mostHeldBy([&] { injector.regenerateMirror(); }), 2 * kSkillBytes);
    EXPECT_EQ(readText(mirror / "skill-2/scripts/run.sh"), "#!/bin/sh\necho changed\n");
  }
}

}  // namespace
}  // namespace varno
