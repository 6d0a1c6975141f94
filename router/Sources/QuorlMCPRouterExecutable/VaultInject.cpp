#include "QuorlMCPRouterExecutable/VaultInject.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QuorlMCP/Stdio/StartEnvironment.hpp"
#include "QuorlMCP/Vault/InjectedCommandContext.hpp"
#include "QuorlMCP/Vault/SecretRedaction.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCP/Vault/VaultRefusals.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPOps/RouterMiddleware.hpp"
#include "QuorlMCPRouterExecutable/CommandReferences.hpp"
#include "QuorlMCPRouterExecutable/InjectedCommand.hpp"
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr const char* kToolName = "vault_inject";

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
                          const HiddenForms& secrets) {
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
  std::map<std::string, std::string> envVars;
  if (const auto given = arguments.find("env_vars");
      given != arguments.end() && given->is_object()) {
    for (const auto& [name, value] : given->items()) envVars[name] = environmentText(value);
  }
  // It exists to run a command with secrets: any other command would run as the user with no
  // panel, and such a command could read every secret from the unlocked keyring itself. Nothing
  // starts and nobody is asked.
  const bool usesVault = VaultSecretResolver::holdsReference(*command) ||
                         std::any_of(envVars.begin(), envVars.end(), [](const auto& entry) {
                           return VaultSecretResolver::holdsReference(entry.second);
                         });
  if (!usesVault) {
    RouterMiddleware::logCall(kToolName, false, "refused: no vault reference", store);
    return ToolAnswer::failedText(kNoVaultReferenceText);
  }
  // Where each reference of the command stands decides how its value is given there; one that
  // no form can reach is refused before anybody is asked, with how to write it.
  const CommandReferences::Reading references = CommandReferences::read(*command);
  if (references.refusal) {
    RouterMiddleware::logCall(kToolName, false, "refused: a reference out of the shell's reach",
                              store);
    return ToolAnswer::failedText(*references.refusal);
  }
  // What the user approves, and what a remembered approval holds for: the command, the folder
  // it runs in, its env_vars, the program its first word runs and the code its environment
  // loads. It runs in that very folder.
  // Its start environment, made once: the router's own with the env_vars laid over it, as
  // written for the request, then filled for the run.
  StartEnvironment startEnvironment(envVars, InjectedCommand::setByRun);
  const VaultRequestContext context =
      injectedCommandContext(*command, cwd, envVars, startEnvironment);
  // Each secret once, however often the command and its env_vars name it.
  const VaultSecretResolver::Lookup vault = VaultSecretResolver::askingOncePerName(
      [&context](const std::string& name) { return VaultSecretResolver::lookUp(name, context); });

  // Every reference is asked for before deciding, so the user sees each consent request.
  std::set<std::string> secrets;
  std::vector<std::string> unresolved;
  // A value pasted into the command text would be shell code (a secret holding "; rm …" or a
  // quote): each reference becomes an expansion of a variable that carries the value, written as
  // the place it stands in takes it (CommandReferences).
  std::map<std::string, std::string> valueVariables;
  std::vector<std::string> variables;
  std::string shellCommand;
  std::vector<std::string> filledEnvVars;
  const VaultRefusals refusals;
  try {
    for (const CommandReferences::Reference& reference : references.references) {
      const std::size_t unresolvedBefore = unresolved.size();
      std::string value = VaultSecretResolver::resolveTracking("${vault:" + reference.name + "}",
                                                               vault, secrets, unresolved);
      const std::string variable =
          InjectedCommand::kValueVariablePrefix + std::to_string(variables.size());
      if (unresolved.size() == unresolvedBefore) valueVariables.emplace(variable, std::move(value));
      variables.push_back(variable);
    }
    shellCommand = CommandReferences::placed(
        *command, references, [&variables](std::size_t index) { return variables[index]; });
    for (const auto& entry : envVars) {
      filledEnvVars.push_back(
          VaultSecretResolver::resolveTracking(entry.second, vault, secrets, unresolved));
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
        "vault_inject aborted: " +
        UnresolvedSecretsError::reasonText(unresolved, refusals.causes()) +
        ". The command was NOT run.");
  }

  const std::optional<std::string> pathBefore(startEnvironment.path());
  startEnvironment.fillOverlay(filledEnvVars);
  // A PATH that took a secret's value finds the command's program only now: it must be the one
  // the vault was told of, as for a server's start.
  if (startEnvironment.path() != pathBefore &&
      !runsWhatWasAsked(context,
                        commandProgramOnPath(*command, *context.cwd, startEnvironment.path()),
                        startEnvironment.path())) {
    RouterMiddleware::logCall(kToolName, false, "program changed by a filled PATH", store);
    return ToolAnswer::failedText(
        "vault_inject aborted: the program it runs is not the one its Vault secrets were "
        "approved for once they are filled in. The command was NOT run.");
  }

  InjectedCommand::Outcome outcome;
  try {
    outcome = InjectedCommand::run(shellCommand, std::move(startEnvironment).takeEntries(),
                                   valueVariables, context.cwd);
  } catch (const std::exception& error) {
    // The error names the failing step and the system's reason, never the command.
    const std::string description = error.what();
    RouterMiddleware::logCall(kToolName, false, "spawn failed: " + description, store);
    return ToolAnswer::failedText("vault_inject failed to start the command: " + description);
  }

  const int status = outcome.termination.code;
  RouterMiddleware::logCall(kToolName, status == 0, std::nullopt, store);
  // Each secret exactly as given, however short (it came from the vault), and in the forms a
  // server's texts are searched for too: a command that prints it percent-encoded or decoded (a
  // url it built, say), JSON-escaped or inside base64 (a "Basic" header curl shows) shows it no
  // more than one that prints it as it is.
  HiddenForms hidden;
  for (const std::string& secret : secrets) {
    hidden.addExactly(secret);
    hidden.addFilledValue(secret);
  }
  return ToolAnswer::text("Exit code: " + std::to_string(status) +
                          outputSection("stdout", outcome.standardOutput, hidden) +
                          outputSection("stderr", outcome.standardError, hidden));
}

}  // namespace varno
