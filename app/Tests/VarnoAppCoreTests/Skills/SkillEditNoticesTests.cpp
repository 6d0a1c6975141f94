#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Managers/Skills/SkillEditNotices.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

class SkillEditNoticesTest : public testing::TemporaryHomeTest {
 protected:
  fs::path file() const { return SkillEditNotices::fileIn(home_); }
};

// A notice waits on disk for a window: another run of the application (a restart) finds it, and
// once a window took it no run finds it again.
TEST_F(SkillEditNoticesTest, ANoticeWaitsAcrossRunsUntilAWindowTakesItOnce) {
  SkillEditNotices(file()).add("Your changes to \u201cnotes\u201d are kept.");
  {
    SkillEditNotices restarted(file());
    restarted.add("Varno left big.bin as it is.");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  SkillEditNotices window(file());
  EXPECT_THAT(window.take(), ElementsAre("Your changes to \u201cnotes\u201d are kept.",
                                         "Varno left big.bin as it is."));
  EXPECT_THAT(window.take(), IsEmpty()) << "shown once";
  EXPECT_THAT(SkillEditNotices(file()).pending(), IsEmpty()) << "and not after a restart";
  EXPECT_FALSE(fs::exists(file()));
}

// What cannot be read as a record of notices is none (the changes themselves are in the library
// or the Trash); the newest notices are kept when there are too many.
TEST_F(SkillEditNoticesTest, ARecordThatIsNoneIsEmptyAndTheNewestAreKept) {
  for (const std::string text : {"not json", "{\"pending\": \"one\"}", "[1, 2]", "\"\xff\""}) {
    testing::writeText(file(), text);
    EXPECT_THAT(SkillEditNotices(file()).pending(), IsEmpty()) << text;
  }
  fs::remove(file());
  {
    SkillEditNotices notices(file());
    for (std::size_t i = 0; i < SkillEditNotices::maxPending + 3; ++i) {
      notices.add("notice " + std::to_string(i));
    }
  }
  const auto pending = SkillEditNotices(file()).pending();
  ASSERT_EQ(pending.size(), SkillEditNotices::maxPending);
  EXPECT_EQ(pending.front(), "notice 3");
  EXPECT_EQ(pending.back(), "notice " + std::to_string(SkillEditNotices::maxPending + 2));
  EXPECT_EQ(SkillEditNotices::message({"one", "two"}), "one\n\ntwo");
}

}  // namespace
}  // namespace varno
