#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace varno {

// The observers of one manager's published state. Observers are called on the thread that
// publishes (the main thread for the application's managers), in the order they were added; an
// observer may add or remove observers while it runs, which takes effect from the next change.
class ObserverList {
 public:
  using Observer = std::function<void()>;
  using Token = std::uint64_t;

  Token add(Observer observer) {
    const Token token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
  }
  void remove(Token token) { observers_.erase(token); }

  void notify() const {
    const auto snapshot = observers_;
    for (const auto& [token, observer] : snapshot) observer();
  }

 private:
  Token next_ = 1;
  std::map<Token, Observer> observers_;
};

}  // namespace varno
