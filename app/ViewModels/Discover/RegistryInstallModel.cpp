/*
 * Turns one registry entry, and what the user types for it, into an installed server. setServer
 * supplies the entry; fieldList picks the requirements that apply, and the form, the button's
 * state and the stored values are built from that list. install() checks canInstall, has
 * resolveFields turn typed text into values or vault references, hands these to the server manager
 * and then records the entry in the catalog. The model keeps the entry, the raw typed texts and
 * the last vault failure; it reads installed servers and vault contents afresh on each query.
 */
#include "ViewModels/Discover/RegistryInstallModel.hpp"

#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"
#include "QuorlMCPStore/Text/VariableReference.hpp"
#include "Support/UrlText.hpp"
#include "ViewModels/Servers/NewServerInputs.hpp"

namespace varno {

namespace {

// White space and line breaks: a value pasted with its line break is the same value.
constexpr std::string_view kRegistryInstallBlank = " \t\n\r\v\f";

// Cuts blanks at both ends and leaves those inside alone. For "  abc\n" first is 2 and last is 4,
// so three characters are kept. Text of nothing but blanks has no first position and gives "",
// which callers treat as nothing typed.
std::string registryInstallTrimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kRegistryInstallBlank);
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(kRegistryInstallBlank);
  return std::string(text.substr(first, last - first + 1));
}

// A value that names a variable of the router's environment (any form: "${env:NAME}",
// "${NAME}", either with a default), which the router would fill and send to the server. Only
// the user adds one, from a client's file or the add-server form: a registry's sample never
// counts, and a typed one is not taken here.
bool readsEnvironment(std::string_view value) {
  return VariableReference::firstName(value).has_value();
}

}  // namespace

RegistryInstallModel::RegistryInstallModel(MCPServerManager& servers, VaultManager& vault,
                                           ServerCatalog& catalog)
    : servers_(servers), vault_(vault), catalog_(catalog) {
  // Both callbacks capture this, so the destructor has to remove them before the model goes. They
  // only pass the notification on: nothing is cached here that would need refreshing.
  serversToken_ = servers_.addObserver([this] { changed(); });
  vaultToken_ = vault_.observers.add([this] { changed(); });
}

RegistryInstallModel::~RegistryInstallModel() {
  servers_.removeObserver(serversToken_);
  vault_.observers.remove(vaultToken_);
}

// Typed values are keyed by field name alone, so they are dropped when the registry name changes;
// otherwise a token typed for one server could fill a field of the same name on the next. Setting
// the same name again, with newer facts for instance, keeps what was typed.
void RegistryInstallModel::setServer(const RegistryServer& server) {
  if (server.name != server_.name) {
    envValues_.clear();
    vaultFailure_.reset();
  }
  server_ = server;
  changed();
}

std::string_view RegistryInstallModel::fallbackSymbol() const {
  return server_.isRemoteOnly ? "cloud.fill" : "shippingbox.fill";
}

std::string RegistryInstallModel::detailsLine() const {
  return server_.name + " \u00B7 v" + server_.version;
}

// The choice follows isRemoteOnly, not which source is present: an entry that has both a package
// and a remote and is not remote-only asks for the package's variables. A missing source gives an
// empty list.
std::vector<EnvRequirement> RegistryInstallModel::fieldList() const {
  if (server_.isRemoteOnly)
    return server_.remote ? server_.remote->headers : std::vector<EnvRequirement>{};
  return server_.package ? server_.package->env : std::vector<EnvRequirement>{};
}

std::vector<EnvRequirement> RegistryInstallModel::requiredEnv() const {
  std::vector<EnvRequirement> required;
  for (auto& item : fieldList()) {
    if (item.isRequired) required.push_back(item);
  }
  return required;
}

std::vector<RegistryInstallModel::Field> RegistryInstallModel::fields() const {
  std::vector<Field> shown;
  for (const auto& item : fieldList()) {
    Field field;
    field.name = item.name;
    field.isSecret = item.isSecret;
    field.isRequired = item.isRequired;
    field.symbol = item.isSecret ? "key.fill" : "slider.horizontal.3";
    field.symbolTint = item.isRequired ? ServersTint::orange : ServersTint::tertiary;
    // Decided before the note below, which is left out when the field shows the reuse label
    // instead of an input.
    field.reusesVault = item.isSecret && vault_.exists(item.name);
    if (item.isSecret) {
      field.prompt = item.description.empty() ? "secret value" : item.description;
    } else if (item.defaultValue) {
      // The default is shown as the placeholder because resolveFields uses it when a plain field
      // is left blank. A secret takes the branch above, so its default is not shown.
      field.prompt = *item.defaultValue;
    } else {
      field.prompt = item.description.empty() ? "value" : item.description;
    }
    if (!item.description.empty() && !field.reusesVault) field.note = item.description;
    shown.push_back(std::move(field));
  }
  return shown;
}

// One required item is enough for the "Required" heading, even when optional fields are listed
// with it.
std::string_view RegistryInstallModel::fieldsHeading() const {
  if (requiredEnv().empty()) return "Optional configuration";
  return server_.isRemoteOnly ? "Required headers & configuration"
                              : "Required keys & configuration";
}

// With secrets kept in the settings, the text names this entry's secret fields, whether or not
// anything has been typed into them.
std::string RegistryInstallModel::footnote() const {
  if (newServerInputs::secretHome(vault_) == newServerInputs::SecretHome::settings) {
    std::vector<std::string> secrets;
    for (const auto& item : fieldList()) {
      if (item.isSecret) secrets.push_back(item.name);
    }
    return newServerInputs::plainSecretsText(secrets);
  }
  return server_.isRemoteOnly
             ? "Secrets are stored in your Vault; the router asks for them (with your approval) "
               "when it connects."
             : "Secrets are stored in your Vault; the router asks for them (with your approval) "
               "when it launches the server.";
}

std::string RegistryInstallModel::warningMessage() const {
  if (newServerInputs::secretHome(vault_) == newServerInputs::SecretHome::vault) {
    return std::string(vaultWarningMessage);
  }
  return "This server is hosted by its provider, not run on your computer. Tool requests and "
         "their results are sent to the endpoint below. Only install remotes you trust; the "
         "Vault is off, so any auth token you enter stays in router_config.json as typed.";
}

// The one test for where a field's value goes. isSatisfied, errorText and resolveFields share it,
// so the button, the red line and the stored values agree. With the vault off it is false for
// secrets too, and they are then handled as typed values.
bool RegistryInstallModel::goesToVault(const EnvRequirement& item) const {
  return item.isSecret && newServerInputs::secretHome(vault_) == newServerInputs::SecretHome::vault;
}

// Endpoint and command each require their source to be present, so runsText and transportText can
// dereference remote or package after checking the result.
RegistryInstallModel::Runs RegistryInstallModel::runs() const {
  if (server_.isRemoteOnly && server_.remote) return Runs::endpoint;
  if (!server_.isRemoteOnly && server_.package) return Runs::command;
  return Runs::nothing;
}

std::string_view RegistryInstallModel::runsHeading() const {
  switch (runs()) {
    case Runs::endpoint:
      return "Endpoint";
    case Runs::command:
      return "Command";
    case Runs::nothing:
      break;
  }
  return "";
}

std::string RegistryInstallModel::runsText() const {
  switch (runs()) {
    case Runs::endpoint:
      return visibleControlCharacters(server_.remote->url);
    case Runs::command:
      return shellCommandLine(server_.package->command, server_.package->args);
    case Runs::nothing:
      break;
  }
  return "";
}

std::string RegistryInstallModel::transportText() const {
  return runs() == Runs::endpoint ? "Transport: " + server_.remote->type : "";
}

std::optional<std::string> RegistryInstallModel::repositoryURL() const {
  if (!server_.repositoryURL) return std::nullopt;
  // Only a web address: anything else would have the desktop run whatever handles its scheme.
  const auto parts = urlText::parse(*server_.repositoryURL);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::nullopt;
  return server_.repositoryURL;
}

// Compares with the title because install() gives the server that name. The match is exact,
// including case.
bool RegistryInstallModel::isInstalled() const {
  for (const auto& server : servers_.servers()) {
    if (server.name == server_.title) return true;
  }
  return false;
}

bool RegistryInstallModel::isSatisfied(const EnvRequirement& item) const {
  if (goesToVault(item) && vault_.exists(item.name)) return true;
  // Comes before the default check: a typed variable reference blocks the field even when a usable
  // default exists, since the user's text would otherwise be dropped silently in favour of that
  // default.
  if (!goesToVault(item) && readsEnvironment(value(item.name))) return false;
  if (item.defaultValue && !readsEnvironment(*item.defaultValue)) return true;
  // Line breaks count as blank too: resolveFields drops a value of nothing but line breaks, so
  // it must not enable the button.
  return !typedValue(item.name).empty();
}

// The button's state, and also the guard install() relies on. Optional fields are not checked
// here; only required ones can hold it back.
bool RegistryInstallModel::canInstall() const {
  if (!hasInstallSource() || isInstalled() || sourceVariable()) return false;
  if (newServerInputs::nameProblem(server_.title, servers_.servers()) !=
      newServerInputs::NameProblem::none) {
    return false;
  }
  for (const auto& item : requiredEnv()) {
    if (!isSatisfied(item)) return false;
  }
  return true;
}

// Gathers the address, or the command and each argument, as views into server_, so the list must
// not outlive this call. An argument such as "${HOME}" is enough to give a name, which keeps the
// server from being installed here.
std::optional<std::string> RegistryInstallModel::sourceVariable() const {
  std::vector<std::string_view> texts;
  if (server_.isRemoteOnly && server_.remote) {
    texts.push_back(server_.remote->url);
  } else if (server_.package) {
    texts.push_back(server_.package->command);
    texts.insert(texts.end(), server_.package->args.begin(), server_.package->args.end());
  }
  return VariableReference::firstNameIn(texts);
}

// Shows one problem at a time, in this order: a variable in the registry's own command or address,
// a variable typed into a field, an unusable title, then the vault's last refusal. The vault
// failure therefore stays hidden while an earlier problem lasts.
std::optional<std::string> RegistryInstallModel::errorText() const {
  if (const auto variable = sourceVariable(); variable && !isInstalled()) {
    return "This server reads the environment variable " + *variable +
           " \u2014 add the server by hand to use one.";
  }
  for (const auto& item : fieldList()) {
    if (!goesToVault(item) && readsEnvironment(value(item.name))) {
      return "\u201C" + item.name +
             "\u201D can't read an environment variable here \u2014 add the server by hand to "
             "use one.";
    }
  }
  // A taken title is "Installed", not an error.
  if (hasInstallSource()) {
    const auto problem = newServerInputs::nameProblem(server_.title, servers_.servers());
    if (problem == newServerInputs::NameProblem::unusable) {
      return newServerInputs::nameProblemText(problem, server_.title);
    }
  }
  return vaultFailure_;
}

std::string RegistryInstallModel::value(const std::string& name) const {
  const auto found = envValues_.find(name);
  return found == envValues_.end() ? "" : found->second;
}

void RegistryInstallModel::setValue(const std::string& name, std::string text) {
  envValues_[name] = std::move(text);
  changed();
}

// Trims on reading only; envValues_ keeps the text as typed, so the input does not change under
// the user's cursor.
std::string RegistryInstallModel::typedValue(const std::string& name) const {
  return registryInstallTrimmed(value(name));
}

// For a secret TOKEN typed as "abc", the vault on and not holding it, the map gets the reference
// and "abc" is queued for the vault. With the vault off the map gets "abc" itself. A plain PORT
// left blank with default "8080" gets "8080". A field with no usable value has no key at all,
// rather than an empty one.
std::optional<std::map<std::string, std::string>> RegistryInstallModel::resolveFields() {
  std::map<std::string, std::string> values;
  std::vector<newServerInputs::TypedSecret> typedSecrets;
  for (const auto& item : fieldList()) {
    const auto typed = typedValue(item.name);
    if (goesToVault(item)) {
      // A secret the vault already holds wins over typed text, so installing does not overwrite a
      // value other servers may share.
      if (vault_.exists(item.name)) {
        values[item.name] = newServerInputs::vaultReference(item.name);
      } else if (!typed.empty()) {
        typedSecrets.push_back({item.name, typed});
        values[item.name] = newServerInputs::vaultReference(item.name);
      }
      // A secret's default is never used: the registry's sample is no one's secret.
    } else if (readsEnvironment(typed)) {
      // Never written (canInstall refuses it too).
    } else if (!typed.empty()) {
      values[item.name] = typed;
    } else if (!item.isSecret && item.defaultValue && !readsEnvironment(*item.defaultValue)) {
      // A secret's default is never used, in the vault or not: the registry's sample is no
      // one's secret.
      values[item.name] = *item.defaultValue;
    }
  }
  // A reference to a secret the vault does not hold would fail at every start: nothing
  // proceeds, and what was typed stays in the form.
  if (auto failure = newServerInputs::storeSecrets(vault_, typedSecrets, server_.title)) {
    vaultFailure_ = std::move(failure);
    return std::nullopt;
  }
  return values;
}

bool RegistryInstallModel::install() {
  if (!canInstall()) return false;
  // Clears the last refusal so that a successful retry does not leave the old red line standing.
  vaultFailure_.reset();
  // Must come before the server manager is called: a refused secret ends the installation while no
  // server has been added yet.
  const auto values = resolveFields();
  if (!values) {
    changed();
    return false;
  }
  if (server_.isRemoteOnly && server_.remote) {
    servers_.installRemoteServer(server_.title, server_.remote->url, *values);
  } else if (server_.package) {
    servers_.installServer(server_.title, server_.package->command, server_.package->args, *values);
  } else {
    return false;
  }
  // Recorded only after the server was handed to the manager, and under the same title, which ties
  // the catalog entry to the installed server.
  catalog_.recordInstall(server_.title, server_);
  changed();
  return true;
}

}  // namespace varno
