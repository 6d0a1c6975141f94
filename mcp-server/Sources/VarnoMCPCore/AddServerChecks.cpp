#include "VarnoMCPCore/AddServerChecks.hpp"

#include <filesystem>
#include <string_view>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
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
  if (name != "varno-management" || !entry.command || entry.url) return false;
  // Only the program the application installs (or the very program answering now, the one
  // this entry started): an entry that merely names a file like it is an agent's and stays
  // theirs to correct or remove.
  const std::filesystem::path command(*entry.command);
  const auto same = [&](const std::filesystem::path& program) {
    if (command.lexically_normal() == program.lexically_normal()) return true;
    std::error_code error;
    return std::filesystem::equivalent(command, program, error);
  };
  if (same(homeFolder() / ".agent" / "bin" / "varno-management-mcp")) return true;
  std::error_code error;
  const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
  return !error && same(running);
}

}  // namespace varno
