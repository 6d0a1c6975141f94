#pragma once

#include <memory>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "VarnoControlPlane/JsonFileUserDefaults.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/QtDispatcher.hpp"

namespace varno {

// The running application's shared services: the settings file, the main-thread dispatcher, the
// updater and the shared managers, configured once, before the first window. Made on the main
// thread after the QApplication.
class AppServices {
 public:
  AppServices();
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // The start-up sequence: updater, agent home, watcher, migrations, mirror, login item.
  void runStartupSequence();

  AppContext& context() { return *context_; }

 private:
  JsonFileUserDefaults storage_;
  ObservableUserDefaults defaults_;
  QtDispatcher dispatcher_;
  std::unique_ptr<UpdaterController> updater_;
  std::unique_ptr<AppContext> context_;
};

}  // namespace varno
