/*
 * Drives the activity section of a complete AppWindow with a log file under home_. The section
 * starts with no log and shows its empty state. The test then writes the log, posts a refresh and
 * reads the list back through rows(), which flattens each item to its kind and text so one
 * comparison covers grouping and order. Search text set on the app model then narrows the same
 * list.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <fstream>

#include "Views/Activity/ActivityView.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "WidgetTestContext.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class ActivityViewTest : public testing::WidgetTest {
 protected:
  // Each call replaces the whole log, as the stream truncates on opening. The stream is a
  // temporary, so the text is flushed and closed before the caller posts a refresh.
  void writeLog(const std::string& text) {
    fs::create_directories(home_ / ".agent/logs");
    std::ofstream(home_ / ".agent/logs/router.log", std::ios::binary) << text;
  }

  // The list's rows as "<kind>:<text>".
  static std::vector<std::string> rows(QListWidget* list) {
    std::vector<std::string> result;
    for (int i = 0; i < list->count(); ++i) {
      const auto* item = list->item(i);
      result.push_back(std::to_string(item->data(ActivityView::kindRole).toInt()) + ":" +
                       item->text().toStdString());
    }
    return result;
  }
};

TEST_F(ActivityViewTest, TheSectionShowsTheLogAndReloadsOnARefreshRequest) {
  storage_.setBoolean("VarnoDidOnboardV1", true);
  AppWindow window(context_);
  window.show();
  auto* main = window.mainView();
  main->appModel().setCurrentSection(AppSection::activity);
  auto* view = dynamic_cast<ActivityView*>(main->sectionView(AppSection::activity));
  ASSERT_NE(view, nullptr);
  auto* empty = view->findChild<QWidget*>("activityEmpty");
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->findChild<QLabel*>("placeholderTitle")->text(), "No Activity");

  writeLog(R"({"tool": "github__search", "status": "ok"})"
           "\n"
           R"({"tool": "vault_inject", "status": "error"})"
           "\n");
  events_.postCommandCenterRefresh();
  EXPECT_FALSE(empty->isVisible());
  EXPECT_TRUE(view->list()->isVisible());
  using K = ActivityView::RowKind;
  const auto header = std::to_string(int(K::header));
  const auto count = std::to_string(int(K::toolCount));
  const auto call = std::to_string(int(K::call));
  // The later log line comes first among the recent calls. A count row keeps the full tool name,
  // while a call row shows "search" and keeps "github" under serverRole.
  EXPECT_EQ(rows(view->list()),
            (std::vector<std::string>{header + ":Most used", count + ":github__search",
                                      count + ":vault_inject", header + ":Recent calls",
                                      call + ":vault_inject", call + ":search",
                                      std::to_string(int(K::bottomMargin)) + ":"}));
  EXPECT_EQ(view->list()->item(5)->data(ActivityView::serverRole).toString(), "github");

  main->appModel().setSearchText("VAULT");
  // Matching ignores case. Only vault_inject is left: two headers, one count, one call and the
  // bottom margin make five rows.
  EXPECT_EQ(view->list()->count(), 5);
  main->appModel().setSearchText("nothing");
  EXPECT_TRUE(empty->isVisible());
}

}  // namespace
}  // namespace varno
