#include "QuorlMCP/Vault/SecretRedaction.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Json/JsonBareTokens.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"

namespace varno {
namespace {

struct Hidden {
  std::string text;
  std::size_t standsFor = 0;  // how many bytes of the text it stands for, from the start
};

// The text with every occurrence hidden that begins before `searchEnd` (read to its end, past
// `searchEnd` if need be), followed by the rest up to `searchEnd`; stops early once the hidden
// text is longer than `limit`. One place after another: the occurrence being hidden grows while
// later ones overlap it and is written out when the search has passed its end.
Hidden hide(std::string_view text, const HiddenForms& forms, std::size_t searchEnd,
            std::size_t limit) {
  Hidden out;
  std::size_t written = 0;
  // Where the occurrence being hidden begins; kNone while there is none.
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t begin = kNone;
  std::size_t end = 0;
  const auto writeOccurrence = [&] {
    out.text.append(text.substr(written, begin - written));
    out.text.append(kRedactedMarker);
    written = end;
    begin = kNone;
  };
  std::size_t at = 0;
  for (; at < searchEnd; ++at) {
    if (begin != kNone && at >= end) {
      writeOccurrence();
      if (out.text.size() > limit) break;
    }
    if (!forms.mayBegin(static_cast<unsigned char>(text[at]))) continue;
    const std::optional<std::size_t> found = forms.occurrenceEnd(text, at);
    if (!found) continue;
    if (begin == kNone) begin = at;
    end = std::max(end, *found);
  }
  WorkCounters::countPlacesSearchedForValues(at);
  if (begin != kNone) writeOccurrence();
  if (out.text.size() <= limit && written < searchEnd) {
    out.text.append(text.substr(written, searchEnd - written));
    written = searchEnd;
  }
  out.standsFor = written;
  return out;
}

struct Excerpt {
  std::string text;
  bool cut = false;
  std::size_t standsFor = 0;  // as Hidden::standsFor
};

Excerpt excerpt(std::string_view text, const HiddenForms& forms, std::size_t limit) {
  if (forms.empty()) {
    if (text.size() <= limit) return {std::string(text), false, text.size()};
    return {logExcerpt(text, limit), true, limit};
  }
  Hidden hidden = hide(text, forms, std::min(text.size(), limit), limit);
  if (hidden.text.size() <= limit && hidden.standsFor >= text.size()) {
    return {std::move(hidden.text), false, hidden.standsFor};
  }
  return {logExcerpt(hidden.text, limit, text.size()), true, hidden.standsFor};
}

// Where the walk of a value stands in one array or object. An object's members are taken out
// and put back one by one under their shown keys.
struct Frame {
  AnyCodable* node;
  std::size_t next = 0;
  std::vector<std::pair<std::string, AnyCodable>> members;
};

}  // namespace

std::string redactSecrets(std::string_view text, const HiddenForms& forms) {
  if (forms.empty()) return std::string(text);
  return hide(text, forms, text.size(), std::string::npos).text;
}

std::string redactedExcerpt(std::string_view text, const HiddenForms& forms, std::size_t limit) {
  return excerpt(text, forms, limit).text;
}

AnyCodable redactedJson(AnyCodable value, const HiddenForms& forms, std::size_t limit) {
  std::size_t room = limit;
  // A string takes as much room as it shows, or as it was searched when hiding made it shorter:
  // the whole walk searches no more than `limit` bytes.
  const auto spend = [&room](const Excerpt& shown) {
    room = shown.cut ? 0 : room - std::min(room, std::max(shown.text.size(), shown.standsFor));
  };
  std::vector<Frame> frames;
  const auto visit = [&](AnyCodable& node) {
    if (node.is_string()) {
      std::string& text = node.get_ref<std::string&>();
      Excerpt shown = excerpt(text, forms, room);
      spend(shown);
      text = std::move(shown.text);
    } else if (node.is_number()) {
      // A value made of digits (a PIN, an account number) may come back as a number: its
      // written form is searched as a string is, whole (a number is short), and one that holds
      // a value becomes the marker, so the JSON stays valid and shows none of it.
      const std::string written = node.dump();
      room -= std::min(room, written.size());
      if (redactSecrets(written, forms) != written) node = std::string(kRedactedMarker);
    } else if (node.is_array()) {
      frames.push_back(Frame{&node, 0, {}});
    } else if (node.is_object()) {
      Frame frame{&node, 0, {}};
      for (auto& [key, member] : node.items()) frame.members.emplace_back(key, std::move(member));
      node = AnyCodable::object();
      frames.push_back(std::move(frame));
    }
  };
  visit(value);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    AnyCodable& node = *frame.node;
    const std::size_t count = node.is_array() ? node.size() : frame.members.size();
    if (frame.next == count) {
      frames.pop_back();
    } else if (room == 0) {
      // Out of room: what follows is left out, here and in every frame below.
      if (node.is_array())
        node.erase(node.begin() + static_cast<std::ptrdiff_t>(frame.next), node.end());
      frames.pop_back();
    } else if (node.is_array()) {
      --room;
      visit(node[frame.next++]);  // may add a frame: `frame` is not used after this
    } else {
      --room;
      auto& [key, member] = frame.members[frame.next++];
      Excerpt shownKey = excerpt(key, forms, room);
      spend(shownKey);
      AnyCodable& placed = node[shownKey.text] = std::move(member);
      visit(placed);
    }
  }
  return value;
}

std::optional<std::string> numbersHiddenAsWritten(std::string_view json, const HiddenForms& forms) {
  if (forms.empty()) return std::nullopt;
  return withBareTokensReplaced(json, [&forms](std::string_view token) -> std::optional<std::string> {
    if (!isNumberToken(token) || redactSecrets(token, forms) == token) return std::nullopt;
    return "\"" + std::string(kRedactedMarker) + "\"";
  });
}

}  // namespace varno
