#include "VarnoMCPCore/AddServerChecks.hpp"

#include <filesystem>
#include <string_view>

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
  if (name == "varno-management") return true;
  if (!entry.command) return false;
  const std::string program = std::filesystem::path(*entry.command).filename().string();
  return program == "varno-management-mcp" || program == "varno-developer-mcp";
}

}  // namespace varno
