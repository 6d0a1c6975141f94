// Applying a large setup (a pack, a backup, a first sync) writes every rule and skill it brings
// into a library that already holds some. These benchmarks apply 1,000 and 4,000 new rules or
// skills through the application's applier over a temporary home whose libraries hold 100 of
// each; the ratio of the two rows shows whether the time grows with the setup (4x) or faster.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// A temporary home with the application's managers over it, removed afterwards.
class BenchHome {
 public:
  BenchHome() {
    std::string pattern = (fs::temp_directory_path() / "varno-apply-bench-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    fs::create_directories(home_ / ".agent" / "rules");
    fs::create_directories(home_ / ".agent" / "skills");
    rules_ = std::make_unique<SystemRuleManager>(home_, guard_);
    skills_ = std::make_unique<AgentSkillManager>(home_, guard_);
    servers_ = std::make_unique<MCPServerManager>(home_, guard_, defaults_, dispatcher_);
  }
  ~BenchHome() {
    applier_.reset();
    servers_.reset();
    skills_.reset();
    rules_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Rules and skills already in the libraries, named apart from the incoming ones.
  void holdExisting(int count) {
    for (int index = 0; index < count; ++index) {
      const std::string name = "held-" + std::to_string(index);
      std::ofstream(home_ / ".agent" / "rules" / (name + ".md")) << "# " << name << "\nBe kind.\n";
      std::ofstream(home_ / ".agent" / "skills" / (name + ".md"))
          << "<!--\ntitle: " << name << "\nactive: true\n-->\n# " << name << "\nSteps.\n";
    }
    rules_->initialLoad();
    skills_->initialLoad();
  }

  LiveSetupApplier& applier() {
    if (!applier_)
      applier_ = std::make_unique<LiveSetupApplier>(*servers_, vault_, *rules_, *skills_);
    return *applier_;
  }

 private:
  fs::path home_;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  InMemorySecretStore secretStore_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{secretStore_, feature_};
  VaultManager vault_{keychain_};
  std::unique_ptr<SystemRuleManager> rules_;
  std::unique_ptr<AgentSkillManager> skills_;
  std::unique_ptr<MCPServerManager> servers_;
  std::unique_ptr<LiveSetupApplier> applier_;
};

constexpr int kHeld = 100;

PortableSetup incomingRules(int count) {
  PortableSetup setup;
  for (int index = 0; index < count; ++index) {
    const std::string name = "incoming-" + std::to_string(index);
    setup.rules.push_back({name + ".md", "# " + name + "\nAlways test.\n", index % 2 == 0, true});
  }
  return setup;
}

PortableSetup incomingSkills(int count) {
  PortableSetup setup;
  for (int index = 0; index < count; ++index) {
    const std::string name = "incoming-" + std::to_string(index);
    PortableSkill skill;
    skill.filename = name + ".md";
    skill.markdown = "# " + name + "\nDo the thing.\n";
    skill.active = true;
    setup.skills.push_back(std::move(skill));
  }
  return setup;
}

void applyInto(benchmark::State& state, PortableSetup (*incoming)(int), bool rules) {
  const int count = static_cast<int>(state.range(0));
  const PortableSetup setup = incoming(count);
  ImportChoices choices;
  choices.includeRules = rules;
  choices.includeSkills = !rules;
  for (auto _ : state) {
    state.PauseTiming();
    auto home = std::make_unique<BenchHome>();
    home->holdExisting(kHeld);
    LiveSetupApplier& applier = home->applier();
    state.ResumeTiming();
    benchmark::DoNotOptimize(applier.apply(setup, choices));
    state.PauseTiming();
    home.reset();
    state.ResumeTiming();
  }
  state.counters["items"] = count;
}

void BM_ApplyRules(benchmark::State& state) { applyInto(state, incomingRules, true); }
void BM_ApplySkills(benchmark::State& state) { applyInto(state, incomingSkills, false); }

// One iteration each: before the applier wrote in one pass, 4,000 rules took over a minute.
BENCHMARK(BM_ApplyRules)->Arg(1000)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplySkills)->Arg(1000)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno

BENCHMARK_MAIN();
