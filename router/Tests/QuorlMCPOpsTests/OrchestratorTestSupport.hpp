#pragma once

#include <memory>
#include <string>

#include "FakeChild.hpp"
#include "ManualTaskScheduler.hpp"
#include "OpsTestSupport.hpp"
#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"

namespace varno::testing {

// A store in a temporary home and an orchestrator over it whose idle timers the test drives.
class OrchestratorTest : public StoreTest {
 protected:
  static constexpr std::int64_t kIdleMs = 1000;

  std::filesystem::path pids_ = root_ / "pids";
  ManualTaskScheduler* timers_ = nullptr;  // owned by the orchestrator
  std::unique_ptr<ChildMCPOrchestrator> orchestrator_ = make(std::nullopt);

  std::unique_ptr<ChildMCPOrchestrator> make(
      std::optional<std::string> namespaceName, std::int64_t idleMs = kIdleMs,
      std::chrono::milliseconds directHarvestLimit = ChildMCPOrchestrator::kDirectHarvestLimit) {
    auto timers = std::make_unique<ManualTaskScheduler>();
    timers_ = timers.get();
    return std::make_unique<ChildMCPOrchestrator>(std::move(namespaceName), idleMs,
                                                  std::move(timers), directHarvestLimit);
  }

  void advancePastIdle() { timers_->advance(std::chrono::milliseconds(kIdleMs)); }

  std::string callText(const std::string& prefixedName,
                       const std::optional<AnyCodable>& arguments = std::nullopt) {
    const auto result = orchestrator_->callTool(prefixedName, arguments, store_);
    if (result.content.empty()) return "(no content)";
    return result.content[0].value("text", "(no text)");
  }

  // How often the store has counted a use of `tool`, once the uses counted so far are written.
  std::int64_t usesOf(const std::string& tool) const {
    orchestrator_->flushUsage();
    return StoreTest::usesOf(tool);
  }

  std::vector<std::string> searchNames(const std::string& query) {
    std::vector<std::string> names;
    for (const auto& result : orchestrator_->search(query, 50)) names.push_back(result.tool.name);
    return names;
  }
};

}  // namespace varno::testing
