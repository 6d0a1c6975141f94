/*
 * Builds a child's NAME=value list by filtering environ and then appending the overlay in map
 * order, so the overlay's entries form one run at the end. Positions noted as entries are added
 * let path() and codeChoosingEntries() skip a second scan. fillOverlay() rewrites values in place
 * and moves no entry, so those positions stay valid.
 */
#include "QuorlMCP/Stdio/StartEnvironment.hpp"

#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"

extern char** environ;

namespace varno {

bool StartEnvironment::isSetForTheChild(std::string_view name) {
  return name == "PWD" || name == "OLDPWD";
}

StartEnvironment::StartEnvironment(const std::map<std::string, std::string>& overlay,
                                   const Withheld& withheld) {
  std::uint64_t examined = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    ++examined;
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    // An inherited duplicate would come first and hide the overlay's value from getenv. Overlay
    // names skip the filters below, so an overlay may still set PWD.
    if (overlay.find(std::string(name)) != overlay.end()) continue;
    if (withheld && withheld(name)) continue;
    if (isSetForTheChild(name)) continue;
    note(entries_.size(), name);
    entries_.emplace_back(text);
  }
  overlayStart_ = entries_.size();
  for (const auto& [name, value] : overlay) {
    note(entries_.size(), name);
    entries_.push_back(name + "=" + value);
    overlayNameLengths_.push_back(name.size());
  }
  WorkCounters::countStartVariables(examined + overlay.size());
}

std::optional<std::string_view> StartEnvironment::value(std::string_view name) const {
  for (const std::string& entry : entries_) {
    // The size test keeps the index in bounds; the "=" test stops PATH from matching "PATHEXT=x",
    // which has "E" at index 4.
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name)) {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

void StartEnvironment::note(std::size_t index, std::string_view name) {
  if (name == "PATH") {
    // The first, as getenv finds it: an overlay's PATH replaced every earlier one.
    if (!path_) path_ = index;
  } else if (name == "HOME" || CodeChoosingVariables::choosesCode(name)) {
    codeChoosing_.push_back(index);
  }
}

std::optional<std::string_view> StartEnvironment::path() const {
  if (!path_) return std::nullopt;
  // The view points into the entry, so copy it before fillOverlay() may rewrite PATH.
  return std::string_view(entries_[*path_]).substr(5);
}

std::vector<std::string> StartEnvironment::codeChoosingEntries() const {
  std::vector<std::string> chosen;
  chosen.reserve(codeChoosing_.size());
  for (const std::size_t index : codeChoosing_) chosen.push_back(entries_[index]);
  return chosen;
}

void StartEnvironment::fillOverlay(const std::vector<std::string>& filled) {
  for (std::size_t index = 0; index < filled.size() && index < overlayNameLengths_.size();
       ++index) {
    std::string& entry = entries_[overlayStart_ + index];
    // Keeps the name and its "=": "KEY=old" with name length 3 is cut to "KEY=", then the new
    // value follows.
    entry.resize(overlayNameLengths_[index] + 1);
    entry += filled[index];
  }
}

}  // namespace varno
