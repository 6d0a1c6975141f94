/*
 * Builds the objects the onboarding flow works on and hands them out as one bundle. The secret
 * vault feeds the clients, the library feeds the ingest and the ingest feeds the content, so the
 * members must stay declared in that order.
 */
#include "Managers/Onboarding/LiveOnboardingServices.hpp"

#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/VaultFeature.hpp"

namespace varno {

LiveOnboardingServices::LiveOnboardingServices(Parts parts)
    : secretVault_(parts.secrets, parts.keychain),
      clients_(
          parts.wiring, &secretVault_, [&vault = parts.vault] { return vault.isEnabled(); },
          parts.servers, std::move(parts.handOver)),
      library_(parts.skills,
               [rules = parts.rules](const RuleTarget& target) -> std::optional<std::size_t> {
                 if (!rules) return std::nullopt;
                 const auto length = rules->importExisting(target);
                 // A negative length counts as no import, since the cast below would turn -1 into
                 // a huge size.
                 if (!length || *length < 0) return std::nullopt;
                 return static_cast<std::size_t>(*length);
               }),
      ingest_(parts.home, parts.agentRoot, parts.skills.skillsDirectory(), library_),
      content_(ingest_),
      vault_(parts.vault),
      startBroker_(std::move(parts.startBroker)) {}

OnboardingModel::Services LiveOnboardingServices::services() {
  return {snapshot_, clients_, content_, vault_, startBroker_};
}

}  // namespace varno
