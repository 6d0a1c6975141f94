// Whole-process measurements for benchmarks/run.sh: start-up, tool-call round trips, peak
// memory and reload of MCP programs (ours and peers alike), each printed as one line of
// numbers; and the generation of the stores they run on.
//
//   varno-process-bench exit   [options] -- <program> [args…]
//   varno-process-bench start  [options] -- <program> [args…]
//   varno-process-bench calls  [options] --request <tools/call params> … -- <program> [args…]
//   varno-process-bench reload [options] --config <router_config.json> [--touch-schemas N]
//                              -- <router> [args…]
//   varno-process-bench idle-calls [options] --- [options] --request <params> -- <program> [args…]
//                                  --- …  (one group after each ---: a program and its call)
//   varno-process-bench cold   [options] [--child <program>]
//                              [--baseline-request <tools/call params>]
//                              [--uncached-tools <store>/mcp/schemas/<server>]…
//                              [--stand-in-broker <store>/vault-broker.sock]
//                              [--work-counts <file>]
//                              --request <tools/call params> -- <router> [args…]
//   varno-process-bench end    [options] [--request <tools/call params>] -- <program> [args…]
//   varno-process-bench make-store --root <dir> [--servers N] [--tools-per-server N]
//                                  [--uncached N] [--name <server>]… [--vault-server <name>]…
//                                  -- <command> [args…]
//
// Options: --runs N, --warmup N, --wait-ms N (limit of every single wait), --cwd <dir>,
// --env NAME=value (repeatable), --stderr <file> (the program's standard error; default
// /dev/null), --rss (calls: also print the program's peak resident memory), --pause-us N
// (idle-calls: the pause after every call; cold: the pause between tools/list and the call).

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProcessBench/BenchProcess.hpp"
#include "ProcessBench/BenchStore.hpp"
#include "ProcessBench/Commands.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {
namespace {

int parseCount(const std::string& option, const std::string& text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < 0) throw std::runtime_error(option + " needs a count");
  return value;
}

struct Parsed {
  MeasureOptions options;
  BenchStoreShape shape;
  std::string root;
};

// The options after the command (args[0]) and the program after "--".
Parsed parseOptions(const std::vector<std::string>& args) {
  Parsed parsed;
  MeasureOptions& options = parsed.options;
  BenchStoreShape& shape = parsed.shape;
  std::string& root = parsed.root;
  size_t index = 1;
  auto value = [&](const std::string& option) -> std::string {
    if (index + 1 >= args.size()) throw std::runtime_error(option + " needs a value");
    return args[++index];
  };
  for (; index < args.size(); ++index) {
    const std::string& option = args[index];
    if (option == "--") {
      ++index;
      break;
    }
    if (option == "--runs") {
      options.runs = parseCount(option, value(option));
    } else if (option == "--warmup") {
      options.warmup = parseCount(option, value(option));
    } else if (option == "--wait-ms") {
      options.waitLimit = std::chrono::milliseconds(parseCount(option, value(option)));
    } else if (option == "--cwd") {
      options.program.workingDirectory = value(option);
    } else if (option == "--env") {
      options.program.environment.push_back(value(option));
    } else if (option == "--stderr") {
      options.program.standardErrorFile = value(option);
    } else if (option == "--request") {
      options.requests.push_back(parseJson(value(option)));
    } else if (option == "--rss") {
      options.reportPeakResident = true;
    } else if (option == "--config") {
      options.routerConfig = value(option);
    } else if (option == "--baseline") {
      options.baseline = value(option);
    } else if (option == "--list") {
      options.untilToolsList = true;
    } else if (option == "--paired") {
      options.pairedReload = true;
    } else if (option == "--touch-schemas") {
      options.touchedServers = parseCount(option, value(option));
    } else if (option == "--child") {
      options.coldChild = value(option);
    } else if (option == "--uncached-tools") {
      options.uncachedTools.push_back(value(option));
    } else if (option == "--stand-in-broker") {
      options.standInBroker = value(option);
    } else if (option == "--work-counts") {
      options.workCountsFile = value(option);
    } else if (option == "--vault-server") {
      shape.vaultServers.push_back(value(option));
    } else if (option == "--baseline-request") {
      options.coldBaselineRequest = parseJson(value(option));
    } else if (option == "--pause-us") {
      options.pause = std::chrono::microseconds(parseCount(option, value(option)));
    } else if (option == "--root") {
      root = value(option);
    } else if (option == "--servers") {
      shape.servers = parseCount(option, value(option));
    } else if (option == "--tools-per-server") {
      shape.toolsPerServer = parseCount(option, value(option));
    } else if (option == "--uncached") {
      shape.uncached = parseCount(option, value(option));
    } else if (option == "--name") {
      shape.names.push_back(value(option));
    } else {
      throw std::runtime_error("unknown option " + option);
    }
  }
  options.program.argv.assign(args.begin() + static_cast<long>(std::min(index, args.size())),
                              args.end());
  return parsed;
}

// idle-calls: the command's own options, then one group per program, each after "---".
int runInterleaved(const std::vector<std::string>& args) {
  std::vector<std::vector<std::string>> groups(1);
  for (const std::string& arg : args) {
    if (arg == "---") {
      groups.emplace_back().push_back("program");
    } else {
      groups.back().push_back(arg);
    }
  }
  const MeasureOptions options = parseOptions(groups.front()).options;
  std::vector<InterleavedProgram> programs;
  for (size_t group = 1; group < groups.size(); ++group) {
    Parsed one = parseOptions(groups[group]);
    if (one.options.program.argv.empty()) throw std::runtime_error("no program after --");
    one.options.program.standardErrorFile = options.program.standardErrorFile;
    programs.push_back({std::move(one.options.program), std::move(one.options.requests)});
  }
  measureInterleavedCalls(options, programs);
  return 0;
}

int run(std::vector<std::string> args) {
  if (args.empty()) throw std::runtime_error("usage: varno-process-bench <command> [options] -- …");
  const std::string command = args.front();
  if (command == "idle-calls") return runInterleaved(args);
  Parsed parsed = parseOptions(args);
  MeasureOptions& options = parsed.options;
  BenchStoreShape& shape = parsed.shape;
  const std::string& root = parsed.root;
  if (options.program.argv.empty()) throw std::runtime_error("no program after --");

  if (command == "exit") {
    measureExit(options);
  } else if (command == "start") {
    measureStart(options);
  } else if (command == "calls") {
    measureCalls(options);
  } else if (command == "cold") {
    measureColdCall(options);
  } else if (command == "end") {
    measureEnd(options);
  } else if (command == "reload") {
    measureReload(options);
  } else if (command == "make-store") {
    if (root.empty()) throw std::runtime_error("make-store needs --root");
    shape.command = options.program.argv;
    writeBenchStore(root, shape);
  } else {
    throw std::runtime_error("unknown command " + command);
  }
  return 0;
}

}  // namespace
}  // namespace varno

int main(int argc, char** argv) {
  varno::ignoreSigpipe();
  varno::BenchProcess::killProgramsOnTermination();
  try {
    return varno::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "varno-process-bench: " << error.what() << std::endl;
    return 1;
  }
}
