#include "QuorlMCPRouterExecutable/VaultInject.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/SecretRedaction.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPOps/RouterMiddleware.hpp"
#include "QuorlMCPRouterExecutable/InjectedCommand.hpp"
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr const char* kToolName = "vault_inject";
constexpr const char* kValueVariablePrefix = "VARNO_VAULT_VALUE_";

// The text an environment value stands for: a string as it is, anything else as compact JSON.
std::string environmentText(const AnyCodable& value) {
  if (value.is_string()) return value.get<std::string>();
  try {
    return compactJson(value);
  } catch (const std::exception&) {
    return {};
  }
}

// One output's section of the answer, as the agent may see it: secrets hidden (in the bytes as
// the command wrote them), then what is not UTF-8 shown as U+FFFD, which the heading says, so
// an output in another encoding is neither lost unannounced nor taken for the command's own
// text. Nothing for an empty output.
std::string outputSection(std::string_view label, const std::string& bytes,
                          const std::set<std::string>& secrets) {
  if (bytes.empty()) return {};
  const std::string redacted = redactSecrets(bytes, secrets);
  if (isValidUtf8(redacted)) return "\n\n--- " + std::string(label) + " ---\n" + redacted;
  return "\n\n--- " + std::string(label) + " (not UTF-8: what is not is shown as \uFFFD) ---\n" +
         decodeUtf8Lossy(redacted);
}

}  // namespace

ToolAnswer vaultInjectTool(const AnyCodable& arguments, const StoreManager& store) {
  const auto command = stringArgument(arguments, "command");
  if (!command || command->empty()) {
    return ToolAnswer::failure(kInvalidParamsCode, "Missing required 'command' parameter");
  }
  std::optional<std::string> cwd = stringArgument(arguments, "cwd");
  if (cwd && cwd->empty()) cwd.reset();

  // Every reference is asked for before deciding, so the user sees each consent request.
  std::set<std::string> secrets;
  std::vector<std::string> unresolved;
  // A value pasted into the command text would be shell code (a secret holding "; rm …" or a
  // quote): each reference becomes a quoted expansion of a variable that carries the value.
  std::map<std::string, std::string> valueVariables;
  std::string shellCommand;
  std::map<std::string, std::string> environment;
  try {
    shellCommand = VaultSecretResolver::resolve(
        *command, [&](const std::string& name) -> std::optional<std::string> {
          const std::size_t unresolvedBefore = unresolved.size();
          std::string value = VaultSecretResolver::resolveForInjection(
              "${vault:" + name + "}", *command, cwd, kToolName, secrets, unresolved);
          if (unresolved.size() != unresolvedBefore) return std::nullopt;
          const std::string variable = kValueVariablePrefix + std::to_string(valueVariables.size());
          valueVariables.emplace(variable, std::move(value));
          return "\"${" + variable + "}\"";
        });
    if (const auto envVars = arguments.find("env_vars");
        envVars != arguments.end() && envVars->is_object()) {
      for (const auto& [name, value] : envVars->items()) {
        environment[name] = VaultSecretResolver::resolveForInjection(
            environmentText(value), *command, cwd, kToolName, secrets, unresolved);
      }
    }
  } catch (const VaultBrokerFailure& failure) {
    // Nobody could be asked: the agent learns why at once.
    RouterMiddleware::logCall(kToolName, false, "undecided: " + failure.secretName(), store);
    return ToolAnswer::failedText(
        "vault_inject aborted: " +
        UnresolvedSecretsError::undecidedText(failure.secretName(), failure.what()) +
        ". The command was NOT run.");
  }

  if (!unresolved.empty()) {
    RouterMiddleware::logCall(
        kToolName, false, "denied/unresolved: " + UnresolvedSecretsError::joinedNames(unresolved),
        store);
    return ToolAnswer::failedText(
        "vault_inject aborted: " + UnresolvedSecretsError::reasonText(unresolved) +
        ". The command was NOT run.");
  }

  InjectedCommand::Outcome outcome;
  try {
    outcome = InjectedCommand::run(shellCommand, environment, valueVariables, cwd);
  } catch (const std::exception& error) {
    // The error names the failing step and the system's reason, never the command.
    const std::string description = error.what();
    RouterMiddleware::logCall(kToolName, false, "spawn failed: " + description, store);
    return ToolAnswer::failedText("vault_inject failed to start the command: " + description);
  }

  const int status = outcome.termination.code;
  RouterMiddleware::logCall(kToolName, status == 0, std::nullopt, store);
  return ToolAnswer::text("Exit code: " + std::to_string(status) +
                          outputSection("stdout", outcome.standardOutput, secrets) +
                          outputSection("stderr", outcome.standardError, secrets));
}

}  // namespace varno
