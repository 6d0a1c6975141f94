#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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
  // The pack's bytes, made in memory: nothing of the setup touches a disk on the way (a backup
  // keeps only the finished pack, in a folder of the user's). Throws PackWriteError.
  virtual std::string bytes(const PortableSetup& setup, bool bundledIcons) = 0;
  // Writes the pack at `destination`, readable and writable by its owner only (it holds every
  // value of the setup as it stands); what stood there, a link itself included, is replaced and
  // a failed write leaves it as it was.
  // Throws PackWriteError (or a filesystem error) when the pack cannot be written.
  virtual void write(const PortableSetup& setup, bool bundledIcons,
                     const std::filesystem::path& destination) = 0;
};

}  // namespace varno
