#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Sync/PortableServer.hpp"

namespace varno {

// Where a setup came from.
struct Origin {
  std::string appVersion;
  // The id of the computer that made it (its sync device id): a snapshot of the live setup (a
  // backup, a pack) and a sync push store it here. Older files may hold none.
  std::optional<std::string> note;

  bool operator==(const Origin&) const = default;
};

struct PortableNamespace {
  std::string name;
  std::vector<std::string> servers;
  std::optional<std::string> description;

  bool operator==(const PortableNamespace&) const = default;
};

// A rule file with its state in rules_state.json.
struct PortableRule {
  std::string filename;
  std::string markdown;
  bool isActive = false;
  bool isGlobal = false;

  bool operator==(const PortableRule&) const = default;
};

// One extra file of a folder skill.
struct PortableSkillAsset {
  // Below the skill folder, components joined with "/".
  std::string relativePath;
  std::string data;  // bytes
  // Permission bits (0777 at most), written as "mode" in octal text ("0755"); a record without
  // one gives 0644.
  unsigned mode = 0644;

  bool operator==(const PortableSkillAsset&) const = default;
};

struct PortableSkill {
  // A single-file skill's file name with ".md", or a folder skill's folder name.
  std::string filename;
  // The skill file's text, or the folder's SKILL.md.
  std::string markdown;
  bool active = true;
  bool isDirectory = false;
  // Left out when the skill has none.
  std::optional<std::vector<PortableSkillAsset>> assets;

  bool operator==(const PortableSkill&) const = default;
};

// A secret a setup needs, by name; never its value.
struct SecretRequirement {
  std::string name;
  // The vault's description; "" when it had none.
  std::string description;
  // The servers that refer to it, ascending.
  std::vector<std::string> usedBy;

  bool operator==(const SecretRequirement&) const = default;
};

// The one exchange form of a user's whole setup (servers with their provenance, namespaces,
// rules, skills with their files, and the names of the secrets they need, never a value).
struct PortableSetup {
  using Date = std::chrono::system_clock::time_point;

  std::int64_t formatVersion = 1;
  Date createdAt{};
  std::optional<Origin> origin;
  std::vector<PortableServer> servers;
  std::vector<PortableNamespace> namespaces;
  std::vector<PortableRule> rules;
  std::vector<PortableSkill> skills;
  std::vector<SecretRequirement> requiredSecrets;
  // Only in a pulled setup: the records left out because they did not read, each as
  // "<record name>: <why>". Never written to a file or a record.
  std::vector<std::string> unreadableRecords;

  // One requirement per secret the servers refer to in `env` or `headers`, by name in code-point
  // order; each server counts once per secret. Descriptions come from the map ("" when missing).
  static std::vector<SecretRequirement> requiredSecretsIn(
      const std::vector<PortableServer>& servers,
      const std::map<std::string, std::string>& descriptions);

  bool operator==(const PortableSetup&) const = default;
};

// What applying a setup did.
struct ApplyReport {
  std::vector<std::string> installed;
  std::vector<std::string> skipped;
  std::vector<std::string> secretsStored;
  std::vector<std::string> warnings;
  // Chosen servers, rules and skills left out because this computer holds them already, each by
  // the name it has here, in the setup's order (servers, then rules, then skills).
  std::vector<std::string> alreadyPresent;
  // The rules and skills written, each by the name it has here (a copy by its new name), in the
  // setup's order, rules first.
  std::vector<std::string> added;
  // The servers stored switched off and marked because an agent wrote them and no one had
  // switched them on in Varno, each by the name it has here; they are not started.
  std::vector<std::string> keptOffForAgent;

  bool operator==(const ApplyReport&) const = default;
};

}  // namespace varno
