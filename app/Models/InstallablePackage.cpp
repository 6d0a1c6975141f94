/*
 * Turns a registry's package description into a command with its arguments and variables, and
 * carries that result through JSON. The choice of command happens once, in from; toJson stores the
 * outcome and fromJson takes it back as written, without checking it against registryType.
 */
#include "Models/InstallablePackage.hpp"

#include "Models/RegistryModelCoding.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

void appendValues(std::vector<std::string>& args, const std::optional<std::vector<ArgWire>>& items) {
  if (!items) return;
  for (const auto& item : *items) {
    // An item without a value is skipped and leaves no empty argument behind.
    if (item.value) args.push_back(*item.value);
  }
}

}  // namespace

std::optional<InstallablePackage> InstallablePackage::from(const PackageWire& wire) {
  if (!wire.identifier) return std::nullopt;
  // An absent type becomes "", which matches no known type below, so such a package needs a
  // runtime hint.
  const std::string type = wire.registryType.value_or("");
  std::string command;
  if (wire.runtimeHint) {
    command = *wire.runtimeHint;
  } else {
    // Only this copy is lowercased: "NPM" selects npx, while registryType keeps "NPM".
    const std::string lower = unicodeLowercase(type);
    if (lower == "npm") {
      command = "npx";
    } else if (lower == "pypi") {
      command = "uvx";
    } else if (lower == "oci" || lower == "docker") {
      command = "docker";
    } else {
      return std::nullopt;
    }
  }
  InstallablePackage package{type, *wire.identifier, wire.version, command, {}, {}};
  appendValues(package.args, wire.runtimeArguments);
  package.args.push_back(*wire.identifier);
  // Order matters to the runner: runtime value "-y", identifier "pkg" and package value "--debug"
  // give "-y pkg --debug", so "--debug" reaches the package and not npx.
  appendValues(package.args, wire.packageArguments);
  if (wire.environmentVariables) {
    for (const auto& variable : *wire.environmentVariables) {
      package.env.push_back(EnvRequirement{variable.name, variable.description.value_or(""),
                                           variable.isRequired.value_or(false),
                                           variable.isSecret.value_or(false),
                                           variable.defaultValue});
    }
  }
  return package;
}

AnyCodable InstallablePackage::toJson() const {
  AnyCodable json{{"registryType", registryType}, {"identifier", identifier},
                  {"command", command},           {"args", args},
                  {"env", registryCoding::arrayToJson(env)}};
  coding::putIfPresent(json, "version", version);
  return json;
}

InstallablePackage InstallablePackage::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  return InstallablePackage{
      requiredString(json, "registryType", path),
      requiredString(json, "identifier", path),
      optionalString(json, "version", path),
      requiredString(json, "command", path),
      decodeStringList(requiredMember(json, "args", path), memberPath(path, "args")),
      registryCoding::requiredArray<EnvRequirement>(json, "env", path)};
}

}  // namespace varno
