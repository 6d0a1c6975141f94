#pragma once

#include <filesystem>

#include "Sync/PortableSetup.hpp"

namespace varno {

// Reads a pack file back into a setup. Blocks; callers run it off the main thread.
class SetupReader {
 public:
  virtual ~SetupReader() = default;
  // Throws SyncError.
  virtual PortableSetup read(const std::filesystem::path& pack) = 0;
};

}  // namespace varno
