#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace varno {

// The observers of one manager's published state, or of one kind of message it reports (a
// failure the user must see, not only a log line). Observers are called on the thread that
// publishes (the main thread for the application's managers), in the order they were added; an
// observer may add or remove observers while it runs, which takes effect from the next change.
template <typename... Arguments>
class BasicObserverList {
 public:
  using Observer = std::function<void(Arguments...)>;
  using Token = std::uint64_t;

  Token add(Observer observer) {
    const Token token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
  }
  void remove(Token token) { observers_.erase(token); }

  void notify(Arguments... arguments) const {
    const auto snapshot = observers_;
    for (const auto& [token, observer] : snapshot) observer(arguments...);
  }

 private:
  Token next_ = 1;
  std::map<Token, Observer> observers_;
};

using ObserverList = BasicObserverList<>;

}  // namespace varno
