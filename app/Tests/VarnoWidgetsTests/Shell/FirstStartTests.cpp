#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Shell/InOwnProcess.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Onboarding/OnboardingFlow.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The first start of the application as main() runs it, over a home where the clients are
// installed and onboarding has not run.
class FirstStartTest : public testing::TemporaryHomeTest {
 protected:
  static void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  static std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static void settle() {
    for (int round = 0; round < 5; ++round) QApplication::processEvents();
  }

  // Runs the main thread until the skills' automatic sync has no pass waiting (a generous bound,
  // not a pause: a pass that is started runs after its one-second wait).
  static void waitForTheSkillsSync() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SkillsInjector::shared().hasPendingAutoSync() &&
           std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    settle();
  }

  // Runs the main thread until the start's render of the skills mirror, which compares on a
  // worker first, is done.
  static void waitForTheMirror() {
    while (SkillsInjector::shared().isRenderingInBackground()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    settle();
  }

  // An earlier run's render, which runs on a worker and hands over what it found through the
  // dispatcher, done as that run's window loop would have done it.
  static void finishEarlierRender(SkillsInjector& injector, ManualDispatcher& dispatcher) {
    while (injector.isRenderingInBackground()) {
      injector.waitForRenderWork();
      dispatcher.runPending();
    }
  }

  // Every item under the home with what it holds (a file's bytes, a link's destination, or
  // "<dir>"), leaving out the store and the application's own settings and data folders.
  std::map<std::string, std::string> usersHome() const {
    const std::vector<fs::path> own = {home_ / ".agent", home_ / ".config/Varno",
                                       home_ / ".local/share/Varno"};
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(home_);
         it != fs::recursive_directory_iterator(); ++it) {
      const auto& path = it->path();
      if (std::find(own.begin(), own.end(), path) != own.end()) {
        it.disable_recursion_pending();
        continue;
      }
      const auto rel = fs::relative(path, home_).string();
      if (it->is_symlink()) {
        items[rel] = "-> " + fs::read_symlink(path).string();
      } else if (it->is_directory()) {
        items[rel] = "<dir>";
      } else {
        items[rel] = readBytes(path);
      }
    }
    return items;
  }
};

TEST_F(FirstStartTest, NothingOutsideTheStoreChangesBeforeOnboardingsConsent) {
  testing::inOwnProcess([this] {
    writeBytes(home_ / ".claude.json", R"({"mcpServers": {"a": {"command": "npx"}}})");
    writeBytes(home_ / ".claude/settings.json", "{}");
    writeBytes(home_ / ".codex/config.toml", "model = \"o3\"\n");
    // A desktop session's own folders, which hold the application's settings and data.
    fs::create_directories(home_ / ".config");
    fs::create_directories(home_ / ".local/share");
    const auto before = usersHome();

    AppServices services;
    services.runStartupSequence();
    AppContext& context = services.context();
    AppWindow window(context);
    window.show();
    settle();
    ASSERT_NE(window.onboardingFlow(), nullptr);
    EXPECT_EQ(window.onboardingFlow()->model().step(), OnboardingStep::welcome);
    waitForTheSkillsSync();

    EXPECT_EQ(usersHome(), before);
    EXPECT_TRUE(fs::exists(home_ / ".agent/skills")) << "the store itself is laid out";

    // Onboarding completes (after its consent): the skills and the login item come now.
    context.defaults.setBoolean("VarnoDidOnboardV1", true);
    waitForTheSkillsSync();
    EXPECT_TRUE(fs::exists(home_ / ".config/autostart/varno.desktop"));
    bool linked = false;
    for (const auto& entry : fs::directory_iterator(home_ / ".claude/skills")) {
      linked = linked || entry.is_symlink();
    }
    EXPECT_TRUE(linked) << "the built-in skills reach the installed client";
  });
}

// A user who completed onboarding earlier gets the skills and the login item at start.
TEST_F(FirstStartTest, AnOnboardedUserGetsTheSkillsAndTheLoginItemAtStart) {
  testing::inOwnProcess([this] {
    writeBytes(home_ / ".claude/settings.json", "{}");
    writeBytes(home_ / ".config/Varno/defaults.json", R"({"VarnoDidOnboardV1": true})");

    AppServices services;
    services.runStartupSequence();
    AppContext& context = services.context();
    AppWindow window(context);
    window.show();
    settle();
    EXPECT_NE(window.mainView(), nullptr);
    // What reloads the library after start (the watcher, an edit) starts the sync; here the
    // library is reloaded once by hand.
    context.shell->skills.loadSkills();
    waitForTheSkillsSync();
    EXPECT_TRUE(fs::exists(home_ / ".config/autostart/varno.desktop"));
    EXPECT_TRUE(fs::exists(home_ / ".claude/skills"));
  });
}

// A change the user made in a skill where a client reads it (through the client's link into
// the mirror an earlier run rendered) survives the next start: the start-up render takes it into
// the library, renders it again, and the window tells the user.
TEST_F(FirstStartTest, AChangeMadeWhereAClientReadsASkillSurvivesTheNextStart) {
  testing::inOwnProcess([this] {
    writeBytes(home_ / ".claude/settings.json", "{}");
    writeBytes(home_ / ".config/Varno/defaults.json", R"({"VarnoDidOnboardV1": true})");
    writeBytes(home_ / ".agent/skills/notes.md",
               "<!--\ntitle: notes\nactive: true\n-->\nWrite notes.");
    const fs::path mirrored = home_ / ".agent/skills-rendered/notes";
    {
      // The earlier run: its mirror and the client's link into it.
      SelfWriteGuard guard;
      InMemoryUserDefaults defaults;
      ManualDispatcher dispatcher;
      AgentSkillManager library(home_, guard);
      SkillsInjector injector(home_, library, defaults, dispatcher);
      library.loadSkills();
      finishEarlierRender(injector, dispatcher);
      ASSERT_TRUE(fs::exists(mirrored / "SKILL.md"));
      fs::create_directories(home_ / ".claude/skills");
      fs::create_directory_symlink(mirrored, home_ / ".claude/skills/notes");
    }
    std::ofstream(home_ / ".claude/skills/notes/SKILL.md", std::ios::app) << "Date every note.\n";

    AppServices services;
    services.runStartupSequence();
    waitForTheMirror();
    EXPECT_EQ(readBytes(home_ / ".agent/skills/notes.md"),
              "<!--\ntitle: notes\nactive: true\n-->\nWrite notes.\nDate every note.");
    EXPECT_NE(readBytes(home_ / ".claude/skills/notes/SKILL.md").find("Date every note."),
              std::string::npos);
    AppWindow window(services.context());
    window.show();
    settle();
    ASSERT_TRUE(window.overlayHost() && window.overlayHost()->isPresenting());
    auto* alert = window.overlayHost()->content();
    EXPECT_EQ(alert->objectName(), "skillEditsAlert");
    const auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains("~/.claude/skills/notes"))
        << message->text().toStdString();
  });
}

// A change found while no window was open to tell of it (by a run that ended before its window
// showed, or a start whose window never showed) is told at the next opening of the window, once:
// neither a later window nor a later run tells it again.
TEST_F(FirstStartTest, AChangeFoundWhileNoWindowWasOpenIsToldAtTheNextOpeningOnce) {
  testing::inOwnProcess([this] {
    writeBytes(home_ / ".claude/settings.json", "{}");
    writeBytes(home_ / ".config/Varno/defaults.json", R"({"VarnoDidOnboardV1": true})");
    writeBytes(home_ / ".agent/skills/notes.md",
               "<!--\ntitle: notes\nactive: true\n-->\nWrite notes.");
    const auto earlierRun = [this](const std::string& line) {
      SelfWriteGuard guard;
      InMemoryUserDefaults defaults;
      ManualDispatcher dispatcher;
      AgentSkillManager library(home_, guard);
      SkillsInjector injector(home_, library, defaults, dispatcher);
      library.loadSkills();
      finishEarlierRender(injector, dispatcher);
      if (!fs::is_symlink(home_ / ".claude/skills/notes")) {
        fs::create_directories(home_ / ".claude/skills");
        fs::create_directory_symlink(home_ / ".agent/skills-rendered/notes",
                                     home_ / ".claude/skills/notes");
      }
      if (line.empty()) return injector.editNotices().size();
      std::ofstream(home_ / ".claude/skills/notes/SKILL.md", std::ios::app) << line << "\n";
      injector.regenerateMirror();
      return injector.editNotices().size();
    };
    // Found by a run that ends without a window.
    ASSERT_EQ(earlierRun("Date every note."), 1u);

    AppServices services;
    services.runStartupSequence();
    waitForTheMirror();
    const auto shownAlert = [&]() -> std::optional<std::string> {
      AppWindow window(services.context());
      window.show();
      settle();
      if (!window.overlayHost() || !window.overlayHost()->isPresenting()) return std::nullopt;
      auto* alert = window.overlayHost()->content();
      const auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
      std::string shown = alert->objectName().toStdString() + ": " +
                          (message ? message->text().toStdString() : std::string());
      window.overlayHost()->dismiss();
      settle();
      return shown;
    };
    const auto first = shownAlert();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("skillEditsAlert: ", 0), 0u) << *first;
    EXPECT_NE(first->find("~/.claude/skills/notes"), std::string::npos) << *first;
    EXPECT_EQ(shownAlert(), std::nullopt) << "told once";
    EXPECT_EQ(earlierRun(""), 0u) << "and not after a restart";
  });
}

}  // namespace
}  // namespace varno
