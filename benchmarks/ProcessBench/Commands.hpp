#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ProcessBench/BenchProcess.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// What one measuring command needs: the program to start and how, how often to measure, and
// the tools/call parameters or the store file it works with.
struct MeasureOptions {
  BenchProcess::Options program;
  int runs = 11;
  int warmup = 50;
  std::chrono::milliseconds waitLimit{30000};
  std::vector<AnyCodable> requests;         // tools/call params, used in turn
  bool reportPeakResident = false;          // print the program's VmHWM after the calls
  std::optional<std::string> routerConfig;  // for reload
  int touchedServers = 0;  // reload: servers whose cached schemas are rewritten before each change
  bool pairedReload = false;  // reload: each run also reloads with nothing rewritten
  // start: a program spawned and awaited to its exit just before each start, so every start has
  // a floor measured in the same moment.
  std::optional<std::string> baseline;
};

// Each prints one line "median_ns=<n> runs=<n>[ peak_rss_kib=<n>]" on standard output.

// Spawn to exit of a program that needs no input, a new process each run: the baseline.
void measureExit(const MeasureOptions& options);
// Spawn to the initialize answer, a new process each run. With a baseline the line adds
// "baseline_median_ns=<n> median_ratio=<r>": the baseline's median, and the median of each
// start's ratio to the baseline run just before it.
void measureStart(const MeasureOptions& options);
// One warm process; tools/call round trips, one at a time, after the warm-up calls.
void measureCalls(const MeasureOptions& options);
// One router; an atomic replacement of its router_config.json to the list_changed notification.
// Before each replacement (outside the measured time) the cached schema files of the first
// `touchedServers` servers are written anew with the same contents, so the reload finds them
// changed. Paired, each run also reloads with nothing rewritten, just before or after, and the
// line adds "baseline_median_ns=<n> median_difference_ns=<n>": the plain reloads' median and
// the median of each pair's difference.
void measureReload(const MeasureOptions& options);

}  // namespace varno
