#pragma once

#include <filesystem>
#include <utility>

#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

// Runs `write` (which changes `file`) announced to the write guard, so the application's
// watcher takes the change for the application's own. When `write` throws, the file's date is
// not recorded: whatever happens to the file next counts as an outside change.
template <typename Write>
void guardedWrite(SelfWriteGuard& guard, const std::filesystem::path& file, Write&& write) {
  guard.willWrite(file);
  std::forward<Write>(write)();
  guard.didWrite(file);
}

}  // namespace varno
