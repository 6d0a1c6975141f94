#include "Sync/Setup/LiveSetupApplier.hpp"

#include <algorithm>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

namespace {

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

std::string alreadyExisted(const std::string& name, const std::string& copy) {
  return quoted(name) + " already existed \u2014 added as a copy (" + quoted(copy) + ").";
}

std::string refusedName(const std::string& name) {
  // A name from a pack or a sync: shown without control characters, cut after 60 bytes.
  return quoted(shownOnOneLine(name, 60)) +
         " was not added \u2014 a server name must be one file name on one line, at most 200 "
         "bytes, without \u201C/\u201D and not \u201C.\u201D or \u201C..\u201D.";
}

std::string refusedFileName(const std::string& name) {
  return quoted(shownOnOneLine(name, 60)) +
         " was not added \u2014 not a usable file name: one file name, without control "
         "characters.";
}

std::string stemOf(const std::string& filename) {
  return filename.ends_with(".md") ? filename.substr(0, filename.size() - 3) : filename;
}

}  // namespace

LiveSetupApplier::LiveSetupApplier(MCPServerManager& servers, VaultManager& vault,
                                   SystemRuleManager& rules, AgentSkillManager& skills)
    : servers_(servers), vault_(vault), rules_(rules), skills_(skills) {}

ApplyReport LiveSetupApplier::apply(const PortableSetup& setup, const ImportChoices& choices) {
  ApplyReport report;
  for (const auto& server : setup.servers) {
    if (choices.selectedServers.contains(server.name)) {
      applyServer(server, choices, report);
    } else {
      report.skipped.push_back(server.name);
    }
  }
  applySecrets(setup, choices, report);
  if (choices.includeRules) {
    for (const auto& rule : setup.rules) {
      if (!isUsableIncomingFileName(rule.filename)) {
        report.warnings.push_back(refusedFileName(rule.filename));
        continue;
      }
      rules_.restoreRule(rule.filename, rule.markdown, rule.isActive, rule.isGlobal);
    }
  }
  if (choices.includeSkills) {
    for (const auto& skill : setup.skills) applySkill(skill, report);
  }
  return report;
}

void LiveSetupApplier::applyServer(const PortableServer& server, const ImportChoices& choices,
                                   ApplyReport& report) {
  if (!isValidServerName(server.name)) {
    report.warnings.push_back(refusedName(server.name));
    return;
  }
  const auto& listed = servers_.servers();
  const bool existed = std::any_of(listed.begin(), listed.end(), [&](const MCPServer& other) {
    return other.name == server.name;
  });
  const auto stored = servers_.restoreServer(server.name, server.toJSON());
  // The copy is harvested, never the server that was there before.
  if (stored) servers_.harvestTools(*stored);
  report.installed.push_back(server.name);
  if (stored ? *stored != server.name : existed) {
    report.warnings.push_back(
        alreadyExisted(server.name, stored.value_or(server.name + " (restored)")));
  }
  for (const auto& secret : unfilledSecrets(server, choices)) {
    report.warnings.push_back(quoted(server.name) + " needs secret " + quoted(secret) +
                              ", which wasn't provided \u2014 you'll be prompted when it first "
                              "runs.");
  }
}

std::vector<std::string> LiveSetupApplier::unfilledSecrets(const PortableServer& server,
                                                           const ImportChoices& choices) {
  std::set<std::string> names;
  for (const auto* values : {&server.env, &server.headers}) {
    for (const auto& [key, value] : *values) {
      if (value.kind == ConfigValue::Kind::secretRef) names.insert(value.text);
    }
  }
  std::vector<std::string> unfilled;
  for (const auto& name : names) {
    const auto typed = choices.secretValues.find(name);
    if (typed == choices.secretValues.end() || typed->second.empty()) unfilled.push_back(name);
  }
  return unfilled;
}

void LiveSetupApplier::applySecrets(const PortableSetup& setup, const ImportChoices& choices,
                                    ApplyReport& report) {
  std::map<std::string, std::string> descriptions;
  for (const auto& required : setup.requiredSecrets) {
    descriptions.emplace(required.name, required.description);
  }
  for (const auto& [name, value] : choices.secretValues) {
    if (value.empty()) continue;
    const auto description = descriptions.find(name);
    if (vault_.addSecret(name, value,
                         description == descriptions.end() ? "" : description->second)) {
      report.secretsStored.push_back(name);
    } else {
      report.warnings.push_back("Couldn't store secret " + quoted(name) + " in the Vault.");
    }
  }
}

void LiveSetupApplier::applySkill(const PortableSkill& skill, ApplyReport& report) {
  if (!isUsableIncomingFileName(skill.filename)) {
    report.warnings.push_back(refusedFileName(skill.filename));
    return;
  }
  const std::string stem = stemOf(skill.filename);
  std::vector<SkillAsset> assets;
  for (const auto& asset : skill.assets.value_or(std::vector<PortableSkillAsset>{})) {
    assets.push_back({asset.relativePath, asset.data});
  }
  const auto stored = skills_.installSkill(stem, skill.markdown, assets, skill.active, false);
  if (!stored) {
    report.warnings.push_back("Couldn't install skill " + quoted(stem) + ".");
    return;
  }
  std::string slug = AgentSkillManager::titleSlug(stem);
  if (slug.empty()) slug = "skill";
  if (*stored != slug) report.warnings.push_back(alreadyExisted(stem, *stored));
}

}  // namespace varno
