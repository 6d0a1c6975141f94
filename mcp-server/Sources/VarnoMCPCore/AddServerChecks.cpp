#include "VarnoMCPCore/AddServerChecks.hpp"

#include <filesystem>
#include <string_view>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Text/SecretName.hpp"
#include "QuorlMCPStore/Text/VariableReference.hpp"

namespace varno {
namespace {

constexpr std::string_view kVaultPrefix = "${vault:";

}  // namespace

std::optional<std::string> environmentVariableRead(const ServerEntry& entry) {
  std::vector<std::string_view> texts;
  for (const auto* values : {&entry.env, &entry.headers}) {
    if (!*values) continue;
    for (const auto& [key, value] : **values) texts.push_back(value);
  }
  if (entry.args) texts.insert(texts.end(), entry.args->begin(), entry.args->end());
  if (entry.url) texts.push_back(*entry.url);
  return VariableReference::firstNameIn(texts);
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
