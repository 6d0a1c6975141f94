/*
 * Replaces "${vault:NAME}" references in a text with the values a lookup gives, leaving those
 * without a value as written. One scanning loop serves all the forms; they differ in the lookup
 * handed to it, which may ask the broker, remember answers, or note secrets and unresolved names.
 * Refusals are recorded in VaultRefusals for the error text, while a broker that could not decide
 * ends the scan with an exception.
 */
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCP/Vault/VaultRefusals.hpp"

namespace varno {
namespace {
constexpr std::string_view kPrefix = "${vault:";
constexpr double kBrokerTimeoutSeconds = 120;
}  // namespace

std::string VaultSecretResolver::resolve(std::string_view text, const Lookup& lookup) {
  if (text.find(kPrefix) == std::string_view::npos) return std::string(text);
  std::string result;
  std::string_view rest = text;
  while (true) {
    const std::size_t start = rest.find(kPrefix);
    if (start == std::string_view::npos) break;
    result.append(rest.substr(0, start));
    // In "k=${vault:DB}!" the prefix starts at 2 and is 8 long, so the name starts at 10, the
    // brace is at 12 and the scan goes on at "!".
    const std::size_t end = rest.find('}', start + kPrefix.size());
    if (end == std::string_view::npos) {
      // An unclosed reference stays literal. The text before it is already in `result`, so it is
      // dropped from `rest` to keep it from being appended twice.
      rest.remove_prefix(start);
      break;
    }
    const std::string name(rest.substr(start + kPrefix.size(), end - start - kPrefix.size()));
    if (std::optional<std::string> value = lookup(name)) {
      // The value goes straight to `result` and is not scanned again, so a secret that itself
      // contains "${vault:" is not expanded.
      result.append(*value);
    } else {
      result.append(kPrefix).append(name).append("}");
    }
    rest.remove_prefix(end + 1);
  }
  result.append(rest);
  return result;
}

bool VaultSecretResolver::holdsReference(std::string_view text) {
  bool holds = false;
  // The lookup runs only for a closed reference, so "${vault:X" alone gives false. Nothing is
  // asked of the broker.
  resolve(text, [&holds](const std::string&) {
    holds = true;
    return std::nullopt;
  });
  return holds;
}

std::string VaultSecretResolver::resolve(std::string_view text,
                                         const std::optional<std::string>& server) {
  return resolve(text, [&](const std::string& name) { return lookUp(name, server); });
}

std::optional<std::string> VaultSecretResolver::lookUp(const std::string& name,
                                                       const std::optional<std::string>& server) {
  return lookUp(name, VaultRequestContext{.server = server});
}

std::optional<std::string> VaultSecretResolver::lookUp(const std::string& name,
                                                       const VaultRequestContext& context) {
  VaultBrokerClient::Answer answer = VaultBrokerClient::ask(name, context, kBrokerTimeoutSeconds);
  // Thrown rather than returned, so that "nobody was asked" is not mistaken for a refusal. A
  // refusal gives no value, and its cause is kept for the collector on this thread, if there is
  // one.
  if (answer.failure) throw VaultBrokerFailure(name, *answer.failure);
  if (!answer.value && answer.refusal) VaultRefusals::record(name, std::move(*answer.refusal));
  return std::move(answer.value);
}

VaultSecretResolver::Lookup VaultSecretResolver::askingOncePerName(Lookup lookup) {
  struct Answers {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> byName;
  };
  // Copies of the returned function share one set of answers through the shared pointer. A missing
  // value is remembered too, so a refused name is not asked again; a lookup that throws leaves
  // nothing behind, and the next call asks anew.
  return [lookup = std::move(lookup), answers = std::make_shared<Answers>()](
             const std::string& name) -> std::optional<std::string> {
    {
      std::lock_guard lock(answers->mutex);
      if (const auto known = answers->byName.find(name); known != answers->byName.end()) {
        return known->second;
      }
    }
    // Asked unlocked: the broker's answer may take as long as the user does.
    std::optional<std::string> value = lookup(name);
    std::lock_guard lock(answers->mutex);
    // Two threads may both have asked for the same name meanwhile. emplace keeps the first answer
    // stored, and both return that one.
    return answers->byName.emplace(name, std::move(value)).first->second;
  };
}

VaultSecretResolver::Lookup VaultSecretResolver::tracking(const Lookup& lookup,
                                                          std::set<std::string>& secrets,
                                                          std::vector<std::string>& unresolved) {
  // Holds references only, so `lookup`, `secrets` and `unresolved` must outlive the returned
  // function.
  return [&lookup, &secrets, &unresolved](const std::string& name) {
    std::optional<std::string> value = lookup(name);
    if (!value) {
      // A name is added once per occurrence, repeats included. An empty value counts as resolved
      // but is not put among the secrets.
      unresolved.push_back(name);
    } else if (!value->empty()) {
      secrets.insert(*value);
    }
    return value;
  };
}

std::string VaultSecretResolver::resolveTracking(std::string_view text, const Lookup& lookup,
                                                 std::set<std::string>& secrets,
                                                 std::vector<std::string>& unresolved) {
  return resolve(text, tracking(lookup, secrets, unresolved));
}

std::string VaultSecretResolver::resolveForInjection(std::string_view text,
                                                     const std::string& command,
                                                     const std::optional<std::string>& cwd,
                                                     const std::string& server,
                                                     std::set<std::string>& secrets,
                                                     std::vector<std::string>& unresolved) {
  return resolveForInjection(text,
                             {.server = server,
                              .command = command,
                              .cwd = cwd,
                              .destinationKind = destinationKinds::command},
                             secrets, unresolved);
}

std::string VaultSecretResolver::resolveForInjection(std::string_view text,
                                                     const VaultRequestContext& context,
                                                     std::set<std::string>& secrets,
                                                     std::vector<std::string>& unresolved) {
  // Nothing is remembered between references here: a name that occurs twice in the text is asked
  // for twice.
  return resolveTracking(
      text, [&](const std::string& name) { return lookUp(name, context); }, secrets, unresolved);
}

}  // namespace varno
