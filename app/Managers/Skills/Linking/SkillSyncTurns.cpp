#include "Managers/Skills/Linking/SkillSyncTurns.hpp"

namespace varno {

std::uint64_t SkillSyncTurns::take() {
  std::lock_guard lock(lock_);
  return next_++;
}

SkillSyncTurns::Turn::Turn(SkillSyncTurns& turns, std::uint64_t place) : turns_(turns) {
  std::unique_lock lock(turns_.lock_);
  turns_.moved_.wait(lock, [&] { return turns_.serving_ == place; });
}

SkillSyncTurns::Turn::~Turn() {
  {
    std::lock_guard lock(turns_.lock_);
    ++turns_.serving_;
  }
  turns_.moved_.notify_all();
}

}  // namespace varno
