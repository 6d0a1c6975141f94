/*
 * Drives the servers, skills, rules and discover sections of the main window with key presses
 * alone, and checks that selection, keyboard focus, focus ring and context menu follow. The
 * fixture writes small stores into a temporary home, loads them, and only then builds the window
 * over them. A test shows a section, puts the focus on its first cell and sends keys to whichever
 * widget has the focus at that moment. What got selected is read back from the visible inspector,
 * so selection and inspector are checked together.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <mutex>

#include "MainWindowTest.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Discover/DiscoverInspector.hpp"
#include "Views/Discover/DiscoverView.hpp"
#include "Views/Rules/RuleInspector.hpp"
#include "Views/Servers/ServerInspector.hpp"
#include "Views/Shell/FocusRing.hpp"
#include "Views/Skills/SkillInspector.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::writeText;

// The registry's search answers two servers; every other request an empty page.
class SearchingRegistryHttp final : public HttpGet {
 public:
  // Replies without using the network. The comma depends on the last character: the body first
  // ends in '[', so "acme/weather" gets none, and its entry ends in '}', so "acme/wind" is
  // preceded by one. Titles drop the first five characters, which turns "acme/wind" into "wind".
  // The search text itself is not looked at, so any search finds both.
  HttpReply get(const std::string& url, const HttpRequestLimits&, std::stop_token) override {
    if (url.find("search=") == std::string::npos) return {200, R"({"servers": []})"};
    std::string body = R"({"servers": [)";
    for (const char* name : {"acme/weather", "acme/wind"}) {
      if (body.back() == '}') body += ",";
      body += R"({"server": {"name": ")" + std::string(name) + R"(", "title": ")" +
              std::string(name).substr(5) +
              R"(", "description": "d", "version": "1.0", "packages": [{"registryType": "npm", )"
              R"("identifier": "x"}]}})";
    }
    return {200, body + "]}"};
  }
};

// The main window over servers, skills and rules in the temporary home and a registry whose
// search finds two servers, with the inspector column shown: each section's rows and cards are
// driven from the keyboard alone.
class SectionKeyboardTest : public testing::MainWindowTest {
 protected:
  // The order counts: files are written before the stores load them, and the pointers in shell_
  // are set before the base SetUp, after which main_ is used.
  void SetUp() override {
    const auto agent = home_ / ".agent";
    std::filesystem::create_directories(agent / "rules");
    writeText(agent / "router_config.json",
              R"({"mcpServers": {"alpha": {"command": "a"}, "beta": {"command": "b"},
                                 "gamma": {"command": "c"}}})");
    servers_.loadServers();
    for (const auto* title : {"Ant", "Bee", "Cat"}) {
      writeText(agent / "skills" / (std::string(title) + ".md"),
                "<!--\ntitle: " + std::string(title) + "\nactive: true\n-->\nAbout.\n");
    }
    skills_.loadSkills();
    for (const auto* name : {"a.md", "b.md", "c.md"}) writeText(agent / "rules" / name, "text");
    rules_.loadRules();
    dispatcher_.runPending();
    // The fetch function returns an empty optional, so no skill detail ever comes from outside the
    // test.
    catalog_ = std::make_unique<SkillCatalog>(
        home_ / "support/installed-skills-meta.json", std::nullopt, skills_, dispatcher_,
        [](const SkillListing&) { return std::optional<SkillDetail>(); });
    stacks_ = std::make_unique<SkillStackStore>(home_ / "support/skill-stacks.json", skills_,
                                                dispatcher_, SkillStackStore::Sources{});
    shell_.skillCatalog = catalog_.get();
    shell_.skillStacks = stacks_.get();
    shell_.registryClient = &searching_;
    MainWindowTest::SetUp();
    main_->appModel().setInspectorVisible(true);
  }

  // Registry requests are waited for first, while the view that owns the model can still be
  // reached through main_. The catalog and stacks wait for their fetches last, after the base
  // teardown, and are still alive then because the fixture owns them.
  void TearDown() override {
    if (auto* view = discover()) {
      if (auto* registry = view->registryModel()) registry->waitForRequests();
    }
    dispatcher_.runPending();
    MainWindowTest::TearDown();
    catalog_->waitForFetches();
    stacks_->waitForFetches();
  }

  DiscoverView* discover() const {
    // Null when the window was not built or the section's view is of another type, so TearDown can
    // call this after a failed SetUp.
    return main_ ? dynamic_cast<DiscoverView*>(main_->sectionView(AppSection::discover)) : nullptr;
  }

  // Events run between the switch and the lookup, so the search by name sees the section after it
  // has been shown.
  SelectableSectionView* show(AppSection section, const char* name) {
    main_->appModel().setCurrentSection(section);
    QCoreApplication::processEvents();
    return find<SelectableSectionView>(name);
  }

  // Gives the keys to the first item's cell, as Tab into the section does.
  void enter(SelectableSectionView* section) {
    // A failed assertion here leaves only this helper; the calling test goes on with its next
    // line.
    ASSERT_FALSE(section->items().empty());
    QWidget* first = section->cell(section->items().front());
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), first);
  }

  static void press(int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
      ADD_FAILURE() << "nothing has the keys for key " << key;
      return;
    }
    // The focus is looked up again for each key, so after Down has moved it, the next key goes to
    // the new cell.
    QTest::keyClick(focus, Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
  }

  // The name of the menu a key opens (closed again at once), else empty.
  QString menuOpenedBy(int key, Qt::KeyboardModifiers modifiers = {}) {
    // Shared with the timer's copy of the lambda, which could still fire after this method has
    // returned.
    auto opened = std::make_shared<QString>();
    const auto closeMenu = [opened] {
      // With no popup open nothing happens, so the second call keeps a name the first one stored,
      // and a key that opens no menu gives an empty string.
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        *opened = menu->objectName();
        menu->close();
      }
    };
    // A menu that runs its own loop is closed from inside it.
    QTimer::singleShot(0, closeMenu);
    press(key, modifiers);
    // Catches a menu that did not block the key press and that the timer has not closed yet.
    closeMenu();
    // Offscreen, the window does not come back to the front by itself when a menu closes.
    QApplication::setActiveWindow(window_.get());
    return *opened;
  }

  // The item with the keys and its ring.
  static void expectKeysOn(SelectableSectionView* section, const std::string& id) {
    // Focus and ring are checked against the same cell, since either could move without the other.
    EXPECT_EQ(QApplication::focusWidget(), section->cell(id));
    EXPECT_EQ(section->focusRing()->target(), section->cell(id));
    EXPECT_TRUE(section->focusRing()->isVisible());
  }

  template <typename Inspector>
  Inspector* inspector(const char* name) const {
    auto* shown = find<Inspector>(name);
    // A hidden inspector counts as none, so the tests' shown helpers then give an empty string and
    // the comparison fails.
    return shown && shown->isVisible() ? shown : nullptr;
  }

  // shell_ holds plain pointers to these two, so they must outlive the window that uses them.
  std::unique_ptr<SkillCatalog> catalog_;
  std::unique_ptr<SkillStackStore> stacks_;
  SearchingRegistryHttp searchingHttp_;
  // Declared after searchingHttp_ because members are built in order of declaration and this one
  // is given that object.
  RegistryClient searching_{"http://registry.test/v0/servers", searchingHttp_};
};

TEST_F(SectionKeyboardTest, ServerRowsAndCardsSelectMoveAndOpenTheirMenuFromTheKeys) {
  auto* section = show(AppSection::servers, "serversSection");
  ASSERT_NE(section, nullptr);
  const auto ids = section->items();
  ASSERT_EQ(ids.size(), 3u);
  const auto shown = [this] {
    auto* server = inspector<ServerInspector>("serverInspector");
    return server ? server->model().server().name : std::string();
  };
  // Focus alone is not taken as a selection here: Space selects the first row, and from then on
  // each movement key carries the selection along.
  enter(section);
  press(Qt::Key_Space);
  EXPECT_EQ(main_->appModel().selectedServerID(), ids[0]);
  EXPECT_EQ(shown(), "alpha");
  press(Qt::Key_Down);
  EXPECT_EQ(shown(), "beta");
  expectKeysOn(section, ids[1]);
  press(Qt::Key_End);
  EXPECT_EQ(shown(), "gamma");
  press(Qt::Key_Up);
  EXPECT_EQ(shown(), "beta");
  press(Qt::Key_Home);
  EXPECT_EQ(shown(), "alpha");
  expectKeysOn(section, ids[0]);
  EXPECT_EQ(menuOpenedBy(Qt::Key_Menu), QStringLiteral("serverMenu"));
  EXPECT_EQ(menuOpenedBy(Qt::Key_F10, Qt::ShiftModifier), QStringLiteral("serverMenu"));

  // The same section object now shows cards, so the focus is put on the first cell again before
  // Right moves from "alpha" to "beta".
  main_->appModel().setViewMode(ViewMode::grid);
  QCoreApplication::processEvents();
  enter(section);
  press(Qt::Key_Right);
  EXPECT_EQ(shown(), "beta");
  expectKeysOn(section, ids[1]);
  // Return on the card that is already selected must keep it selected, not toggle it off.
  press(Qt::Key_Return);
  EXPECT_EQ(shown(), "beta");
  EXPECT_EQ(menuOpenedBy(Qt::Key_Menu), QStringLiteral("serverMenu")) << "a card's menu too";
}

TEST_F(SectionKeyboardTest, SkillRowsSelectMoveAndOpenTheirMenuFromTheKeys) {
  auto* section = show(AppSection::skills, "skillsShelf");
  ASSERT_NE(section, nullptr);
  ASSERT_EQ(section->items().size(), 3u);
  const auto shown = [this] {
    auto* skill = inspector<SkillInspector>("skillInspector");
    // The inspector can be visible with no skill in it, so the model's skill is checked before its
    // title is read.
    return skill && skill->model().skill() ? skill->model().skill()->title : std::string();
  };
  enter(section);
  press(Qt::Key_Space);
  EXPECT_EQ(shown(), "Ant");
  press(Qt::Key_Down);
  EXPECT_EQ(shown(), "Bee");
  press(Qt::Key_End);
  EXPECT_EQ(shown(), "Cat");
  expectKeysOn(section, section->items()[2]);
  EXPECT_EQ(menuOpenedBy(Qt::Key_Menu), QStringLiteral("skillMenu"));
  EXPECT_EQ(menuOpenedBy(Qt::Key_F10, Qt::ShiftModifier), QStringLiteral("skillMenu"));
}

TEST_F(SectionKeyboardTest, RuleRowsSelectMoveAndOpenTheirMenuFromTheKeys) {
  auto* section = show(AppSection::rules, "rulesSection");
  ASSERT_NE(section, nullptr);
  ASSERT_EQ(section->items().size(), 3u);
  const auto shown = [this] {
    auto* rule = inspector<RuleInspector>("ruleInspector");
    return rule && rule->model().rule() ? rule->model().rule()->filename : std::string();
  };
  enter(section);
  press(Qt::Key_Space);
  EXPECT_EQ(shown(), "a.md");
  // Two steps from "a.md" pass "b.md" and land on "c.md"; Home then goes back to the first in one.
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(shown(), "c.md");
  press(Qt::Key_Home);
  EXPECT_EQ(shown(), "a.md");
  EXPECT_EQ(menuOpenedBy(Qt::Key_Menu), QStringLiteral("ruleMenu"));

  main_->appModel().setViewMode(ViewMode::grid);
  QCoreApplication::processEvents();
  enter(section);
  // No Space comes first this time: End alone must both move the focus to the last card and select
  // it.
  press(Qt::Key_End);
  EXPECT_EQ(shown(), "c.md");
  expectKeysOn(section, section->items()[2]);
  EXPECT_EQ(menuOpenedBy(Qt::Key_F10, Qt::ShiftModifier), QStringLiteral("ruleMenu"));
}

TEST_F(SectionKeyboardTest, DiscoverResultsSelectAndMoveFromTheKeys) {
  main_->appModel().setDiscoverSource(DiscoverSource::mcp);
  show(AppSection::discover, "registryResults");
  main_->appModel().setSearchText("w");
  // Moves the dispatcher's time on for work that is delayed after typing, then waits for the
  // reply, and only then runs what is queued, so the results are in the view before they are
  // checked.
  dispatcher_.advance(1s);
  discover()->registryModel()->waitForRequests();
  dispatcher_.runPending();
  QCoreApplication::processEvents();
  auto* section = discover()->registryResults();
  ASSERT_TRUE(section->isVisible());
  // The exact order matters, because the steps below expect Down and Right to lead from
  // "acme/weather" to "acme/wind".
  ASSERT_EQ(section->items(), (std::vector<std::string>{"acme/weather", "acme/wind"}));
  const auto shown = [this] {
    auto* install = inspector<DiscoverInspector>("discoverInspector");
    return install ? install->model().server().name : std::string();
  };
  enter(section);
  press(Qt::Key_Return);
  EXPECT_EQ(shown(), "acme/weather");
  press(Qt::Key_Down);
  EXPECT_EQ(shown(), "acme/wind");
  expectKeysOn(section, "acme/wind");

  main_->appModel().setViewMode(ViewMode::grid);
  QCoreApplication::processEvents();
  enter(section);
  // The list part ended on "acme/wind", so Space on the first card has to bring the selection back
  // to "acme/weather".
  press(Qt::Key_Space);
  EXPECT_EQ(shown(), "acme/weather");
  press(Qt::Key_Right);
  EXPECT_EQ(shown(), "acme/wind");
}

}  // namespace
}  // namespace varno
