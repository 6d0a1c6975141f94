#pragma once

#include <cstdint>

#include "Sync/SetupReader.hpp"

namespace varno {

// Reads a `.varnopack` back into a setup. Only the setup.json entry at the archive's root is
// read, into memory and never past its limit whatever its header declares; nothing of the pack
// is written to disk. Failures are SyncError: notAPack (missing, not a regular file, not a ZIP
// archive, no setup.json at the root, unreadable), tooLarge (pack over 50 MiB, setup.json over
// 10 MiB; both limits inclusive), unsupportedVersion (formatVersion an integer of 2 or more,
// looked at before decoding) and malformed (setup.json does not decode).
class VarnoPackReader final : public SetupReader {
 public:
  static constexpr std::uintmax_t kPackLimit = 52'428'800;
  static constexpr std::uintmax_t kSetupLimit = 10'485'760;

  PortableSetup read(const std::filesystem::path& pack) override;
};

}  // namespace varno
