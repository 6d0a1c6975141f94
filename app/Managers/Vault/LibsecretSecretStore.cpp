/*
 * Carries out each store operation as a short run of synchronous libsecret calls: connect, build a
 * table of attributes, search with it, then act on the items found. The public methods refuse text
 * that attributes cannot hold before they lock or connect, then keep the mutex until they return.
 * Objects, tables and errors received from GLib go straight into owning pointers, so early returns
 * release them. A failed call is logged once and turned into the method's own failure result.
 */
#include "Managers/Vault/LibsecretSecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "Managers/Support/AppLog.hpp"

namespace varno {
namespace {

constexpr const char* kSchemaName = "app.varno.vault";
constexpr const char* kAccount = "account";
constexpr const char* kForm = "form";
constexpr const char* kComment = "comment";

// Built on first use and kept for the life of the process. The nullptr ends the variadic list of
// attribute names and types. Without a flag to the contrary, libsecret also matches the schema's
// name, so searches leave other applications' items out.
const SecretSchema* vaultSchema() {
  static SecretSchema* const schema = secret_schema_new(
      kSchemaName, SECRET_SCHEMA_NONE, kAccount, SECRET_SCHEMA_ATTRIBUTE_STRING, kForm,
      SECRET_SCHEMA_ATTRIBUTE_STRING, kComment, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// Gives "local" for `any` as well; `searchAttributes` therefore leaves the form out for `any`
// instead of asking here.
const char* formText(SecretForm form) { return form == SecretForm::synced ? "synced" : "local"; }

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;
using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Collection = std::unique_ptr<SecretCollection, ObjectUnref>;
using Item = std::unique_ptr<SecretItem, ObjectUnref>;
using Table = std::unique_ptr<GHashTable, TableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Takes the error a call left behind, if any, and logs it as one line. GLib's messages name
// D-Bus objects and reasons, never an attribute's value.
bool failed(GError* raw) {
  // Takes ownership of the error, so the caller must not read or free it afterwards. A false
  // result means the pointer is still null and can be handed to the next call.
  if (raw == nullptr) return false;
  const OwnedError error(raw);
  appLog(std::string("Vault: the Secret Service failed: ") + error->message);
  return true;
}

Service connect() {
  GError* error = nullptr;
  // The session is opened here because secrets can only be transferred through one.
  Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (failed(error)) return nullptr;
  return service;
}

// A string table whose keys and values are owned by the table.
Table newTable() { return Table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }

// Both strings are copied because the table frees them and a string_view need not end in NUL.
// Replacing a key frees the old pair. The copy ends at a NUL, so text from outside has to pass
// `plainText` first.
void put(GHashTable* table, const char* key, std::string_view value) {
  g_hash_table_replace(table, g_strdup(key), g_strndup(value.data(), value.size()));
}

// Attributes hold C strings, so text with a NUL in it can name no item.
bool plainText(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// An attribute left out matches any value: account "db" with `any` searches for the account alone
// and finds both forms, while `synced` adds the form. No account means all accounts. The comment
// is never part of a search, or an item would be missed once its comment changed.
Table searchAttributes(std::optional<std::string_view> account, SecretForm form) {
  Table table = newTable();
  if (account) put(table.get(), kAccount, *account);
  if (form != SecretForm::any) put(table.get(), kForm, formText(form));
  return table;
}

// `ok` tells a failed search from one that found nothing; both leave `items` empty.
struct SearchResult {
  bool ok = false;
  std::vector<Item> items;
};

// Without SECRET_SEARCH_ALL in the flags, libsecret returns one match at most.
SearchResult search(SecretService* service, const Table& attributes, SecretSearchFlags flags) {
  GError* error = nullptr;
  GList* found =
      secret_service_search_sync(service, vaultSchema(), attributes.get(), flags, nullptr, &error);
  SearchResult result;
  for (GList* node = found; node != nullptr; node = node->next) {
    // Each list element comes with its own reference, which the Item takes over; afterwards only
    // the list nodes are left to free.
    result.items.emplace_back(static_cast<SecretItem*>(node->data));
  }
  g_list_free(found);
  result.ok = !failed(error);
  return result;
}

// Zero counts as no date, so that an item without a time is not shown as created in 1970.
std::optional<SecretRecord::Date> dateOf(guint64 seconds) {
  if (seconds == 0) return std::nullopt;
  return SecretRecord::Date(std::chrono::seconds(seconds));
}

// A missing attribute reads as empty text. The result is a copy and may outlive the table.
std::string attribute(GHashTable* attributes, const char* key) {
  const auto* text = static_cast<const char*>(g_hash_table_lookup(attributes, key));
  return text != nullptr ? text : "";
}

// A copy of the item's attributes with a new comment, so whatever else the item carries
// (xdg:schema among it) stays as it was.
bool writeComment(SecretItem* item, std::string_view comment) {
  const Table current(secret_item_get_attributes(item));
  Table changed = newTable();
  GHashTableIter iterator;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iterator, current.get());
  while (g_hash_table_iter_next(&iterator, &key, &value)) {
    put(changed.get(), static_cast<const char*>(key), static_cast<const char*>(value));
  }
  // Has to follow the loop: it replaces the old comment just copied, whereas before the loop it
  // would be overwritten by it.
  put(changed.get(), kComment, comment);
  GError* error = nullptr;
  // Setting attributes replaces the whole set, hence the full copy. No schema is passed because
  // the copied table already has the item's own.
  secret_item_set_attributes_sync(item, nullptr, changed.get(), nullptr, &error);
  return !failed(error);
}

// The length is passed explicitly, so a value may contain NUL bytes, unlike an account or comment.
Value secretValue(std::string_view bytes) {
  return Value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
}

}  // namespace

std::optional<std::vector<SecretRecord>> LibsecretSecretStore::list(SecretForm form) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Service service = connect();
  if (!service) return std::nullopt;
  const auto found =
      search(service.get(), searchAttributes(std::nullopt, form),
             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
  if (!found.ok) return std::nullopt;
  std::vector<SecretRecord> records;
  for (const auto& item : found.items) {
    const Table attributes(secret_item_get_attributes(item.get()));
    // An item without an account could not be named in any other operation, so it is left out.
    if (g_hash_table_lookup(attributes.get(), kAccount) == nullptr) continue;
    records.push_back(
        {attribute(attributes.get(), kAccount), attribute(attributes.get(), kComment),
         attribute(attributes.get(), kForm) == "synced" ? SecretForm::synced : SecretForm::local,
         dateOf(secret_item_get_created(item.get())),
         dateOf(secret_item_get_modified(item.get()))});
  }
  return records;
}

std::optional<std::string> LibsecretSecretStore::value(std::string_view account, SecretForm form) {
  if (!plainText(account)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  const Service service = connect();
  if (!service) return std::nullopt;
  // One match is enough here. The secret has to be loaded by the search, since
  // `secret_item_get_secret` only hands out what is already there.
  const auto found =
      search(service.get(), searchAttributes(account, form),
             static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
  if (!found.ok || found.items.empty()) return std::nullopt;
  const Value secret(secret_item_get_secret(found.items.front().get()));
  // The item was found but its secret was not loaded, for instance because it stayed locked.
  if (!secret) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret.get(), &length);
  return std::string(bytes, length);
}

bool LibsecretSecretStore::set(std::string_view account, std::string_view value,
                               std::string_view comment, SecretForm form) {
  if (!plainText(account) || !plainText(comment)) return false;
  // Settled before the search, which would otherwise match a `synced` item and change that one.
  if (form == SecretForm::any) form = SecretForm::local;
  std::lock_guard<std::mutex> lock(mutex_);
  const Service service = connect();
  if (!service) return false;
  const Table attributes = searchAttributes(account, form);
  const auto found = search(service.get(), attributes, SECRET_SEARCH_UNLOCK);
  if (!found.ok) return false;
  const Value secret = secretValue(value);
  GError* error = nullptr;
  if (!found.items.empty()) {
    SecretItem* item = found.items.front().get();
    secret_item_set_secret_sync(item, secret.get(), nullptr, &error);
    // The comment is written only after the secret was accepted, and true needs both.
    return !failed(error) && writeComment(item, comment);
  }
  const Collection collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (failed(error)) return false;
  // No error and no collection means that the default alias points nowhere, so there is no place
  // to create the item.
  if (!collection) {
    appLog("Vault: the Secret Service has no default collection");
    return false;
  }
  // Added only now, since the same table served as the search above, which must not depend on the
  // comment.
  put(attributes.get(), kComment, comment);
  const std::string label = "Varno: " + std::string(account);
  // SECRET_ITEM_CREATE_NONE does not replace a matching item. The search above is what avoids a
  // duplicate, and the mutex held across both steps keeps other threads using this object from
  // creating one in between.
  const Item created(secret_item_create_sync(collection.get(), vaultSchema(), attributes.get(),
                                             label.c_str(), secret.get(), SECRET_ITEM_CREATE_NONE,
                                             nullptr, &error));
  return !failed(error) && created != nullptr;
}

bool LibsecretSecretStore::setComment(std::string_view account, std::string_view comment,
                                      SecretForm form) {
  if (!plainText(account) || !plainText(comment)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const Service service = connect();
  if (!service) return false;
  const auto found =
      search(service.get(), searchAttributes(account, form),
             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
  if (!found.ok || found.items.empty()) return false;
  bool changed = true;
  // The write stands left of `&&` so that it runs for every item even after a failure: if the
  // first fails and the second succeeds, both were tried and the result is false.
  for (const auto& item : found.items) changed = writeComment(item.get(), comment) && changed;
  return changed;
}

void LibsecretSecretStore::remove(std::string_view account, SecretForm form) {
  if (!plainText(account)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const Service service = connect();
  if (!service) return;
  GError* error = nullptr;
  secret_service_clear_sync(service.get(), vaultSchema(), searchAttributes(account, form).get(),
                            nullptr, &error);
  // Called only to log and free the error; finding nothing to remove sets none.
  failed(error);
}

bool LibsecretSecretStore::exists(std::string_view account, SecretForm form) {
  if (!plainText(account)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const Service service = connect();
  if (!service) return false;
  // No unlocking is asked for, so a locked item counts as existing and no prompt appears.
  const auto found = search(service.get(), searchAttributes(account, form), SECRET_SEARCH_NONE);
  return found.ok && !found.items.empty();
}

}  // namespace varno
