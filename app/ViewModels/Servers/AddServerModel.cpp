/*
 * Turns what the user types or pastes into a server definition and hands it to the server manager.
 * Pasted JSON is unpacked into the same public fields that typing edits, so validation, the footer
 * text and the final add work from one state whatever its source. On adding, the rows are resolved
 * into stored values and typed secrets, the secrets go to the vault, and only then is the server
 * installed. Names, commands and URLs are trimmed at each use, leaving the fields as the user
 * typed them.
 */
#include "ViewModels/Servers/AddServerModel.hpp"

#include <algorithm>
#include <set>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Json/JsonNestingDepth.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Support/LooksSecret.hpp"
#include "Support/UrlText.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"
#include "ViewModels/Servers/ServersListModel.hpp"

namespace varno {
namespace {

using PastedJson = nlohmann::ordered_json;

std::string addServerTrimmed(std::string_view text) { return std::string(trimSpacesAndTabs(text)); }

// A pasted value as a field or argument shows it: a text as it is, numbers and Booleans as
// written, anything else as compact JSON.
std::string addServerPlainText(const PastedJson& value) {
  // Without this case dump() would return the text wrapped in quotes and escaped. With it, "8080"
  // and the number 8080 both show as 8080.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Returns a pointer into the object passed in, so it is valid only while that object lives
// unchanged. Null means the key is absent; a key present with a JSON null still gives a pointer.
const PastedJson* addServerMember(const PastedJson& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

AddServerModel::AddServerModel(MCPServerManager& servers, VaultManager& vault,
                               const UserDefaults* defaults)
    : servers_(servers), vault_(vault), defaults_(defaults) {
  // The callback captures this, so the destructor has to take it back, and the manager must
  // outlive the model.
  serversToken_ = servers_.addObserver([this] { observers.notify(); });
}

AddServerModel::~AddServerModel() { servers_.removeObserver(serversToken_); }

std::string AddServerModel::trimmedName() const { return addServerTrimmed(name); }

bool AddServerModel::nameTaken() const {
  return newServerInputs::nameProblem(trimmedName(), servers_.servers()) ==
         newServerInputs::NameProblem::taken;
}

std::optional<std::string> AddServerModel::nameWarning() const {
  const std::string trimmed = trimmedName();
  return newServerInputs::nameProblemText(newServerInputs::nameProblem(trimmed, servers_.servers()),
                                          trimmed);
}

// Needs a usable name plus what the mode calls for: a command that is not blank, or a URL that
// parses with a scheme. The rows are not checked here.
bool AddServerModel::canAdd() const {
  if (newServerInputs::nameProblem(trimmedName(), servers_.servers()) !=
      newServerInputs::NameProblem::none) {
    return false;
  }
  if (mode == Mode::local) return !addServerTrimmed(command).empty();
  const auto parts = urlText::parse(addServerTrimmed(url));
  return parts && !parts->scheme.empty();
}

std::vector<std::string> AddServerModel::arguments() const {
  // The pasted list holds only while the text is identical to what the paste showed. Pasting
  // ["-y", "/My Files"] shows "-y /My Files" and yields two arguments; after any edit that
  // differs, the split below would make three of it.
  if (pastedArguments_ && pastedArguments_->shownText == argsText) {
    return pastedArguments_->arguments;
  }
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The <= lets the last piece through, even an empty one: with no separator left, end is the
  // text's size and start then passes it, ending the loop. "-y, pkg" gives "-y", an empty piece
  // that is dropped, and "pkg". A tab inside a piece does not separate.
  while (start <= argsText.size()) {
    const std::size_t end = std::min(argsText.find_first_of(" ,", start), argsText.size());
    std::string piece = addServerTrimmed(std::string_view(argsText).substr(start, end - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = end + 1;
  }
  return pieces;
}

AddServerModel::ResolvedVars AddServerModel::resolvedVars() const {
  ResolvedVars resolved;
  // While the vault is off a secret row is kept as a plain one: a reference could never be read.
  const bool toVault = newServerInputs::secretHome(vault_) == newServerInputs::SecretHome::vault;
  std::set<std::string> secretNames;
  for (const auto& field : fields) {
    const std::string key = addServerTrimmed(field.name);
    if (key.empty()) continue;
    if (field.isSecret && toVault) {
      // The value as typed: a secret's spaces may be part of it. An empty one refers to a
      // secret the vault is expected to hold already.
      if (!field.value.empty()) resolved.secrets.push_back({key, field.value});
      resolved.values.insert_or_assign(key, newServerInputs::vaultReference(key));
      secretNames.insert(key);
    } else if (!field.value.empty()) {
      // A secret row also lands here while the vault is off. An empty value adds nothing, so an
      // earlier row of the same name keeps its entry.
      resolved.values.insert_or_assign(key, field.value);
      // A later plain row replaces an earlier secret one of that name, so the name must count as
      // plain again.
      secretNames.erase(key);
    }
  }
  // Worked out after the loop because only then is the winning row of each name known. A secret
  // TOKEN and a plain DEBUG of "1" leave two values, with DEBUG alone in plainNames.
  for (const auto& [key, value] : resolved.values) {
    if (!secretNames.contains(key)) resolved.plainNames.push_back(key);
  }
  return resolved;
}

std::string AddServerModel::footerHint() const {
  const auto plain = resolvedVars().plainNames;
  if (newServerInputs::secretHome(vault_) == newServerInputs::SecretHome::settings) {
    return newServerInputs::plainSecretsText(plain);
  }
  std::string hint = mode == Mode::local ? "Secret env values are stored in your Vault."
                                         : "Secret headers are stored in your Vault.";
  if (plain.empty()) return hint;
  hint += ' ' + newServerInputs::joinedNames(plain);
  hint += plain.size() == 1 ? " stays" : " stay";
  hint += " in router_config.json as typed.";
  return hint;
}

bool AddServerModel::add() {
  if (!canAdd()) return false;
  const std::string serverName = trimmedName();
  // Resolved once, so the secrets stored, the references installed and the names handed over come
  // from the same reading of the rows.
  ResolvedVars vars = resolvedVars();
  // Secrets first: the server must never refer to a secret the vault does not hold.
  if (auto failure = newServerInputs::storeSecrets(vault_, vars.secrets, serverName)) {
    errorText_ = std::move(failure);
    return false;
  }
  // Clears the message of an earlier attempt that stopped at a secret.
  errorText_.reset();
  const std::string group = joinedNamespace().value_or("");
  const std::optional<ServerInfo> written =
      mode == Mode::local
          ? servers_.installServer(serverName, addServerTrimmed(command), arguments(), vars.values,
                                   group)
          : servers_.installRemoteServer(serverName, addServerTrimmed(url), vars.values, group);
  // The hand-over covers the definition this form wrote, under the name it was stored under;
  // whatever another writer puts there later is asked for as usual.
  if (handOver && written && !vars.secrets.empty()) {
    std::vector<std::string> names;
    for (const auto& secret : vars.secrets) names.push_back(secret.name);
    handOver(*written, names);
  }
  return true;
}

// The selection is read from the defaults at each call and checked against the manager's current
// namespaces, so the note and the installation follow a change made while the form is open.
std::optional<std::string> AddServerModel::joinedNamespace() const {
  if (!defaults_) return std::nullopt;
  const auto selected = defaults_->string(ServersListModel::selectedNamespaceKey);
  if (!selected || selected->empty()) return std::nullopt;
  // A namespace no longer known shows every server: nothing to join.
  for (const auto& group : servers_.namespaces()) {
    if (group.name == *selected) return selected;
  }
  return std::nullopt;
}

std::optional<std::string> AddServerModel::namespaceNote() const {
  const auto group = joinedNamespace();
  if (!group) return std::nullopt;
  return "The server joins the namespace \u201c" + *group + "\u201d.";
}

bool AddServerModel::canParse() const { return !trimWhitespaceAndNewlines(pasteText).empty(); }

void AddServerModel::parsePaste() {
  pasteError.reset();
  PastedJson root;
  try {
    // The size and nesting checks run on the raw text before a tree is built from it. Their
    // exceptions and the parser's end in the same catch, so each shows the same message and leaves
    // the other fields untouched.
    if (pasteText.size() > maxPasteBytes) throw std::length_error("paste too long");
    checkJsonNestingDepth(pasteText);
    root = PastedJson::parse(pasteText);
  } catch (const std::exception&) {
    pasteError = std::string(notJSONError);
    return;
  }
  if (!root.is_object()) {
    pasteError = std::string(notJSONError);
    return;
  }

  static const PastedJson emptyObject = PastedJson::object();
  const PastedJson* config = &root;
  std::optional<std::string> pastedName;
  const PastedJson* servers = addServerMember(root, "mcpServers");
  if (servers && servers->is_object() && !servers->empty()) {
    // The first server written: an ordered object keeps the paste's order.
    const auto first = servers->begin();
    pastedName = first.key();
    // An entry that is not an object is read as an empty one, which ends in noCommandError below.
    config = first.value().is_object() ? &first.value() : &emptyObject;
  } else if (!root.contains("command") && !root.contains("url") && root.size() == 1 &&
             root.begin().value().is_object()) {
    pastedName = root.begin().key();
    config = &root.begin().value();
  }
  // A name the user already typed wins over the pasted one.
  if (pastedName && trimmedName().empty()) name = *pastedName;

  // A JSON null that stands for a missing key: it is neither string, array nor object, so a
  // missing key and one of the wrong type take the same path. It is static so that the lambda can
  // return a reference to it.
  static const PastedJson absent;
  const auto member = [&](const char* key) -> const PastedJson& {
    const PastedJson* found = addServerMember(*config, key);
    return found ? *found : absent;
  };
  // Checked before the command, so a configuration with both becomes a remote server.
  if (const PastedJson& pastedURL = member("url"); pastedURL.is_string()) {
    mode = Mode::remote;
    url = pastedURL.get<std::string>();
    fields = mapToFields(member("headers"));
  } else if (const PastedJson& pastedCommand = member("command"); pastedCommand.is_string()) {
    mode = Mode::local;
    command = pastedCommand.get<std::string>();
    if (const PastedJson& args = member("args"); args.is_array()) {
      PastedArguments pasted;
      for (std::size_t index = 0; index < args.size(); ++index) {
        if (index > 0) pasted.shownText += ' ';
        pasted.arguments.push_back(addServerPlainText(args[index]));
        pasted.shownText += pasted.arguments.back();
      }
      // Has to be copied before pasted is moved from on the next line; arguments() compares the
      // two texts.
      argsText = pasted.shownText;
      pastedArguments_ = std::move(pasted);
    }
    fields = mapToFields(member("env"));
  } else {
    pasteError = std::string(noCommandError);
  }
}

std::vector<AddServerModel::VarField> AddServerModel::mapToFields(const PastedJson& value) {
  std::vector<VarField> rows;
  if (!value.is_object()) return rows;
  for (const auto& [key, entry] : value.items()) {
    rows.push_back({makeUuidText(), key, addServerPlainText(entry), looksSecret(key), false});
  }
  // Sorting here gives rows by name whatever order the paste had; rows added later by hand go to
  // the end.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const VarField& a, const VarField& b) { return a.name < b.name; });
  return rows;
}

// The qualified name reaches the shared function; unqualified, the call would find this member and
// recurse without end.
bool AddServerModel::looksSecret(std::string_view name) { return ::varno::looksSecret(name); }

// The pointer goes into the fields vector, so adding or removing a row can invalidate it. Use it
// at once and do not keep it.
AddServerModel::VarField* AddServerModel::row(const std::string& id) {
  const auto found =
      std::find_if(fields.begin(), fields.end(), [&](const VarField& f) { return f.id == id; });
  return found == fields.end() ? nullptr : &*found;
}

// The returned reference has the same short life; keep the row's id to address it later.
const AddServerModel::VarField& AddServerModel::addRow() {
  fields.push_back({makeUuidText(), "", "", false, false});
  return fields.back();
}

void AddServerModel::removeRow(const std::string& id) {
  std::erase_if(fields, [&](const VarField& field) { return field.id == id; });
}

void AddServerModel::setRowName(const std::string& id, std::string text) {
  VarField* field = row(id);
  if (!field) return;
  field->name = std::move(text);
  // Typed or pasted, a name the rule calls secret is marked at once, so a token typed row by
  // row is masked and goes to the vault unless the user says otherwise.
  if (!field->secretChosen) field->isSecret = looksSecret(addServerTrimmed(field->name));
}

void AddServerModel::setRowValue(const std::string& id, std::string text) {
  if (VarField* field = row(id)) field->value = std::move(text);
}

void AddServerModel::toggleSecret(const std::string& id) {
  if (VarField* field = row(id)) {
    field->isSecret = !field->isSecret;
    // Stays set even when a second press restores the earlier mark, so later renames leave the
    // user's choice alone.
    field->secretChosen = true;
  }
}

}  // namespace varno
