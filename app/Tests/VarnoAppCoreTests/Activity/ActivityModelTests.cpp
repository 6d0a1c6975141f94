/*
 * Checks the wording of relative times and the model that turns the router's log into the activity
 * lists. Both use a fixed present, so the expected texts are exact. The model tests write JSON
 * lines to a log in a temporary home, make the model read it by showing it, calling load or
 * posting a refresh, and then compare its rows, counts and change notices.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "Managers/Support/RelativeTime.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Activity/ActivityModel.hpp"
#include "ViewModels/Shell/ShellEvents.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace varno {
namespace {

using namespace std::chrono;

// 2026-03-01T12:00:00Z.
const system_clock::time_point kActivityNow = sys_days{year{2026} / 3 / 1} + hours{12};

TEST(RelativeTime, TheLargestWholeUnitAbbreviated) {
  // Units are cut down, not rounded: 59 minutes 59 seconds stays "59 min. ago", and 29 days hold 4
  // whole weeks. 364 days are still 11 months, so a month is not a flat 30 days, which would give
  // 12. Negative durations lie in the future.
  const std::pair<system_clock::duration, const char*> cases[] = {
      {seconds(0), "now"},        {milliseconds(400), "now"},
      {seconds(1), "1 sec. ago"}, {seconds(59), "59 sec. ago"},
      {minutes(5), "5 min. ago"}, {minutes(59) + seconds(59), "59 min. ago"},
      {hours(1), "1 hr. ago"},    {hours(23), "23 hr. ago"},
      {days(1), "1 day ago"},     {days(3), "3 days ago"},
      {days(7), "1 wk. ago"},     {days(29), "4 wk. ago"},
      {days(31), "1 mo. ago"},    {days(364), "11 mo. ago"},
      {days(366), "1 yr. ago"},   {-minutes(5), "in 5 min."},
      {-days(2), "in 2 days"},
  };
  const RelativeTime relative([] { return kActivityNow; });
  for (const auto& [ago, text] : cases) {
    EXPECT_EQ(relative.describe(kActivityNow - ago), text);
  }
}

// The full style writes unit names out and counts one and many; the named style gives a single
// day, week, month or year its own name and is otherwise the full style.
TEST(RelativeTime, FullAndNamedUnits) {
  using Style = RelativeTime::Style;
  // The columns are the age, the full text and the named text. They differ only where the count of
  // days, weeks, months or years is one: 8 days hold one whole week and become "last week", while
  // 21 days read "3 weeks ago" in both.
  const std::tuple<system_clock::duration, const char*, const char*> cases[] = {
      {milliseconds(400), "now", "now"},
      {seconds(1), "1 second ago", "1 second ago"},
      {seconds(59), "59 seconds ago", "59 seconds ago"},
      {minutes(1), "1 minute ago", "1 minute ago"},
      {minutes(5), "5 minutes ago", "5 minutes ago"},
      {hours(2), "2 hours ago", "2 hours ago"},
      {days(1) + hours(5), "1 day ago", "yesterday"},
      {days(6), "6 days ago", "6 days ago"},
      {days(8), "1 week ago", "last week"},
      {days(21), "3 weeks ago", "3 weeks ago"},
      {days(40), "1 month ago", "last month"},
      {days(800), "2 years ago", "2 years ago"},
      {days(400), "1 year ago", "last year"},
      {-days(21), "in 3 weeks", "in 3 weeks"},
      {-days(1), "in 1 day", "tomorrow"},
      {-minutes(1), "in 1 minute", "in 1 minute"},
  };
  const RelativeTime full([] { return kActivityNow; }, Style::full);
  // The full style goes through an object with its own clock, the named style through the static
  // call that is given the present, so both ways in are covered.
  for (const auto& [ago, fullText, namedText] : cases) {
    EXPECT_EQ(full.describe(kActivityNow - ago), fullText);
    EXPECT_EQ(RelativeTime::describe(kActivityNow - ago, kActivityNow, Style::named), namedText);
  }
}

class ActivityModelTest : public testing::TemporaryHomeTest {
 protected:
  // The base class is set up before home_ is used for the log's path, and the model is built only
  // once that path is known, which is why it is an optional. The observer comes last, so changes_
  // leaves out anything announced during construction.
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    log_ = home_ / ".agent/logs/router.log";
    app_.setCurrentSection(AppSection::activity);
    model_.emplace(app_, log_, events_, RelativeTime([] { return kActivityNow; }));
    model_->addObserver([this] { ++changes_; });
  }

  // Each call replaces the whole log, since opening an ofstream this way truncates. The temporary
  // stream closes at the end of the statement, so the text is in the file before the model reads
  // it.
  void writeLog(const std::string& text) {
    fs::create_directories(log_.parent_path());
    std::ofstream(log_, std::ios::binary) << text;
  }

  // The extra text goes right after the tool's value, so it must start with a comma: "a" with `,
  // "status": "ok"` gives {"tool": "a", "status": "ok"} and a newline.
  static std::string line(const std::string& tool, const std::string& rest = "") {
    return R"({"tool": ")" + tool + "\"" + rest + "}\n";
  }

  std::vector<std::string> recentTools() const {
    std::vector<std::string> tools;
    for (const auto& row : model_->recentRows()) tools.push_back(row.toolLine);
    return tools;
  }

  InMemoryUserDefaults defaults_;
  AppModel app_{defaults_};
  ShellEvents events_;
  fs::path log_;
  // Declared after app_ and events_, which it is given, so it is destroyed before them.
  std::optional<ActivityModel> model_;
  int changes_ = 0;
};

TEST_F(ActivityModelTest, NoLogShowsTheEmptyState) {
  // No log has been written yet, so this load meets a missing file.
  model_->appeared();
  EXPECT_TRUE(model_->showsEmptyState());
  EXPECT_EQ(ActivityModel::emptyTitle, "No Activity");
  EXPECT_EQ(ActivityModel::emptyDescription,
            "Activity logs every tool call routed through Varno. Wire an agent via the toolbar "
            "pill, then its tool calls appear here as it works.");
  // Neither does a file that is not UTF-8, nor one with no usable line.
  for (const std::string& text : {std::string("\xFF\xFE{\"tool\": \"a\"}\n"),
                                  std::string("\n  \t\nnot json\n[1]\n{\"tool\": 3}\n{}\n")}) {
    // The second text has one line of each unusable kind: empty, blank, not JSON, an array, a tool
    // that is not a string, and an object without a tool.
    writeLog(text);
    // Loads directly, because a second appeared() while the model is still showing would not read
    // the file again.
    model_->load();
    EXPECT_TRUE(model_->showsEmptyState());
    EXPECT_TRUE(model_->calls().empty());
  }
}

TEST_F(ActivityModelTest, LinesAreReadNewestFirstWithTheirStatusNamesAndTimes) {
  // The noise must not cost or add a row: blanks before a line, a line holding only a carriage
  // return, and a last line cut off in the middle. Six calls are begun and five are whole.
  writeLog(line("github__search_code", R"(, "ts": "2026-03-01T11:54:59.500Z", "status": "ok")") +
           line("vault_inject", R"(, "ts": "2026-03-01T09:00:00Z", "status": "OK")") + "  \t" +
           line("db__query__raw", R"(, "ts": "yesterday", "status": "error", "error": "boom")") +
           line("fs__read", R"(, "status": "denied")") + "\r\n" +
           line("noStatus", R"(, "ts": 17)") + "{\"tool\": \"half-written\", \"ts\"");
  model_->appeared();

  const auto rows = model_->recentRows();
  ASSERT_EQ(rows.size(), 5u);
  struct Expected {
    const char* tool;
    std::optional<std::string> server;
    bool ok;
    const char* time;
  };
  // The server is what stands before the first double underscore, so "db__query__raw" splits into
  // "db" and "query__raw", and "vault_inject" has none. A missing status counts as ok, as does
  // "OK" in capitals. A time that is text but not a date is shown as it stands, and a number shows
  // nothing. The call at 11:54:59.500 is 5 minutes and half a second old, hence "5 min. ago".
  const Expected expected[] = {
      {"noStatus", std::nullopt, true, ""},
      {"read", "fs", false, ""},
      {"query__raw", "db", false, "yesterday"},
      {"vault_inject", std::nullopt, true, "3 hr. ago"},
      {"search_code", "github", true, "5 min. ago"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].tool);
    EXPECT_EQ(rows[i].toolLine, expected[i].tool);
    EXPECT_EQ(rows[i].serverLine, expected[i].server);
    EXPECT_EQ(rows[i].ok, expected[i].ok);
    EXPECT_EQ(rows[i].timeText, expected[i].time);
    EXPECT_EQ(rows[i].symbol, expected[i].ok ? "checkmark.circle.fill" : "xmark.octagon.fill");
    EXPECT_EQ(rows[i].tint, expected[i].ok ? ShellTint::green : ShellTint::red);
  }
  // calls() has the same newest-first order as the rows, so index 2 is the "db__query__raw" call.
  EXPECT_EQ(model_->calls()[2].errorMessage, "boom");
  EXPECT_EQ(model_->calls()[2].rawTimestamp, "yesterday");
  EXPECT_FALSE(model_->calls()[2].timestamp);
}

TEST_F(ActivityModelTest, SearchFiltersBothListsByLowercasedUntrimmedText) {
  writeLog(line("github__search") + line("GitHub__issues") + line("slack__post") +
           line("my tool__x"));
  model_->appeared();
  // The search looks at the whole tool name, server part included, whatever its case. Text of
  // blanks alone filters nothing, but a blank beside other text counts: " tool" finds "my
  // tool__x", while " github" finds nothing.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {"x", "post", "issues", "search"}},
      {" \t ", {"x", "post", "issues", "search"}},
      {"GITHUB", {"issues", "search"}},
      {" tool", {"x"}},
      {" github", {}},
      {"nothing", {}},
  };
  for (const auto& [search, tools] : cases) {
    changes_ = 0;
    app_.setSearchText(search);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(recentTools(), tools) << "'" << search << "'";
    EXPECT_EQ(model_->showsEmptyState(), tools.empty());
    // Each tool occurs once in this log, so the most-used list is as long as the list of calls.
    EXPECT_EQ(model_->mostUsed().size(), tools.size());
  }
}

TEST_F(ActivityModelTest, MostUsedCountsEveryVisibleCallAndRecentShowsTheNewest50) {
  std::string text;
  // 60 calls over ten tools: "t0" 15 times, "t1".."t9" 5 times each, "t1" once failed.
  for (int i = 0; i < 15; ++i) text += line("s__t0");
  // Counting down puts "t1" last in the file, so neither file order nor its reverse over the whole
  // log gives the expected ranking: equal counts must be sorted by name.
  for (int tool = 9; tool >= 1; --tool) {
    for (int i = 0; i < 5; ++i) {
      text +=
          line("s__t" + std::to_string(tool), i == 0 && tool == 1 ? R"(, "status": "error")" : "");
    }
  }
  writeLog(text);
  model_->appeared();

  const auto counts = model_->toolCounts();
  ASSERT_EQ(counts.size(), 10u);
  EXPECT_EQ(counts[0], (ActivityModel::ToolCount{"s__t0", 15}));
  EXPECT_EQ(counts[1], (ActivityModel::ToolCount{"s__t1", 5})) << "ties by name, failures count";
  EXPECT_EQ(counts[2].name, "s__t2");
  const auto shown = model_->mostUsed();
  // The list stops at eight: "t0" with 15 calls, then "t1" to "t7" by name. "t8" and "t9" have as
  // many calls but fall off the end.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown.back().name, "s__t7");

  const auto rows = model_->recentRows();
  // The newest 50 of the 60 calls are the 45 of "t1" to "t9" and the last 5 of "t0", which is why
  // the oldest row shown is a "t0".
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front().toolLine, "t1") << "the file's last line comes first";
  EXPECT_EQ(rows.back().toolLine, "t0");
}

TEST_F(ActivityModelTest, TheLogIsReadOncePerShowingAndOnEveryRefreshRequest) {
  writeLog(line("a__one"));
  model_->appeared();
  ASSERT_EQ(model_->calls().size(), 1u);
  const auto firstID = model_->calls()[0].id;

  writeLog(line("a__one") + line("a__two"));
  model_->appeared();
  EXPECT_EQ(model_->calls().size(), 1u) << "still on screen: the last load stays";

  changes_ = 0;
  // Unlike a repeated appeared(), a refresh request reads the log even while the model is showing,
  // and it announces a single change.
  events_.postCommandCenterRefresh();
  EXPECT_EQ(changes_, 1);
  ASSERT_EQ(model_->calls().size(), 2u);
  // With the newest call first, index 1 is the same "a__one" line that firstID was taken from, so
  // only the reload can account for the new id.
  EXPECT_NE(model_->calls()[1].id, firstID) << "every load gives new ids";

  writeLog(line("a__one") + line("a__two") + line("a__three"));
  // Leaving the screen ends the showing, so the next appeared() reads the file again and finds the
  // third call.
  model_->disappeared();
  model_->appeared();
  EXPECT_EQ(model_->calls().size(), 3u);

  fs::remove(log_);
  events_.postCommandCenterRefresh();
  EXPECT_TRUE(model_->calls().empty()) << "a log that went away empties the lists";
}

}  // namespace
}  // namespace varno
