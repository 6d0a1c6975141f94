/*
 * Keeps process-wide tallies that start at zero and only grow, so work is measured by taking now()
 * before and after it and subtracting with since(). The count functions may run on any thread,
 * since each shared tally is an atomic. Reads of cached tool files are also tallied per thread,
 * outside the snapshot.
 */
#include "QuorlMCPStore/Process/WorkCounters.hpp"

#include <atomic>

namespace varno {
namespace {

std::atomic<std::uint64_t> definitionDigests{0};
std::atomic<std::uint64_t> configurationWalks{0};
std::atomic<std::uint64_t> definitionReads{0};
std::atomic<std::uint64_t> startVariables{0};
std::atomic<std::uint64_t> requestContexts{0};
std::atomic<std::uint64_t> programLookups{0};
std::atomic<std::uint64_t> placesSearchedForValues{0};
std::atomic<std::uint64_t> agentFolderTextBytes{0};
std::atomic<std::uint64_t> agentFolderPathsResolved{0};
std::atomic<std::uint64_t> cachedToolFilesRead{0};
std::atomic<std::uint64_t> startStateReads{0};
std::atomic<std::uint64_t> discoveryRecordsReads{0};
std::atomic<std::uint64_t> toolsAnalysed{0};
std::atomic<std::uint64_t> catalogRecordsMade{0};
// Needs no atomic, because only the owning thread touches its copy; each new thread starts at 0.
thread_local std::uint64_t cachedToolFilesReadHere = 0;

// Relaxed order still loses no increment, but it orders no other memory: a reader that must see a
// worker's counts has to synchronise with it first, for example by joining it.
void add(std::atomic<std::uint64_t>& counter, std::uint64_t count = 1) {
  counter.fetch_add(count, std::memory_order_relaxed);
}

std::uint64_t load(const std::atomic<std::uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

}  // namespace

// The values are matched to the fields of Counts by position, and all share one type, so a swapped
// or misplaced line would compile and report the wrong counter. The subtraction is unsigned: with
// the snapshots exchanged, 5 - 7 would give 2^64 - 2 rather than a negative number.
WorkCounters::Counts WorkCounters::Counts::since(const Counts& earlier) const {
  return Counts{definitionDigests - earlier.definitionDigests,
                configurationWalks - earlier.configurationWalks,
                definitionReads - earlier.definitionReads,
                startVariables - earlier.startVariables,
                requestContexts - earlier.requestContexts,
                programLookups - earlier.programLookups,
                placesSearchedForValues - earlier.placesSearchedForValues,
                agentFolderTextBytes - earlier.agentFolderTextBytes,
                agentFolderPathsResolved - earlier.agentFolderPathsResolved,
                cachedToolFilesRead - earlier.cachedToolFilesRead,
                startStateReads - earlier.startStateReads,
                discoveryRecordsReads - earlier.discoveryRecordsReads,
                toolsAnalysed - earlier.toolsAnalysed,
                catalogRecordsMade - earlier.catalogRecordsMade};
}

// Each tally is loaded on its own, so while other threads count, the snapshot may not match any
// single instant. The order here must follow the declaration of Counts too.
WorkCounters::Counts WorkCounters::now() {
  return Counts{
      load(definitionDigests),       load(configurationWalks),   load(definitionReads),
      load(startVariables),          load(requestContexts),      load(programLookups),
      load(placesSearchedForValues), load(agentFolderTextBytes), load(agentFolderPathsResolved),
      load(cachedToolFilesRead),     load(startStateReads),      load(discoveryRecordsReads),
      load(toolsAnalysed),           load(catalogRecordsMade)};
}

void WorkCounters::countDefinitionDigest() { add(definitionDigests); }
void WorkCounters::countConfigurationWalk() { add(configurationWalks); }
void WorkCounters::countDefinitionRead() { add(definitionReads); }
void WorkCounters::countStartVariables(std::uint64_t count) { add(startVariables, count); }
void WorkCounters::countRequestContext() { add(requestContexts); }
void WorkCounters::countProgramLookup() { add(programLookups); }

void WorkCounters::countPlacesSearchedForValues(std::uint64_t places) {
  add(placesSearchedForValues, places);
}

void WorkCounters::countAgentFolderTextBytes(std::uint64_t bytes) {
  add(agentFolderTextBytes, bytes);
}

void WorkCounters::countAgentFolderPathResolved() { add(agentFolderPathsResolved); }

// Raises both tallies, so the shared one covers all threads, even ended ones.
void WorkCounters::countCachedToolFileRead() {
  add(cachedToolFilesRead);
  ++cachedToolFilesReadHere;
}

void WorkCounters::countStartStateRead() { add(startStateReads); }
void WorkCounters::countDiscoveryRecordsRead() { add(discoveryRecordsReads); }
void WorkCounters::countToolsAnalysed(std::uint64_t count) { add(toolsAnalysed, count); }
void WorkCounters::countCatalogRecordsMade(std::uint64_t count) { add(catalogRecordsMade, count); }

// Only differences taken on the same thread are meaningful.
std::uint64_t WorkCounters::cachedToolFilesReadOnThisThread() { return cachedToolFilesReadHere; }

}  // namespace varno
