#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Vault/HandedSecrets.hpp"
#include "ViewModels/Servers/NewServerInputs.hpp"

namespace varno {

class MCPServerManager;
class UserDefaults;
class VaultManager;

// The form that adds one server by hand: a local server (a command with arguments and an
// environment) or a remote one (an endpoint with headers), filled by typing or from a pasted
// JSON configuration. A row marked secret sends its value to the vault; the store gets
// "${vault:NAME}" in its place. While the vault is off nothing goes near the keyring: a secret
// row is kept as typed, like a plain one, and the footer says so (newServerInputs::secretHome). A
// new model per presentation: nothing outlives the form.
//
// Main thread only. Observers hear when the server list changed (the name check may have).
class AddServerModel {
 public:
  enum class Mode { local, remote };

  // One environment variable (local) or header (remote).
  struct VarField {
    std::string id;  // opaque, fresh per row
    std::string name;
    std::string value;
    bool isSecret = false;
    // The user pressed the key: the name's rule no longer marks or unmarks the row.
    bool secretChosen = false;

    bool operator==(const VarField&) const = default;
  };

  // What the store receives for the rows, and the typed secrets that must be in the vault
  // before it does.
  struct ResolvedVars {
    std::map<std::string, std::string> values;
    std::vector<newServerInputs::TypedSecret> secrets;
    // The names whose values the store gets in the clear, in the map's order.
    std::vector<std::string> plainNames;
  };

  static constexpr int formWidth = 392;
  static constexpr std::string_view title = "Add MCP Server";
  static constexpr std::string_view pasteSymbol = "doc.on.clipboard";
  static constexpr std::string_view pasteHint =
      "Paste a server's JSON, e.g. {\"command\":\"npx\",\"args\":[\u2026],\"env\":{\u2026}} or "
      "{\"mcpServers\":{\u2026}}.";
  static constexpr std::string_view parseTitle = "Parse & fill";
  static constexpr std::string_view notJSONError = "Couldn't read that as JSON.";
  static constexpr std::string_view noCommandError =
      "No \"command\" or \"url\" found in that config.";
  static constexpr std::string_view nameLabel = "Name";
  static constexpr std::string_view namePlaceholder = "a short id";
  static constexpr std::string_view commandLabel = "Command";
  static constexpr std::string_view commandPlaceholder = "npx, uvx, node, /path/to/bin";
  static constexpr std::string_view argumentsLabel = "Arguments";
  static constexpr std::string_view argumentsPlaceholder = "space or comma separated";
  static constexpr std::string_view urlLabel = "Endpoint URL";
  static constexpr std::string_view urlPlaceholder = "https://example.com/mcp";
  static constexpr std::string_view remoteWarning =
      "This server runs on its provider's machine \u2014 requests and results are sent there.";
  static constexpr std::string_view remoteWarningSymbol = "exclamationmark.shield";
  static constexpr std::string_view addRowSymbol = "plus.circle";
  static constexpr std::string_view rowNamePlaceholder = "NAME";
  static constexpr std::string_view rowValuePlaceholder = "value";
  static constexpr std::string_view secretHelp = "Store this value in the Vault as a secret";
  static constexpr std::string_view removeRowSymbol = "minus.circle";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view addTitle = "Add";
  // The largest paste read; anything longer is no server configuration.
  static constexpr std::size_t maxPasteBytes = 1 << 20;

  // With `defaults`, a server added while the Servers section shows a namespace joins it, so the
  // list the user is looking at shows the new server.
  AddServerModel(MCPServerManager& servers, VaultManager& vault,
                 const UserDefaults* defaults = nullptr);
  ~AddServerModel();
  AddServerModel(const AddServerModel&) = delete;
  AddServerModel& operator=(const AddServerModel&) = delete;

  // Told the secrets the user typed for the new server once it is in the store, so Varno's own
  // harvest of it does not ask for them again; none: the harvest asks as for any server.
  HandOverSecrets handOver;

  Mode mode = Mode::local;
  std::string name;
  std::string command;
  std::string argsText;
  std::string url;
  std::vector<VarField> fields;
  bool showPaste = false;
  std::string pasteText;
  std::optional<std::string> pasteError;

  static std::string_view modeLabel(Mode mode) { return mode == Mode::local ? "Local" : "Remote"; }

  // The name without spaces and tabs at either end (line breaks stay, and make it unusable).
  std::string trimmedName() const;
  bool nameTaken() const;
  // The red line under the name: taken, or not usable as a server's name.
  std::optional<std::string> nameWarning() const;
  bool canAdd() const;

  // The arguments a pasted JSON array gave, exactly as written, while argsText still shows them
  // as the paste left it; otherwise the text the user typed, split at every space and comma,
  // pieces trimmed, empty ones dropped.
  std::vector<std::string> arguments() const;
  // The rows as the store gets them (list order; a later row of a name wins). Writes nothing.
  ResolvedVars resolvedVars() const;
  // When canAdd(): stores the typed secrets, then installs the server through the manager
  // (which reloads and harvests it). True when the form closes; false when it cannot add, or
  // when the vault refused a secret: then nothing is installed, the fields stay and
  // errorText() says which secret.
  bool add();
  // "Couldn't store secret “<name>” in the Vault." (red) after add() stopped at a secret.
  const std::optional<std::string>& errorText() const { return errorText_; }

  // The namespace the Servers section shows, when the server list knows it: the new server
  // joins it. Nullopt without one.
  std::optional<std::string> joinedNamespace() const;
  // "The server joins the namespace “<name>”." while joinedNamespace() is set.
  std::optional<std::string> namespaceNote() const;

  // "Parse & fill": fills the form from pasteText, or sets pasteError.
  void parsePaste();
  bool canParse() const;
  std::string_view pasteToggleTitle() const { return showPaste ? "Hide paste" : "Paste a config"; }

  // Rows from a pasted object, sorted by name (stable); none for anything but an object.
  static std::vector<VarField> mapToFields(const nlohmann::ordered_json& value);
  // Whether a pasted variable's name is pre-marked secret: the shared rule of
  // Support/LooksSecret.hpp.
  static bool looksSecret(std::string_view name);

  // Row edits, each by the row's id; an unknown id changes nothing.
  const VarField& addRow();
  void removeRow(const std::string& id);
  // A row the user has not marked or unmarked by hand is secret exactly while looksSecret()
  // calls its name secret, as a pasted row is.
  void setRowName(const std::string& id, std::string text);
  void setRowValue(const std::string& id, std::string text);
  // Marks or unmarks the row by hand; its name no longer decides.
  void toggleSecret(const std::string& id);

  // Texts that follow the mode.
  std::string_view rowsHeader() const { return mode == Mode::local ? "Environment" : "Headers"; }
  // "Secret env values are stored in your Vault." ("Secret headers …" in remote mode), then
  // the names of the values that stay in the configuration file: "DEBUG and REGION stay in
  // router_config.json as typed." While the vault is off: newServerInputs::plainSecretsText of
  // every value kept.
  std::string footerHint() const;
  static std::string_view secretSymbol(bool isSecret) { return isSecret ? "key.fill" : "key"; }

  ObserverList observers;

 private:
  VarField* row(const std::string& id);

  // The arguments of the last pasted array and the text they were shown as: a path with a space
  // or an option with a comma is one argument, and splitting the shown text would break it.
  struct PastedArguments {
    std::string shownText;
    std::vector<std::string> arguments;
  };
  std::optional<PastedArguments> pastedArguments_;

  MCPServerManager& servers_;
  VaultManager& vault_;
  const UserDefaults* defaults_;
  ObserverList::Token serversToken_;
  std::optional<std::string> errorText_;
};

}  // namespace varno
