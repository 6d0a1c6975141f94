#pragma once

#include <filesystem>

#include "Managers/Home/LoginItem.hpp"

namespace varno {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/varno.desktop (the
// configuration folder defaults to ~/.config), which desktop sessions read at login.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  // `executable` is the program the entry starts; `entryFile` where the entry lives.
  XdgAutostartLoginItem(std::filesystem::path executable, std::filesystem::path entryFile);

  // The entry for the running program at the current user's default location.
  static XdgAutostartLoginItem forCurrentUser();
  // $XDG_CONFIG_HOME/autostart/varno.desktop; a relative or empty XDG_CONFIG_HOME is ignored, as
  // the XDG base directory rules ask, and ~/.config is used instead.
  static std::filesystem::path defaultEntryFile();

  const std::filesystem::path& entryFile() const { return entryFile_; }

  // True when the entry exists and is not hidden ("Hidden=true" turns an entry off).
  bool isEnabled() const override;
  // Writes the entry atomically, creating its folder. Throws std::runtime_error (a program path
  // that cannot stand in an entry) or the file system's errors.
  void registerItem() override;
  // Deletes the entry; an entry that is already gone is fine. Throws the file system's error.
  void unregisterItem() override;

  // The entry's text for a program.
  static std::string entryText(const std::filesystem::path& executable);

 private:
  std::filesystem::path executable_;
  std::filesystem::path entryFile_;
};

}  // namespace varno
