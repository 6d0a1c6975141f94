// The skills mirror's render and the skills sync over a library of 1,000 folder skills (each a
// SKILL.md and three helper files, one of them an executable script), linked into three clients
// (Claude Code, OpenAI Codex and ZCode, whose folder Codex reads too). Each is measured against
// a plain piece of file work over the same files, pair by pair in the same run, and reported as
// the median of the per-pair ratios, which holds on a busy machine where the times do not:
// - the render with nothing changed (every library reload and every start) against a plain copy
//   of the library's skill folders into a fresh folder;
// - the sync with nothing to do (what the automatic sync runs on its worker after a library
//   change: every installed client's status, then its links) against one walk of the clients'
//   folders (listing each and reading each entry's status).
// The aims are reported, never enforced.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/Linking/SkillLinker.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSkills = 1000;

fs::path temporaryFolder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
  return mkdtemp(pattern.data());
}

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A home with the library of folder skills rendered into the mirror and linked into the three
// clients, removed afterwards.
class SyncedHome {
 public:
  SyncedHome() : home_(temporaryFolder("varno-skills-bench")) {
    for (int index = 0; index < kSkills; ++index) {
      const std::string name = "skill-" + std::to_string(index);
      const fs::path folder = home_ / ".agent" / "skills" / name;
      writeFile(folder / "SKILL.md", "---\nname: " + name + "\ndescription: Does step " +
                                         std::to_string(index) + ".\nactive: true\n---\n\n# " +
                                         name + "\nRun scripts/run.sh, then read the notes.\n");
      writeFile(folder / "scripts" / "run.sh", "#!/bin/sh\necho " + name + "\n");
      ::chmod((folder / "scripts" / "run.sh").c_str(), 0755);
      writeFile(folder / "references" / "notes.md", "Notes for " + name + ".\n");
      writeFile(folder / "templates" / "message.txt", "Hello from " + name + ".\n");
    }
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    injector_ = std::make_unique<SkillsInjector>(home_, *library_, defaults_, dispatcher_);
    for (const auto& target : SkillTarget::all(home_)) {
      if (target.id == "ClaudeCode" || target.id == "Codex" || target.id == "ZCode") {
        fs::create_directories(target.baseDir);
        clients_.push_back(target);
      }
    }
    library_->loadSkills();
    for (const auto& target : clients_) injector_->inject(target);
  }

  ~SyncedHome() {
    injector_.reset();
    library_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  SkillsInjector& injector() { return *injector_; }
  const fs::path& librarySkills() const { return library_->skillsDirectory(); }

  // The automatic sync's work on its worker: every client's status, then its links.
  void sync() {
    std::vector<AgentSkill> active;
    for (const auto& skill : library_->skills()) {
      if (skill.isActive) active.push_back(skill);
    }
    SkillLinker linker({home_, injector_->mirrorURL(), injector_->targets(),
                        SkillsInjector::mirrorNames(active), injector_->backups()});
    for (const auto& target : linker.targets()) {
      std::error_code error;
      if (!fs::exists(target.baseDir, error)) continue;
      const auto status = linker.status(target);
      if (status == SkillSyncStatus::outOfSync || status == SkillSyncStatus::synced) {
        benchmark::DoNotOptimize(linker.link(target, {}));
      }
    }
  }

  // One walk of the folders the sync reads: each listed once, each entry's status read.
  std::size_t walkClients() const {
    std::vector<fs::path> folders;
    for (const auto& target : clients_) {
      folders.push_back(target.skillsDir);
      folders.insert(folders.end(), target.alsoReads.begin(), target.alsoReads.end());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::size_t seen = 0;
    for (const auto& folder : folders) {
      std::error_code error;
      for (fs::directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        std::error_code statusError;
        seen += fs::is_symlink(fs::symlink_status(it->path(), statusError)) ? 1 : 2;
      }
    }
    return seen;
  }

 private:
  fs::path home_;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SkillsInjector> injector_;
  std::vector<SkillTarget> clients_;
};

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs `pairs` pairs of the measured work and its baseline, one right after the other, and
// reports the median of their ratios with the median of each.
void measurePairs(benchmark::State& state, int pairs, const std::function<void()>& measured,
                  const std::function<void()>& baseline, const std::function<void()>& between,
                  const char* aim) {
  for (auto _ : state) {
    std::vector<double> ratios, times, baselines;
    for (int pair = 0; pair < pairs; ++pair) {
      const double time = secondsOf(measured);
      const double base = secondsOf(baseline);
      if (between) between();
      ratios.push_back(time / base);
      times.push_back(time);
      baselines.push_back(base);
    }
    state.SetIterationTime(median(times));
    state.counters["ratio"] = median(ratios);
    state.counters["ms"] = median(times) * 1000;
    state.counters["baseline_ms"] = median(baselines) * 1000;
  }
  state.counters["skills"] = kSkills;
  state.SetLabel(aim);
}

void BM_SkillsRenderUnchanged(benchmark::State& state) {
  SyncedHome home;
  const fs::path copies = temporaryFolder("varno-skills-bench-copy");
  int round = 0;
  measurePairs(
      state, 11, [&] { home.injector().regenerateMirror(); },
      [&] {
        fs::copy(home.librarySkills(), copies / std::to_string(round), fs::copy_options::recursive);
      },
      [&] {
        std::error_code ignored;
        fs::remove_all(copies / std::to_string(round++), ignored);
      },
      "against a plain copy of the library's files into a fresh folder; aim <= 1");
  std::error_code ignored;
  fs::remove_all(copies, ignored);
}

void BM_SkillsSyncNothingToDo(benchmark::State& state) {
  SyncedHome home;
  std::size_t seen = 0;
  measurePairs(
      state, 21, [&] { home.sync(); }, [&] { seen += home.walkClients(); }, {},
      "against one walk of the clients' folders; aim <= 10");
  benchmark::DoNotOptimize(seen);
}

BENCHMARK(BM_SkillsRenderUnchanged)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkillsSyncNothingToDo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno

BENCHMARK_MAIN();
