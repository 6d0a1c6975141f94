#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Managers/Feedback/FeedbackAttachment.hpp"
#include "Managers/Feedback/FeedbackIdentity.hpp"

namespace varno {

// What the host application hands the feedback client and form. The two providers block and
// are safe from any thread; they are called from a worker thread, never the main thread.
struct FeedbackConfig {
  using IdentityProvider = std::function<std::optional<FeedbackIdentity>()>;
  using CrashReportProvider = std::function<std::optional<FeedbackAttachment>()>;

  // The service's base address; request paths are appended below its own path.
  std::string baseURL;
  std::string appVersion;
  std::string osVersion;
  // Asked once per submission, never cached by the client.
  IdentityProvider identityProvider;
  // Called by the form only; may be empty.
  CrashReportProvider crashReportProvider;
};

}  // namespace varno
