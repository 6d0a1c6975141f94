#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <functional>

#include "MainWindowTest.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/Island/SavingsReadoutView.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

// Every visible widget below `root` that reaches outside its parent, or that its layout squeezed
// below the width its own content needs.
std::vector<std::string> clippedIn(QWidget* root) {
  std::vector<std::string> found;
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (child->isWindow() || !child->isVisibleTo(root)) continue;
    // A scrolling surface is meant to reach past the viewport it scrolls in.
    if (dynamic_cast<QAbstractScrollArea*>(child->parentWidget()->parentWidget()) &&
        child->parentWidget()->objectName() == QStringLiteral("qt_scrollarea_viewport")) {
      continue;
    }
    const QString name = child->objectName().isEmpty()
                             ? QString::fromLatin1(child->metaObject()->className())
                             : child->objectName();
    if (!child->parentWidget()->rect().contains(child->geometry())) {
      found.push_back(name.toStdString() + " outside its parent");
    } else if (child->width() < child->minimumSizeHint().width()) {
      found.push_back(name.toStdString() + " squeezed");
    }
  }
  return found;
}

class MinimumSizeTest : public testing::MainWindowTest {
 protected:
  void settle() {
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
  }
};

TEST_F(MinimumSizeTest, EverySectionFitsAtTheMinimumSize) {
  // The fullest Servers row: the namespace menu showing a chosen namespace, "Add", the readout.
  testing::writeText(home_ / ".agent/router_config.json",
                     R"({"mcpServers": {"fetch": {"command": "fetch"}},
                         "namespaces": {"production": {"servers": ["fetch"]}}})");
  servers_.loadServers();
  storage_.setString("SelectedNamespace", "production");
  dispatcher_.runPending();
  window_->resize(window_->minimumSize());
  settle();
  ASSERT_EQ(window_->size(), QSize(900, 560));
  for (const auto section : allAppSections) {
    main_->appModel().setCurrentSection(section);
    settle();
    const std::string name(title(section));
    auto* island = main_->commandIsland();
    EXPECT_EQ(clippedIn(island), std::vector<std::string>{}) << name;
    EXPECT_EQ(clippedIn(main_->toolbar()), std::vector<std::string>{}) << name;
    // The island lies inside the detail column, clear of the inspector.
    const QRect placed(island->mapTo(main_, QPoint(0, 0)), island->size());
    EXPECT_TRUE(main_->rect().contains(placed)) << name;
    if (main_->inspectorSlot()->isVisible()) {
      EXPECT_LE(placed.right(), main_->inspectorSlot()->mapTo(main_, QPoint(0, 0)).x()) << name;
    }
  }
  // Beside the inspector the switch takes a row of its own (and the readout may drop its word).
  main_->appModel().setCurrentSection(AppSection::servers);
  settle();
  ASSERT_NE(main_->commandIsland()->findChild<QWidget*>("namespaceMenu"), nullptr);
  EXPECT_TRUE(main_->commandIsland()->wrapped());
  EXPECT_TRUE(main_->commandIsland()->viewModeToggle()->isVisible());
  const auto findReadout = [this] {
    return dynamic_cast<SavingsReadoutView*>(
        main_->commandIsland()->findChild<QWidget*>("savingsReadout"));
  };
  auto* readout = findReadout();
  ASSERT_NE(readout, nullptr);
  EXPECT_FALSE(readout->toolTip().isEmpty());

  // With room, everything is back on one row, word included.
  window_->resize(AppWindow::initialWidth, AppWindow::initialHeight);
  settle();
  EXPECT_FALSE(main_->commandIsland()->wrapped());
  readout = findReadout();
  EXPECT_FALSE(readout->compact());
  EXPECT_EQ(clippedIn(main_->commandIsland()), std::vector<std::string>{});
}

// The main window over a library whose rows are as full as rows get: servers with long names,
// author lines, update, variant, remote and discovery marks and tool counts; a stack of skills
// from one repository and skills with long titles; rules with long file names.
class MinimumSizeRowsTest : public MinimumSizeTest {
 protected:
  void SetUp() override {
    testing::writeText(home_ / ".agent/router_config.json", R"({"mcpServers": {
        "browser": {"command": "npx", "args": ["@playwright/mcp@latest"], "exposure": "direct"},
        "filesystem": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem"]},
        "finance-warehouse-connector-for-the-quarterly-revenue-report": {"command": "warehouse"},
        "github": {"command": "github-mcp-server", "env": {"GITHUB_TOKEN": "${vault:GITHUB_TOKEN}"}},
        "linear": {"url": "https://mcp.linear.app/mcp"},
        "hosted-knowledge-base-connector": {"url": "https://kb.example.com/mcp"},
        "postgres": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-postgres"]}}})");
    for (const auto& [server, tools] : std::map<std::string, int>{
             {"browser", 13},
             {"filesystem", 5},
             {"finance-warehouse-connector-for-the-quarterly-revenue-report", 1}}) {
      for (int tool = 0; tool < tools; ++tool) {
        testing::writeText(
            home_ / ".agent/mcp/schemas" / server / ("tool" + std::to_string(tool) + ".json"),
            R"({"name": "tool)" + std::to_string(tool) +
                R"(", "description": "A tool", "inputSchema": {}})");
      }
    }
    testing::writeText(home_ / "support/meta.json", R"({
        "filesystem": {"author": "modelcontextprotocol", "installedVersion": "2025.3.28",
                       "latestVersion": "2025.8.21"},
        "linear": {"author": "Linear", "variantNote": "Also published as a local package"},
        "browser": {"author": "microsoft"}, "github": {"author": "github"}})");
    servers_.loadServers();
    dispatcher_.runPending();
    serverCatalog_ =
        std::make_unique<ServerCatalog>(home_ / "support/meta.json", registry_, dispatcher_);
    shell_.catalog = serverCatalog_.get();

    for (const auto* stem : {"alpha", "beta", "a-skill-whose-title-runs-on-and-on", "custom"}) {
      testing::writeText(home_ / ".agent/skills" / (std::string(stem) + ".md"),
                         "<!--\ntitle: " + std::string(stem) +
                             "\nactive: true\ntags: \n-->\nAn instruction pack whose description "
                             "is longer than any row is wide.\n");
    }
    skills_.loadSkills();
    skillCatalog_ = std::make_unique<SkillCatalog>(
        home_ / "support/installed-skills-meta.json", std::nullopt, skills_, dispatcher_,
        [](const SkillListing&) { return std::optional<SkillDetail>(); });
    for (const auto& skill : skills_.skills()) {
      if (skill.title == "custom") continue;
      skillCatalog_->recordInstall(skill, "acme-corporation", "agent-skills-for-everything",
                                   skill.title, "Use it.");
    }
    SkillStackStore::Sources sources;
    sources.origin = [this](const AgentSkill& skill) {
      std::optional<std::pair<std::string, std::string>> origin;
      if (const auto meta = skillCatalog_->meta(skill)) origin.emplace(meta->owner, meta->repo);
      return origin;
    };
    stacks_ = std::make_unique<SkillStackStore>(home_ / "support/skill-stacks.json", skills_,
                                                dispatcher_, sources);
    shell_.skillCatalog = skillCatalog_.get();
    shell_.skillStacks = stacks_.get();

    for (const auto* rule : {"a-rule-file-with-a-very-long-name-indeed.md", "short.md"}) {
      testing::writeText(home_ / ".agent/rules" / rule, "text");
    }
    rules_.loadRules();

    vaultFeature_.setEnabled(true);
    keychain_.set("GITHUB_PERSONAL_ACCESS_TOKEN_FOR_THE_RELEASE_BOT", "value",
                  "The token the release bot publishes packages with", VaultKeychain::Sync::local);
    vault_.load();
    shell_.vaultFeature = &vaultFeature_;
    MinimumSizeTest::SetUp();
  }

  void TearDown() override {
    MinimumSizeTest::TearDown();
    skillCatalog_->waitForFetches();
    stacks_->waitForFetches();
  }

  // Names of the server rows whose name lost more than its first dozen characters or so while
  // the row still had a capsule showing its text or a count showing its word, and of the server
  // cards whose name did (a card has room for that much beside its marks).
  static std::vector<std::string> namesShrunkFirst(QWidget* section) {
    std::vector<std::string> found;
    for (QWidget* item : section->findChildren<QWidget*>()) {
      const bool isRow = item->objectName() == QStringLiteral("serverRow");
      if (!isRow && item->objectName() != QStringLiteral("serverCard")) continue;
      if (!item->isVisibleTo(section)) continue;
      auto* name = dynamic_cast<ElidedLabel*>(item->findChild<QWidget*>("serverName"));
      const QString shown = name->shownText();
      if (shown == name->text() || shown.size() - 1 >= 10) continue;
      bool othersGaveWay = isRow;
      for (auto* child : item->findChildren<QWidget*>()) {
        if (auto* chip = dynamic_cast<TagChip*>(child)) othersGaveWay &= chip->symbolOnly();
      }
      for (auto* count : item->findChildren<QLabel*>("statusText")) {
        othersGaveWay &= !count->text().contains(QStringLiteral("tool"));
      }
      if (!othersGaveWay) {
        found.push_back(name->text().toStdString() + " shows " + shown.toStdString());
      }
    }
    return found;
  }

  // At the minimum size beside the inspector, where the island takes a second row: `check` in
  // every section in both view modes, with the name "<section> list" or "<section> grid".
  void inEverySectionAndMode(
      const std::function<void(AppSection section, const std::string& name)>& check) {
    main_->appModel().setInspectorVisible(true);
    window_->resize(window_->minimumSize());
    settle();
    ASSERT_EQ(window_->size(), QSize(900, 560));
    for (const auto section : allAppSections) {
      for (const auto mode : {ViewMode::list, ViewMode::grid}) {
        main_->appModel().setCurrentSection(section);
        main_->appModel().setViewMode(mode);
        dispatcher_.runPending();
        settle();
        check(section, std::string(title(section)) + (mode == ViewMode::list ? " list" : " grid"));
      }
    }
  }

  std::unique_ptr<ServerCatalog> serverCatalog_;
  std::unique_ptr<SkillCatalog> skillCatalog_;
  std::unique_ptr<SkillStackStore> stacks_;
};

TEST_F(MinimumSizeRowsTest, EverySectionsRowsAndCardsFitBesideTheInspector) {
  inEverySectionAndMode([this](AppSection section, const std::string& name) {
    QWidget* view = main_->sectionView(section);
    ASSERT_NE(view, nullptr) << name;
    EXPECT_EQ(main_->inspectorSlot()->isVisible(), main_->appModel().showsInspector()) << name;
    EXPECT_EQ(clippedIn(view), std::vector<std::string>{}) << name;
    EXPECT_EQ(namesShrunkFirst(view), std::vector<std::string>{}) << name;
  });

  // Beside the inspector, a name of a dozen characters or fewer stays whole.
  main_->appModel().setCurrentSection(AppSection::servers);
  main_->appModel().setViewMode(ViewMode::list);
  settle();
  ASSERT_TRUE(main_->inspectorSlot()->isVisible());
  int rows = 0;
  for (auto* row : main_->sectionView(AppSection::servers)->findChildren<QWidget*>("serverRow")) {
    if (!row->isVisible()) continue;
    ++rows;
    auto* name = dynamic_cast<ElidedLabel*>(row->findChild<QWidget*>("serverName"));
    if (name->text().size() <= 12) {
      EXPECT_EQ(name->shownText().toStdString(), name->text().toStdString());
    }
  }
  EXPECT_GE(rows, 5);
}

// The items of every list of `section`, each scrolled to its end, that lie under the floating
// island (`island`, in the window's coordinates).
std::vector<std::string> itemsUnderTheIsland(QWidget* section, const QRect& island) {
  std::vector<std::string> found;
  for (auto* area : section->findChildren<QAbstractScrollArea*>()) {
    if (!area->isVisibleTo(section)) continue;
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    QWidget* viewport = area->viewport();
    const QRect covered(viewport->mapFrom(viewport->window(), island.topLeft()), island.size());
    const auto check = [&](const QString& item, const QRect& inViewport) {
      if (inViewport.intersects(covered)) {
        found.push_back(area->objectName().toStdString() + ": " + item.toStdString());
      }
    };
    if (auto* items = dynamic_cast<QAbstractItemView*>(area)) {
      const int rows = items->model()->rowCount();
      for (int row = 0; row < rows; ++row) {
        const QModelIndex index = items->model()->index(row, 0);
        // The blank row under the list is the island's room itself.
        if (!index.data(Qt::DisplayRole).toString().isEmpty()) {
          check(index.data(Qt::DisplayRole).toString(), items->visualRect(index));
        }
      }
    } else if (auto* scroll = dynamic_cast<QScrollArea*>(area); scroll && scroll->widget()) {
      for (auto* item : scroll->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!item->isVisible() || item->height() <= 1) continue;
        const QString name =
            item->objectName().isEmpty() ? item->metaObject()->className() : item->objectName();
        check(name, QRect(item->mapTo(viewport, QPoint(0, 0)), item->size()));
      }
    }
  }
  return found;
}

// At the minimum size beside the inspector the island takes a second row: scrolled to its end,
// every list the island floats over shows its last item above the island, in every section and
// view mode.
TEST_F(MinimumSizeRowsTest, EveryListsLastItemScrollsOutFromUnderTheIsland) {
  std::filesystem::create_directories(home_ / ".agent/logs");
  std::ofstream log(home_ / ".agent/logs/router.log");
  for (int call = 0; call < 40; ++call) {
    log << R"({"tool": "github__tool)" << call % 12 << R"(", "status": "ok"})"
        << "\n";
  }
  log.close();
  for (int rule = 0; rule < 12; ++rule) {
    trash_->trashRule("old-rule-" + std::to_string(rule) + ".md", "text", true, false);
  }
  inEverySectionAndMode([this](AppSection section, const std::string& name) {
    QWidget* island = main_->commandIsland();
    ASSERT_TRUE(island->isVisible()) << name;
    const QRect placed(island->mapTo(window_.get(), QPoint(0, 0)), island->size());
    EXPECT_EQ(itemsUnderTheIsland(main_->sectionView(section), placed), std::vector<std::string>{})
        << name;
  });
}

// The island's popovers open from their buttons inside the content area and stay there at every
// window size, with the inspector shown or not: none hangs out over the sidebar.
TEST_F(MinimumSizeRowsTest, TheIslandsPopoversStayInsideTheContentArea) {
  const std::pair<AppSection, const char*> buttons[] = {{AppSection::servers, "addServerButton"},
                                                        {AppSection::vault, "addSecretButton"}};
  for (const QSize size :
       {window_->minimumSize(), QSize(AppWindow::initialWidth, AppWindow::initialHeight),
        QSize(1600, 1000)}) {
    for (const bool inspector : {true, false}) {
      main_->appModel().setInspectorVisible(inspector);
      window_->resize(size);
      for (const auto& [section, button] : buttons) {
        const std::string name = std::string(button) + " at " + std::to_string(size.width()) +
                                 (inspector ? " with the inspector" : "");
        main_->appModel().setCurrentSection(section);
        dispatcher_.runPending();
        settle();
        auto* plus = main_->commandIsland()->findChild<QAbstractButton*>(button);
        ASSERT_NE(plus, nullptr) << name;
        QTest::mouseClick(plus, Qt::LeftButton);
        settle();
        ASSERT_TRUE(overlay().isPopover()) << name;
        QWidget* detail = main_->findChild<QWidget*>(QStringLiteral("detail"));
        const QRect content(detail->mapTo(window_.get(), QPoint(0, 0)), detail->size());
        QWidget* popover = overlay().content();
        const QRect placed(popover->mapTo(window_.get(), QPoint(0, 0)), popover->size());
        EXPECT_TRUE(content.contains(placed))
            << name << ": " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
            << placed.height() << " in " << content.x() << "," << content.y() << " "
            << content.width() << "x" << content.height();
        overlay().dismiss();
        settle();
      }
    }
  }
}

}  // namespace
}  // namespace varno
