/*
 * Numbers distinct words through a hash table with linear probing. intern and find share slotOf,
 * which yields either the word's slot or the empty one where it belongs. Slots hold only numbers,
 * which index the spans and hashes, so growing the table leaves every number valid.
 */
#include "QuorlMCPStore/Ranking/InternedWords.hpp"

namespace varno {

InternedWords::InternedWords() : slots_(64, kEmpty) {}

std::uint64_t InternedWords::hashOf(std::string_view word) {
  // FNV-1a, then a final mix so the low bits that pick the slot depend on every byte.
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : word) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ULL;
  return hash ^ (hash >> 32);
}

std::size_t InternedWords::slotOf(std::string_view word, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // Ends only because intern keeps empty slots in the table.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t id = slots_[slot];
    if (id == kEmpty || (hashes_[id] == hash && text(id) == word)) return slot;
  }
}

std::pair<std::uint32_t, bool> InternedWords::intern(std::string_view word) {
  const std::uint64_t hash = hashOf(word);
  std::size_t slot = slotOf(word, hash);
  if (slots_[slot] != kEmpty) return {slots_[slot], false};
  // With 64 slots the 33rd word triggers growth, as 33 * 2 = 66 exceeds 64.
  if ((spans_.size() + 1) * 2 > slots_.size()) {  // keep the table at most half full
    grow();
    slot = slotOf(word, hash);
  }
  const auto id = static_cast<std::uint32_t>(spans_.size());
  // The offset is the arena's size before the append, so the span must be recorded first.
  spans_.push_back(
      {static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(word.size())});
  arena_.append(word);
  hashes_.push_back(hash);
  slots_[slot] = id;
  return {id, true};
}

std::optional<std::uint32_t> InternedWords::find(std::string_view word) const {
  const std::uint32_t id = slots_[slotOf(word, hashOf(word))];
  if (id == kEmpty) return std::nullopt;
  return id;
}

void InternedWords::grow() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, kEmpty);
  const std::size_t mask = slots.size() - 1;
  // Stored words are distinct, so the first empty slot will do without comparing text.
  for (std::uint32_t id = 0; id < spans_.size(); ++id) {
    std::size_t slot = hashes_[id] & mask;
    while (slots[slot] != kEmpty) slot = (slot + 1) & mask;
    slots[slot] = id;
  }
  slots_.swap(slots);
}

}  // namespace varno
