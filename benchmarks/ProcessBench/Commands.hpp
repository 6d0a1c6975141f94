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
  // start: time to the answer of the first tools/list, sent right after initialize (and its
  // notification) as a client lists tools once connected, instead of to initialize's answer.
  bool untilToolsList = false;
  // cold: the server the routed call goes to, and the child started directly for the baseline.
  std::optional<std::string> coldChild;
  // cold: another first call (a search, say) timed in a new router of the same store just before
  // each run, so every run's call has that start's own work measured in the same moment.
  std::optional<AnyCodable> coldBaselineRequest;
  // cold: the cached-tools folders of the servers the calls go to (<store>/mcp/schemas/<name>).
  // A first call learns that server's tools and caches them, so every later run would time a
  // cached start: before each run they are removed, and the run is refused when tools are still
  // cached there; after it, the timed call must have cached the first folder's tools.
  std::vector<std::string> uncachedTools;
  // cold: a stand-in vault broker listening at this socket for the whole measurement, which
  // answers every request with a value; the measurement fails when it was never asked.
  std::optional<std::string> standInBroker;
  // cold and reload: the file every router started writes its work counts to when it ends (the
  // router reads its name from VARNO_WORK_COUNTS_FILE), read after each exit.
  std::optional<std::string> workCountsFile;
  // idle-calls: the pause after each call, so every program sleeps between its calls.
  std::chrono::microseconds pause{2000};
};

// One program of an interleaved measurement: how to start it and the call it is sent.
struct InterleavedProgram {
  BenchProcess::Options program;
  std::vector<AnyCodable> requests;
};

// Each prints one line "median_ns=<n> runs=<n>[ peak_rss_kib=<n>]" on standard output.

// Spawn to exit of a program that needs no input, a new process each run: the baseline.
void measureExit(const MeasureOptions& options);
// Spawn to the initialize answer (or, with untilToolsList, the first tools/list answer), a new
// process each run. With a baseline the line adds
// "baseline_median_ns=<n> median_ratio=<r>": the baseline's median, and the median of each
// start's ratio to the baseline run just before it.
void measureStart(const MeasureOptions& options);
// One warm process; tools/call round trips, one at a time, after the warm-up calls. The line
// adds "p99_ns=<n>", the 99th percentile.
void measureCalls(const MeasureOptions& options);
// Several warm processes called in turn, one call at a time, with a pause after every call, so
// each process has slept (as between an agent's calls) when its next call comes. Prints
// "median_ns=<n>" for each program in order ("median_ns_<i>=<n>", i from 0), and
// "median_difference_ns_<i>=<n>": the median of each round's difference to program 0's call.
void measureInterleavedCalls(const MeasureOptions& options,
                             const std::vector<InterleavedProgram>& programs);
// The first routed call to a server whose child is not running: a new router each run, past
// initialize and tools/list, then one tools/call (the request) timed to its answer. Before each
// run the child itself (coldChild) is spawned and timed to its initialize answer. Prints
// "median_ns=<n> baseline_median_ns=<n> median_difference_ns=<n>" (the call, the child's own
// start, and the median of each pair's difference). Without coldChild only the first call is
// timed ("median_ns=<n>"): the first search of a new router, say. With coldBaselineRequest the
// line adds "request_baseline_median_ns=<n> median_ratio=<r>": that first call's median, and the
// median of each run's call over the one made just before it. With uncachedTools every run finds
// those servers without cached tools (or the measurement fails, naming the folder). With a
// standInBroker the line adds "vault_requests=<n>". With workCountsFile the line adds the
// cached tool files the routers read: "first_call_tool_files_read=<n>", the most a run's router
// read beyond the baseline router started just before it (with coldBaselineRequest; without
// it, the most a run's router read in all), "start_tool_files_read=<n>", the median of the
// baseline routers' reads (or "work_counts=missing" when a router wrote no counts), and
// "own_tools=<n>", the most tools a first call cached (in the first uncachedTools folder).
void measureColdCall(const MeasureOptions& options);
// How long a program takes to end once its input closes, as a client leaves it: a new process
// each run, past initialize, tools/list and the requests (each sent once), then its standard
// input closed and the time to its exit.
void measureEnd(const MeasureOptions& options);
// One router; an atomic replacement of its router_config.json to the list_changed notification.
// Before each replacement (outside the measured time) the cached schema files of the first
// `touchedServers` servers are written anew with the same contents, so the reload finds them
// changed. Paired, each run also reloads with nothing rewritten, just before or after, and the
// line adds "baseline_median_ns=<n> median_difference_ns=<n> median_ratio=<r>": the plain
// reloads' median, and the median of each pair's difference and of each pair's ratio. With
// workCountsFile the line adds "tool_files_read=<n> tool_files_bound=<n>": the cached tool files
// the router read in all, and what a router that reads only what changed may read (every file once
// at its start, and twice the files of the servers rewritten before a reload or switched on by it);
// or "work_counts=missing" when the router wrote no counts.
void measureReload(const MeasureOptions& options);

}  // namespace varno
