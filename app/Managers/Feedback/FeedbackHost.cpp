/*
 * Collects the facts about the running application that a report needs and packs them into one
 * configuration. The service address is checked first and decides whether there is a configuration
 * at all. Versions and identity are fixed at that moment, while the crash report is looked up only
 * when its provider is called. Problems in that search end as an absent attachment.
 */
#include "Managers/Feedback/FeedbackHost.hpp"

#include <sys/utsname.h>

#include <cerrno>

#include "Managers/Feedback/CrashReportHandler.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale: "Varno-1.CRASH" matches.
bool isCrashReportExtension(const fs::path& name) {
  std::string extension = name.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".crash";
}

}  // namespace

std::optional<std::string> FeedbackHost::workerBaseURL(const Endpoints& endpoints) {
  if (!endpoints.feedbackBaseURL || !urlScheme(*endpoints.feedbackBaseURL)) return std::nullopt;
  return endpoints.feedbackBaseURL;
}

std::string FeedbackHost::appVersion() {
  const std::string_view version = varno::appVersion();
  return version.empty() ? "—" : std::string(version);
}

std::string FeedbackHost::osVersionString() {
  utsname names{};
  // A failed uname is treated as an empty release, which comes out as "0.0.0".
  if (::uname(&names) != 0) return osVersionFromRelease("");
  return osVersionFromRelease(names.release);
}

std::string FeedbackHost::osVersionFromRelease(std::string_view release) {
  // The digits stay text throughout, so a very long number cannot overflow. "5.10-rc1" fills "5"
  // and "10", stops at the hyphen and leaves the third at its preset, giving "5.10.0".
  std::string numbers[3] = {"0", "0", "0"};
  std::size_t at = 0;
  for (auto& number : numbers) {
    const std::size_t end = release.find_first_not_of("0123456789", at);
    const std::size_t stop = end == std::string_view::npos ? release.size() : end;
    if (stop == at) break;
    // "007" is 7: the number, not its spelling.
    const std::size_t first = release.find_first_not_of('0', at);
    // In "6.0.1" the second number is all zeros: the first other character is the dot at stop, so
    // a single "0" is kept instead of an empty text.
    number = first == std::string_view::npos || first >= stop
                 ? "0"
                 : std::string(release.substr(first, stop - first));
    if (stop >= release.size() || release[stop] != '.') break;
    at = stop + 1;
  }
  return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

std::string FeedbackHost::crashProcessName() {
  const char* name = program_invocation_short_name;
  return name != nullptr && *name != '\0' ? std::string(name) : std::string("Varno");
}

std::optional<FeedbackAttachment> FeedbackHost::newestCrashReport() {
  return newestCrashReport(CrashReportHandler::folder(), crashProcessName());
}

std::optional<FeedbackAttachment> FeedbackHost::newestCrashReport(const fs::path& folder,
                                                                  std::string_view processName) {
  // The hyphen belongs to the match: with "Varno", a file named "VarnoHelper-1.crash" is not
  // taken.
  const std::string prefix = std::string(processName) + "-";
  try {
    // Only regular files are candidates, each looked at and read as itself: a link planted in
    // the folder would otherwise attach whatever file it leads to (a private key, say).
    const auto reports = NoFollowFolder::open(folder, {}, false);
    if (!reports) return std::nullopt;
    // Points into the entries list below, which therefore has to live until the chosen name has
    // been used.
    const NoFollowFolder::Entry* chosen = nullptr;
    const auto entries = reports->entries();
    for (const auto& entry : entries) {
      if (entry.kind != NoFollowFolder::Kind::file || entry.name.starts_with('.') ||
          !entry.name.starts_with(prefix) || !isCrashReportExtension(entry.name)) {
        continue;
      }
      if (chosen == nullptr || entry.modified > chosen->modified) chosen = &entry;
    }
    if (chosen == nullptr) return std::nullopt;
    // Nothing when the entry has become a link since it was listed.
    auto data = reports->read(chosen->name);
    if (!data) return std::nullopt;
    return FeedbackAttachment{std::move(*data), "application/octet-stream", AttachmentKind::crash,
                              chosen->name};
  } catch (const std::exception&) {
    // A failure to open, list or read the folder counts as having no report, so it does not reach
    // the caller.
    return std::nullopt;
  }
}

std::optional<FeedbackConfig> FeedbackHost::makeConfig(UserDefaults& defaults,
                                                       const Endpoints& endpoints) {
  auto baseURL = workerBaseURL(endpoints);
  // Leaving here keeps the defaults untouched: no identifier is made while there is no service to
  // send it to.
  if (!baseURL) return std::nullopt;
  FeedbackConfig config;
  config.baseURL = std::move(*baseURL);
  config.appVersion = appVersion();
  config.osVersion = osVersionString();

  auto machineId = defaults.string(machineIdKey);
  // An empty stored value counts as missing. The new identifier is saved at once, so later
  // configurations find the same one.
  if (!machineId || machineId->empty()) {
    machineId = makeUuidText();
    defaults.setString(machineIdKey, *machineId);
  }
  // The identity is captured by value, without a token, so the provider never touches the defaults
  // from the worker thread.
  config.identityProvider = [identity = FeedbackIdentity{*machineId, std::nullopt}] {
    return std::optional<FeedbackIdentity>(identity);
  };
  // Folder and process name are settled now, but the folder is searched on each call, so a report
  // written in the meantime is found.
  config.crashReportProvider = [folder = CrashReportHandler::folder(), name = crashProcessName()] {
    return newestCrashReport(folder, name);
  };
  return config;
}

}  // namespace varno
