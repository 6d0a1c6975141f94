/*
 * Keeps one landing view on disk between runs. save() encodes it and replaces the file; load()
 * reads the text, parses it and decodes it strictly, so a damaged file yields nothing rather than
 * a half-filled landing. Both swallow exceptions, which makes the cache optional for callers,
 * while the JSON functions themselves throw.
 */
#include "Managers/Registry/RegistryCache.hpp"

#include "Managers/Support/ApplicationSupportFolder.hpp"
#include "Support/ReferenceDate.hpp"
#include "Models/RegistryModelCoding.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {

AnyCodable RegistryCache::Landing::toJson() const {
  AnyCodable json{{"featured", registryCoding::arrayToJson(featured)},
                  {"recent", registryCoding::arrayToJson(recent)},
                  {"fetchedAt", referenceDate::secondsSinceReference(fetchedAt)}};
  coding::putIfPresent(json, "featuredTitle", featuredTitle);
  return json;
}

RegistryCache::Landing RegistryCache::Landing::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  Landing landing;
  landing.featured = registryCoding::requiredArray<RegistryServer>(json, "featured", "");
  landing.recent = registryCoding::requiredArray<RegistryServer>(json, "recent", "");
  const auto& fetchedAt = requiredMember(json, "fetchedAt", "");
  // A value that is no number and a number without a valid date both end as nullopt, so the one
  // check below reports either.
  const auto date = fetchedAt.is_number()
                        ? referenceDate::fromSecondsSinceReference(fetchedAt.get<double>())
                        : std::nullopt;
  if (!date) throw RecordDecodeError("fetchedAt must be a date");
  landing.fetchedAt = *date;
  landing.featuredTitle = optionalString(json, "featuredTitle", "");
  return landing;
}

std::filesystem::path RegistryCache::fileURL() {
  return applicationSupportFolder() / "registry-landing.json";
}

std::optional<RegistryCache::Landing> RegistryCache::load() {
  try {
    const auto text = readFileIfExists(fileURL());
    if (!text) return std::nullopt;
    return Landing::fromJson(parseJson(*text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Encoding and finding the folder happen inside the try as well, so their failures are ignored
// like a failed write.
void RegistryCache::save(const Landing& landing) {
  try {
    writeFileAtomically(fileURL(), landing.toJson().dump());
  } catch (const std::exception&) {
    // The previous landing stays; the next save tries again.
  }
}

}  // namespace varno
