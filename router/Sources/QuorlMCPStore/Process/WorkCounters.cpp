#include "QuorlMCPStore/Process/WorkCounters.hpp"

#include <atomic>

namespace varno {
namespace {

std::atomic<std::uint64_t> definitionDigests{0};
std::atomic<std::uint64_t> configurationWalks{0};
std::atomic<std::uint64_t> definitionReads{0};
std::atomic<std::uint64_t> placesSearchedForValues{0};

}  // namespace

WorkCounters::Counts WorkCounters::Counts::since(const Counts& earlier) const {
  return Counts{definitionDigests - earlier.definitionDigests,
                configurationWalks - earlier.configurationWalks,
                definitionReads - earlier.definitionReads,
                placesSearchedForValues - earlier.placesSearchedForValues};
}

WorkCounters::Counts WorkCounters::now() {
  return Counts{definitionDigests.load(std::memory_order_relaxed),
                configurationWalks.load(std::memory_order_relaxed),
                definitionReads.load(std::memory_order_relaxed),
                placesSearchedForValues.load(std::memory_order_relaxed)};
}

void WorkCounters::countDefinitionDigest() {
  definitionDigests.fetch_add(1, std::memory_order_relaxed);
}

void WorkCounters::countConfigurationWalk() {
  configurationWalks.fetch_add(1, std::memory_order_relaxed);
}

void WorkCounters::countDefinitionRead() {
  definitionReads.fetch_add(1, std::memory_order_relaxed);
}

void WorkCounters::countPlacesSearchedForValues(std::uint64_t places) {
  placesSearchedForValues.fetch_add(places, std::memory_order_relaxed);
}

}  // namespace varno
