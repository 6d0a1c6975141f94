#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// The addresses of the outside services the application talks to. They are read from
// endpoints.json among the shipped resources (VARNO_RESOURCES_DIR, else <program folder>/../
// share/varno), and each may be overridden by a non-empty environment variable, so a test or a
// private mirror can point the application elsewhere:
//
//   key in endpoints.json    environment variable                default
//   registryServersURL       VARNO_REGISTRY_SERVERS_URL          the public MCP registry
//   featuredManifestURL      VARNO_FEATURED_URL                  none: no manifest request
//   featuredServers          (file only: a list of names)        none: nothing featured
//   faviconBaseURL           VARNO_FAVICON_BASE_URL              none
//   codeHostWebRoot          VARNO_CODE_HOST_WEB_ROOT            none
//   codeHostName             VARNO_CODE_HOST_NAME                none
//   registryCodeHostPrefix   VARNO_REGISTRY_CODE_HOST_PREFIX     none
//   skillsSearchBaseURL      VARNO_SKILLS_SEARCH_BASE_URL        none
//   codeHostAPIBaseURL       VARNO_CODE_HOST_API_BASE_URL        none
//   codeHostRawBaseURL       VARNO_CODE_HOST_RAW_BASE_URL        none
//   feedbackBaseURL          VARNO_FEEDBACK_URL                  none: feedback is off
//
// A missing or unreadable file, or a value that is not a string, leaves the default.
struct Endpoints {
  static constexpr const char* defaultRegistryServersURL =
      "https://registry.modelcontextprotocol.io/v0/servers";

  // The registry's server-list endpoint (ending in "/v0/servers").
  std::string registryServersURL = defaultRegistryServersURL;
  // The featured-servers manifest.
  std::optional<std::string> featuredManifestURL;
  // The registry names the Discover landing features, in order, when no manifest names any.
  // A value that is not a list leaves none; entries that are not strings are passed over.
  std::vector<std::string> featuredServers;
  // The favicon service: "<base>/s2/favicons?domain=<domain>&sz=64".
  std::optional<std::string> faviconBaseURL;
  // The code-hosting service's web root: owner avatars are "<root>/<owner>.png?size=128".
  std::optional<std::string> codeHostWebRoot;
  // The host name that marks a repository address as the code-hosting service's.
  std::optional<std::string> codeHostName;
  // The two labels the registry puts before names proven through the code-hosting service.
  std::optional<std::string> registryCodeHostPrefix;
  // The skills search service's root: its search endpoint is "<base>/api/search".
  std::optional<std::string> skillsSearchBaseURL;
  // The code-hosting service's REST API root (before "/repos/").
  std::optional<std::string> codeHostAPIBaseURL;
  // The code-hosting service's raw-file host (before "<owner>/<repo>/<ref>/<path>").
  std::optional<std::string> codeHostRawBaseURL;
  // The feedback service's base address (tickets are "<base>/ticket").
  std::optional<std::string> feedbackBaseURL;

  // The file's values with the environment's overrides.
  static Endpoints load(const std::filesystem::path& file);
  // The shipped resources folder (see above).
  static std::filesystem::path resourcesFolder();
  // The application's endpoints, read once on first use.
  static const Endpoints& shared();
};

}  // namespace varno
