/*
 * Serves numbered places in order: a Turn blocks until serving_ reaches its place, and its
 * destruction moves serving_ on, past places given back early.
 */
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

void SkillSyncTurns::giveBack(std::uint64_t place) {
  {
    std::lock_guard lock(lock_);
    if (place < serving_) return;
    if (place == serving_) {
      advance();
    } else {
      givenBack_.insert(place);
    }
  }
  moved_.notify_all();
}

// With 3 being served and 4 already given back, this steps to 4, erases it and stops at 5.
void SkillSyncTurns::advance() {
  ++serving_;
  while (givenBack_.erase(serving_) > 0) ++serving_;
}

SkillSyncTurns::Turn::~Turn() {
  {
    std::lock_guard lock(turns_.lock_);
    turns_.advance();
  }
  turns_.moved_.notify_all();
}

}  // namespace varno
