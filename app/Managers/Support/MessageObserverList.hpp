#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "Managers/Support/ObserverList.hpp"

namespace varno {

// The observers of one kind of message a manager reports to whoever shows it (a failure the
// user must see, not only a log line). Called on the thread that reports, in the order they were
// added; an observer may add or remove observers while it runs.
class MessageObserverList {
 public:
  using Observer = std::function<void(const std::string& message)>;
  using Token = ObserverList::Token;

  Token add(Observer observer) {
    const Token token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
  }
  void remove(Token token) { observers_.erase(token); }

  void notify(const std::string& message) const {
    const auto snapshot = observers_;
    for (const auto& [token, observer] : snapshot) observer(message);
  }

 private:
  Token next_ = 1;
  std::map<Token, Observer> observers_;
};

}  // namespace varno
