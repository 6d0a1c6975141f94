#include "Views/Rules/RulesScreens.hpp"

#include <filesystem>
#include <optional>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "Views/Components/FolderPicker.hpp"
#include "Views/Rules/RuleInspector.hpp"
#include "Views/Rules/RulesExportSheet.hpp"
#include "Views/Rules/RulesSyncSheet.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

// The rule the inspector screens show: the fixture's longest name.
constexpr const char* kShotRule =
    "team-wide-conventions-for-reviewing-database-migration-before-merge.md";

// Answers every folder request with the fixture's "Exports" folder, as a user would pick it.
class ShotFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> chooseFolder(const FolderRequest&, QWidget*) override {
    return homeFolder() / "Exports";
  }
};

MainWindowView& showRules(AppWindow& window) {
  auto& main = window.showMainContent();
  main.appModel().setCurrentSection(AppSection::rules);
  return main;
}

RuleInspector* inspectShotRule(AppWindow& window) {
  auto& main = showRules(window);
  auto* shell = window.context().shell;
  if (!shell) return nullptr;
  for (const auto& rule : shell->rules.rules()) {
    if (rule.filename == kShotRule) main.appModel().setSelectedRuleID(rule.id);
  }
  main.appModel().setInspectorVisible(true);
  return main.findChild<RuleInspector*>(QStringLiteral("ruleInspector"));
}

template <typename Sheet>
Sheet* presentRulesSheet(AppWindow& window, IslandPresentation presentation) {
  auto& main = showRules(window);
  main.commandIsland()->present(presentation);
  return dynamic_cast<Sheet*>(window.overlayHost()->content());
}

}  // namespace

void registerRulesScreens() {
  ScreenCatalog::add("main.rules-grid", [](AppWindow& window) {
    auto& main = showRules(window);
    main.appModel().setViewMode(ViewMode::grid);
    if (auto* shell = window.context().shell) {
      for (const auto& rule : shell->rules.rules()) {
        if (rule.filename == kShotRule) main.appModel().setSelectedRuleID(rule.id);
      }
    }
  });
  // A search that leaves out every rule of the fixture's library.
  ScreenCatalog::add("main.rules-no-match", [](AppWindow& window) {
    showRules(window).appModel().setSearchText("python");
  });
  ScreenCatalog::add("inspector.rule", [](AppWindow& window) { inspectShotRule(window); });
  ScreenCatalog::add("inspector.rule-expanded", [](AppWindow& window) {
    if (auto* inspector = inspectShotRule(window)) inspector->model().setEditorExpanded(true);
  });
  ScreenCatalog::add("sheet.rules-export", [](AppWindow& window) {
    presentRulesSheet<RulesExportSheet>(window, IslandPresentation::rulesExport);
  });
  ScreenCatalog::add("sheet.rules-export-result", [](AppWindow& window) {
    // The fixture's "Exports" folder holds a folder where one rule's file would go.
    static ShotFolderPicker picker;
    window.context().folderPicker = &picker;
    if (auto* sheet =
            presentRulesSheet<RulesExportSheet>(window, IslandPresentation::rulesExport)) {
      sheet->model().runExport();
    }
  });
  ScreenCatalog::add("sheet.rules-sync", [](AppWindow& window) {
    // The block lists the built-in skills the start-up installed: they are in the library
    // before anything is injected, so the injected client stays current.
    if (auto* shell = window.context().shell) shell->skills.loadSkills();
    auto* sheet = presentRulesSheet<RulesSyncSheet>(window, IslandPresentation::rulesSync);
    if (!sheet) return;
    // Claude Code gets the block; Codex's file, in another encoding, cannot be read and stays as
    // it was; the stale block's preview is open.
    auto& model = sheet->model();
    model.inject("ClaudeCode");
    model.inject("Codex");
    model.toggle("Windsurf");
  });
}

}  // namespace varno
