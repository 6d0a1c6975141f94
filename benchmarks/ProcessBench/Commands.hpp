#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ProcessBench/BenchProcess.hpp"
#include "QuorlMCPStore/AnyCodable.hpp"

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
};

// Each prints one line "median_ns=<n> runs=<n>[ peak_rss_kib=<n>]" on standard output.

// Spawn to the initialize answer, a new process each run.
void measureStart(const MeasureOptions& options);
// One warm process; tools/call round trips, one at a time, after the warm-up calls.
void measureCalls(const MeasureOptions& options);
// One router; an atomic replacement of its router_config.json to the list_changed notification.
void measureReload(const MeasureOptions& options);

}  // namespace varno
