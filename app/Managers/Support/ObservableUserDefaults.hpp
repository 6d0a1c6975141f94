#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// The application's one settings store with observers per key: every screen model reads and
// writes its settings here and hears about changes made by any other (a key written by the
// settings pane redraws the main window). Wraps the persistent store; main thread only.
class ObservableUserDefaults final : public UserDefaults {
 public:
  explicit ObservableUserDefaults(UserDefaults& storage) : storage_(storage) {}
  ObservableUserDefaults(const ObservableUserDefaults&) = delete;
  ObservableUserDefaults& operator=(const ObservableUserDefaults&) = delete;

  std::optional<AnyCodable> value(std::string_view key) const override {
    return storage_.value(key);
  }
  // Writes through and tells the key's observers, even when the value is unchanged.
  void setValue(std::string_view key, AnyCodable value) override;
  void removeValue(std::string_view key) override;

  // Observers of one key run after each write or removal of it, in the order they were added.
  ObserverList::Token addObserver(std::string_view key, ObserverList::Observer observer);
  void removeObserver(ObserverList::Token token);

 private:
  void notify(std::string_view key);

  UserDefaults& storage_;
  ObserverList::Token next_ = 1;
  std::map<ObserverList::Token, std::pair<std::string, ObserverList::Observer>> observers_;
};

}  // namespace varno
