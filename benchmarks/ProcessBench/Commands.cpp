#include "ProcessBench/Commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ProcessBench/McpPeer.hpp"
#include "ProcessBench/StandInBroker.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {
namespace {

using Clock = BenchProcess::Clock;

std::int64_t nanosecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

template <typename Number>
Number median(std::vector<Number> samples) {
  if (samples.empty()) throw std::runtime_error("nothing was measured");
  std::sort(samples.begin(), samples.end());
  const size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// The sample below which `share` of them lie (nearest rank).
std::int64_t percentile(std::vector<std::int64_t> samples, double share) {
  if (samples.empty()) throw std::runtime_error("nothing was measured");
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<size_t>(share * static_cast<double>(samples.size()) + 0.999999);
  return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

void report(const std::vector<std::int64_t>& samples, long peakResidentKiB = -2) {
  std::cout << "median_ns=" << median(samples) << " runs=" << samples.size();
  if (peakResidentKiB != -2) std::cout << " peak_rss_kib=" << peakResidentKiB;
  std::cout << std::endl;
}

// Writes the cached schema files of the first `servers` server folders (by name) anew, each
// replaced by a new file with the same contents; returns how many it wrote.
std::uint64_t rewriteSchemas(const std::filesystem::path& root, int servers) {
  std::uint64_t written = 0;
  if (servers <= 0) return written;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(root / "mcp" / "schemas")) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  folders.resize(std::min(folders.size(), static_cast<size_t>(servers)));
  for (const auto& folder : folders) {
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      if (file.path().extension() == ".json") {
        writeFileAtomically(file.path(), readFile(file.path()));
        ++written;
      }
    }
  }
  return written;
}

}  // namespace

namespace {

std::int64_t timeToExit(const BenchProcess::Options& program) {
  const auto started = Clock::now();
  BenchProcess process(program);
  process.awaitExit();
  const std::int64_t elapsed = nanosecondsBetween(started, Clock::now());
  process.finish();
  return elapsed;
}

}  // namespace

void measureExit(const MeasureOptions& options) {
  std::vector<std::int64_t> samples;
  for (int run = 0; run < options.runs; ++run) samples.push_back(timeToExit(options.program));
  report(samples);
}

void measureStart(const MeasureOptions& options) {
  BenchProcess::Options baseline;
  if (options.baseline) baseline.argv = {*options.baseline};
  std::vector<std::int64_t> samples, floors;
  std::vector<double> ratios;
  for (int run = 0; run < options.runs; ++run) {
    if (options.baseline) floors.push_back(timeToExit(baseline));
    const auto started = Clock::now();
    BenchProcess process(options.program);
    McpPeer peer(process, options.waitLimit);
    peer.initialize();
    if (options.untilToolsList) {
      peer.sendInitialized();
      (void)peer.request("tools/list", AnyCodable::object());
    }
    samples.push_back(nanosecondsBetween(started, Clock::now()));
    process.finish();
    if (options.baseline) {
      ratios.push_back(static_cast<double>(samples.back()) / static_cast<double>(floors.back()));
    }
  }
  if (!options.baseline) {
    report(samples);
    return;
  }
  std::cout << "median_ns=" << median(samples) << " runs=" << samples.size()
            << " baseline_median_ns=" << median(floors) << " median_ratio=" << median(ratios)
            << std::endl;
}

void measureCalls(const MeasureOptions& options) {
  if (options.requests.empty()) throw std::runtime_error("calls needs at least one --request");
  BenchProcess process(options.program);
  McpPeer peer(process, options.waitLimit);
  peer.initialize();
  peer.sendInitialized();
  size_t next = 0;
  auto call = [&] {
    peer.request("tools/call", options.requests[next]);
    next = (next + 1) % options.requests.size();
  };
  for (int round = 0; round < options.warmup; ++round) call();
  std::vector<std::int64_t> samples;
  samples.reserve(static_cast<size_t>(options.runs));
  for (int run = 0; run < options.runs; ++run) {
    const auto started = Clock::now();
    call();
    samples.push_back(nanosecondsBetween(started, peer.lastAnswerArrived()));
  }
  const long peak = options.reportPeakResident ? process.peakResidentKiB() : -2;
  process.finish();
  std::cout << "p99_ns=" << percentile(samples, 0.99) << ' ';
  report(samples, peak);
}

void measureInterleavedCalls(const MeasureOptions& options,
                             const std::vector<InterleavedProgram>& programs) {
  if (programs.empty()) throw std::runtime_error("idle-calls needs at least one program");
  struct Running {
    std::unique_ptr<BenchProcess> process;
    std::unique_ptr<McpPeer> peer;
    size_t next = 0;
    std::vector<std::int64_t> samples;
  };
  std::vector<Running> running(programs.size());
  for (size_t index = 0; index < programs.size(); ++index) {
    if (programs[index].requests.empty()) throw std::runtime_error("a program has no --request");
    running[index].process = std::make_unique<BenchProcess>(programs[index].program);
    running[index].peer = std::make_unique<McpPeer>(*running[index].process, options.waitLimit);
    running[index].peer->initialize();
    running[index].peer->sendInitialized();
  }
  auto call = [&](size_t index) {
    Running& one = running[index];
    const auto& requests = programs[index].requests;
    one.peer->request("tools/call", requests[one.next]);
    one.next = (one.next + 1) % requests.size();
  };
  for (int round = 0; round < options.warmup; ++round) {
    for (size_t index = 0; index < running.size(); ++index) call(index);
  }
  // Each round calls the programs in an order of its own, drawn from a fixed seed: a call's
  // time after idle depends on what ran just before it (the processors that call left awake or
  // asleep, the caches it filled), which a fixed order would charge to one program alone.
  std::vector<size_t> order(running.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::mt19937 draw(20261218);
  for (int round = 0; round < options.runs; ++round) {
    std::shuffle(order.begin(), order.end(), draw);
    for (const size_t index : order) {
      const auto started = Clock::now();
      call(index);
      running[index].samples.push_back(
          nanosecondsBetween(started, running[index].peer->lastAnswerArrived()));
      std::this_thread::sleep_for(options.pause);
    }
  }
  for (Running& one : running) one.process->finish();
  // The median of the rounds' differences between two programs' calls.
  const auto medianDifference = [&](size_t of, size_t to) {
    std::vector<std::int64_t> differences;
    for (size_t round = 0; round < running[of].samples.size(); ++round) {
      differences.push_back(running[of].samples[round] - running[to].samples[round]);
    }
    return median(differences);
  };
  for (size_t index = 0; index < running.size(); ++index) {
    std::cout << (index == 0 ? "" : " ") << "median_ns_" << index << '='
              << median(running[index].samples) << " median_difference_ns_" << index << '='
              << medianDifference(index, 0);
    // Beyond the second program too, round by round: with a relay second, what each program
    // in between adds to the hops any program in between pays.
    if (index >= 2)
      std::cout << " median_beyond_1_ns_" << index << '=' << medianDifference(index, 1);
  }
  std::cout << " runs=" << options.runs << std::endl;
}

namespace {

// How many tools are cached in a server's folder of the store.
int cachedToolCount(const std::filesystem::path& folder) {
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".json") ++count;
  }
  return count;
}

// Removes what an earlier run cached of a server's tools, and makes sure none is left: a run on
// a cached server would time another kind of start than the one it names.
void forgetCachedTools(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error) throw std::runtime_error("cannot remove " + folder.string() + ": " + error.message());
  if (cachedToolCount(folder) > 0) {
    throw std::runtime_error(folder.string() + " still holds cached tools before a first call");
  }
}

}  // namespace

namespace {

// The variable through which the router learns where to write its work counts at its end.
constexpr char kWorkCountsFileVariable[] = "VARNO_WORK_COUNTS_FILE";

// The cached tool files a router read, from the counts it wrote to `file` at its end; nothing
// when it wrote none (a router that does not count). The file is removed, so the next router's
// counts are its own.
// One count of the counts a router wrote at its end, by its name; nothing when it wrote none.
std::optional<std::uint64_t> countIn(const std::string& text, std::string_view name) {
  const std::string key = std::string(name) + "=";
  const size_t at = text.find(key);
  if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) return std::nullopt;
  return std::stoull(text.substr(at + key.size()));
}

std::optional<std::uint64_t> takeToolFilesRead(const std::filesystem::path& file,
                                               std::string* counts = nullptr) {
  std::optional<std::uint64_t> read;
  if (const std::optional<std::string> text = readFileIfExists(file)) {
    read = countIn(*text, "cached_tool_files_read");
    if (counts) *counts = *text;
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return read;
}

// The CPU time a process has used so far, its threads' ended or running, in microseconds: the
// user and system clock ticks of /proc/<pid>/stat. Ticks are coarse (10 ms), so only a sum over
// many runs says much.
std::optional<std::int64_t> processCpuMicroseconds(pid_t pid) {
  // A stream, not the store's reader: a file of /proc gives its size as 0.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The command's name, in parentheses, may hold blanks: count the fields after its end.
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  std::int64_t user = 0, system = 0;
  // After the name: state (3), ppid … cmajflt (4–12), utime (14), stime (15).
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoll(field);
    if (index == 15) system = std::stoll(field);
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return (user + system) * 1'000'000 / ticks;
}

// One first call: how long it took, and the cached tool files its router read (when counted).
struct FirstCall {
  std::int64_t elapsed = 0;
  std::optional<std::uint64_t> toolFilesRead;
};

}  // namespace

void measureColdCall(const MeasureOptions& options) {
  if (options.requests.size() != 1) throw std::runtime_error("cold needs one --request");
  BenchProcess::Options child;
  if (options.coldChild) child.argv = {*options.coldChild};
  BenchProcess::Options router = options.program;
  if (options.workCountsFile) {
    router.environment.push_back(std::string(kWorkCountsFileVariable) + "=" +
                                 *options.workCountsFile);
    (void)takeToolFilesRead(*options.workCountsFile);
  }
  // A new router past initialize and tools/list, then one call timed to its answer; the router
  // has ended when this returns, so its counts are written.
  const auto firstCall = [&options, &router](const AnyCodable& request) {
    FirstCall call;
    BenchProcess process(router);
    McpPeer peer(process, options.waitLimit);
    peer.initialize();
    peer.sendInitialized();
    peer.request("tools/list", AnyCodable::object());
    // A client's model reads the list before it calls: by then the router has settled.
    if (options.pause.count() > 0) std::this_thread::sleep_for(options.pause);
    const auto started = Clock::now();
    peer.request("tools/call", request);
    call.elapsed = nanosecondsBetween(started, Clock::now());
    process.finish(options.waitLimit);
    if (options.workCountsFile) call.toolFilesRead = takeToolFilesRead(*options.workCountsFile);
    return call;
  };
  std::optional<StandInBroker> broker;
  if (options.standInBroker) broker.emplace(*options.standInBroker);
  std::vector<std::int64_t> samples, floors, differences, others;
  std::vector<double> ratios;
  std::vector<std::uint64_t> startReads;
  bool countsMissing = false;
  std::int64_t mostReadByACall = 0;
  int ownTools = 0;
  for (int run = 0; run < options.runs; ++run) {
    for (const std::string& folder : options.uncachedTools) forgetCachedTools(folder);
    if (options.coldChild) {
      const auto started = Clock::now();
      BenchProcess process(child);
      McpPeer peer(process, options.waitLimit);
      peer.initialize();
      floors.push_back(nanosecondsBetween(started, Clock::now()));
      process.finish();
    }
    std::optional<FirstCall> other;
    if (options.coldBaselineRequest) {
      other = firstCall(*options.coldBaselineRequest);
      others.push_back(other->elapsed);
    }
    const FirstCall call = firstCall(options.requests.front());
    samples.push_back(call.elapsed);
    // The call timed learned the server's tools: it was a first call, as it is named.
    if (!options.uncachedTools.empty()) {
      const int learned = cachedToolCount(options.uncachedTools.front());
      if (learned == 0) {
        throw std::runtime_error("the first call cached no tools in " +
                                 options.uncachedTools.front());
      }
      ownTools = std::max(ownTools, learned);
    }
    if (options.workCountsFile) {
      if (!call.toolFilesRead || (other && !other->toolFilesRead)) {
        countsMissing = true;
      } else {
        const auto before = other ? static_cast<std::int64_t>(*other->toolFilesRead) : 0;
        mostReadByACall =
            std::max(mostReadByACall, static_cast<std::int64_t>(*call.toolFilesRead) - before);
        if (other) startReads.push_back(*other->toolFilesRead);
      }
    }
    if (options.coldChild) differences.push_back(samples.back() - floors.back());
    if (options.coldBaselineRequest) {
      ratios.push_back(static_cast<double>(samples.back()) / static_cast<double>(others.back()));
    }
  }
  if (!options.coldChild && !options.coldBaselineRequest && !options.workCountsFile) {
    report(samples);
    return;
  }
  std::cout << "median_ns=" << median(samples) << " runs=" << samples.size();
  if (options.coldChild) {
    std::cout << " baseline_median_ns=" << median(floors)
              << " median_difference_ns=" << median(differences);
  }
  if (options.coldBaselineRequest) {
    std::cout << " request_baseline_median_ns=" << median(others)
              << " median_ratio=" << median(ratios);
  }
  if (options.workCountsFile) {
    if (countsMissing) {
      std::cout << " work_counts=missing";
    } else {
      std::cout << " first_call_tool_files_read=" << mostReadByACall;
      if (!startReads.empty()) std::cout << " start_tool_files_read=" << median(startReads);
    }
    std::cout << " own_tools=" << ownTools;
  }
  if (broker) {
    // A start the vault was never asked for measured another start than the one named.
    if (broker->requests() == 0) throw std::runtime_error("the stand-in broker was never asked");
    std::cout << " vault_requests=" << broker->requests();
  }
  std::cout << std::endl;
}

void measureEnd(const MeasureOptions& options) {
  std::vector<std::int64_t> samples;
  for (int run = 0; run < options.runs; ++run) {
    BenchProcess process(options.program);
    McpPeer peer(process, options.waitLimit);
    peer.initialize();
    peer.sendInitialized();
    peer.request("tools/list", AnyCodable::object());
    for (const AnyCodable& request : options.requests) peer.request("tools/call", request);
    const auto closed = Clock::now();
    process.finish(options.waitLimit);
    samples.push_back(nanosecondsBetween(closed, Clock::now()));
  }
  report(samples);
}

void measureReload(const MeasureOptions& options) {
  if (!options.routerConfig) throw std::runtime_error("reload needs --config");
  const std::filesystem::path config = *options.routerConfig;
  const std::filesystem::path schemas = config.parent_path() / "mcp" / "schemas";
  BenchProcess::Options router = options.program;
  // With counts: the start reads each cached tool file once, and a reload reads only the files
  // of the servers it found changed: those rewritten before it, and the server switched on.
  // A file read in the clock tick it was written in may hide a change of that tick, so it is
  // read once more at the next look: each such file counts twice.
  std::uint64_t toolFilesBound = 0;
  if (options.workCountsFile) {
    router.environment.push_back(std::string(kWorkCountsFileVariable) + "=" +
                                 *options.workCountsFile);
    (void)takeToolFilesRead(*options.workCountsFile);
    for (const auto& folder : std::filesystem::directory_iterator(schemas)) {
      if (folder.is_directory()) toolFilesBound += cachedToolCount(folder.path());
    }
  }
  BenchProcess process(router);
  McpPeer peer(process, options.waitLimit);
  peer.initialize();
  peer.sendInitialized();
  peer.request("tools/list", AnyCodable::object());
  // One change of router_config.json, with the cached schemas of `touched` servers written anew
  // just before it; the time from the change to the notification.
  // The router's CPU over each kind of reload (none touched, some touched), from before the
  // change to the end of the quiet time after it, for information. The first reload also pays
  // for what the start left to the background (the first index), so it is not counted.
  std::int64_t cpuPlain = 0, cpuTouched = 0;
  int reloadsPlain = 0, reloadsTouched = 0;
  bool cpuKnown = true, firstReload = true;
  const auto reload = [&](int touched) {
    const std::optional<std::int64_t> cpuBefore = processCpuMicroseconds(process.pid());
    // Switch the last server off and on again in turn: a real change of the eligible set.
    AnyCodable stored = parseJson(readFile(config));
    auto& servers = stored.at("mcpServers");
    if (servers.empty()) throw std::runtime_error("reload needs a store with servers");
    const std::string lastName = (--servers.end()).key();
    auto& last = (--servers.end()).value();
    if (last.contains("disabled")) {
      last.erase("disabled");
      toolFilesBound += 2 * static_cast<std::uint64_t>(cachedToolCount(schemas / lastName));
    } else {
      last["disabled"] = true;
    }
    toolFilesBound += 2 * rewriteSchemas(config.parent_path(), touched);
    writeFileAtomically(config, prettyJson(stored, true));
    const auto changed = Clock::now();
    const auto announced = peer.awaitNotification("notifications/tools/list_changed", changed);
    // Let the watcher's quiet time pass, so the next change is a burst of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::optional<std::int64_t> cpuAfter = processCpuMicroseconds(process.pid());
    if (std::exchange(firstReload, false)) {
      // left out, as said above
    } else if (cpuBefore && cpuAfter) {
      (touched == 0 ? cpuPlain : cpuTouched) += *cpuAfter - *cpuBefore;
      ++(touched == 0 ? reloadsPlain : reloadsTouched);
    } else {
      cpuKnown = false;
    }
    return nanosecondsBetween(changed, announced);
  };
  std::vector<std::int64_t> samples, untouched, differences;
  std::vector<double> ratios;
  for (int run = 0; run < options.runs; ++run) {
    if (!options.pairedReload) {
      samples.push_back(reload(options.touchedServers));
      continue;
    }
    // In turn first and second, so neither side always switches the server the same way.
    std::int64_t plain = 0, touched = 0;
    if (run % 2 == 0) {
      plain = reload(0);
      touched = reload(options.touchedServers);
    } else {
      touched = reload(options.touchedServers);
      plain = reload(0);
    }
    samples.push_back(touched);
    untouched.push_back(plain);
    differences.push_back(touched - plain);
    ratios.push_back(static_cast<double>(touched) / static_cast<double>(plain));
  }
  process.finish(options.waitLimit);
  std::string counted;
  if (cpuKnown) {
    const auto perReload = [](std::int64_t total, int runs) {
      return std::to_string(runs == 0 ? 0 : total / runs);
    };
    if (reloadsTouched > 0) {
      counted += " router_cpu_us_per_reload=" + perReload(cpuTouched, reloadsTouched);
    }
    if (reloadsPlain > 0) {
      counted += std::string(reloadsTouched > 0 ? " baseline_" : " ") +
                 "router_cpu_us_per_reload=" + perReload(cpuPlain, reloadsPlain);
    }
  }
  if (options.workCountsFile) {
    std::string counts;
    const std::optional<std::uint64_t> read = takeToolFilesRead(*options.workCountsFile, &counts);
    counted += read ? " tool_files_read=" + std::to_string(*read) +
                          " tool_files_bound=" + std::to_string(toolFilesBound)
                    : std::string(" work_counts=missing");
    // For information: the tools the router analysed for its index and the catalogue records
    // it made, over its start and every reload.
    for (const std::string_view name : {"tools_analysed", "catalog_records_made"}) {
      if (const auto count = countIn(counts, name)) {
        counted += " " + std::string(name) + "=" + std::to_string(*count);
      }
    }
  }
  if (!options.pairedReload) {
    std::cout << "median_ns=" << median(samples) << " runs=" << samples.size() << counted
              << std::endl;
    return;
  }
  std::cout << "median_ns=" << median(samples) << " runs=" << samples.size()
            << " baseline_median_ns=" << median(untouched)
            << " median_difference_ns=" << median(differences) << " median_ratio=" << median(ratios)
            << counted << std::endl;
}

}  // namespace varno
