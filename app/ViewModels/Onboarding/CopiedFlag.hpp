#pragma once

#include <chrono>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The "Copied" state of a copy button: on at each copy, off 1.5 s later. Every copy starts its
// own timer and none is cancelled, so after two quick copies the first timer turns it off.
class CopiedFlag {
 public:
  static constexpr std::chrono::milliseconds duration{1500};

  explicit CopiedFlag(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  ~CopiedFlag();
  CopiedFlag(const CopiedFlag&) = delete;
  CopiedFlag& operator=(const CopiedFlag&) = delete;

  bool isOn() const { return on_; }
  void mark();

  // Told at every change of isOn().
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  Dispatcher& dispatcher_;
  bool on_ = false;
  std::vector<DispatchToken> timers_;
  ObserverList observers_;
};

}  // namespace varno
