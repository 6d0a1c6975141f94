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

std::optional<std::string> misplacedVaultReference(const ServerEntry& entry) {
  const auto holdsVault = [](std::string_view text) {
    return text.find(kVaultPrefix) != std::string_view::npos;
  };
  if (entry.command && holdsVault(*entry.command)) return "command";
  if (entry.args) {
    for (const std::string& argument : *entry.args) {
      if (holdsVault(argument)) return "args";
    }
  }
  if (!entry.url || !holdsVault(*entry.url)) return std::nullopt;
  // The url's shape with every reference as one mark, so that nothing inside a reference is
  // taken for a "/" or "?" of the url itself.
  std::string shape;
  const std::string& url = *entry.url;
  for (std::size_t at = 0; at < url.size();) {
    const bool vault = url.compare(at, kVaultPrefix.size(), kVaultPrefix) == 0;
    const bool other = !vault && url.compare(at, 2, "${") == 0;
    const std::size_t close = (vault || other) ? url.find('}', at) : std::string::npos;
    if (close == std::string::npos) {
      shape.push_back(url[at++]);
      continue;
    }
    shape.push_back(vault ? '\x01' : 'r');
    at = close + 1;
  }
  const std::size_t scheme = shape.find("://");
  // Without a scheme the url is no url the router reaches: nowhere in it is a secret sent.
  if (scheme == std::string::npos) return "url";
  const std::size_t pathStart = shape.find_first_of("/?#", scheme + 3);
  const std::size_t fragment = shape.find('#', scheme + 3);
  for (std::size_t at = 0; at < shape.size(); ++at) {
    if (shape[at] != '\x01') continue;
    if (pathStart == std::string::npos || at < pathStart) return "url";
    if (fragment != std::string::npos && at > fragment) return "url";
  }
  return std::nullopt;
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
