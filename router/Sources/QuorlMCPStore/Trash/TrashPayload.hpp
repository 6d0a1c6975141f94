#pragma once

#include <map>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"

namespace varno {

// The payload records of the three kinds of trashed item. Each is stored as pretty-printed JSON
// with its members in the order declared here, every member required. encoded() throws
// TrashRecordError when a text is not valid UTF-8; decode() throws TrashRecordError when the
// bytes are not the record.

// A deleted server: its name and its router_config.json entry (absent fields left out).
struct ServerPayload {
  std::string name;
  ServerEntry entry;

  friend bool operator==(const ServerPayload&, const ServerPayload&) = default;
  std::string encoded() const;
  static ServerPayload decode(std::string_view bytes);
};

// A deleted skill: the last path component of its file or folder and the text of its markdown
// file. A skill kept whole, as a folder, also holds its other files: each one's path relative to
// the folder ("/" between folders) and its bytes, written as "files" (the bytes in standard
// Base64) only when there are any, so records without them read as before. The files'
// permission bits go as "modes" (octal text, "0755"), so a script comes back executable; a file
// a record names no mode for (an older record) comes back as 0644.
struct SkillPayload {
  static constexpr unsigned defaultMode = 0644;

  std::string filename;
  std::string content;
  std::map<std::string, std::string> files = {};
  // By the same paths as `files`; at most 0777.
  std::map<std::string, unsigned> modes = {};

  // The permission bits of the file at `path`: its mode, or 0644 when none is named.
  unsigned modeOf(const std::string& path) const;

  friend bool operator==(const SkillPayload&, const SkillPayload&) = default;
  std::string encoded() const;
  static SkillPayload decode(std::string_view bytes);
};

// A deleted rule: its file name, its text and its activation.
struct RulePayload {
  std::string filename;
  std::string content;
  bool isActive = false;
  bool isGlobal = false;

  friend bool operator==(const RulePayload&, const RulePayload&) = default;
  std::string encoded() const;
  static RulePayload decode(std::string_view bytes);
};

}  // namespace varno
