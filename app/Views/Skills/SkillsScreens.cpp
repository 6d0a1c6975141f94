#include "Views/Skills/SkillsScreens.hpp"

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Skills/SkillInspector.hpp"
#include "Views/Skills/SkillsSyncSheet.hpp"
#include "Views/Skills/SkillsView.hpp"

namespace varno {
namespace {

// Lets the skills sync's work hand its results back, so the shot shows what the disk holds.
void settleSkillsSync(SkillsInjector& injector) {
  while (injector.isSyncing()) {
    injector.waitForSyncs();
    QCoreApplication::processEvents();
  }
}

// The sheet as the skills section's "Sync" opens it, after the client with a skill folder of the
// user's own got the rest of its links and that folder was chosen for replacing; the id of that
// client, or none when the window cannot make the sheet or no client has a conflict. The shot
// holds still: the automatic sync finds nothing left to do.
std::string openSkillsSyncWithAChosenConflict(AppWindow& window, SkillsSyncSheet*& sheet) {
  auto& main = window.showMainContent();
  // The built-in skills the start-up installed are in the list before anything is linked.
  if (auto* shell = window.context().shell) shell->skills.loadSkills();
  main.appModel().setCurrentSection(AppSection::skills);
  main.commandIsland()->present(IslandPresentation::skillsSync);
  sheet = dynamic_cast<SkillsSyncSheet*>(window.overlayHost()->content());
  auto* shell = window.context().shell;
  if (!sheet || !shell || !shell->skillsInjector) return {};
  auto& model = sheet->model();
  settleSkillsSync(*shell->skillsInjector);
  for (const auto& row : model.rows()) {
    if (!row.conflictBadge) continue;
    model.performSync(row.id);
    settleSkillsSync(*shell->skillsInjector);
    model.toggle(row.id);
    for (const auto& each : model.rows()) {
      if (each.id != row.id || !each.preview) continue;
      for (const auto& entry : each.preview->entries) {
        if (entry.kind == SkillActionKind::conflict) {
          model.setOverwrite(row.id, entry.skillName, true);
        }
      }
    }
    return row.id;
  }
  return {};
}

// The skills section shown, its shelf model ready; null when the window has no skills screen.
SkillsView* showSkillsSection(AppWindow& window) {
  auto& main = window.showMainContent();
  main.appModel().setCurrentSection(AppSection::skills);
  return dynamic_cast<SkillsView*>(main.sectionView(AppSection::skills));
}

// The first stack of the user's on the shelf, by the menus' order.
std::optional<SkillStack> firstManualStack(SkillsView& view) {
  for (const auto& entry : view.model().entries()) {
    if (entry.stack && entry.stack->isManual) return entry.stack;
  }
  return std::nullopt;
}

// The fixture's skill that has an update, selected in its open stack (its row shows the update
// chip), and its inspector; null when the window has no skills screen or no such skill.
SkillInspector* inspectSkillWithUpdate(AppWindow& window) {
  auto* view = showSkillsSection(window);
  auto* shell = window.context().shell;
  if (!view || !shell) return nullptr;
  view->model().openStack("acme/pdf-kit");
  auto& main = *window.mainView();
  for (const auto& skill : shell->skills.skills()) {
    if (skill.title == "PDF Merge") main.appModel().setSelectedSkillID(skill.id);
  }
  main.appModel().setInspectorVisible(true);
  return main.inspectorIsland()->findChild<SkillInspector*>(QStringLiteral("skillInspector"));
}

// The window telling the user what became of their changes to a skill where the clients read it:
// a line added to the first skill of the mirror (taken into the library) and a file beside it (a
// skill kept as one file holds none, so the Trash keeps it).
void showSkillEditNotices(AppWindow& window) {
  window.showMainContent();
  auto* shell = window.context().shell;
  if (!shell || !shell->skillsInjector) return;
  auto& injector = *shell->skillsInjector;
  injector.regenerateMirror();
  std::error_code error;
  for (std::filesystem::directory_iterator it(injector.mirrorURL(), error), end;
       !error && it != end; it.increment(error)) {
    const auto skill = it->path() / AgentSkillManager::folderSkillFileName;
    if (!std::filesystem::is_regular_file(skill, error)) continue;
    std::ofstream(skill, std::ios::app) << "Always say which files you changed.\n";
    std::ofstream(it->path() / "checklist.md") << "- [ ] files named\n";
    break;
  }
  injector.regenerateMirror();
}

// Changes found while the alert shows join it: a line added to a second skill of the mirror, told
// under the first skill's notice, in the window at its minimum size.
void showJoinedSkillEditNotices(AppWindow& window) {
  showSkillEditNotices(window);
  window.resize(window.minimumSize());
  auto* shell = window.context().shell;
  if (!shell || !shell->skillsInjector) return;
  auto& injector = *shell->skillsInjector;
  std::error_code error;
  int skipped = 0;
  for (std::filesystem::directory_iterator it(injector.mirrorURL(), error), end;
       !error && it != end; it.increment(error)) {
    const auto skill = it->path() / AgentSkillManager::folderSkillFileName;
    if (!std::filesystem::is_regular_file(skill, error) || skipped++ == 0) continue;
    std::ofstream(skill, std::ios::app) << "Say which step failed.\n";
    break;
  }
  injector.regenerateMirror();
}

// A delete of a folder skill holding a link, which the Trash cannot hold: the skill stays, and
// the alert says what the link is, where, and what to do.
void showKeptFolderSkill(AppWindow& window) {
  auto& main = window.showMainContent();
  main.appModel().setCurrentSection(AppSection::skills);
  auto* shell = window.context().shell;
  if (!shell) return;
  for (const auto& skill : shell->skills.skills()) {
    if (!skill.fileURL || skill.fileURL->filename() != "release-notes") continue;
    std::error_code error;
    std::filesystem::create_directories(*skill.fileURL / "templates", error);
    std::filesystem::create_symlink("../../../../Documents/README.md",
                                    *skill.fileURL / "templates/readme-link", error);
    shell->skills.deleteSkill(skill.id);
    break;
  }
}

}  // namespace

void registerSkillsScreens() {
  ScreenCatalog::add("alert.skill-kept", [](AppWindow& window) { showKeptFolderSkill(window); });
  ScreenCatalog::add("alert.skill-edits", [](AppWindow& window) { showSkillEditNotices(window); });
  ScreenCatalog::add("alert.skill-edits-joined",
                     [](AppWindow& window) { showJoinedSkillEditNotices(window); });
  ScreenCatalog::add("inspector.skill", [](AppWindow& window) { inspectSkillWithUpdate(window); });
  ScreenCatalog::add("inspector.skill-expanded", [](AppWindow& window) {
    if (auto* inspector = inspectSkillWithUpdate(window)) {
      inspector->model().setEditorExpanded(true);
    }
  });
  ScreenCatalog::add("main.skills-grid", [](AppWindow& window) {
    if (showSkillsSection(window)) window.mainView()->appModel().setViewMode(ViewMode::grid);
  });
  ScreenCatalog::add("main.skills-stack", [](AppWindow& window) {
    auto* view = showSkillsSection(window);
    if (!view) return;
    window.mainView()->appModel().setViewMode(ViewMode::grid);
    if (const auto stack = firstManualStack(*view)) view->model().openStack(stack->id);
  });
  ScreenCatalog::add("main.skills-empty", [](AppWindow& window) {
    if (showSkillsSection(window)) {
      window.mainView()->appModel().setSearchText("no skill is called this");
    }
  });
  ScreenCatalog::add("sheet.stack-name", [](AppWindow& window) {
    auto* view = showSkillsSection(window);
    if (!view) return;
    if (const auto stack = firstManualStack(*view)) view->model().rename(*stack);
  });
  ScreenCatalog::add("sheet.skills-sync", [](AppWindow& window) {
    SkillsSyncSheet* sheet = nullptr;
    openSkillsSyncWithAChosenConflict(window, sheet);
  });
  ScreenCatalog::add("confirm.skills-overwrite", [](AppWindow& window) {
    SkillsSyncSheet* sheet = nullptr;
    const auto id = openSkillsSyncWithAChosenConflict(window, sheet);
    if (sheet && !id.empty()) sheet->model().requestSync(id);
  });
}

}  // namespace varno
