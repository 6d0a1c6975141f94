/*
 * Writes the chosen parts of a setup into the live stores and reports what became of them.
 * writeSetup handles servers, secrets, rules and skills in turn, notes in a local Written which
 * stores changed, and merges that into written_ under mutex_. publish later takes the merged state
 * out and reloads the managers concerned, so a caller has to call it after writing. The server
 * step also relies on a map of held entries, read once per write and extended as servers are
 * stored.
 */
#include "Sync/Setup/LiveSetupApplier.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Sync/EnvironmentReferences.hpp"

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

std::string keptOffForAgent(const std::string& name) {
  return quoted(shownOnOneLine(name, 60)) +
         " was added or changed by an agent and not yet switched on in Varno \u2014 it stays off "
         "until you switch it on.";
}

// "review.md" gives "review"; a name without the ending stays whole.
std::string stemOf(const std::string& filename) {
  return filename.ends_with(".md") ? filename.substr(0, filename.size() - 3) : filename;
}

}  // namespace

LiveSetupApplier::LiveSetupApplier(MCPServerManager& servers, VaultManager& vault,
                                   SystemRuleManager& rules, AgentSkillManager& skills)
    : servers_(servers), vault_(vault), rules_(rules), skills_(skills) {}

std::optional<std::string> SetupApplier::refusal(const PortableServer& server) {
  return environmentReferenceRefusal(server);
}

bool SetupApplier::runsHere(const PortableServer& server, const PortableSetup& setup) const {
  if (server.portability.kind == Portability::Kind::portable) return true;
  // What is local to one computer (an absolute path, a script named by its path) differs from one
  // computer to the next, not on the computer that wrote it: there it runs while its program, and
  // every file its arguments name by absolute path, are still there.
  if (server.transport.kind != Transport::Kind::local) return false;
  // An empty id cannot show that the setup was made here, and without that test it would match an
  // empty note. A missing note compares unequal to any id, so it also gives false.
  const std::string here = computerID();
  if (here.empty() || !setup.origin || setup.origin->note != here) return false;
  // Passed to the filesystem calls so that they do not throw. A failed lookup then reads as "not
  // there" and the answer is false.
  std::error_code error;
  const auto executable = [&error](const std::filesystem::path& program) {
    // access alone would also accept a directory that may be searched, hence the test for a
    // regular file.
    return program.is_absolute() && std::filesystem::is_regular_file(program, error) &&
           ::access(program.c_str(), X_OK) == 0;
  };
  const std::string& command = server.transport.command;
  // A command with a slash is a path, not a name to search for. A relative one such as "./run"
  // fails in executable, because it would depend on the working directory.
  if (command.find('/') != std::string::npos) {
    if (!executable(command)) return false;
  } else {
    const char* path = std::getenv("PATH");
    const auto found =
        programOnSearchPath(command, path ? std::optional<std::string_view>(path) : std::nullopt);
    // A relative search result is made absolute first, or executable would turn it down.
    if (!found || !executable(std::filesystem::absolute(*found, error))) return false;
  }
  // An argument counts as a path only when it begins with "/": "/srv/tool.js" must exist, while
  // "-y" passes. An empty argument list passes too.
  return std::ranges::all_of(server.transport.args, [&error](const std::string& argument) {
    return !argument.starts_with("/") || std::filesystem::exists(argument, error);
  });
}

ApplyReport LiveSetupApplier::write(const PortableSetup& setup, const ImportChoices& choices) {
  return writeSetup(setup, nullptr, choices);
}

ApplyReport LiveSetupApplier::writeTaking(PortableSetup setup, const ImportChoices& choices) {
  // The setup is this call's own, so its skills may be emptied. Both arguments refer to the same
  // object: writeSkills reads names through the const reference and moves the large texts out
  // through the pointer.
  return writeSetup(setup, &setup.skills, choices);
}

bool LiveSetupApplier::holdsSecret(const std::string& name) const { return vault_.exists(name); }

ApplyReport LiveSetupApplier::writeSetup(const PortableSetup& setup,
                                         std::vector<PortableSkill>* taken,
                                         const ImportChoices& choices) {
  ApplyReport report;
  // Kept local so that mutex_ is held only for the merge at the end, not while the stores are
  // being written.
  Written written;
  std::map<std::string, MCPServerJSON> held = heldServers();
  for (const auto& server : setup.servers) {
    // Never added, ticked or not: named, so the user learns how to add it.
    if (auto refused = refusal(server)) {
      report.warnings.push_back(std::move(*refused));
    } else if (choices.selectedServers.contains(server.name)) {
      writeServer(server, choices, held, report, written);
    } else {
      report.skipped.push_back(server.name);
    }
  }
  writeSecrets(setup, choices, report);
  // Only secrets that were really stored ask for a reload; failed ones appear as warnings.
  written.secrets = !report.secretsStored.empty();
  if (choices.includeRules) writeRules(setup, report, written);
  if (choices.includeSkills) writeSkills(setup, taken, report, written);

  std::lock_guard lock(mutex_);
  // Appended and OR-ed, not assigned, because several writes may come before one publish.
  written_.harvest.insert(written_.harvest.end(), written.harvest.begin(), written.harvest.end());
  written_.servers = written_.servers || written.servers;
  written_.secrets = written_.secrets || written.secrets;
  written_.rules = written_.rules || written.rules;
  written_.skills = written_.skills || written.skills;
  return report;
}

void LiveSetupApplier::publish() {
  Written written;
  {
    std::lock_guard lock(mutex_);
    // Taken and reset in one step, with the lock released before the managers are called. A write
    // that merges after this is kept for the next publish, and a repeated publish with nothing new
    // does nothing.
    written = std::exchange(written_, Written{});
  }
  // Reloaded before the harvest below, which names servers that were only just stored.
  if (written.servers) servers_.loadServers();
  // The copy is harvested, never the server that was there before.
  for (const auto& name : written.harvest) servers_.harvestTools(name);
  if (written.secrets) vault_.load();
  if (written.rules) rules_.loadRules();
  if (written.skills) skills_.loadSkills();
}

std::map<std::string, MCPServerJSON> LiveSetupApplier::heldServers() const {
  try {
    // Reads the config file itself, not the list the manager has loaded.
    return RouterConfigJSON::fromJson(parseJson(readFile(servers_.routerConfigURL()))).mcpServers;
  } catch (const std::exception&) {
    // Missing or unreadable: nothing counts as held, and the store refuses to write an
    // unreadable file.
    return {};
  }
}

void LiveSetupApplier::writeServer(const PortableServer& server, const ImportChoices& choices,
                                   std::map<std::string, MCPServerJSON>& held, ApplyReport& report,
                                   Written& written) {
  if (!isValidServerName(server.name)) {
    report.warnings.push_back(refusedName(server.name));
    return;
  }

  const MCPServerJSON entry = server.toJSON();
  const auto existing = held.find(server.name);
  const bool existed = existing != held.end();
  // The same definition under the same name, or under the name of a copy an earlier import
  // made of it, is a server this computer has: a copy would only start it twice. One kept off
  // because an agent wrote it (the store's mark) is off for that reason alone, so its switch is
  // not part of what it is.
  if (existed) {
    const std::map<std::string, std::string> marked = servers_.readAgentMarks();
    // Tries the candidate names in order; the first one missing from held ends the search, and the
    // server is then stored.
    for (int copy = 0;; ++copy) {
      const std::string name = restoredName::serverCandidate(server.name, copy);
      const auto found = held.find(name);
      if (found == held.end()) break;
      // The held entry takes the same trip through from and toJSON as the incoming one, so only
      // real differences count. An entry without exposure equals one that says "routed", for
      // example. The name does not matter here, as toJSON leaves it out.
      PortableServer here = PortableServer::from(server.name, found->second);
      // A marked server that is off thus matches an incoming one that is on. Without the mark, off
      // against on is a difference, and the search goes on.
      if (here.disabled && marked.contains(name)) here.disabled = server.disabled;
      if (here.toJSON() == entry) {
        report.alreadyPresent.push_back(name);
        // Ends before anything is stored, so the server is reported as present only, not as
        // installed, and gives no warnings about secrets.
        return;
      }
    }
  }
  // An agent's entry nobody here has seen: stored off and marked, and never started.
  const auto stored = server.addedByAgent ? servers_.writeAgentMarkedServer(server.name, entry)
                                          : servers_.writeRestoredServer(server.name, entry);
  if (stored) {
    // Later servers of the same setup must see this one: if the setup lists a definition twice,
    // the second finds the first and is not stored again.
    held.insert_or_assign(*stored, entry);
    written.servers = true;
    if (server.addedByAgent) {
      report.keptOffForAgent.push_back(*stored);
      report.warnings.push_back(keptOffForAgent(*stored));
    } else {
      written.harvest.push_back(*stored);
    }
  }
  report.installed.push_back(server.name);
  if (stored ? *stored != server.name : existed) {
    report.warnings.push_back(alreadyExisted(
        server.name, stored.value_or(restoredName::serverCandidate(server.name, 1))));
  }
  for (const auto& secret : unfilledSecrets(server, choices)) {
    report.warnings.push_back(quoted(server.name) + " needs secret " + quoted(secret) +
                              ", which wasn't provided \u2014 you'll be prompted when it first "
                              "runs.");
  }
}

// The secrets the server refers to in env or headers that have no typed value, sorted by name. The
// set makes a secret used in both places give one warning.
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
    // A missing value and an empty one count alike, in line with writeSecrets, which skips empty
    // values.
    if (typed == choices.secretValues.end() || typed->second.empty()) unfilled.push_back(name);
  }
  return unfilled;
}

void LiveSetupApplier::writeSecrets(const PortableSetup& setup, const ImportChoices& choices,
                                    ApplyReport& report) const {
  std::map<std::string, std::string> descriptions;
  for (const auto& required : setup.requiredSecrets) {
    // emplace keeps the first description when a name is repeated.
    descriptions.emplace(required.name, required.description);
  }
  // Goes by the typed values, not by the required list, so a name the setup does not describe is
  // stored with an empty description.
  for (const auto& [name, value] : choices.secretValues) {
    if (value.empty()) continue;
    const auto description = descriptions.find(name);
    if (vault_.writeSecret(name, value,
                           description == descriptions.end() ? "" : description->second)) {
      report.secretsStored.push_back(name);
    } else {
      // One failure becomes a warning and the loop goes on with the other secrets.
      report.warnings.push_back("Couldn't store secret " + quoted(name) + " in the Vault.");
    }
  }
}

void LiveSetupApplier::writeRules(const PortableSetup& setup, ApplyReport& report,
                                  Written& written) const {
  std::vector<SystemRuleManager::IncomingRule> incoming;
  incoming.reserve(setup.rules.size());
  for (const auto& rule : setup.rules) {
    if (!isUsableIncomingFileName(rule.filename)) {
      report.warnings.push_back(refusedFileName(rule.filename));
      continue;
    }
    incoming.push_back({rule.filename, rule.markdown, rule.isActive, rule.isGlobal});
  }
  const auto outcomes = rules_.writeIncomingRules(incoming);
  // Results are matched by position with incoming, not with setup.rules, where refused names would
  // shift them. With rules a, a refused one, and b, outcomes[1] belongs to b, which is
  // setup.rules[2].
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    const auto& outcome = outcomes[index];
    const std::string& filename = incoming[index].filename;
    using Outcome = SystemRuleManager::RestoredRule::Outcome;
    if (outcome.outcome == Outcome::alreadyPresent) {
      report.alreadyPresent.push_back(outcome.filename);
    } else if (outcome.outcome == Outcome::added) {
      written.rules = true;
      report.added.push_back(outcome.filename);
      // A different name coming back means that the rule was stored as a copy.
      if (outcome.filename != filename) {
        report.warnings.push_back(alreadyExisted(filename, outcome.filename));
      }
    }
  }
}

void LiveSetupApplier::writeSkills(const PortableSetup& setup, std::vector<PortableSkill>* taken,
                                   ApplyReport& report, Written& written) const {
  std::vector<AgentSkillManager::IncomingSkill> incoming;
  incoming.reserve(setup.skills.size());
  for (std::size_t index = 0; index < setup.skills.size(); ++index) {
    const PortableSkill& skill = setup.skills[index];
    if (!isUsableIncomingFileName(skill.filename)) {
      report.warnings.push_back(refusedFileName(skill.filename));
      continue;
    }
    AgentSkillManager::IncomingSkill item{stemOf(skill.filename), {}, {}, skill.active};
    if (taken != nullptr) {
      // taken is the same list as setup.skills, so one index serves both. Only texts and assets
      // are moved out; the filename stays readable through skill.
      PortableSkill& owned = (*taken)[index];
      item.markdown = std::move(owned.markdown);
      if (owned.assets) {
        for (auto& asset : *owned.assets) {
          item.assets.push_back({std::move(asset.relativePath), std::move(asset.data), asset.mode});
        }
      }
    } else {
      // The caller keeps this setup, so its texts and assets are copied.
      item.markdown = skill.markdown;
      for (const auto& asset : skill.assets.value_or(std::vector<PortableSkillAsset>{})) {
        item.assets.push_back({asset.relativePath, asset.data, asset.mode});
      }
    }
    incoming.push_back(std::move(item));
  }
  const auto outcomes = skills_.writeIncomingSkills(incoming);
  // Matched by position with incoming, as for rules, since refused skills never got there.
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    const auto& outcome = outcomes[index];
    const std::string& stem = incoming[index].name;
    using Outcome = AgentSkillManager::InstalledSkill::Outcome;
    if (outcome.outcome == Outcome::alreadyPresent) {
      report.alreadyPresent.push_back(outcome.stem);
    } else if (outcome.outcome == Outcome::failed) {
      report.warnings.push_back("Couldn't install skill " + quoted(stem) + ".");
    } else {
      written.skills = true;
      report.added.push_back(outcome.stem);
      std::string slug = AgentSkillManager::titleSlug(stem);
      if (slug.empty()) slug = "skill";
      // Compared with the slug, not with the incoming name, so that a change made by slugging
      // alone is not reported as a copy. A name that yields no slug is compared as "skill".
      if (outcome.stem != slug) report.warnings.push_back(alreadyExisted(stem, outcome.stem));
    }
  }
}

}  // namespace varno
