/*
 * Builds an endpoint from a registry remote and carries it to and from JSON. from() fills gaps
 * with defaults, while fromJson() demands all three members, which toJson() always writes.
 */
#include "Models/RemoteEndpoint.hpp"

#include "Models/RegistryModelCoding.hpp"

namespace varno {

std::optional<RemoteEndpoint> RemoteEndpoint::from(const RemoteWire& wire) {
  // Rejecting the empty address here is what keeps `url` non-empty for endpoints made from
  // registry data.
  if (wire.url.empty()) return std::nullopt;
  RemoteEndpoint remote{wire.type.value_or("streamable-http"), wire.url, {}};
  if (wire.headers) {
    for (const auto& header : *wire.headers) {
      // Presence decides, not content: a header whose default is "" keeps that empty text even if
      // it also has a value.
      remote.headers.push_back(EnvRequirement{
          header.name, header.description.value_or(""), header.isRequired.value_or(false),
          header.isSecret.value_or(false),
          header.defaultValue ? header.defaultValue : header.value});
    }
  }
  return remote;
}

AnyCodable RemoteEndpoint::toJson() const {
  return AnyCodable{
      {"type", type}, {"url", url}, {"headers", registryCoding::arrayToJson(headers)}};
}

RemoteEndpoint RemoteEndpoint::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  return RemoteEndpoint{requiredString(json, "type", path), requiredString(json, "url", path),
                        registryCoding::requiredArray<EnvRequirement>(json, "headers", path)};
}

}  // namespace varno
