/*
 * Passes each write or removal to the wrapped store first and then calls the key's observers, so
 * an observer that reads the key back gets the state after the change.
 */
#include "Managers/Support/ObservableUserDefaults.hpp"

#include <utility>
#include <vector>

namespace varno {

void ObservableUserDefaults::setValue(std::string_view key, AnyCodable value) {
  storage_.setValue(key, std::move(value));
  notify(key);
}

void ObservableUserDefaults::removeValue(std::string_view key) {
  storage_.removeValue(key);
  notify(key);
}

ObserverList::Token ObservableUserDefaults::addObserver(std::string_view key,
                                                        ObserverList::Observer observer) {
  const auto token = next_++;
  observers_.emplace(token, std::make_pair(std::string(key), std::move(observer)));
  return token;
}

void ObservableUserDefaults::removeObserver(ObserverList::Token token) { observers_.erase(token); }

void ObservableUserDefaults::notify(std::string_view key) {
  // A snapshot, so an observer may add or remove observers while it runs.
  std::vector<ObserverList::Observer> due;
  // Tokens count upwards and the map is sorted by them, which gives the order of adding. An
  // observer removed during this pass still runs once from the snapshot.
  for (const auto& [token, entry] : observers_) {
    if (entry.first == key) due.push_back(entry.second);
  }
  for (const auto& observer : due) observer();
}

}  // namespace varno
