/*
 * Drives the Servers section through the main window and checks that store, list, inspector and
 * overlay agree after each action. A test changes something by a click, through the app model, in
 * the defaults or in the store, runs the dispatcher or the Qt events where the change needs them,
 * and then looks the widgets up again by object name. The lookups count a hidden row or inspector
 * as absent, so a null result means "not shown", not "deleted". The config file, the cached
 * schemas and the trash are checked or replaced where a test needs the store's side.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "MainWindowTest.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Servers/ServerInspector.hpp"
#include "Views/Servers/ServerRow.hpp"
#include "Views/Servers/ServersView.hpp"
#include "Views/Servers/TestCallSheet.hpp"

namespace varno {
namespace {

// The Servers section and the server inspector in the main window, over a store with a server
// that has cached tools and one that has none.
class ServersViewTest : public testing::MainWindowTest {
 protected:
  // The store is filled before the base class sets up, so the window starts with both servers
  // listed. Only "files" gets a schema file, which is what makes its tools known and leaves
  // "hosted" without any.
  void SetUp() override {
    const auto agent = home_ / ".agent";
    std::filesystem::create_directories(agent / "mcp/schemas/files");
    writeText(agent / "router_config.json",
              R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "files"]},
                                 "hosted": {"url": "https://mcp.example.com/mcp"}}})");
    writeText(agent / "mcp/schemas/files/read_file.json",
              R"({"name": "read_file", "description": "Read a file", "inputSchema": {}})");
    servers_.loadServers();
    dispatcher_.runPending();
    MainWindowTest::SetUp();
  }

  // Replaces the whole file and closes it before returning, so a following loadServers() reads the
  // complete text. The folder must exist already.
  static void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
  }

  // Ids are looked up by name at each use. An unknown name gives an empty string, which the
  // removal test uses to tell whether a server is still stored.
  std::string idOf(const std::string& name) const {
    for (const auto& server : servers_.servers()) {
      if (server.name == name) return server.id;
    }
    return {};
  }

  ServersView* serversView() const { return find<ServersView>("serversView"); }

  // Null when the server has no cell, the cell has no row, or the row is not visible. The
  // static_cast relies on the object name "serverRow" being given to ServerRow widgets alone.
  ServerRow* row(const std::string& name) const {
    auto* cell = serversView()->section()->cell(idOf(name));
    // The cell holds the one row of its server.
    auto* row = cell ? cell->findChild<QWidget*>(QStringLiteral("serverRow")) : nullptr;
    return row && row->isVisible() ? static_cast<ServerRow*>(row) : nullptr;
  }

  ServerInspector* inspector() const {
    auto* shown = dynamic_cast<ServerInspector*>(
        main_->inspectorIsland()->findChild<QWidget*>(QStringLiteral("serverInspector")));
    return shown && shown->isVisible() ? shown : nullptr;
  }

  // Selects through the app model rather than by a click; the events run afterwards let the
  // inspector catch up before the caller looks for it.
  void select(const std::string& name) {
    main_->appModel().setSelectedServerID(idOf(name));
    QApplication::processEvents();
  }
};

TEST_F(ServersViewTest, ARowsSwitchWritesDisabledIntoTheStore) {
  ASSERT_NE(serversView(), nullptr);
  auto* files = row("files");
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->activeSwitch()->isChecked());
  EXPECT_EQ(files->activeSwitch()->toolTip(), "Active \u2014 tools are routed");
  QTest::mouseClick(files->activeSwitch(), Qt::LeftButton);

  // The file is read straight after the click, with no dispatcher run between, so the switch has
  // to have written the store by the time the click returns.
  const auto config = parseJson(readFile(home_ / ".agent/router_config.json"));
  EXPECT_EQ(config["mcpServers"]["files"]["disabled"], true);
  // Switching one server must leave the other's entry without the key, not write a false into it.
  EXPECT_FALSE(config["mcpServers"]["hosted"].contains("disabled"));
  // The row is fetched again, as the refresh after the click may have put another widget in its
  // place.
  ASSERT_NE(row("files"), nullptr);
  EXPECT_FALSE(row("files")->activeSwitch()->isChecked());
  EXPECT_EQ(row("files")->activeSwitch()->toolTip(), "Inactive \u2014 tools are excluded");
}

// A change of one server refreshes the whole list: the other rows keep the marks they have, and
// only the changed one builds its marks anew.
TEST_F(ServersViewTest, AChangedServerBuildsOnlyItsOwnRowsMarksAgain) {
  auto* files = row("files");
  auto* hosted = row("hosted");
  ASSERT_NE(files, nullptr);
  ASSERT_NE(hosted, nullptr);
  const auto capsule = [](ServerRow* shown) {
    return shown->findChild<TagChip*>(QStringLiteral("exposureCapsule"));
  };
  ASSERT_NE(capsule(files), nullptr);
  ASSERT_NE(capsule(hosted), nullptr);
  EXPECT_EQ(capsule(files)->text(), "routed");
  // A QPointer turns null when its widget is destroyed, which shows whether a mark was rebuilt or
  // kept. A raw pointer could not: a new chip might even get the old address.
  const QPointer<TagChip> filesBefore(capsule(files));
  const QPointer<TagChip> hostedBefore(capsule(hosted));
  const QPointer<QWidget> hostedRemote(hosted->findChild<QWidget*>(QStringLiteral("remoteChip")));
  ASSERT_FALSE(hostedRemote.isNull());

  // A copy of the row's record with one field changed, from "routed" to "direct", so any other
  // difference in the row would come from the refresh.
  MCPServer direct = files->server();
  direct.exposure = "direct";
  servers_.updateServer(direct);
  dispatcher_.runPending();
  QApplication::processEvents();

  // The rows themselves must survive, since the checks below go on using the pointers taken before
  // the update; hence ASSERT.
  ASSERT_EQ(row("files"), files);
  ASSERT_EQ(row("hosted"), hosted);
  EXPECT_TRUE(filesBefore.isNull());
  ASSERT_NE(capsule(files), nullptr);
  EXPECT_EQ(capsule(files)->text(), "direct");
  EXPECT_EQ(capsule(hosted), hostedBefore.data());
  // Needed beside the comparison above, which would also hold if both sides were null.
  EXPECT_FALSE(hostedBefore.isNull());
  EXPECT_FALSE(hostedRemote.isNull());
}

// "hosted" has no cached tools, so its Test button is off and the discovery callout is there;
// "files" has one, which turns the same button on.
TEST_F(ServersViewTest, TestIsOffWithoutToolsAndTheSheetClosesWithEscape) {
  select("hosted");
  ASSERT_NE(inspector(), nullptr);
  auto* test = inspector()->findChild<InspectorActionButton*>(QStringLiteral("testServer"));
  ASSERT_NE(test, nullptr);
  EXPECT_FALSE(test->isEnabled());
  auto* callout = inspector()->findChild<QWidget*>(QStringLiteral("discoveryCallout"));
  ASSERT_NE(callout, nullptr);

  // The same inspector is handed the next server.
  auto* kept = inspector();
  select("files");
  // This also keeps the test pointer valid: the button was found while "hosted" was shown and is
  // clicked for "files".
  EXPECT_EQ(inspector(), kept);
  EXPECT_TRUE(test->isEnabled());
  QTest::mouseClick(test, Qt::LeftButton);
  auto* sheet = dynamic_cast<TestCallSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->size(), QSize(440, 480));
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("testCallTitle"))->text(),
            "Test call \u2014 files");
  // Escape goes to whichever widget has the focus, as a real key press would, so the sheet has to
  // react without being sent the key by name.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(ServersViewTest, RemovingTheShownServerLeavesTheEmptyStateAndClosesItsTestCall) {
  select("files");
  ASSERT_NE(inspector(), nullptr);
  inspector()->openTestCall();
  ASSERT_TRUE(overlay().isPresenting());
  auto* remove = inspector()->findChild<InspectorActionButton*>(QStringLiteral("removeServer"));
  // QTest hands the click directly to the button, so the sheet presented over the window does not
  // catch it.
  QTest::mouseClick(remove, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(inspector(), nullptr);
  // The selection itself has to be cleared; an inspector that is merely hidden would leave the
  // removed server's id in the model.
  EXPECT_EQ(main_->appModel().selectedServerID(), std::nullopt);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(ServersViewTest, RemovingGoesToTheTrashAndAFailedTrashIsShownInTheWindow) {
  select("files");
  QTest::mouseClick(inspector()->findChild<InspectorActionButton*>(QStringLiteral("removeServer")),
                    Qt::LeftButton);
  // The removal is complete only once the dispatcher has run, so the trash is counted after it.
  dispatcher_.runPending();
  ASSERT_EQ(trash_->items().size(), 1u);
  EXPECT_EQ(trash_->items()[0].name, "files");
  EXPECT_FALSE(overlay().isPresenting());

  // A trash that cannot take the copy keeps the server, and the window says so.
  servers_.setTrash(nullptr);
  select("hosted");
  QTest::mouseClick(inspector()->findChild<InspectorActionButton*>(QStringLiteral("removeServer")),
                    Qt::LeftButton);
  QApplication::processEvents();
  // A non-empty id means the store still lists the server after the failed removal.
  EXPECT_NE(idOf("hosted"), "");
  ASSERT_TRUE(overlay().isPresenting());
  auto* alert = overlay().content();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->objectName(), "deleteFailedAlert");
  // The message is looked for among all labels of the alert by its full text, so the test does not
  // depend on which label carries it.
  bool named = false;
  for (auto* label : alert->findChildren<QLabel*>()) {
    named = named || label->text() ==
                         "\u201chosted\u201d could not be moved to the Trash, so Varno kept it.";
  }
  EXPECT_TRUE(named);
}

// Selection and view mode are set before the look changes, so the view built afterwards has to
// take both over from state that outlives it.
TEST_F(ServersViewTest, AnAppearanceChangeKeepsTheListAndTheSelection) {
  select("files");
  main_->appModel().setViewMode(ViewMode::grid);
  defaults_.setString("AppearanceOverride", "dark");
  QApplication::processEvents();
  // The change replaces the main view, so the fixture's pointer must be fetched again before
  // serversView() and inspector() go through it.
  main_ = window_->mainView();
  auto* view = serversView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->section()->items().size(), 2u);
  EXPECT_EQ(view->section()->viewMode(), ViewMode::grid);
  EXPECT_EQ(view->section()->selection(), idOf("files"));
  ASSERT_NE(inspector(), nullptr);
  EXPECT_EQ(inspector()->model().server().name, "files");
}

// A namespace that hides servers says so and offers the way back; the inspector does not keep
// showing a server the namespace hides.
TEST_F(ServersViewTest, ANamespaceThatHidesServersSaysSoAndClosesTheirInspector) {
  // The namespace "work" lists "hosted" alone, so of the two servers one, "files", is hidden once
  // it is chosen. Until then the bar exists but stays invisible.
  writeText(
      home_ / ".agent/router_config.json",
      R"({"mcpServers": {"files": {"command": "npx"}, "hosted": {"url": "https://x.example/mcp"}},
                "namespaces": {"work": {"servers": ["hosted"]}}})");
  servers_.loadServers();
  dispatcher_.runPending();
  auto* bar = serversView()->findChild<QWidget*>(QStringLiteral("namespaceHiddenBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  // Selects the very server that the namespace will hide, so that its inspector has to close.
  select("files");
  ASSERT_NE(inspector(), nullptr);

  defaults_.setString("SelectedNamespace", "work");
  QApplication::processEvents();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("namespaceHiddenLine"))->text(),
            "1 server hidden by the namespace \u201cwork\u201d");
  EXPECT_EQ(main_->appModel().selectedServerID(), std::nullopt);
  EXPECT_EQ(inspector(), nullptr);

  QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("namespaceShowAll")),
                    Qt::LeftButton);
  // Show all clears the stored namespace rather than just the filter in the view, and the hidden
  // row comes back.
  EXPECT_EQ(defaults_.string("SelectedNamespace"), "");
  EXPECT_FALSE(bar->isVisible());
  EXPECT_NE(row("files"), nullptr);
}

// No events are run between a new search text and its checks, so the view has to follow the model
// at once.
TEST_F(ServersViewTest, ASearchReplacesTheListWithRankedTools) {
  main_->appModel().setSearchText("  read ");
  auto* view = serversView();
  ASSERT_TRUE(view->isSearching());
  EXPECT_TRUE(view->searchPage()->isVisible());
  // The heading quotes the text as typed, with two spaces before and one after, while the match
  // ignores them and still finds "read_file".
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("searchQuery"))->text(), "\u201c  read \u201d");
  EXPECT_EQ(view->searchPage()->findChildren<QWidget*>(QStringLiteral("rankedTool")).size(), 1);
  main_->appModel().setSearchText("zyxwv");
  EXPECT_NE(view->findChild<QLabel*>(QStringLiteral("noMatches")), nullptr);
  // Text of blanks alone counts as no search, so the list returns.
  main_->appModel().setSearchText(" \t");
  EXPECT_TRUE(view->section()->isVisible());
}

}  // namespace
}  // namespace varno
