#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Models/EnvRequirement.hpp"
#include "Models/RegistryServer.hpp"
#include "ViewModels/Servers/ServersTint.hpp"

namespace varno {

class MCPServerManager;
class ServerCatalog;
class VaultManager;

// The install inspector of a server the user picked on the registry tab: what the registry says
// of it, the variables (local package) or headers (remote endpoint) it asks for, and one button
// that installs it under its registry title. While the vault is on, typed secrets go into the
// vault first and the store entry holds "${vault:NAME}" instead, so a typed secret never
// reaches router_config.json; while it is off, nothing goes near the keyring: a typed secret
// stays in the entry as typed, and the form says so (newServerInputs::secretHome).
// After an install the registry facts are recorded in the installed-server catalog under the
// same title.
//
// Two things stop an install that would otherwise go wrong quietly: a typed secret the vault
// cannot store (nothing is installed, what was typed stays, a red line names the secret), and a
// title that cannot be a server name (the button stays off, a red line says why).
//
// Reads the server list and the vault each time it is asked, so a server installed or a secret
// added elsewhere shows at once; observers hear of those changes and of its own. Main thread
// only.
class RegistryInstallModel {
 public:
  // One variable or header as the form shows it.
  struct Field {
    std::string name;
    bool isSecret = false;
    bool isRequired = false;
    std::string_view symbol;  // "key.fill" for a secret, "slider.horizontal.3" otherwise
    ServersTint symbolTint = ServersTint::tertiary;  // orange when required
    // A secret the vault holds already: the reuse label instead of an input.
    bool reusesVault = false;
    // The input's placeholder.
    std::string prompt;
    // The description under the input; none when empty or when the vault's secret is reused.
    std::optional<std::string> note;
  };

  enum class Runs { endpoint, command, nothing };

  static constexpr std::string_view remoteTag = "REMOTE";
  static constexpr std::string_view remoteTagHelp =
      "Runs on the provider's servers, not your machine";
  static constexpr std::string_view warningTitle = "Runs on someone else's server";
  // The remote warning while the vault is on; warningMessage() gives the one to show.
  static constexpr std::string_view vaultWarningMessage =
      "This server is hosted by its provider, not run on your computer. Tool requests and their "
      "results are sent to the endpoint below. Only install remotes you trust; any auth token you "
      "enter is stored in your Vault.";
  static constexpr std::string_view warningSymbol = "exclamationmark.shield.fill";
  static constexpr std::string_view noPackageText =
      "No installable package in this registry entry.";
  static constexpr std::string_view noPackageSymbol = "questionmark.circle";
  static constexpr std::string_view requiredWord = "required";
  static constexpr std::string_view vaultReuseText = "In your Vault \u2014 will reuse";
  static constexpr std::string_view vaultReuseSymbol = "checkmark.seal.fill";
  static constexpr std::string_view repositoryTitle = "Repository";
  static constexpr std::string_view repositorySymbol = "link";
  static constexpr std::string_view installedTitle = "Installed";
  static constexpr std::string_view installedSymbol = "checkmark.circle.fill";
  static constexpr std::string_view installedAccessibility = "Already installed";

  RegistryInstallModel(MCPServerManager& servers, VaultManager& vault, ServerCatalog& catalog);
  ~RegistryInstallModel();
  RegistryInstallModel(const RegistryInstallModel&) = delete;
  RegistryInstallModel& operator=(const RegistryInstallModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The server to show. Another registry name empties every typed value and the red line.
  void setServer(const RegistryServer& server);
  const RegistryServer& server() const { return server_; }

  // Header.
  std::string_view fallbackSymbol() const;
  std::string subtitle() const { return "from " + server_.author; }
  bool showsRemoteTag() const { return server_.isRemoteOnly; }

  // Details: "<name> · v<version>", then the description.
  std::string detailsLine() const;

  bool showsRemoteWarning() const { return server_.isRemoteOnly && !isInstalled(); }
  bool showsNoPackage() const { return !isInstalled() && !hasInstallSource(); }
  bool showsInstallFields() const {
    return !isInstalled() && hasInstallSource() && !fieldList().empty();
  }

  // The remote's headers for a remote-only server, else the package's variables; registry order.
  std::vector<EnvRequirement> fieldList() const;
  std::vector<EnvRequirement> requiredEnv() const;
  std::vector<Field> fields() const;
  std::string_view fieldsHeading() const;
  // Where typed secrets go: the vault, or (vault off) the entry, naming the secrets kept there.
  std::string footnote() const;
  // The remote warning's message: a token goes into the vault, or (vault off) the entry.
  std::string warningMessage() const;

  // How it runs: the endpoint (heading, address, "Transport: <type>") or the command line.
  Runs runs() const;
  std::string_view runsHeading() const;
  std::string runsText() const;
  std::string transportText() const;

  // The repository address to open; only an http or https URL.
  std::optional<std::string> repositoryURL() const;

  // Bottom bar.
  bool isInstalled() const;
  bool canInstall() const;
  std::string_view installTitle() const { return server_.isRemoteOnly ? "Add Remote" : "Install"; }
  std::string_view installSymbol() const {
    return server_.isRemoteOnly ? "cloud.fill" : "arrow.down.circle";
  }
  // The red line: a title that cannot name a server, else a secret the vault refused.
  std::optional<std::string> errorText() const;

  // What was typed for a variable or header ("" when nothing).
  std::string value(const std::string& name) const;
  void setValue(const std::string& name, std::string text);

  // The values for the store entry, in the map's order: a vault-held secret's reference, a
  // typed secret stored into the vault then referenced (with the vault off: the typed secret
  // itself), a typed plain value, else a plain default; everything else left out. Stops at the
  // first secret the vault cannot store (nullopt, red line set); secrets stored before it stay in
  // the vault.
  std::optional<std::map<std::string, std::string>> resolveFields();

  // Installs through the server manager under the registry title and records the catalog
  // entry; false when it did not start (not installable, or a secret the vault refused). The
  // typed values stay either way.
  bool install();

 private:
  bool hasInstallSource() const { return server_.package || server_.remote; }
  // The variable of the environment the registry's own command line or address names, which
  // the router would fill and send: such a server is not installed from here.
  std::optional<std::string> sourceVariable() const;
  bool isSatisfied(const EnvRequirement& item) const;
  // A secret while the vault is on: typed, it is stored there and referenced.
  bool goesToVault(const EnvRequirement& item) const;
  std::string typedValue(const std::string& name) const;
  void changed() { observers_.notify(); }

  MCPServerManager& servers_;
  VaultManager& vault_;
  ServerCatalog& catalog_;
  RegistryServer server_;
  std::map<std::string, std::string> envValues_;
  std::optional<std::string> vaultFailure_;

  ObserverList::Token serversToken_;
  ObserverList::Token vaultToken_;
  ObserverList observers_;
};

}  // namespace varno
