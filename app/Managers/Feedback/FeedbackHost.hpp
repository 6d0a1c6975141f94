#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Feedback/FeedbackAttachment.hpp"
#include "Managers/Feedback/FeedbackConfig.hpp"
#include "Support/Endpoints.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// The application's side of the feedback module: gathers what the feedback form and its client
// need from the running application (the service's address, the versions, the installation's
// identity, the newest crash report) into a FeedbackConfig. Static operations only.
class FeedbackHost {
 public:
  FeedbackHost() = delete;

  // The installation's identity for the feedback service: a random UUID made once, never the
  // system's machine id.
  static constexpr const char* machineIdKey = "FeedbackMachineID";

  // The service's address from the endpoints; none when it is unset or no absolute URL. No
  // address is built in.
  static std::optional<std::string> workerBaseURL(const Endpoints& endpoints);
  // The application's version; "—" when the build carries none.
  static std::string appVersion();
  // The kernel's release as "major.minor.patch" ("6.1.0").
  static std::string osVersionString();
  // The first three numbers of a kernel release ("6.1.0-18-amd64" gives "6.1.0"), a missing
  // one written as 0.
  static std::string osVersionFromRelease(std::string_view release);
  // The name this process's crash reports start with: its own, else "Varno".
  static std::string crashProcessName();

  // The newest crash report of this application as an attachment; nothing when there is none
  // or it cannot be read. Reads the disk: call it from a worker thread.
  static std::optional<FeedbackAttachment> newestCrashReport();
  // The newest "<processName>-….crash" (extension in any case, hidden entries skipped) directly
  // in `folder` by modification date, the first listed among equals; an unreadable date counts
  // as the distant past. Only regular files are candidates (a link is never followed), and only
  // the chosen one is read, within the bound of the store's other reads.
  static std::optional<FeedbackAttachment> newestCrashReport(const std::filesystem::path& folder,
                                                             std::string_view processName);

  // The configuration for one presentation of the feedback form; nothing without a service
  // address (the form's entries are then disabled). Main thread: it reads and, the first time,
  // writes the machine identifier. The providers it hands out block and are meant for a worker.
  static std::optional<FeedbackConfig> makeConfig(UserDefaults& defaults,
                                                  const Endpoints& endpoints = Endpoints::shared());
};

}  // namespace varno
