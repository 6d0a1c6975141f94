#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// A store for the benchmarks: `servers` servers that all start `command` with `arguments`, each
// with `toolsPerServer` cached tools whose names, descriptions and schemas read like those of
// real MCP servers (generated deterministically, so every run measures the same catalogue),
// kept with the digest of the definition they were learned from, as a harvest keeps them.
struct BenchStoreShape {
  int servers = 1;
  std::vector<std::string> names;  // names of the first servers; the rest get generated names
  int toolsPerServer = 0;
  int uncached = 0;  // the first servers with no cached tools: a first call learns them
  // Servers whose start is given a vault value: BENCH_TOKEN=${vault:BENCH_TOKEN} in their env.
  std::vector<std::string> vaultServers;
  std::vector<std::string> command;  // program and its arguments
};

void writeBenchStore(const std::filesystem::path& root, const BenchStoreShape& shape);

}  // namespace varno
