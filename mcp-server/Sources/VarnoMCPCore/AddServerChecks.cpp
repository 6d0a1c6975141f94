#include "VarnoMCPCore/AddServerChecks.hpp"

#include <filesystem>
#include <string_view>

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/SecretName.hpp"

namespace varno {
namespace {

constexpr std::string_view kVaultPrefix = "${vault:";

std::optional<std::string> firstReference(
    const std::optional<std::map<std::string, std::string>>& values) {
  if (!values) return std::nullopt;
  for (const auto& [key, value] : *values) {
    const std::size_t start = value.find(EnvironmentReference::prefix);
    if (start == std::string::npos) continue;
    const std::size_t nameStart = start + EnvironmentReference::prefix.size();
    const std::size_t end = value.find('}', nameStart);
    return value.substr(nameStart, end == std::string::npos ? std::string::npos : end - nameStart);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> environmentVariableRead(const ServerEntry& entry) {
  if (std::optional<std::string> name = firstReference(entry.env)) return name;
  return firstReference(entry.headers);
}

std::vector<std::string> plainSecretNames(const ServerEntry& entry) {
  std::vector<std::string> names;
  const auto collect = [&](const std::optional<std::map<std::string, std::string>>& values) {
    if (!values) return;
    for (const auto& [key, value] : *values) {
      if (value.empty() || value.find(kVaultPrefix) != std::string::npos) continue;
      if (isSecretName(key)) names.push_back(key);
    }
  };
  collect(entry.env);
  collect(entry.headers);
  return names;
}

bool isVarnoManagementEntry(const std::string& name, const ServerEntry& entry) {
  if (name == "varno-management") return true;
  if (!entry.command) return false;
  const std::string program = std::filesystem::path(*entry.command).filename().string();
  return program == "varno-management-mcp" || program == "varno-developer-mcp";
}

}  // namespace varno
