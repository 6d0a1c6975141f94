#pragma once

#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"

namespace varno::testing {

// Waits for the renders that the library's changes started on the worker, and hands what each
// found over as the window's loop would, until none runs.
inline void finishRenders(SkillsInjector& injector, ManualDispatcher& dispatcher) {
  while (injector.isRenderingInBackground()) {
    injector.waitForRenderWork();
    dispatcher.runPending();
  }
}

}  // namespace varno::testing
