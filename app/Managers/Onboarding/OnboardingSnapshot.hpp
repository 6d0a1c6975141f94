#pragma once

namespace varno {

// Takes the one-time snapshot of the user's original setup before onboarding changes anything.
class OnboardingSnapshot {
 public:
  virtual ~OnboardingSnapshot() = default;

  // Does nothing when a complete snapshot exists already. Throws when the snapshot cannot be
  // taken; what() is the description the user sees.
  virtual void capture() = 0;
};

}  // namespace varno
