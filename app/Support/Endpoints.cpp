/*
 * Builds the set of service addresses from a JSON file and the environment. A file that cannot be
 * used becomes an empty object, so the fields are filled along the same path with or without it.
 * `shared` joins `resourcesFolder` and `load` and keeps the result for the life of the process, so
 * later changes to the file or the environment are not seen through it.
 */
#include "Support/Endpoints.hpp"

#include <cstdlib>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

AnyCodable readObject(const fs::path& file) {
  try {
    const auto text = readFileIfExists(file);
    if (!text) return AnyCodable::object();
    AnyCodable json = parseJson(*text);
    // Valid JSON of another kind, such as a list, is also replaced, so the lookups below can rely
    // on an object.
    return json.is_object() ? json : AnyCodable::object();
  } catch (const std::exception&) {
    return AnyCodable::object();
  }
}

std::optional<std::string> fileValue(const AnyCodable& json, const char* key) {
  const auto found = json.find(key);
  // An empty string in the file still counts as a value, unlike an empty environment variable.
  if (found == json.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> endpointsNameList(const AnyCodable& json, const char* key) {
  std::vector<std::string> names;
  const auto found = json.find(key);
  if (found == json.end() || !found->is_array()) return names;
  for (const auto& name : *found) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  // Set but empty counts as unset, so a variable cannot blank out a value from the file.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void take(std::optional<std::string>& field, const AnyCodable& json, const char* key,
          const char* variable) {
  // The environment wins over the file; with neither, `field` keeps what it held.
  if (auto value = environmentValue(variable)) {
    field = std::move(value);
  } else if (auto value = fileValue(json, key)) {
    field = std::move(value);
  }
}

}  // namespace

Endpoints Endpoints::load(const fs::path& file) {
  const AnyCodable json = readObject(file);
  Endpoints endpoints;
  // `take` fills an optional but this member is a plain string, so the value passes through a
  // local and the default survives when none is found.
  std::optional<std::string> registry;
  take(registry, json, "registryServersURL", "VARNO_REGISTRY_SERVERS_URL");
  if (registry) endpoints.registryServersURL = *registry;
  take(endpoints.featuredManifestURL, json, "featuredManifestURL", "VARNO_FEATURED_URL");
  endpoints.featuredServers = endpointsNameList(json, "featuredServers");
  take(endpoints.faviconBaseURL, json, "faviconBaseURL", "VARNO_FAVICON_BASE_URL");
  take(endpoints.codeHostWebRoot, json, "codeHostWebRoot", "VARNO_CODE_HOST_WEB_ROOT");
  take(endpoints.codeHostName, json, "codeHostName", "VARNO_CODE_HOST_NAME");
  take(endpoints.registryCodeHostPrefix, json, "registryCodeHostPrefix",
       "VARNO_REGISTRY_CODE_HOST_PREFIX");
  take(endpoints.skillsSearchBaseURL, json, "skillsSearchBaseURL", "VARNO_SKILLS_SEARCH_BASE_URL");
  take(endpoints.codeHostAPIBaseURL, json, "codeHostAPIBaseURL", "VARNO_CODE_HOST_API_BASE_URL");
  take(endpoints.codeHostRawBaseURL, json, "codeHostRawBaseURL", "VARNO_CODE_HOST_RAW_BASE_URL");
  take(endpoints.feedbackBaseURL, json, "feedbackBaseURL", "VARNO_FEEDBACK_URL");
  return endpoints;
}

fs::path Endpoints::resourcesFolder() {
  if (auto configured = environmentValue("VARNO_RESOURCES_DIR")) return *configured;
  const fs::path executable = runningExecutable();
  std::error_code error;
  // Without a known program path the current folder stands in; the `error` argument keeps a
  // failure there from throwing.
  const fs::path programs = executable.empty() ? fs::current_path(error) : executable.parent_path();
  // Works on the text of the path alone: "/opt/x/bin" leads to "/opt/x/share/varno", whether or
  // not that folder exists.
  return (programs / ".." / "share" / "varno").lexically_normal();
}

const Endpoints& Endpoints::shared() {
  // A local static is initialised once, even when several threads arrive together.
  static const Endpoints endpoints = load(resourcesFolder() / "endpoints.json");
  return endpoints;
}

}  // namespace varno
