/*
 * Registers the vault's screens by name in ScreenCatalog, each as a function that brings an
 * AppWindow into the state to be pictured. They all go through showVault(), which makes the vault
 * the current section and hands back the main view. From there a screen sets state on the models
 * where it can, and finds widgets by object name where it must.
 */
#include "Views/Vault/VaultScreens.hpp"

#include <QApplication>
#include <QLineEdit>

#include "Managers/Vault/VaultFeature.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Vault/VaultInspector.hpp"

namespace varno {
namespace {

// The secret of the fixture whose accesses the audit log holds.
constexpr const char* kShotSecret = "OPENAI_API_KEY";

MainWindowView& showVault(AppWindow& window) {
  auto& main = window.showMainContent();
  main.appModel().setCurrentSection(AppSection::vault);
  return main;
}

}  // namespace

void registerVaultScreens() {
  ScreenCatalog::add("main.vault-grid", [](AppWindow& window) {
    showVault(window).appModel().setViewMode(ViewMode::grid);
  });
  ScreenCatalog::add("main.vault-off", [](AppWindow& window) {
    // The switch goes off before the section is shown, so the prompt is there from the start.
    // Without a shell or a vault feature this step is skipped.
    if (auto* shell = window.context().shell; shell && shell->vaultFeature) {
      shell->vaultFeature->setEnabled(false);
    }
    showVault(window);
  });
  ScreenCatalog::add("inspector.secret", [](AppWindow& window) {
    auto& main = showVault(window);
    main.appModel().setSelectedSecretID(kShotSecret);
    if (auto* inspector = main.findChild<VaultInspector*>(QStringLiteral("vaultInspector"))) {
      inspector->model().toggleReveal();
      // Follows the toggle so that the inspector takes in its model's new state.
      inspector->refresh();
    }
  });
  // The form from the island at the window's minimum size beside the inspector, where the
  // island's button stands nearest the sidebar: the form stays in the content area.
  ScreenCatalog::add("main.vault-minimum-add-secret", [](AppWindow& window) {
    auto& main = showVault(window);
    main.appModel().setInspectorVisible(true);
    window.resize(window.minimumSize());
    // Lets pending resize and layout events run first, so the button is in its final place when
    // the form is presented against it.
    QApplication::processEvents();
    auto* island = main.commandIsland();
    island->present(IslandPresentation::addSecret,
                    island->findChild<QWidget*>(QStringLiteral("addSecretButton")));
  });
  ScreenCatalog::add("popover.add-secret", [](AppWindow& window) {
    auto& main = showVault(window);
    auto* island = main.commandIsland();
    island->present(IslandPresentation::addSecret,
                    island->findChild<QWidget*>(QStringLiteral("addSecretButton")));
    QWidget* sheet = window.overlayHost()->content();
    // Without a sheet on the overlay there are no fields to fill.
    if (!sheet) return;
    if (auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("secretNameField"))) {
      name->setText(QStringLiteral(" GITHUB_TOKEN"));
    }
    if (auto* value = sheet->findChild<QLineEdit*>(QStringLiteral("secretValueField"))) {
      value->setText(QStringLiteral("ghp_shot"));
    }
  });
}

}  // namespace varno
