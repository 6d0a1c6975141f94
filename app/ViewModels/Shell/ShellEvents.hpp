#pragma once

#include "Managers/Support/ObserverList.hpp"

namespace varno {

// The application's in-process announcements between screens that do not know each other.
// "commandCenterRefresh": the command island's refresh control in the Activity section posts it
// after the server list was reloaded, and the activity screen reads the call log again. No
// sender, no payload; main thread only.
class ShellEvents {
 public:
  ShellEvents() = default;
  ShellEvents(const ShellEvents&) = delete;
  ShellEvents& operator=(const ShellEvents&) = delete;

  // The application's one instance.
  static ShellEvents& shared();

  ObserverList::Token addCommandCenterRefreshListener(ObserverList::Observer listener) {
    return commandCenterRefresh_.add(std::move(listener));
  }
  void removeCommandCenterRefreshListener(ObserverList::Token token) {
    commandCenterRefresh_.remove(token);
  }
  void postCommandCenterRefresh() const { commandCenterRefresh_.notify(); }

 private:
  ObserverList commandCenterRefresh_;
};

}  // namespace varno
