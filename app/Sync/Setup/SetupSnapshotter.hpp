#pragma once

#include "Sync/PortableSetup.hpp"

namespace varno {

// What a snapshot takes in.
struct SnapshotOptions {
  // Keep servers that cannot run on another computer.
  bool includeLocalOnly = true;
  bool includeRules = true;
  bool includeSkills = true;

  bool operator==(const SnapshotOptions&) const = default;
};

// Turns the live setup into a portable one: what an export, a backup and a sync push carry.
// Runs on the main thread (it reads the managers' lists); never fails.
class SetupSnapshotter {
 public:
  virtual ~SetupSnapshotter() = default;
  virtual PortableSetup snapshot(const SnapshotOptions& options) = 0;
};

}  // namespace varno
