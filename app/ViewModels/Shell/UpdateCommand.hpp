#pragma once

#include <string>
#include <string_view>

namespace varno {

class UpdaterController;

// Whether "Check for Updates…" can be chosen, and the tooltip that says why not. Without an
// update feed the updater never starts, and a command that did nothing would mislead.
struct UpdateCommand {
  static constexpr std::string_view noFeedHelp =
      "No update feed is configured, so Varno cannot check for updates.";

  bool enabled = false;
  std::string help;

  // The menu command: while a check may start (started, none running).
  static UpdateCommand menu(const UpdaterController* updater);
  // The quick panel's row: whenever the updater runs; a press during a check does nothing.
  static UpdateCommand panel(const UpdaterController* updater);

  friend bool operator==(const UpdateCommand&, const UpdateCommand&) = default;
};

}  // namespace varno
