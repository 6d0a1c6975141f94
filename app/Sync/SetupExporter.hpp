#pragma once

#include <filesystem>
#include <stdexcept>

#include "Sync/PortableSetup.hpp"

namespace varno {

// A pack could not be written; the message names the file and the reason.
class PackWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a setup as a pack file. Blocks; callers run it off the main thread.
class SetupExporter {
 public:
  virtual ~SetupExporter() = default;
  // Throws PackWriteError (or a filesystem error) when the pack cannot be written.
  virtual void write(const PortableSetup& setup, bool bundledIcons,
                     const std::filesystem::path& destination) = 0;
};

}  // namespace varno
