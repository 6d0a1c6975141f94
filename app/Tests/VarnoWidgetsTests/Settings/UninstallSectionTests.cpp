// The Advanced pane's uninstall section over a real uninstall coordinator in a temporary home:
// the confirmation on the settings window's overlay host, one run, and "Done" starting afresh.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Settings/UninstallSection.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "WidgetTestContext.hpp"

namespace varno::testing {
namespace {

// Never enabled, and deaf to both calls, so a run through the fixture's own factory finds no login
// item to remove and leaves the machine's real ones alone.
class NoLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return false; }
  void registerItem() override {}
  void unregisterItem() override {}
};

// A login item whose removal waits until the test lets it finish, as a slow disk would.
class SlowLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return enabled_; }
  void registerItem() override { enabled_ = true; }
  // Blocks the calling thread until release(). It may run once per object: a promise hands out its
  // future a single time, and a second get_future() throws std::future_error.
  void unregisterItem() override {
    release_.get_future().wait();
    // Cleared only after the wait, so isEnabled() turning false proves that the removal ran to its
    // end.
    enabled_ = false;
  }
  void release() {
    // The test releases in its body and the guard releases again at scope end. A second
    // set_value() would throw, there out of a shared_ptr deleter, so call_once lets only the first
    // call through.
    std::call_once(released_, [this] { release_.set_value(); });
  }

 private:
  // Written by the thread doing the removal and read by the test's thread, hence atomic.
  std::atomic<bool> enabled_ = true;
  std::promise<void> release_;
  std::once_flag released_;
};

class UninstallSectionTest : public WidgetTest {
 protected:
  UninstallSectionTest()
      : skillsInjector_(home_, skills_, defaults_, dispatcher_),
        rulesInjector_(rules_, skills_, defaults_, dispatcher_) {
    // Leaves out the dispatcher that the second test passes as the last collaborator. Without it
    // the run is over when the confirming click returns, and the first test checks the outcome
    // right after that click.
    context_.makeUninstall = [this] {
      return std::make_unique<UninstallCoordinator>(UninstallCoordinator::Collaborators{
          wiring_, skillsInjector_, rulesInjector_, loginItem_, std::vector<SkillTarget>{},
          std::vector<RuleTarget>{}});
    };
  }

  // The shown widget of that name: the rows of an earlier phase wait hidden for their deletion.
  template <typename T>
  T* find(const SettingsWindow& window, const char* name) const {
    for (T* widget : window.findChildren<T*>(QString::fromLatin1(name))) {
      // isVisible() also needs every ancestor to be shown, so the window must be shown and on the
      // right tab before a lookup; otherwise the result is null.
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }

  SkillsInjector skillsInjector_;
  RulesInjector rulesInjector_;
  NoLoginItem loginItem_;
};

TEST_F(UninstallSectionTest, DisconnectRunsOnceAfterTheConfirmationAndDoneStartsAfresh) {
  const auto cursor = home_ / ".cursor/mcp.json";
  std::filesystem::create_directories(cursor.parent_path());
  // Two entries: one whose command is the router under this home, which the run must take out, and
  // a foreign one, "files", which must survive in the same file.
  writeFileAtomically(cursor, "{\"mcpServers\":{\"varno\":{\"command\":\"" +
                                  (home_ / ".agent/bin/quorl-mcp-router").string() +
                                  "\",\"args\":[]},\"files\":{\"command\":\"npx\"}}}");
  SettingsWindow settings(context_);
  settings.show();
  settings.showTab(SettingsTab::advanced);
  auto* section = find<UninstallSection>(settings, "uninstallSection");
  ASSERT_NE(section, nullptr);
  std::vector<UninstallCoordinator::Phase> phases;
  // Records the phase at each notification. The lambda holds `phases` by reference, so the
  // observer must go before that vector does.
  const auto token = section->model().addObserver(
      [&] { phases.push_back(section->model().coordinator().phase()); });
  auto* connected = find<QLabel>(settings, "connectedClients");
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(connected->text(), "Cursor");
  // Kept as a pointer from findChild, because find() skips hidden widgets and the later check is
  // that this same footer is hidden once the run is over.
  auto* footer = section->findChild<QLabel*>("sectionFooter");
  EXPECT_TRUE(footer->isVisible());

  QTest::mouseClick(find<QPushButton>(settings, "disconnectAll"), Qt::LeftButton);
  auto& overlay = *settings.overlayHost();
  ASSERT_TRUE(overlay.isPresenting());
  auto* sheet = overlay.content();
  EXPECT_EQ(sheet->objectName(), "uninstallConfirmation");
  EXPECT_EQ(sheet->findChild<QLabel*>("alertTitle")->text(), "Disconnect Varno from all clients?");
  // The one client is Cursor; the login item is off and the skill and rule target lists are empty,
  // so nothing else is counted.
  EXPECT_EQ(sheet->findChild<QLabel*>("alertMessage")->text(), "Will remove: 1 client.");
  QTest::mouseClick(sheet->findChild<QPushButton*>("cancelUninstall"), Qt::LeftButton);
  EXPECT_FALSE(overlay.isPresenting());
  // Cancelling must not even notify: one recorded phase, whatever its value, fails here.
  EXPECT_TRUE(phases.empty());

  QTest::mouseClick(find<QPushButton>(settings, "disconnectAll"), Qt::LeftButton);
  QTest::mouseClick(overlay.content()->findChild<QPushButton*>("confirmUninstall"), Qt::LeftButton);
  EXPECT_FALSE(overlay.isPresenting());
  // Counts only the notifications seen while running, so a second run fails, while other phases
  // may be recorded beside it.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), UninstallCoordinator::Phase::running), 1);
  EXPECT_EQ(find<QLabel>(settings, "outcome")->text(), "Disconnected");
  QStringList notes;
  // Gathers every visible note in child order, where find() would stop at the first one.
  for (auto* note : settings.findChildren<QLabel*>("reportNote")) {
    if (note->isVisible()) notes << note->text();
  }
  EXPECT_EQ(notes, QStringList({"Unwired: Cursor",
                                "You can now remove the Varno application. To "
                                "remove all data, also delete ~/.agent/"}));
  EXPECT_EQ(readFile(cursor).find("quorl-mcp-router"), std::string::npos) << readFile(cursor);
  EXPECT_NE(readFile(cursor).find("\"files\""), std::string::npos);
  EXPECT_FALSE(footer->isVisible());

  // A client whose file is gone is no longer listed once "Done" reads the preview again.
  std::filesystem::remove(cursor);
  QTest::mouseClick(find<QPushButton>(settings, "uninstallDone"), Qt::LeftButton);
  EXPECT_EQ(section->model().coordinator().phase(), UninstallCoordinator::Phase::idle);
  auto* nothing = find<QLabel>(settings, "nothingConnected");
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->text(), "No clients connected");
  EXPECT_EQ(find<QPushButton>(settings, "disconnectAll"), nullptr);
  // Locals are destroyed in reverse order, `phases` before `settings`. A notification sent while
  // the window closes would otherwise write to a dead vector.
  section->model().removeObserver(token);
}

TEST_F(UninstallSectionTest, TheRunWorksOffTheWindowsThreadWhileDisconnectingShows) {
  // Declared before the window so that it outlives the coordinator, which holds on to it.
  SlowLoginItem slow;
  // Replaces the fixture's factory before the window is built. With the dispatcher given, the run
  // goes to a worker and its end reaches the model through runPending().
  context_.makeUninstall = [this, &slow] {
    return std::make_unique<UninstallCoordinator>(UninstallCoordinator::Collaborators{
        wiring_, skillsInjector_, rulesInjector_, slow, std::vector<SkillTarget>{},
        std::vector<RuleTarget>{}, &dispatcher_});
  };
  SettingsWindow settings(context_);
  // A failed check must not leave the closing window waiting for the run.
  const std::shared_ptr<void> releaseAtEnd(nullptr, [&slow](void*) { slow.release(); });
  settings.show();
  settings.showTab(SettingsTab::advanced);
  auto* section = find<UninstallSection>(settings, "uninstallSection");
  ASSERT_NE(section, nullptr);
  QTest::mouseClick(find<QPushButton>(settings, "disconnectAll"), Qt::LeftButton);
  QTest::mouseClick(settings.overlayHost()->content()->findChild<QPushButton*>("confirmUninstall"),
                    Qt::LeftButton);

  // The click came back while the run waits: the window still handles its events.
  auto* progress = find<QLabel>(settings, "disconnecting");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->text(), "Disconnecting\u2026");
  bool turned = false;
  // A zero timer fires only when the event loop turns, so `turned` shows that this thread is not
  // stuck in the blocked removal.
  QTimer::singleShot(0, &settings, [&turned] { turned = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(turned);
  EXPECT_EQ(section->model().coordinator().phase(), UninstallCoordinator::Phase::running);

  // The order matters: waiting for the worker before the release would never return, and the phase
  // becomes done only when the dispatcher runs what the worker posted.
  slow.release();
  section->model().coordinator().waitForWorker();
  dispatcher_.runPending();
  EXPECT_EQ(section->model().coordinator().phase(), UninstallCoordinator::Phase::done);
  EXPECT_EQ(find<QLabel>(settings, "outcome")->text(), "Disconnected");
  EXPECT_FALSE(slow.isEnabled());
}

}  // namespace
}  // namespace varno::testing
