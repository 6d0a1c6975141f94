#pragma once

namespace varno {

class BackgroundWork;
class SetupApplier;
class SetupExporter;
class SetupReader;
class SetupSnapshotter;

// What the Export and Import sheets work through: the application's one snapshotter and applier
// (main thread), its pack writer and reader (blocking, run on `work`), and the worker pool that
// outlives every sheet, so a write or read whose sheet closed still ends.
struct SetupPortability {
  SetupSnapshotter& snapshotter;
  SetupApplier& applier;
  SetupExporter& exporter;
  SetupReader& reader;
  BackgroundWork& work;
};

}  // namespace varno
