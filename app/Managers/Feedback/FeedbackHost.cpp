#include "Managers/Feedback/FeedbackHost.hpp"

#include <sys/utsname.h>

#include <cerrno>
#include <system_error>

#include "Managers/Feedback/CrashReportHandler.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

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
  if (::uname(&names) != 0) return osVersionFromRelease("");
  return osVersionFromRelease(names.release);
}

std::string FeedbackHost::osVersionFromRelease(std::string_view release) {
  std::string numbers[3] = {"0", "0", "0"};
  std::size_t at = 0;
  for (auto& number : numbers) {
    const std::size_t end = release.find_first_not_of("0123456789", at);
    const std::size_t stop = end == std::string_view::npos ? release.size() : end;
    if (stop == at) break;
    // "007" is 7: the number, not its spelling.
    const std::size_t first = release.find_first_not_of('0', at);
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
  const std::string prefix = std::string(processName) + "-";
  std::optional<fs::path> chosen;
  fs::file_time_type chosenDate;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return std::nullopt;
    const fs::path name = entries->path().filename();
    const std::string text = name.string();
    if (text.starts_with('.') || !text.starts_with(prefix) || !isCrashReportExtension(name)) {
      continue;
    }
    std::error_code dateError;
    fs::file_time_type date = entries->last_write_time(dateError);
    if (dateError) date = fs::file_time_type::min();
    if (!chosen || date > chosenDate) {
      chosen = entries->path();
      chosenDate = date;
    }
  }
  if (error || !chosen) return std::nullopt;
  try {
    return FeedbackAttachment{readFile(*chosen), "application/octet-stream", AttachmentKind::crash,
                              chosen->filename().string()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<FeedbackConfig> FeedbackHost::makeConfig(UserDefaults& defaults,
                                                       const Endpoints& endpoints) {
  auto baseURL = workerBaseURL(endpoints);
  if (!baseURL) return std::nullopt;
  FeedbackConfig config;
  config.baseURL = std::move(*baseURL);
  config.appVersion = appVersion();
  config.osVersion = osVersionString();

  auto machineId = defaults.string(machineIdKey);
  if (!machineId || machineId->empty()) {
    machineId = makeUuidText();
    defaults.setString(machineIdKey, *machineId);
  }
  config.identityProvider = [identity = FeedbackIdentity{*machineId, std::nullopt}] {
    return std::optional<FeedbackIdentity>(identity);
  };
  config.crashReportProvider = [folder = CrashReportHandler::folder(), name = crashProcessName()] {
    return newestCrashReport(folder, name);
  };
  return config;
}

}  // namespace varno
