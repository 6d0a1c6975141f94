/*
 * Puts the trash view into the main window's trash section; its empty button looks up the command
 * island at each click and asks for confirmation there.
 */
#include "Views/Trash/TrashInstaller.hpp"

#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Trash/TrashView.hpp"

namespace varno {

TrashInstaller::TrashInstaller(MainWindowView& window) {
  auto& context = window.context();
  window.setSectionView(AppSection::trash,
                        new TrashView(window.appModel(), context.trash, context.defaults,
                                      [&window] { window.commandIsland()->confirmEmptyTrash(); }));
}

}  // namespace varno
