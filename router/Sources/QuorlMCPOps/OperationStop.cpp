#include "QuorlMCPOps/OperationStop.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace varno {
namespace {

struct Running {
  std::mutex mutex;
  std::atomic<std::uint64_t> generation{0};
  std::uint64_t nextID = 1;
  std::map<std::uint64_t, std::function<void()>> closes;
};

Running& running() {
  // Never destroyed: a worker may still end its run while the program exits.
  static auto* state = new Running();
  return *state;
}

}  // namespace

void OperationStop::stopRunning() {
  Running& state = running();
  std::lock_guard lock(state.mutex);
  state.generation.fetch_add(1);
  // Under the lock, so no Closing ends (and no connection goes) while its close runs.
  for (auto& [id, close] : state.closes) close();
  state.closes.clear();
}

OperationStop::Run::Run() : generation_(running().generation.load()) {}

bool OperationStop::Run::stopped() const { return running().generation.load() != generation_; }

OperationStop::Closing::Closing(const Run& run, std::function<void()> close) {
  Running& state = running();
  std::lock_guard lock(state.mutex);
  if (run.stopped()) {
    close();
    return;
  }
  id_ = state.nextID++;
  state.closes.emplace(id_, std::move(close));
}

OperationStop::Closing::~Closing() {
  if (id_ == 0) return;
  Running& state = running();
  std::lock_guard lock(state.mutex);
  state.closes.erase(id_);
}

}  // namespace varno
