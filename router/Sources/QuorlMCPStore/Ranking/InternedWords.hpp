#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varno {

// A set of short strings numbered 0, 1, 2, … in order of first insertion. Loading a catalogue
// looks up every word of every name and description, so this is an open-addressing table over
// one character arena: a lookup is one hash, usually one probe and one comparison, with no
// allocation per word.
class InternedWords {
 public:
  InternedWords();

  // The number of `word`, and whether this call added it.
  std::pair<std::uint32_t, bool> intern(std::string_view word);
  std::optional<std::uint32_t> find(std::string_view word) const;

  std::string_view text(std::uint32_t id) const {
    const Span& span = spans_[id];
    return {arena_.data() + span.offset, span.length};
  }
  std::size_t size() const { return spans_.size(); }

 private:
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  static std::uint64_t hashOf(std::string_view word);
  std::size_t slotOf(std::string_view word, std::uint64_t hash) const;
  void grow();

  std::string arena_;                  // every word's characters, back to back
  std::vector<Span> spans_;            // by number
  std::vector<std::uint64_t> hashes_;  // by number, so growing never rehashes text
  std::vector<std::uint32_t> slots_;   // numbers, or kEmpty; size is a power of two
};

}  // namespace varno
