#pragma once

#include <memory>

#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno::testing {

// A window's services over a temporary home: settings in memory, a manual dispatcher and a trash
// of its own.
class WidgetTest : public TemporaryHomeTest {
 protected:
  WidgetTest()
      : defaults_(storage_),
        trash_(std::make_unique<TrashManager>(home_ / ".agent" / ".trash", dispatcher_, restorer_)),
        context_{defaults_, dispatcher_, *trash_, nullptr} {}

  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  ManagerTrashRestorer restorer_;  // never asked to restore here
  std::unique_ptr<TrashManager> trash_;
  AppContext context_;
};

}  // namespace varno::testing
