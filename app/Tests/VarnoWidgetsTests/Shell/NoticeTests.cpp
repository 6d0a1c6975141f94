// What the window tells without being asked (a skill change kept, a delete that did not go
// through), over the application's own services in a temporary home, in main()'s order: the
// start-up sequence, then the window shown. A notice shows on top of the window and leaves the
// disk only once it has; notices that come together are all read; and none closes a sheet or
// popover the user is typing in: it waits for it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/MirrorEdit.hpp"
#include "Managers/Skills/SkillEditNotices.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Shell/InOwnProcess.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class NoticeTest : public testing::TemporaryHomeTest {
 protected:
  static void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  static void settle() {
    for (int round = 0; round < 5; ++round) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // Runs the main thread until the start's render of the skills mirror is done.
  static void waitForTheMirror(SkillsInjector& injector) {
    while (injector.isRenderingInBackground()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    settle();
  }

  // A user who completed onboarding, with the skill "notes" linked into Claude Code's folder
  // by an earlier run.
  void onboardedWithALinkedSkill() {
    writeBytes(home_ / ".claude/settings.json", "{}");
    writeBytes(home_ / ".config/Varno/defaults.json", R"({"VarnoDidOnboardV1": true})");
    writeBytes(home_ / ".agent/skills/notes.md",
               "<!--\ntitle: notes\nactive: true\n-->\nWrite notes.");
    earlierRun({});
  }

  // A run without a window: it renders the mirror, links "notes" into the client, and finds the
  // user's change of `line` made through that link. How many notices wait for a window then.
  std::size_t earlierRun(const std::optional<std::string>& line) {
    SelfWriteGuard guard;
    InMemoryUserDefaults defaults;
    ManualDispatcher dispatcher;
    AgentSkillManager library(home_, guard);
    SkillsInjector injector(home_, library, defaults, dispatcher);
    library.loadSkills();
    // That run's render, on its worker, done as its window loop would have done it.
    while (injector.isRenderingInBackground()) {
      injector.waitForRenderWork();
      dispatcher.runPending();
    }
    if (!fs::is_symlink(home_ / ".claude/skills/notes")) {
      fs::create_directories(home_ / ".claude/skills");
      fs::create_directory_symlink(home_ / ".agent/skills-rendered/notes",
                                   home_ / ".claude/skills/notes");
    }
    if (line) {
      std::ofstream(home_ / ".claude/skills/notes/SKILL.md", std::ios::app) << *line << "\n";
      injector.regenerateMirror();
    }
    return injector.editNotices().size();
  }

  fs::path noticesFile() const { return SkillEditNotices::fileIn(home_); }

  // The user changes the skill where the client reads it while Varno runs, and the mirror finds
  // it.
  static void changeWhileRunning(SkillsInjector& injector, const fs::path& skillFile,
                                 const std::string& line) {
    std::ofstream(skillFile, std::ios::app) << line << "\n";
    injector.regenerateMirror();
  }

  // The notice the window shows, if it shows one on top of everything: its name and text.
  static std::optional<std::string> noticeOnTop(AppWindow& window) {
    OverlayHost* overlay = window.overlayHost();
    QWidget* alert = overlay ? overlay->content() : nullptr;
    if (!alert || !alert->property("alertSheet").toBool() || !alert->isVisible()) {
      return std::nullopt;
    }
    // What the window shows at the notice's centre is the notice.
    const QPoint centre = window.mapFromGlobal(alert->mapToGlobal(alert->rect().center()));
    QWidget* there = window.childAt(centre);
    if (there != alert && !alert->isAncestorOf(there)) return std::nullopt;
    const auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
    if (!message || !message->isVisible()) return std::nullopt;
    // Read whole, without scrolling.
    const auto* area = alert->findChild<QScrollArea*>(QStringLiteral("alertMessageArea"));
    if (!area || area->verticalScrollBar()->maximum() > 0) return std::nullopt;
    return alert->objectName().toStdString() + ": " + message->text().toStdString();
  }

  static void pressOK(AppWindow& window) {
    QWidget* alert = window.overlayHost()->content();
    ASSERT_NE(alert, nullptr);
    auto* ok = alert->findChild<QPushButton*>(QStringLiteral("ok"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
  }
};

// A change found while no window was open is told when the window opens right after the
// start-up sequence: the notice is on top of the window, and it leaves the disk only once it has
// been on screen, so a window that never showed it loses nothing.
TEST_F(NoticeTest, ANoticeKeptForTheNextOpeningIsShownOnTopThenLeavesTheDisk) {
  testing::inOwnProcess([this] {
    onboardedWithALinkedSkill();
    ASSERT_EQ(earlierRun("Date every note."), 1u);

    AppServices services;
    services.runStartupSequence();
    waitForTheMirror(*services.context().shell->skillsInjector);
    {
      // A window made and never shown tells nothing, and keeps the notice.
      AppWindow unseen(services.context());
      settle();
    }
    EXPECT_TRUE(fs::exists(noticesFile()));
    AppWindow window(services.context());
    settle();
    EXPECT_TRUE(fs::exists(noticesFile())) << "taken before the window was on screen";
    window.show();
    settle();
    const auto shown = noticeOnTop(window);
    ASSERT_TRUE(shown) << "no notice on top of the window";
    EXPECT_EQ(shown->rfind("skillEditsAlert: ", 0), 0u) << *shown;
    EXPECT_NE(shown->find("~/.claude/skills/notes"), std::string::npos) << *shown;
    EXPECT_FALSE(fs::exists(noticesFile())) << "seen, and still on the disk";
    pressOK(window);
    EXPECT_FALSE(window.overlayHost()->isPresenting());
    EXPECT_EQ(earlierRun({}), 0u) << "told once";
  });
}

// Notices of one start: one kept from a run without a window, and those found while it is on
// screen (a file the mirror leaves out for its size, another change). All are read, in one
// alert.
TEST_F(NoticeTest, TwoNoticesOfOneStartAreBothRead) {
  testing::inOwnProcess([this] {
    onboardedWithALinkedSkill();
    ASSERT_EQ(earlierRun("Date every note."), 1u);

    AppServices services;
    services.runStartupSequence();
    SkillsInjector& injector = *services.context().shell->skillsInjector;
    waitForTheMirror(injector);
    AppWindow window(services.context());
    window.show();
    settle();
    ASSERT_TRUE(noticeOnTop(window));

    const fs::path folder = home_ / ".claude/skills/notes";
    { std::ofstream big(folder / "recording.wav", std::ios::binary); }
    fs::resize_file(folder / "recording.wav", MirrorFolderState::maxFileSize + 1);
    changeWhileRunning(injector, folder / "SKILL.md", "Name every speaker.");
    settle();

    const auto shown = noticeOnTop(window);
    ASSERT_TRUE(shown) << "no notice on top of the window";
    // The change kept from the run without a window, the file left out and the change made now.
    const std::string change = "Your changes to \u201cnotes\u201d";
    const auto first = shown->find(change);
    ASSERT_NE(first, std::string::npos) << *shown;
    EXPECT_NE(shown->find(change, first + change.size()), std::string::npos) << *shown;
    EXPECT_NE(shown->find("recording.wav"), std::string::npos) << *shown;
    EXPECT_TRUE(injector.editNotices().empty()) << "on screen, and still on the disk";
    pressOK(window);
    EXPECT_FALSE(window.overlayHost()->isPresenting());
  });
}

// A notice that comes while a sheet or popover the user is typing in is open waits for it: the
// typed text stays, and each notice is read once the sheet closes.
TEST_F(NoticeTest, ANoticeWaitsForTheSheetAndKeepsWhatTheUserTyped) {
  struct Form {
    const char* what;
    // Opens the form over the main window.
    std::function<void(MainWindowView&)> open;
    const char* name;
    std::vector<std::pair<const char*, const char*>> typed;
    const char* cancel;
  };
  const std::vector<Form> forms{
      {"the Add MCP Server sheet",
       [](MainWindowView& main) { main.inspectorRouting().setShowAddServer(true); },
       "addServerSheet",
       {{"serverNameField", "weather"}, {"commandField", "uvx weather-mcp"}},
       "cancelAddServer"},
      {"the Add Secret sheet",
       [](MainWindowView& main) { main.inspectorRouting().setShowAddSecret(true); },
       "addSecretSheet",
       {{"secretNameField", "WEATHER_KEY"}, {"secretValueField", "wk_4f9a2c"}},
       "cancelAddSecret"},
      {"the island's Add Server popover",
       [](MainWindowView& main) {
         main.appModel().setCurrentSection(AppSection::servers);
         QApplication::processEvents();
         QTest::mouseClick(
             main.commandIsland()->findChild<QWidget*>(QStringLiteral("addServerButton")),
             Qt::LeftButton);
       },
       "addServerPopover",
       {{"serverNameField", "weather"}, {"commandField", "uvx weather-mcp"}},
       "cancelAddServer"},
      {"the island's Add Secret popover",
       [](MainWindowView& main) {
         main.appModel().setCurrentSection(AppSection::vault);
         QApplication::processEvents();
         QTest::mouseClick(
             main.commandIsland()->findChild<QWidget*>(QStringLiteral("addSecretButton")),
             Qt::LeftButton);
       },
       "addSecretSheet",
       {{"secretNameField", "WEATHER_KEY"}, {"secretValueField", "wk_4f9a2c"}},
       "cancelAddSecret"},
  };
  for (std::size_t index = 0; index < forms.size(); ++index) {
    const Form& form = forms[index];
    SCOPED_TRACE(form.what);
    testing::inOwnProcess([&] {
      onboardedWithALinkedSkill();
      // A folder skill with a link in it, which the Trash cannot hold.
      writeBytes(home_ / ".agent/skills/docs/SKILL.md",
                 "---\nname: docs\ndescription: Docs\n---\nRead templates/readme-link.\n");
      fs::create_directories(home_ / ".agent/skills/docs/templates");
      fs::create_symlink("../SKILL.md", home_ / ".agent/skills/docs/templates/readme-link");

      AppServices services;
      services.runStartupSequence();
      ShellManagers& shell = *services.context().shell;
      waitForTheMirror(*shell.skillsInjector);
      AppWindow window(services.context());
      window.show();
      settle();
      ASSERT_FALSE(window.overlayHost()->isPresenting());
      MainWindowView& main = *window.mainView();

      form.open(main);
      settle();
      QWidget* sheet = window.overlayHost()->content();
      ASSERT_NE(sheet, nullptr);
      ASSERT_EQ(sheet->objectName().toStdString(), form.name);
      for (const auto& [field, text] : form.typed) {
        auto* line = sheet->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(line, nullptr) << field;
        line->setFocus();
        QTest::keyClicks(line, QString::fromLatin1(text));
      }

      // Two notices come: a change to a skill, and a delete the Trash could not take.
      changeWhileRunning(*shell.skillsInjector, home_ / ".claude/skills/notes/SKILL.md",
                         "Date every note.");
      std::string docs;
      for (const auto& skill : shell.skills.skills()) {
        if (skill.title == "docs") docs = skill.id;
      }
      ASSERT_FALSE(docs.empty());
      shell.skills.deleteSkill(docs);
      settle();

      // The form is still there, with what was typed; the notices wait, the first on the disk.
      ASSERT_EQ(window.overlayHost()->content(), sheet);
      EXPECT_TRUE(sheet->isVisible());
      for (const auto& [field, text] : form.typed) {
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QString::fromLatin1(field))->text().toStdString(),
                  text)
            << field;
      }
      EXPECT_FALSE(shell.skillsInjector->editNotices().empty());

      // Closed, it gives way to the notices, one after the other, each read on top. The skill
      // change is told from the mirror's render, whose word comes back from its worker: it may
      // come after the deletion's.
      QTest::mouseClick(sheet->findChild<QPushButton*>(QString::fromLatin1(form.cancel)),
                        Qt::LeftButton);
      settle();
      std::vector<std::string> shown;
      for (int notice = 0; notice < 2; ++notice) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::optional<std::string> top = noticeOnTop(window);
        while (!top && std::chrono::steady_clock::now() < deadline) {
          QApplication::processEvents(QEventLoop::AllEvents, 20);
          settle();
          top = noticeOnTop(window);
        }
        ASSERT_TRUE(top) << "notice " << notice + 1 << " was not shown";
        shown.push_back(*top);
        pressOK(window);
      }
      std::sort(shown.begin(), shown.end());
      EXPECT_EQ(shown[0].rfind("deleteFailedAlert: ", 0), 0u) << shown[0];
      EXPECT_NE(shown[0].find("templates/readme-link (a link"), std::string::npos) << shown[0];
      EXPECT_EQ(shown[1].rfind("skillEditsAlert: ", 0), 0u) << shown[1];
      EXPECT_NE(shown[1].find("~/.claude/skills/notes"), std::string::npos) << shown[1];
      EXPECT_TRUE(shell.skillsInjector->editNotices().empty());
      EXPECT_FALSE(window.overlayHost()->isPresenting());
    });
  }
}

}  // namespace
}  // namespace varno
