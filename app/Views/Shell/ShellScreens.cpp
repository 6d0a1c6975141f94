#include "Views/Shell/ShellScreens.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QString>
#include <cctype>

#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/ComponentGallery.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ScreenCatalog.hpp"

namespace varno {

void registerShellScreens() {
  for (const auto section : allAppSections) {
    std::string name(title(section));
    for (auto& character : name)
      character = char(std::tolower(static_cast<unsigned char>(character)));
    ScreenCatalog::add("main." + name, [section](AppWindow& window) {
      window.showMainContent().appModel().setCurrentSection(section);
    });
  }
  // The shell at the window's minimum size with the inspector open, where the island and the rows
  // are narrowest.
  for (const auto section : {AppSection::servers, AppSection::rules}) {
    std::string name(title(section));
    for (auto& character : name)
      character = char(std::tolower(static_cast<unsigned char>(character)));
    ScreenCatalog::add("main." + name + "-minimum", [section](AppWindow& window) {
      auto& app = window.showMainContent().appModel();
      app.setCurrentSection(section);
      app.setInspectorVisible(true);
      window.resize(window.minimumSize());
    });
  }
  // The servers at the minimum size scrolled to their end: the last row stands above the island,
  // which takes a second row there.
  ScreenCatalog::add("main.servers-minimum-end", [](AppWindow& window) {
    auto& main = window.showMainContent();
    main.appModel().setCurrentSection(AppSection::servers);
    main.appModel().setInspectorVisible(true);
    window.resize(window.minimumSize());
    QApplication::processEvents();
    if (auto* list = dynamic_cast<QAbstractScrollArea*>(
            main.sectionView(AppSection::servers)
                ->findChild<QWidget*>(QStringLiteral("serversSection")))) {
      list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    }
  });
  // The island reached from the keyboard: the focus ring on the Rules sync bubble.
  ScreenCatalog::add("main.rules-keyboard", [](AppWindow& window) {
    auto& main = window.showMainContent();
    main.appModel().setCurrentSection(AppSection::rules);
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    if (auto* bubble =
            main.commandIsland()->findChild<QWidget*>(QStringLiteral("rulesSyncButton"))) {
      bubble->setFocus(Qt::TabFocusReason);
    }
  });
  ScreenCatalog::add("main.servers-dark", [](AppWindow& window) {
    window.context().defaults.setString("AppearanceOverride", "dark");
    window.showMainContent().appModel().setCurrentSection(AppSection::servers);
  });
  ScreenCatalog::add("popover.wiring", [](AppWindow& window) {
    auto& main = window.showMainContent();
    main.appModel().setCurrentSection(AppSection::servers);
    main.toolbarModel().clickPill();
  });
  ScreenCatalog::add("popover.account", [](AppWindow& window) {
    auto& main = window.showMainContent();
    main.appModel().setCurrentSection(AppSection::servers);
    main.toggleAccountPanel();
  });
  ScreenCatalog::add("confirm.empty-trash", [](AppWindow& window) {
    auto& main = window.showMainContent();
    main.appModel().setCurrentSection(AppSection::trash);
    main.commandIsland()->confirmEmptyTrash();
  });
  ScreenCatalog::add("gallery.components", [](AppWindow& window) {
    // The gallery takes the place of the section screen, inside the main window's frame.
    auto& main = window.showMainContent();
    main.appModel().setCurrentSection(AppSection::activity);
    main.setSectionView(AppSection::activity, new ComponentGallery(window.context()));
  });
}

}  // namespace varno
