/*
 * Turns the process's work counters into a short text report and saves it to a file chosen through
 * the environment. The path is taken once and kept by the caller, because taking it also removes
 * the variable, so a second call finds nothing. The counters are read only when the report is
 * written.
 */
#include "QuorlMCPRouterExecutable/WorkCountsReport.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {

std::optional<std::filesystem::path> takeWorkCountsFile() {
  const char* value = std::getenv(kWorkCountsFileVariable);
  std::optional<std::filesystem::path> file;
  // The path copies the characters getenv points to, which must happen before unsetenv can
  // invalidate them.
  if (value != nullptr && *value != '\0') file = std::filesystem::path(value);
  ::unsetenv(kWorkCountsFileVariable);
  return file;
}

std::string workCountsText(const WorkCounters::Counts& counts) {
  using Counts = WorkCounters::Counts;
  // A counter is reported only if it has a row here, and the rows set the order of the lines.
  static constexpr std::pair<std::string_view, std::uint64_t Counts::*> kCounters[] = {
      {"definition_digests", &Counts::definitionDigests},
      {"configuration_walks", &Counts::configurationWalks},
      {"definition_reads", &Counts::definitionReads},
      {"start_variables", &Counts::startVariables},
      {"request_contexts", &Counts::requestContexts},
      {"program_lookups", &Counts::programLookups},
      {"places_searched_for_values", &Counts::placesSearchedForValues},
      {"agent_folder_text_bytes", &Counts::agentFolderTextBytes},
      {"agent_folder_paths_resolved", &Counts::agentFolderPathsResolved},
      {"cached_tool_files_read", &Counts::cachedToolFilesRead},
      {"start_state_reads", &Counts::startStateReads},
      {"discovery_records_reads", &Counts::discoveryRecordsReads},
      {"tools_analysed", &Counts::toolsAnalysed},
      {"catalog_records_made", &Counts::catalogRecordsMade},
  };
  std::string text;
  for (const auto& [name, member] : kCounters) {
    text.append(name).append("=").append(std::to_string(counts.*member)).append("\n");
  }
  return text;
}

void writeWorkCounts(const std::filesystem::path& file) {
  // Formatting is inside the try as well, so its exceptions are logged like those of the write.
  try {
    writeFileAtomically(file, workCountsText(WorkCounters::now()),
                        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  } catch (const std::exception& error) {
    mcpLog(std::string("[Router] Could not write the work counts: ") + error.what());
  }
}

}  // namespace varno
