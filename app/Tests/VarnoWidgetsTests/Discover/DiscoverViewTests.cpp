/*
 * Exercises the Discover section from cached landings to inspectors, mostly inside the real main
 * window and in places with a single view built by hand. Tests write the caches first and then
 * call open(), so that the section finds fresh entries when it appears. Clicks and keys on landing
 * rows change the selection in the app model, and the inspector follows that selection. Requests
 * run in the background and their results are delivered by the test dispatcher, so a test waits
 * for the requests and then runs the dispatcher, in that order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "MainWindowTest.hpp"
#include "Managers/Registry/RegistryCache.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillsCache.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Discover/DiscoverInspector.hpp"
#include "Views/Discover/DiscoverItemViews.hpp"
#include "Views/Discover/DiscoverLoadingView.hpp"
#include "Views/Discover/DiscoverView.hpp"
#include "Views/Discover/SkillGroupInspector.hpp"

namespace varno {
namespace {

// The name doubles as the id, so the selection checks below can compare against either.
RegistryServer viewServer(const std::string& name, const std::string& title) {
  RegistryServer server;
  server.id = server.name = name;
  server.title = title;
  server.description = "About " + title;
  server.version = "1.0";
  server.author = "acme";
  return server;
}

// The window over the temporary home with fresh landings in both caches, so the section shows
// them without asking a service (every request fails at once anyway).
class DiscoverViewTest : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    catalog_ = std::make_unique<SkillCatalog>(
        home_ / "support/installed-skills-meta.json", std::nullopt, skills_, dispatcher_,
        [](const SkillListing&) { return std::optional<SkillDetail>(); });
    // Set before the base SetUp, so that the catalog is in place for whatever is built there. The
    // lookup given to it finds no details for any listing.
    shell_.skillCatalog = catalog_.get();
    MainWindowTest::SetUp();
    // The selection tests check that an inspector is visible, which needs the inspector pane to be
    // open.
    main_->appModel().setInspectorVisible(true);
  }

  void TearDown() override {
    // The view or its models may be missing, since the models exist only while Discover is the
    // current section. Requests still running are waited for and their results delivered while the
    // window is there to take them.
    if (auto* view = discover()) {
      if (auto* registry = view->registryModel()) registry->waitForRequests();
      if (auto* skills = view->skillsModel()) skills->waitForRequests();
    }
    dispatcher_.runPending();
    MainWindowTest::TearDown();
  }

  void writeLandings() {
    const auto now = std::chrono::system_clock::now();
    // One goes into the first list and Two into the second, both stamped with the present time so
    // that they count as fresh.
    RegistryCache::save({{viewServer("a/one", "One")}, {viewServer("b/two", "Two")}, now, {}});
    std::filesystem::create_directories(home_ / ".agent");
    SkillsCache::save(
        {{SkillGroup{
             "acme/tools", "acme", "tools", {{"acme/tools/x", "acme", "tools", "x", "X", 5}}}},
         now});
  }

  DiscoverView* discover() const {
    // Null when there is no window or when the section's widget is not a DiscoverView. TearDown
    // relies on this if setup stopped early.
    return main_ ? dynamic_cast<DiscoverView*>(main_->sectionView(AppSection::discover)) : nullptr;
  }

  void open(DiscoverSource tab) {
    // The tab is chosen before the section, so on a first visit the view comes up on the right
    // tab. Processing events then lets the rows be built and laid out before a test looks for
    // them.
    main_->appModel().setDiscoverSource(tab);
    main_->appModel().setCurrentSection(AppSection::discover);
    QCoreApplication::processEvents();
  }

  // The landing row of an entry: clicking it selects. (Rows built again leave their old ones
  // hidden until they go.)
  QWidget* landingRow(const char* title) const {
    for (auto* row : discover()->landingSurface()->findChildren<QWidget*>("landingRow")) {
      if (row->isHidden()) continue;
      for (auto* label : row->findChildren<QLabel*>("discoverTitle")) {
        if (label->text() == QLatin1String(title)) return row;
      }
    }
    return nullptr;
  }

  std::unique_ptr<SkillCatalog> catalog_;
};

TEST_F(DiscoverViewTest, PickingAnEntryShowsItsInspectorAndTheBackgroundClearsIt) {
  writeLandings();
  open(DiscoverSource::mcp);
  auto* row = landingRow("Two");
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), "b/two");
  auto* inspector = find<DiscoverInspector>("discoverInspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_TRUE(inspector->isVisible());
  EXPECT_EQ(inspector->model().server().name, "b/two");

  auto* surface = discover()->landingSurface();
  // Clicks in the middle, four pixels above the lower edge, which has to be bare background below
  // the rows for the selection to clear.
  QTest::mouseClick(surface, Qt::LeftButton, {},
                    QPoint(surface->width() / 2, surface->height() - 4));
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), std::nullopt);
  EXPECT_FALSE(inspector->isVisible());

  open(DiscoverSource::skills);
  auto* groupRow = discover()->landingSurface()->findChild<SkillGroupRow*>("skillGroupRow");
  ASSERT_NE(groupRow, nullptr);
  // The click goes to the parent because the group row sits inside the widget that handles
  // selection.
  QTest::mouseClick(groupRow->parentWidget(), Qt::LeftButton);
  EXPECT_EQ(main_->appModel().selectedSkillGroup(), "acme/tools");
  auto* groupInspector = find<SkillGroupInspector>("skillGroupInspector");
  ASSERT_NE(groupInspector, nullptr);
  EXPECT_TRUE(groupInspector->isVisible());
  EXPECT_EQ(groupInspector->model().group().id, "acme/tools");
}

TEST_F(DiscoverViewTest, TheArrowKeysHomeAndEndMoveTheSelectionThroughALandingSection) {
  // All three entries go into the first list, because the arrow keys are tested within one landing
  // section.
  RegistryCache::save(
      {{viewServer("a/one", "One"), viewServer("b/two", "Two"), viewServer("c/three", "Three")},
       {},
       std::chrono::system_clock::now(),
       {}});
  open(DiscoverSource::mcp);
  auto* one = landingRow("One");
  ASSERT_NE(one, nullptr);
  one->setFocus(Qt::TabFocusReason);
  QTest::keyClick(one, Qt::Key_Space);
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), "a/one");
  // From here the keys go to whichever widget has the focus and not to the row found at first: the
  // focus moves with the selection, and rows may have been built again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), "b/two");
  EXPECT_EQ(QApplication::focusWidget(), landingRow("Two")) << "the keys go with the selection";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), "c/three");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), "c/three") << "nothing wraps";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_EQ(main_->appModel().selectedRegistryServer(), "a/one");
  EXPECT_EQ(QApplication::focusWidget(), landingRow("One"));
}

TEST_F(DiscoverViewTest, AnIdTheModelsNoLongerHoldShowsTheEmptyState) {
  writeLandings();
  open(DiscoverSource::mcp);
  // This id is in neither cached list, so the selection is set but has nothing to show. Choosing
  // a/one afterwards shows that the route recovers.
  main_->appModel().setSelectedRegistryServer("gone/away");
  EXPECT_EQ(main_->inspectorRouting().route().kind, InspectorRoute::Kind::emptyState);
  main_->appModel().setSelectedRegistryServer("a/one");
  EXPECT_EQ(main_->inspectorRouting().route().kind, InspectorRoute::Kind::registryServer);
}

TEST_F(DiscoverViewTest, RetryForcesALandingRefresh) {
  open(DiscoverSource::mcp);
  auto* registry = discover()->registryModel();
  ASSERT_NE(registry, nullptr);
  // Delivering one result may start another request, so waiting once is not enough. The loop ends
  // when a delivery leaves no request running.
  do {
    registry->waitForRequests();
    dispatcher_.runPending();
  } while (registry->isRequesting());
  QCoreApplication::processEvents();
  auto* retry = discover()->pages()->currentWidget()->findChild<QPushButton*>("retryButton");
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(retry->isVisible());
  // Makes sure that the loading state seen after the click comes from the click. The dispatcher is
  // not run in between, so the new request cannot have been answered yet.
  ASSERT_FALSE(registry->landingLoading());
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_TRUE(registry->landingLoading());
  EXPECT_NE(discover()->pages()->currentWidget()->findChild<DiscoverLoadingView*>(), nullptr);
}

TEST_F(DiscoverViewTest, TheLoadingViewOffersRetryAfterEightSeconds) {
  int retries = 0;
  DiscoverLoadingView loading(
      "Fetching", [&] { ++retries; }, dispatcher_);
  loading.show();
  auto* retry = loading.findChild<QPushButton*>("retryButton");
  ASSERT_NE(retry, nullptr);
  // Time is the dispatcher's own, so nothing really waits: 7999 ms is one short of the limit and
  // the next millisecond makes 8000.
  dispatcher_.advance(std::chrono::milliseconds(7999));
  EXPECT_FALSE(retry->isVisible());
  dispatcher_.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(loading.looksStuck());
  ASSERT_TRUE(retry->isVisible());
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_EQ(retries, 1);
  // The click only calls the callback. The view does not hide its button, so a second try stays
  // possible.
  EXPECT_TRUE(retry->isVisible());
}

TEST_F(DiscoverViewTest, TheGroupInspectorTicksRowsAndInstallsThem) {
  std::vector<std::string> opened;
  // The fetch is replaced by a function that returns details for x whatever it is asked. The group
  // has two listings and both start ticked, hence "Install 2" below.
  SkillGroupInspector inspector(
      {{skills_, *catalog_, dispatcher_,
        [](const std::string&, const std::string&, const std::vector<std::string>&) {
          std::map<std::string, SkillDetail> details;
          details["x"].instructions = "Do x.";
          return details;
        },
        "https://code.example"},
       nullptr,
       [&](const std::string& url) { opened.push_back(url); }},
      SkillGroup{"acme/tools",
                 "acme",
                 "tools",
                 {{"acme/tools/x", "acme", "tools", "x", "X", 5},
                  {"acme/tools/y", "acme", "tools", "y", "Y", 5}}});
  inspector.resize(340, 600);
  inspector.show();
  auto* install = inspector.findChild<InspectorActionButton*>("installSkills");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->text(), "Install 2");
  QTest::mouseClick(inspector.findChild<QToolButton*>("selectNone"), Qt::LeftButton);
  EXPECT_EQ(install->text(), "Install");
  // With nothing ticked the count disappears from the label and the button goes off. Ticking x
  // alone brings back "Install 1".
  EXPECT_FALSE(install->isEnabled());
  QTest::mouseClick(inspector.findChild<QWidget*>("listing.acme/tools/x"), Qt::LeftButton);
  EXPECT_EQ(install->text(), "Install 1");
  QTest::mouseClick(install, Qt::LeftButton);
  // The fetch runs in the background, and the progress text changes only after its result has been
  // delivered by the dispatcher.
  inspector.model().waitForFetch();
  dispatcher_.runPending();
  EXPECT_EQ(inspector.findChild<QLabel*>("installProgress")->text(), "Installed 1 skill.");
  EXPECT_NE(inspector.findChild<QLabel*>("listingInstalled"), nullptr);
  QTest::mouseClick(inspector.findChild<QToolButton*>("viewSource"), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{"https://code.example/acme/tools"});
}

TEST_F(DiscoverViewTest, EachVisitMakesNewModels) {
  int made = 0;
  // Declared before the view so that it is destroyed after it, as the view follows this model's
  // current section.
  AppModel app(defaults_);
  DiscoverView view(DiscoverView::Services{
      app, servers_, skills_, dispatcher_, nullptr, std::nullopt,
      [&] {
        ++made;
        return std::make_unique<DiscoverModel>(dispatcher_, registry_);
      },
      [&] { return std::make_unique<SkillsDiscoverModel>(dispatcher_, skillsClient_); }});
  // Creating the view makes no models. Entering Discover calls the factories, leaving it drops the
  // models, and coming back calls the factories again, which brings the count to 2.
  EXPECT_EQ(view.registryModel(), nullptr);
  app.setCurrentSection(AppSection::discover);
  EXPECT_EQ(made, 1);
  EXPECT_NE(view.screenModel(), nullptr);
  app.setCurrentSection(AppSection::servers);
  EXPECT_EQ(view.registryModel(), nullptr);
  EXPECT_EQ(view.screenModel(), nullptr);
  app.setCurrentSection(AppSection::discover);
  EXPECT_EQ(made, 2);
  // The second visit's requests have to end before the view and the locals captured by its
  // factories go out of scope.
  view.registryModel()->waitForRequests();
  view.skillsModel()->waitForRequests();
}

}  // namespace
}  // namespace varno
