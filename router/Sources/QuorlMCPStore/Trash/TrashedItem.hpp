#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varno {

// Which manager owns a trashed item.
enum class TrashKind { server, skill, rule };

// "server", "skill", "rule".
std::string_view toString(TrashKind kind);
// Nullopt for any other text.
std::optional<TrashKind> trashKindFromString(std::string_view text);

// A trash record that cannot be written or read; what() says why.
class TrashRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One deleted server, skill or rule, kept as the file <trash>/<id>.json until it is restored or
// deleted for good. Every field is fixed when the item is put in the trash.
struct TrashedItem {
  // A UUID in upper-case text form; also the name of the record's file.
  std::string id;
  TrashKind kind = TrashKind::server;
  // The name the deleting manager chose: the server's name, the skill's title, the rule's file
  // name.
  std::string name;
  // Whole seconds: the record keeps no fraction.
  std::chrono::sys_seconds deletedAt{};
  // The encoded payload record of the kind (see TrashPayload.hpp).
  std::string payload;
  // The item was replaced by a newer one under its name (an agent's rewrite, a refresh), rather
  // than deleted: restoring it puts it back in its place.
  bool replaced = false;
  // Why the application kept the item, when it was not the user's own delete ("edited in
  // ~/.claude/skills/notes"); written as "note" only when present.
  std::optional<std::string> note = {};

  friend bool operator==(const TrashedItem&, const TrashedItem&) = default;

  // The record file's content: a pretty-printed JSON object with "id", "kind", "name",
  // "deletedAt" (ISO 8601 in UTC, no fraction) and "payload" (standard Base64), in that order,
  // then "replaced": true for a replaced item (readers that do not know it list it as deleted)
  // and the note when there is one.
  // Throws TrashRecordError when a text is not valid UTF-8 (it could not be read back).
  std::string encoded() const;

  // Reads a record file's content. A missing or mistyped member, an id that is not a UUID, an
  // unknown kind, a date in another form or a payload that is not Base64 throws
  // TrashRecordError. The id is kept in upper case.
  static TrashedItem decode(std::string_view text);
};

}  // namespace varno
