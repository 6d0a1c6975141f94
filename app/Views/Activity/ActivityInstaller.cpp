/*
 * Builds the activity model from the window's app model, router log path and shell events, then
 * gives the window a view over that model.
 */
#include "Views/Activity/ActivityInstaller.hpp"

#include "Views/Activity/ActivityView.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {

ActivityInstaller::ActivityInstaller(MainWindowView& window)
    : activity_(window.appModel(), window.shell().agentRoot / "logs" / "router.log",
                window.shell().events) {
  window.setSectionView(AppSection::activity, new ActivityView(activity_));
}

}  // namespace varno
