#pragma once

#include <cstdint>

namespace varno {

// How often this process did the steps of serving from the store whose cost grows with the
// store or the environment and that an unchanged store never needs again, or a child's start
// needs once: digests of a server's definition, walks of the whole configuration for the
// variables every entry names, reads of a cached server's definition file, variables of this
// process's environment looked at or copied into a child's start environment, vault request
// contexts built, and PATH lookups of a program. Tests read them to see such work done once per
// change or per start, never once per reload or several times per start; counting costs one
// relaxed atomic add. Also how many places of a server's texts were searched for the values a
// transport filled in: bounded by the cut of what is shown, never by how long the text was.
// And what reading a start's texts for the agents' folders cost: the bytes of text searched
// (each text once for each last name the folders' forms end with) and the paths whose links were
// resolved. And the cached tool files (a server's schema cache) read and parsed, in all and by
// the calling thread, so a test can tell a read on the window's thread from one on a worker; and
// the reads of the agents' marks and of the discovery state that a start of a child asks about;
// and the whole reads of the discovery state's records that a listing of the servers makes. And
// the items the ranking index analysed (lower-cased, cut into words and tokens, clustered) and
// the catalogue records the router made from cached tools: a change of one server makes and
// analyses that server's tools alone.
class WorkCounters {
 public:
  struct Counts {
    std::uint64_t definitionDigests = 0;
    std::uint64_t configurationWalks = 0;
    std::uint64_t definitionReads = 0;
    std::uint64_t startVariables = 0;
    std::uint64_t requestContexts = 0;
    std::uint64_t programLookups = 0;
    std::uint64_t placesSearchedForValues = 0;
    std::uint64_t agentFolderTextBytes = 0;
    std::uint64_t agentFolderPathsResolved = 0;
    std::uint64_t cachedToolFilesRead = 0;
    std::uint64_t startStateReads = 0;
    std::uint64_t discoveryRecordsReads = 0;
    std::uint64_t toolsAnalysed = 0;
    std::uint64_t catalogRecordsMade = 0;

    bool operator==(const Counts&) const = default;
    // What was counted between `earlier` and this.
    Counts since(const Counts& earlier) const;
  };

  static Counts now();

  static void countDefinitionDigest();
  static void countConfigurationWalk();
  static void countDefinitionRead();
  static void countStartVariables(std::uint64_t count);
  static void countRequestContext();
  static void countProgramLookup();
  static void countPlacesSearchedForValues(std::uint64_t places);
  static void countAgentFolderTextBytes(std::uint64_t bytes);
  static void countAgentFolderPathResolved();
  static void countCachedToolFileRead();
  static void countStartStateRead();
  static void countDiscoveryRecordsRead();
  static void countToolsAnalysed(std::uint64_t count);
  static void countCatalogRecordsMade(std::uint64_t count);
  // The cached tool files this thread read so far.
  static std::uint64_t cachedToolFilesReadOnThisThread();
};

}  // namespace varno
