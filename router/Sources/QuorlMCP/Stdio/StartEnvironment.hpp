#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The environment a child starts with, NAME=value entries as execve takes them: this process's
// own, less the variables withheld from the child, with the entry's own values laid over it
// (their variables filled, vault references as written or filled). The one making of it for a
// local server's start, the vault request that names it (the application's hand-over too) and
// an injected command: one scan of this process's environment, which notes on the way what a
// vault request and the PATH lookup read from it.
class StartEnvironment {
 public:
  using Withheld = std::function<bool(std::string_view name)>;

  // Entries of this process's environment without "=" are left out, and so are the folder
  // variables of the shell that started this process (isSetForTheChild). `withheld` empty:
  // nothing else is withheld.
  explicit StartEnvironment(const std::map<std::string, std::string>& overlay,
                            const Withheld& withheld = {});

  const std::vector<std::string>& entries() const { return entries_; }
  std::vector<std::string> takeEntries() && { return std::move(entries_); }

  // Whether NAME is a variable that says where the process runs (PWD, OLDPWD): the child runs in
  // a folder of its own, and a shell it starts sets them anew, so this process's values (the
  // folder its client was started in) are not handed on.
  static bool isSetForTheChild(std::string_view name);

  // The value the child's getenv gives for NAME (its first entry); none when unset.
  std::optional<std::string_view> value(std::string_view name) const;
  // The PATH the child's program is looked up on (noted by the scan).
  std::optional<std::string_view> path() const;

  // The entries whose variables choose code (CodeChoosingVariables, HOME included), in order:
  // what a vault request describes of the environment, without a scan of its own.
  std::vector<std::string> codeChoosingEntries() const;

  // The overlay's values replaced by `filled` (the same names, in the overlay's order).
  void fillOverlay(const std::vector<std::string>& filled);

 private:
  // Notes where the entry at `index` is one the requests or the lookup read.
  void note(std::size_t index, std::string_view name);

  std::vector<std::string> entries_;
  std::size_t overlayStart_ = 0;
  std::vector<std::size_t> overlayNameLengths_;
  std::optional<std::size_t> path_;
  std::vector<std::size_t> codeChoosing_;
};

}  // namespace varno
