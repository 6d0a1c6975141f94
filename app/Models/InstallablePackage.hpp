#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/EnvRequirement.hpp"
#include "Models/RegistryWire.hpp"

namespace varno {

// How to run a registry server's local package.
struct InstallablePackage {
  std::string registryType;  // as the registry wrote it; "" when absent
  std::string identifier;
  std::optional<std::string> version;
  std::string command;
  std::vector<std::string> args;
  std::vector<EnvRequirement> env;

  bool operator==(const InstallablePackage&) const = default;

  // nullopt for a package without identifier, or without runtime hint of a type other than
  // npm (npx), pypi (uvx), oci or docker (docker). Arguments: the runtime arguments' values,
  // the identifier, the package arguments' values.
  static std::optional<InstallablePackage> from(const PackageWire& wire);

  AnyCodable toJson() const;
  static InstallablePackage fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno
