#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Managers/Account/AccountIdentity.hpp"
#include "Managers/Network/HttpGet.hpp"
#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Shell/ShellEvents.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno::testing {

// A window's services over a temporary home: settings in memory, a manual dispatcher, a trash
// of its own, and the main window's managers over the home's store (the vault over an
// in-memory keyring, a wiring manager whose login shell answers at once, a refresh-all harvest
// that only counts its runs).
class WidgetTest : public TemporaryHomeTest {
 protected:
  // The registry is never reached: every request fails at once, so the catalog keeps what
  // installed-meta.json says.
  class OfflineHttpGet final : public HttpGet {
   public:
    HttpReply get(const std::string&, const HttpRequestLimits&, std::stop_token) override {
      return HttpReply{503, {}};
    }
  };

  WidgetTest()
      : defaults_(storage_),
        trash_(std::make_unique<TrashManager>(home_ / ".agent" / ".trash", dispatcher_, restorer_)),
        servers_(home_, guard_, defaults_, dispatcher_),
        skills_(home_, guard_),
        rules_(home_, guard_),
        vaultFeature_(defaults_),
        keychain_(secretStore_, vaultFeature_),
        vault_(keychain_),
        wiring_(home_, defaults_, dispatcher_, wiringOptions()),
        account_(dispatcher_, accountOptions(home_)),
        shell_{servers_, skills_,          rules_,
               vault_,   keychain_,        wiring_,
               events_,  home_ / ".agent", [this] { ++harvests_; },
               account_, nullptr,          nullptr},
        registry_("http://registry.invalid/v0/servers", offline_),
        catalog_(home_ / "support" / "installed-meta.json", registry_, dispatcher_),
        context_{defaults_, dispatcher_, *trash_, nullptr, &shell_, nullptr} {
    // Deleting goes to the trash, as in the application.
    servers_.setTrash(trash_.get());
    skills_.setTrash(trash_.get());
    rules_.setTrash(trash_.get());
    shell_.catalog = &catalog_;
    shell_.registryClient = &registry_;
    shell_.skillsClient = &skillsClient_;
  }

  // "Mira Qell", whose picture is looked for only inside the temporary home.
  static AccountIdentity::Options accountOptions(const std::filesystem::path& home) {
    AccountIdentity::Options options;
    options.account = AccountIdentity::Account{"mira", "Mira Qell,,,"};
    options.home = home;
    options.accountsServiceIcons = home / "icons";
    return options;
  }

  static WiringManager::Options wiringOptions() {
    WiringManager::Options options;
    options.loginShell = [](const std::string&) -> std::optional<std::string> {
      return std::string("/usr/bin:/bin");
    };
    return options;
  }

  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  ManagerTrashRestorer restorer_;  // never asked to restore here
  std::unique_ptr<TrashManager> trash_;
  SelfWriteGuard guard_;
  MCPServerManager servers_;
  AgentSkillManager skills_;
  SystemRuleManager rules_;
  InMemorySecretStore secretStore_;
  VaultFeature vaultFeature_;
  VaultKeychain keychain_;
  VaultManager vault_;
  WiringManager wiring_;
  ShellEvents events_;
  AccountIdentity account_;
  std::atomic<int> harvests_ = 0;
  ShellManagers shell_;
  OfflineHttpGet offline_;
  RegistryClient registry_;
  // No search service address: every search fails at once.
  SkillsRegistryClient skillsClient_{Endpoints{}, offline_};
  ServerCatalog catalog_;
  AppContext context_;
};

}  // namespace varno::testing
