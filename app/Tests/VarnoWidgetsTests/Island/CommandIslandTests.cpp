/*
 * Exercises the command island inside a live main window, through the clicks, keys and menu
 * actions a user would make, and reads the outcome from the widgets, the app model, the overlay
 * and the stores. A section change shows up in the island at once, while work on the servers,
 * rules and trash goes through the dispatcher, so tests call runPending() before they look.
 * Controls are found by object name and looked up again after a change, since the section's group
 * of controls can be replaced. Folder questions go to a fake picker, so no dialog opens.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "MainWindowTest.hpp"
#include "Views/Components/FolderPicker.hpp"
#include "Views/Components/InteractiveGlassButton.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Answers the folder question at once: the folder set, or a cancel.
class FakeFolderPicker final : public FolderPicker {
 public:
  // The request is recorded before the answer is given, so a cancelled question can still be
  // counted and its wording checked.
  std::optional<fs::path> chooseFolder(const FolderRequest& request, QWidget*) override {
    requests.push_back(request);
    return answer;
  }

  // Empty until a test sets it, so a fresh picker cancels.
  std::optional<fs::path> answer;
  std::vector<FolderRequest> requests;
};

class CommandIslandTest : public testing::MainWindowTest {
 protected:
  CommandIsland& island() const { return *main_->commandIsland(); }

  // Searches the island's descendants by object name and gives null when there is none, which
  // tests also use to show that a control is absent from a section.
  template <typename T>
  T* control(const char* name) const {
    return island().findChild<T*>(QString::fromLatin1(name));
  }

  // The text carries the file name, so no two rules have the same content. The rule reaches the
  // island only after rules_.loadRules() and a run of the dispatcher.
  void writeRule(const std::string& name) {
    fs::create_directories(home_ / ".agent/rules");
    std::ofstream(home_ / ".agent/rules" / name) << "text of " << name << "\n";
  }
};

TEST_F(CommandIslandTest, FloatsOverTheSectionAtMost560WideWithTheSavingsReadoutOnServers) {
  EXPECT_TRUE(island().isVisible());
  EXPECT_LE(island().width(), CommandIsland::maximumWidth);
  EXPECT_EQ(island().cornerRadius(), 22);
  // Along the bottom of the detail column, over the section's screen.
  const QRect shown(island().mapTo(main_, QPoint(0, 0)), island().size());
  // Both rectangles are mapped into main_'s coordinates; in their own parents' coordinates they
  // could not be compared.
  const auto* sections = find<QWidget>("sectionStack");
  const QRect content(sections->mapTo(main_, QPoint(0, 0)), sections->size());
  EXPECT_TRUE(content.contains(shown)) << shown.y() << " " << content.bottom();
  // With y growing downwards, this puts the whole island in the lower half of the section's area.
  EXPECT_GT(shown.top(), content.center().y());

  auto* readout = control<QWidget>("savingsReadout");
  ASSERT_NE(readout, nullptr);
  EXPECT_EQ(control<QLabel>("savingsFigure")->text(), "~0");
  EXPECT_EQ(readout->toolTip(),
            "250 tokens exposed \u00B7 ~0 tokens saved behind the router \u00B7 0 tools");
  EXPECT_EQ(control<QWidget>("addServerButton")->toolTip(), "Add an MCP server");
  // The home holds no router config with namespaces at this point, so the menu is left out
  // altogether, not shown disabled.
  EXPECT_EQ(control<QWidget>("namespaceMenu"), nullptr);

  main_->appModel().setCurrentSection(AppSection::vault);
  EXPECT_EQ(control<QWidget>("savingsReadout"), nullptr);
  EXPECT_EQ(control<QWidget>("addSecretButton")->toolTip(),
            "Store an API key or secret in the system keyring");
}

TEST_F(CommandIslandTest, AddHangsItsPopoverFromTheButtonAndTheSyncBubbleOpensItsSheet) {
  auto* add = control<QAbstractButton>("addServerButton");
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(overlay().isPopover());
  EXPECT_EQ(overlay().content()->objectName(), "addServerPopover");
  // The island lies along the window's foot: the popover opens above the button.
  EXPECT_LT(overlay().content()->geometry().bottom(), add->mapTo(window_.get(), QPoint(0, 0)).y());
  // The popover has to go first, or the later check that the rules sync button presents nothing
  // would find it.
  overlay().dismiss();

  main_->appModel().setCurrentSection(AppSection::skills);
  auto* bubble = control<InteractiveGlassButton>("skillsSyncButton");
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->toolTip(), "Sync skills to client apps — not synced to any client yet");
  ASSERT_TRUE(bubble->dot().has_value());
  EXPECT_EQ(*bubble->dot(), Theme::color(ColorRole::secondaryText));

  // The sync sheets need the window's injectors (none here) and open nothing; the rules export
  // sheet needs only the rule library.
  main_->appModel().setCurrentSection(AppSection::rules);
  // Clicking is harmless without injectors: the overlay must stay empty, which also leaves it free
  // for the export sheet next.
  QTest::mouseClick(control<InteractiveGlassButton>("rulesSyncButton"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  QTest::mouseClick(control<QAbstractButton>("exportRulesButton"), Qt::LeftButton);
  ASSERT_TRUE(overlay().isPresenting());
  // One overlay host shows both forms, so isPresenting() alone would not tell a sheet from a
  // popover.
  EXPECT_FALSE(overlay().isPopover());
  EXPECT_EQ(overlay().content()->objectName(), "rulesExportSheet");
  EXPECT_EQ(overlay().content()->findChild<QLabel*>("rulesExportTitle")->text(), "Export Rules");
}

TEST_F(CommandIslandTest, TheNamespaceMenuStoresTheChoiceAndTitlesItself) {
  fs::create_directories(home_ / ".agent");
  std::ofstream(home_ / ".agent/router_config.json")
      << R"({"mcpServers": {"a": {"command": "a"}, "b": {"command": "b"}},)"
      << R"( "namespaces": {"work": {"servers": ["a"]}, "home": {"servers": ["b"]}}})";
  // The config is read on request and the result is delivered through the dispatcher; before
  // runPending() the island still shows the state without namespaces.
  servers_.loadServers();
  dispatcher_.runPending();
  auto* menu = control<QToolButton>("namespaceMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text(), "All");
  EXPECT_EQ(menu->toolTip(), "Filter servers by namespace");
  const auto actions = menu->menu()->actions();
  // "All" and the two namespaces. The config names "work" before "home", yet "work" comes last, so
  // the menu does not follow the file's order.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "All");
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_EQ(actions[2]->text(), "work");
  actions[2]->trigger();
  EXPECT_EQ(defaults_.string("SelectedNamespace"), "work");
  // Fetched again because a new choice may replace the button; the old pointer must not be relied
  // on after the trigger.
  menu = control<QToolButton>("namespaceMenu");
  EXPECT_EQ(menu->text(), "work");
  EXPECT_TRUE(menu->menu()->actions()[2]->isChecked());
  EXPECT_FALSE(menu->menu()->actions()[0]->isChecked());
}

TEST_F(CommandIslandTest, TheClearButtonFollowsTheTextAndReturnDropsTheFocusButKeepsTheText) {
  auto* field = island().searchField();
  auto* clear = control<QToolButton>("clearSearchButton");
  EXPECT_EQ(field->placeholderText(), "Search tools…");
  // isHidden() reads the button's own state, whereas isVisible() would also depend on its
  // ancestors being shown.
  EXPECT_TRUE(clear->isHidden());
  EXPECT_EQ(clear->toolTip(), "Clear search");

  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("git"));
  EXPECT_EQ(main_->appModel().searchText(), "git");
  EXPECT_FALSE(clear->isHidden());

  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(main_->appModel().searchText(), "");
  EXPECT_TRUE(clear->isHidden());

  QTest::keyClicks(field, QStringLiteral("fetch"));
  // Pressing the clear button must leave the focus with the field, or the Return check below would
  // prove nothing.
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(field->text(), "fetch");
  EXPECT_EQ(main_->appModel().searchText(), "fetch");

  // Each section keeps its own text and prompt.
  main_->appModel().setCurrentSection(AppSection::rules);
  // The same field widget serves both sections: "fetch" gives way to the empty text of Rules and
  // returns with Servers.
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->placeholderText(), "Search rules…");
  EXPECT_TRUE(clear->isHidden());
  main_->appModel().setCurrentSection(AppSection::servers);
  EXPECT_EQ(field->text(), "fetch");
}

TEST_F(CommandIslandTest, TheViewModeToggleIsScaledInGridModeInEverySection) {
  auto* toggle = island().viewModeToggle();
  EXPECT_EQ(toggle->width(), 78);
  EXPECT_EQ(toggle->toolTip(), "Switch between list and grid layout");
  EXPECT_EQ(toggle->drawnScale(), 1.0);
  QTest::mouseClick(toggle->segmentButton(1), Qt::LeftButton);
  EXPECT_EQ(main_->appModel().viewMode(), ViewMode::grid);
  // The toggle pointer is kept across these changes, unlike the section's controls, because the
  // switch stays in place while sections come and go.
  for (const auto section : {AppSection::servers, AppSection::activity, AppSection::trash}) {
    main_->appModel().setCurrentSection(section);
    EXPECT_EQ(toggle->drawnScale(), 1.03) << title(section);
    EXPECT_EQ(toggle->currentIndex(), 1) << title(section);
  }
  // Pressed while Trash is the current section; the view mode belongs to the app model, not to one
  // section.
  QTest::mouseClick(toggle->segmentButton(0), Qt::LeftButton);
  EXPECT_EQ(main_->appModel().viewMode(), ViewMode::list);
  EXPECT_EQ(toggle->drawnScale(), 1.0);
}

TEST_F(CommandIslandTest, EmptyTrashAsksFirstAndCancelKeepsEveryItem) {
  main_->appModel().setCurrentSection(AppSection::trash);
  auto* button = control<InteractiveGlassButton>("emptyTrashButton");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(button->destructive());

  ASSERT_TRUE(trash_->trash(TrashKind::server, "fetch", ServerPayload{"fetch", {}}));
  dispatcher_.runPending();
  // Looked up again after the trash has changed, as the button may be a new one.
  button = control<InteractiveGlassButton>("emptyTrashButton");
  ASSERT_TRUE(button->isEnabled());

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(overlay().isPresenting());
  auto* sheet = overlay().content();
  EXPECT_EQ(sheet->objectName(), "emptyTrashConfirmation");
  EXPECT_EQ(sheet->findChild<QLabel*>("alertTitle")->text(),
            "Permanently delete all trashed items?");
  EXPECT_EQ(sheet->findChild<QLabel*>("alertMessage")->text(), "This cannot be undone.");
  // Cancel closes the sheet without touching the store, so the single item is still there for the
  // second round, which confirms.
  QTest::mouseClick(sheet->findChild<QPushButton*>("cancelEmptyTrash"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(trash_->items().size(), 1u);

  QTest::mouseClick(control<InteractiveGlassButton>("emptyTrashButton"), Qt::LeftButton);
  QTest::mouseClick(overlay().content()->findChild<QPushButton*>("confirmEmptyTrash"),
                    Qt::LeftButton);
  // The deletion finishes through the dispatcher; the store and the disabled button are checked
  // only after it has run.
  dispatcher_.runPending();
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_TRUE(trash_->items().empty());
  EXPECT_FALSE(control<InteractiveGlassButton>("emptyTrashButton")->isEnabled());
}

TEST_F(CommandIslandTest, RefreshInActivityReloadsTheServersAndTellsTheActivityView) {
  int posts = 0;
  int reloads = 0;
  const auto postToken = events_.addCommandCenterRefreshListener([&] { ++posts; });
  const auto serverToken = servers_.addObserver([&] { ++reloads; });
  main_->appModel().setCurrentSection(AppSection::activity);
  auto* refresh = control<QAbstractButton>("activityRefreshButton");
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->toolTip(), "Reload recent router activity");
  QTest::mouseClick(refresh, Qt::LeftButton);
  dispatcher_.runPending();
  EXPECT_EQ(posts, 1);
  // One press may notify observers more than once, so only the lower bound is fixed, while the
  // refresh event must be posted exactly once.
  EXPECT_GE(reloads, 1);
  // Both callbacks capture local counters by reference and must be gone before the test body ends,
  // because the fixture's teardown refreshes the main view again.
  events_.removeCommandCenterRefreshListener(postToken);
  servers_.removeObserver(serverToken);
}

TEST_F(CommandIslandTest, DeployingAllRulesAsksTheFolderPickerAndACancelWritesNothing) {
  FakeFolderPicker picker;
  // Set after the window was built from this context, so the island has to read the picker when it
  // needs a folder, not at construction.
  context_.folderPicker = &picker;
  // Three files give the "all 3 rules" in the message below.
  for (const auto* name : {"a.md", "b.md", "c.md"}) writeRule(name);
  rules_.loadRules();
  dispatcher_.runPending();
  main_->appModel().setCurrentSection(AppSection::rules);
  auto* deploy = control<QAbstractButton>("deployMenuButton");
  ASSERT_NE(deploy, nullptr);
  ASSERT_TRUE(deploy->isEnabled());
  auto* menu = deploy->findChild<QMenu*>("deployMenu");
  auto* all = menu->findChild<QAction*>("deployAll");
  // No rule is selected, so only deploying all of them is on offer.
  EXPECT_FALSE(menu->findChild<QAction*>("deploySelected")->isEnabled());

  const fs::path workspace = home_ / "workspace";
  fs::create_directories(workspace);
  // Triggering the action directly avoids opening the menu, which would wait for input. The picker
  // has no answer yet, so this round is the cancel.
  all->trigger();
  ASSERT_EQ(picker.requests.size(), 1u);
  EXPECT_EQ(picker.requests[0].message, "Choose a workspace folder to deploy all 3 rules.");
  EXPECT_EQ(picker.requests[0].buttonTitle, "Deploy Here");
  EXPECT_TRUE(fs::is_empty(workspace));

  // The same action with a folder as the answer now writes into it, which shows that the cancel
  // alone kept it empty before.
  picker.answer = workspace;
  control<QAbstractButton>("deployMenuButton")
      ->findChild<QMenu*>("deployMenu")
      ->findChild<QAction*>("deployAll")
      ->trigger();
  EXPECT_FALSE(fs::is_empty(workspace));
}

}  // namespace
}  // namespace varno
