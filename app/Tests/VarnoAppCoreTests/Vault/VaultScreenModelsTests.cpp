/*
 * Drives the Vault's list, inspector and add-form models against the real switch, keychain,
 * manager and audit log, laid over an in-memory store and in-memory defaults. The fixture seeds
 * three secrets through the keychain and loads the manager, whose list is a snapshot: a test that
 * writes to the keychain directly calls vault_.load() before it expects the list to follow. What a
 * model writes is checked in the keychain or the manager as well as in the model. The access-row
 * tests record events to a log file under the temporary home and read them back through the
 * inspector, newest first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Support/DateTimeText.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Vault/AddSecretModel.hpp"
#include "ViewModels/Vault/SecretInspectorModel.hpp"
#include "ViewModels/Vault/VaultListModel.hpp"

using ::testing::ElementsAre;

namespace varno {
namespace {

// Keeps the order of the input, so comparing the result checks the sorting as well as which
// secrets are there.
std::vector<std::string> names(const std::vector<VaultSecret>& secrets) {
  std::vector<std::string> result;
  for (const auto& secret : secrets) result.push_back(secret.name);
  return result;
}

// The in-memory keyring behind the real keychain, switch and list.
class VaultScreenTest : public testing::TemporaryHomeTest {
 protected:
  // The switch goes on before the first write, since a vault that is off stores nothing. vault_
  // was built before this body ran, when the store was still empty, so it needs the load() at the
  // end. The mixed case of the names makes the sort order visible: github, OPENAI_API_KEY,
  // Weather.
  VaultScreenTest() {
    defaults_.setBoolean("VarnoVaultEnabled", true);
    keychain_.set("OPENAI_API_KEY", "sk-1", "Work account", VaultKeychain::Sync::local);
    keychain_.set("github", "ghp", "", VaultKeychain::Sync::local);
    keychain_.set("Weather", "w", "forecast Service", VaultKeychain::Sync::local);
    vault_.load();
  }

  // Searches the manager's loaded list and not the keychain, so a name written since the last load
  // is not found. The tests call it afresh after each load instead of holding on to the reference.
  const VaultSecret& secretNamed(const std::string& name) const {
    for (const auto& secret : vault_.secrets()) {
      if (secret.name == name) return secret;
    }
    // A reference cannot stand for "none", so a missing name throws, and GoogleTest reports the
    // exception as a failure of the test.
    throw std::runtime_error("no secret " + name);
  }

  // The main window's selection, as the list model reads and writes it.
  VaultListModel::Selection selection() {
    // Both functions capture the fixture, so a list model must not outlive it. The models are
    // locals of the test bodies and are gone before the fixture is.
    return {[this] { return selected_; },
            [this](VaultListModel::SecretID name) { selected_ = std::move(name); }};
  }

  // Times in US English at UTC, so the rows read the same on every machine.
  static std::string usTime(std::chrono::system_clock::time_point moment) {
    return abbreviatedDateTime(moment, "en_US", "UTC");
  }

  // Members are built in the order of declaration and each takes references to earlier ones: the
  // switch needs the defaults, the keychain needs store and switch, the manager needs the
  // keychain. Moving one above what it is given would hand it an object not yet constructed.
  InMemoryUserDefaults defaults_;
  InMemorySecretStore store_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{store_, feature_};
  VaultManager vault_{keychain_};
  VaultListModel::SecretID selected_;
};

TEST_F(VaultScreenTest, SearchMatchesNamesAndDescriptionsLowerCased) {
  // The same name synchronised as well is one entry of the list.
  keychain_.set("github", "ghp", "", VaultKeychain::Sync::synced);
  vault_.load();
  // Three seeded secrets plus the synchronised github make four, so the manager keeps both forms
  // and it is the list model that folds them into one row.
  ASSERT_EQ(vault_.secrets().size(), 4u);
  VaultListModel list(feature_, vault_, keychain_, selection(), nullptr);
  // A search of blanks alone counts as no search, but blanks around other text are kept. "
  // service" finds Weather because "forecast Service" has a space before that word, while "
  // github" finds nothing because the name starts at its first letter.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {"github", "OPENAI_API_KEY", "Weather"}},
      {" \t ", {"github", "OPENAI_API_KEY", "Weather"}},
      {"GITHUB", {"github"}},
      {"account", {"OPENAI_API_KEY"}},
      {"service", {"Weather"}},
      {" service", {"Weather"}},
      {" github", {}},
      {"nothing", {}},
  };
  // The quotes in the failure message make searches of spaces and tabs readable.
  for (const auto& [search, expected] : cases) {
    EXPECT_EQ(names(list.visibleSecrets(search)), expected) << "'" << search << "'";
  }
  // An empty description is absent in a row but gets placeholder text on a card.
  EXPECT_EQ(list.rowDescription(secretNamed("github")), std::nullopt);
  EXPECT_EQ(list.cardDescription(secretNamed("github")), "No description");
  EXPECT_EQ(list.cardDescription(secretNamed("Weather")), "forecast Service");
  EXPECT_EQ(VaultListModel::summary(1), "1 secret");
  EXPECT_EQ(VaultListModel::summary(3), "3 secrets");
}

// Selection writes and reloads go into one sequence, so the test can tell which came first. An
// empty optional in it stands for a cleared selection.
TEST_F(VaultScreenTest, DeletingClearsTheSelectionFirstAndCopyingAVanishedItemGivesNothing) {
  std::vector<std::optional<std::string>> seen;
  VaultListModel list(feature_, vault_, keychain_,
                      {[this] { return selected_; },
                       [&](VaultListModel::SecretID name) {
                         // The name is copied here and moved on the next line; the other way
                         // round, the selection would receive a moved-from value.
                         selected_ = name;
                         seen.push_back(std::move(name));
                       }},
                      nullptr);
  list.setSelectedSecretID("github");
  vault_.observers.add([&] { seen.push_back("reloaded"); });

  // This secret is not the selected one, so the delete adds a "reloaded" entry and leaves the
  // selection on github.
  list.deleteSecret("OPENAI_API_KEY");
  EXPECT_EQ(list.selectedSecretID(), "github");
  list.deleteSecret("github");
  // The empty entry must come before the second "reloaded". An observer of the reload then never
  // sees a selection that names a secret already deleted.
  EXPECT_THAT(seen, ElementsAre("github", "reloaded", std::nullopt, "reloaded"));
  EXPECT_EQ(names(vault_.secrets()), std::vector<std::string>{"Weather"});

  EXPECT_EQ(list.valueToCopy("Weather"), "w");
  // Removed behind the manager's back and without a load(), so the manager still lists Weather.
  // That copying gives nothing shows the value is fetched from the keychain at the time of the
  // call.
  keychain_.remove("Weather");
  EXPECT_EQ(list.valueToCopy("Weather"), std::nullopt);
}

TEST_F(VaultScreenTest, TheSwitchShowsThePromptOrTheListAndEnablingStartsTheBroker) {
  // Undoes what the fixture switched on. The switch reads the defaults on each query, so writing
  // the key directly is enough.
  defaults_.setBoolean("VarnoVaultEnabled", false);
  std::vector<std::string> steps;
  // The callback looks at the switch when it is called, so its label records whether the broker
  // was started before or after the vault went on.
  VaultListModel list(feature_, vault_, keychain_, selection(), [&] {
    steps.push_back(feature_.isEnabled() ? "broker after switch" : "broker before switch");
  });
  EXPECT_FALSE(list.vaultEnabled());
  vault_.observers.add([&] { steps.push_back("load"); });
  list.enableVault();
  EXPECT_TRUE(list.vaultEnabled());
  // The final step has to be a load, so the list is fresh once enabling is done. The broker step
  // is merely searched for, which lets further loads come before or after it.
  EXPECT_EQ(steps.back(), "load");
  EXPECT_NE(std::find(steps.begin(), steps.end(), "broker after switch"), steps.end());
  // Switched off past the list model, which still reports it, so the model holds no copy of the
  // state.
  feature_.setEnabled(false);
  EXPECT_FALSE(list.vaultEnabled());
}

TEST_F(VaultScreenTest, InspectorStatesSaveAndAccessRows) {
  VaultAuditLog auditLog(root_ / "vault-audit.jsonl");
  // Even numbers go to github and odd ones to Weather, which gives github ten events, E2 to E20.
  for (int n = 1; n <= 20; ++n) {
    VaultAccessEvent event;
    event.id = "E" + std::to_string(n);
    event.secret = n % 2 == 0 ? "github" : "Weather";
    event.decision = VaultAccessDecision::allowed;
    auditLog.record(event);
  }
  // Ten more for github, which now has twenty. The decision keeps its default, as this test looks
  // at the ids of the rows alone.
  for (int n = 21; n <= 30; ++n) {
    VaultAccessEvent event;
    event.id = "E" + std::to_string(n);
    event.secret = "github";
    auditLog.record(event);
  }
  SecretInspectorModel inspector(vault_, keychain_, auditLog, usTime);
  inspector.show(secretNamed("github"));
  const auto rows = inspector.accessRows();
  // Of github's twenty events the inspector shows the newest eight, E30 down to E23.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.front().id, "E30");
  EXPECT_EQ(rows.back().id, "E23");

  // Values: masked, revealed, copied; a replacement of spaces is stored as typed.
  EXPECT_EQ(inspector.valueText(), SecretInspectorModel::maskedValue);
  inspector.toggleReveal();
  EXPECT_EQ(inspector.valueText(), "ghp");
  EXPECT_EQ(inspector.copy(), "ghp");
  EXPECT_EQ(inspector.copySymbol(), "checkmark");
  EXPECT_EQ(inspector.copyTint(), VaultTint::green);
  // Hides and reveals again, which also leaves the value revealed for the save below to clear.
  inspector.toggleReveal();
  inspector.toggleReveal();
  EXPECT_TRUE(inspector.copied()) << "hiding and revealing keeps the check";
  // The replacement is not trimmed: three spaces are a pending change, whereas an empty field
  // means no replacement.
  inspector.setReplacementValue("   ");
  EXPECT_TRUE(inspector.hasPendingChanges());
  EXPECT_TRUE(inspector.showsReplaceHint());
  EXPECT_TRUE(inspector.save());
  EXPECT_EQ(keychain_.value("github", VaultKeychain::Sync::any), "   ");
  EXPECT_EQ(inspector.replacementValue(), "");
  // The revealed text was the old value, so a successful save drops it along with the typed
  // replacement. The copy check is left alone.
  EXPECT_EQ(inspector.revealed(), std::nullopt);
  EXPECT_TRUE(inspector.copied());

  // A description edited back to its stored text leaves nothing to save.
  inspector.show(secretNamed("github"));
  // The draft is compared with the stored description, which is empty for github, so setting it
  // back to "" ends the pending change.
  inspector.setDescriptionDraft("mine");
  EXPECT_TRUE(inspector.hasPendingChanges());
  inspector.setDescriptionDraft("");
  EXPECT_FALSE(inspector.hasPendingChanges());
  inspector.setDescriptionDraft("mine");
  inspector.save();
  // No load() is needed before this lookup: save() has already had the manager reload, so
  // secretNamed() finds the new description.
  inspector.show(secretNamed("github"));
  EXPECT_EQ(secretNamed("github").description, "mine");
  EXPECT_FALSE(inspector.hasPendingChanges());

  // A description changed elsewhere shows in an unedited draft; an edited draft is kept.
  ASSERT_TRUE(keychain_.setComment("github", "theirs", VaultKeychain::Sync::any));
  // setComment() changes the keychain alone. The text reaches the inspector in two steps, load()
  // into the manager's list and show() into the draft.
  vault_.load();
  inspector.show(secretNamed("github"));
  EXPECT_EQ(inspector.descriptionDraft(), "theirs");
  EXPECT_FALSE(inspector.hasPendingChanges());
  // From here the draft differs from the stored "theirs", so the next show() of the same secret
  // must not overwrite it with "again".
  inspector.setDescriptionDraft("typed");
  ASSERT_TRUE(keychain_.setComment("github", "again", VaultKeychain::Sync::any));
  vault_.load();
  inspector.show(secretNamed("github"));
  EXPECT_EQ(inspector.descriptionDraft(), "typed");

  // Another secret resets everything.
  inspector.setReplacementValue("typed");
  // Showing a different secret drops even unsaved input; otherwise a value typed for github could
  // be saved under Weather.
  inspector.show(secretNamed("Weather"));
  EXPECT_EQ(inspector.replacementValue(), "");
  EXPECT_FALSE(inspector.copied());
  EXPECT_EQ(inspector.descriptionDraft(), "forecast Service");
}

TEST_F(VaultScreenTest, AccessRowsShowDecisionServerAndBadge) {
  VaultAuditLog auditLog(root_ / "vault-audit.jsonl");
  const auto record = [&](std::string id, VaultAccessDecision decision, bool trusted,
                          std::optional<std::string> server,
                          std::optional<std::string> destination = std::nullopt,
                          std::optional<std::string> cause = std::nullopt) {
    VaultAccessEvent event;
    event.destination = std::move(destination);
    event.cause = std::move(cause);
    event.id = std::move(id);
    event.secret = "github";
    event.decision = decision;
    event.trusted = trusted;
    event.server = std::move(server);
    // 2026-12-15 15:26 UTC, a minute apart.
    event.time = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'348'360)) +
                 std::chrono::minutes(auditLog.events().size());
    // Recorded last, because the time above counts the events already in the log: the first event
    // gets no offset and reads 3:26, the fifth gets four minutes and reads 3:30.
    auditLog.record(event);
  };
  record("1", VaultAccessDecision::allowed, true, "srv", "https://notes.example.com:443");
  record("2", VaultAccessDecision::denied, false, std::nullopt, "npx -y notes --port 8931");
  record("3", VaultAccessDecision::absent, true, "srv");
  record("4", VaultAccessDecision::deniedUnverified, false, "srv");
  record("5", VaultAccessDecision::deniedUnverified, false, "srv", std::nullopt,
         "started with LD_PRELOAD: start the client without it");
  // The destination and the cause are kept in the log file itself.
  const VaultAuditLog reread(root_ / "vault-audit.jsonl");
  SecretInspectorModel inspector(vault_, keychain_, reread, usTime);
  inspector.show(secretNamed("github"));
  const auto rows = inspector.accessRows();
  ASSERT_EQ(rows.size(), 5u);
  // Listed newest first, the reverse of the recording order. The badge is the opposite of the
  // trusted flag and does not follow from the decision: "Not found" from a trusted client has
  // none, "Denied" from an untrusted one has it. A missing server reads "unknown server", and a
  // missing destination or cause gives an empty string.
  const struct {
    const char* symbol;
    VaultTint color;
    const char* label;
    const char* server;
    bool badge;
    const char* detail;
    const char* destination;
    const char* cause = "";
  } expected[] = {
      {"shield.slash.fill", VaultTint::red, "Refused (unverified)", "srv", true,
       "Refused (unverified) \u00B7 Dec 15, 2026, 3:30\u202FPM", "",
       "started with LD_PRELOAD: start the client without it"},
      {"shield.slash.fill", VaultTint::red, "Refused (unverified)", "srv", true,
       "Refused (unverified) \u00B7 Dec 15, 2026, 3:29\u202FPM", ""},
      {"questionmark.circle", VaultTint::secondary, "Not found", "srv", false,
       "Not found \u00B7 Dec 15, 2026, 3:28\u202FPM", ""},
      {"hand.raised.fill", VaultTint::secondary, "Denied", "unknown server", true,
       "Denied \u00B7 Dec 15, 2026, 3:27\u202FPM", "to npx -y notes --port 8931"},
      {"checkmark.circle.fill", VaultTint::green, "Allowed", "srv", false,
       "Allowed \u00B7 Dec 15, 2026, 3:26\u202FPM", "to https://notes.example.com:443"},
  };
  // The index runs over both arrays, so the size assertion above must stay fatal; with more rows
  // than expectations this would read past the end.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].symbol, expected[i].symbol);
    EXPECT_EQ(rows[i].color, expected[i].color);
    EXPECT_EQ(rows[i].label, expected[i].label);
    EXPECT_EQ(rows[i].server, expected[i].server);
    EXPECT_EQ(rows[i].unverifiedBadge, expected[i].badge);
    EXPECT_EQ(rows[i].detail, expected[i].detail);
    EXPECT_EQ(rows[i].destination, expected[i].destination);
    EXPECT_EQ(rows[i].cause, expected[i].cause);
  }
}

// Recent access words where a value went from the kind the router named, kept in the log
// file: a program at a relative path that reads like an origin is given to a program, and an
// older event without a kind is shown as it was named.
TEST_F(VaultScreenTest, AccessRowsNameTheDestinationWithItsKind) {
  VaultAuditLog auditLog(root_ / "vault-audit.jsonl");
  // The command comes last and has a default, so cases of the other kinds can leave it out. Where
  // it is set, it is shown in place of the destination.
  const struct {
    std::optional<std::string> kind;
    std::string destination;
    std::optional<std::string> proxy;
    std::optional<std::string> cwd;
    const char* shown;
    std::optional<std::string> command = std::nullopt;
  } cases[] = {
      {"remote", "http://notes.example.com:80", std::nullopt, std::nullopt,
       "sent to http://notes.example.com:80"},
      {"remote", "http://notes.example.com:80", "http://127.0.0.1:3128", std::nullopt,
       "sent to http://notes.example.com:80 through http://127.0.0.1:3128"},
      {"program", "/home/mira/work/https:/notes.example.com:443", std::nullopt, "/home/mira/work",
       "given to /home/mira/work/https:/notes.example.com:443 in /home/mira/work"},
      {"program", "/usr/bin/python3", std::nullopt, std::nullopt, "given to /usr/bin/python3"},
      // As a shell reads the program's path; no line feed shown in the clear.
      {"program", "/srv/My Tools/new\nline/run", std::nullopt, "/srv/a\nb",
       "given to $'/srv/My Tools/new\\nline/run' in /srv/a\\nb"},
      {std::nullopt, "https://notes.example.com:443", std::nullopt, std::nullopt,
       "to https://notes.example.com:443"},
      // An injected command, as the agent wrote it, with the folder it ran in.
      {"command", "/home/mira/work/report.sh", std::nullopt, "/home/mira/work",
       "ran ./report.sh ${vault:github} in /home/mira/work", "./report.sh ${vault:github}"},
  };
  // The index serves as the id and as the offset in minutes, so a later case is a newer event.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    VaultAccessEvent event;
    event.id = std::to_string(i);
    event.secret = "github";
    event.decision = VaultAccessDecision::allowed;
    event.trusted = true;
    event.server = "notes";
    event.destinationKind = cases[i].kind;
    event.destination = cases[i].destination;
    event.proxy = cases[i].proxy;
    event.cwd = cases[i].cwd;
    event.command = cases[i].command;
    event.time = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'348'360)) +
                 std::chrono::minutes(i);
    auditLog.record(event);
  }
  const VaultAuditLog reread(root_ / "vault-audit.jsonl");
  ASSERT_EQ(reread.events().size(), std::size(cases));
  // The last element is the first case recorded, so events() itself runs newest first after the
  // file is read back.
  EXPECT_EQ(reread.events().back().destinationKind, "remote");
  SecretInspectorModel inspector(vault_, keychain_, reread, usTime);
  inspector.show(secretNamed("github"));
  const auto rows = inspector.accessRows();
  // Seven cases fit within the eight rows the inspector shows. A table of more than eight would
  // fail here and would have to be split.
  ASSERT_EQ(rows.size(), std::size(cases));
  // Newest first.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row 0 belongs to the last case: with seven cases, 7 - 1 - 0 is 6, the command.
    EXPECT_EQ(rows[i].destination, cases[std::size(cases) - 1 - i].shown);
  }
}

TEST_F(VaultScreenTest, AddChecksTheTrimmedNameAndStoresTheValueAsTyped) {
  keychain_.set("API_KEY", "x", "", VaultKeychain::Sync::local);
  vault_.load();
  AddSecretModel add(vault_);
  add.name = "  API_KEY\t";
  add.value = "v";
  // The warning quotes the name without its blanks, so the clash is found on the form that would
  // be stored. add() refuses by itself too, whether or not the caller asked canAdd().
  EXPECT_EQ(add.warning(), "A secret named \u201CAPI_KEY\u201D already exists.");
  EXPECT_FALSE(add.canAdd());
  EXPECT_FALSE(add.add());

  // Names that differ in case are different secrets, so this one may stand beside API_KEY.
  add.name = "api_key";
  EXPECT_EQ(add.warning(), std::nullopt);
  EXPECT_TRUE(add.canAdd());
  add.value = "   ";
  // The form trims the description, while a value of three spaces goes in unchanged.
  add.description = "  personal \t";
  EXPECT_TRUE(add.add());
  EXPECT_EQ(keychain_.value("api_key", VaultKeychain::Sync::any), "   ");
  EXPECT_EQ(secretNamed("api_key").description, "personal");

  AddSecretModel empty(vault_);
  // A name of blanks counts as empty: it blocks adding, but there is no clash to warn about.
  empty.name = " \t";
  empty.value = "v";
  EXPECT_FALSE(empty.canAdd());
  EXPECT_EQ(empty.warning(), std::nullopt);
}

// A keyring that cannot be reached (locked, its service gone): nothing passes for stored, and
// what was typed stays for another try.
TEST_F(VaultScreenTest, AFailedWriteKeepsTheTypedSecretAndSaysSo) {
  VaultAuditLog auditLog(root_ / "vault-audit.jsonl");
  SecretInspectorModel inspector(vault_, keychain_, auditLog, usTime);
  inspector.show(secretNamed("github"));
  // Revealed before the store goes away, so that the failed save has a shown value to preserve.
  inspector.toggleReveal();
  store_.setUnavailable(true);

  AddSecretModel add(vault_);
  add.name = " NEW_KEY ";
  add.value = "sk-new";
  add.description = "fresh";
  EXPECT_FALSE(add.add());
  // The message uses the trimmed name, while the field keeps the blanks as typed.
  EXPECT_EQ(add.errorText(), "Couldn't store secret \u201CNEW_KEY\u201D in the Vault.");
  EXPECT_EQ(add.name, " NEW_KEY ");
  EXPECT_EQ(add.value, "sk-new");
  EXPECT_FALSE(vault_.exists("NEW_KEY"));

  inspector.setReplacementValue("ghp-new");
  // A failed save must change nothing in the inspector but the error text: the replacement, the
  // revealed value and the pending state all stay.
  EXPECT_FALSE(inspector.save());
  EXPECT_EQ(inspector.replacementValue(), "ghp-new");
  EXPECT_EQ(inspector.revealed(), "ghp");
  EXPECT_TRUE(inspector.hasPendingChanges());
  EXPECT_EQ(inspector.errorText(), "Couldn't store secret \u201Cgithub\u201D in the Vault.");

  // Once the keyring takes it, both go on as usual and the line goes.
  store_.setUnavailable(false);
  // The failed save left the old value in place.
  EXPECT_EQ(keychain_.value("github", VaultKeychain::Sync::any), "ghp");
  // The same call works without retyping, because the draft was kept; success also clears the
  // error.
  EXPECT_TRUE(inspector.save());
  EXPECT_EQ(inspector.errorText(), std::nullopt);
  EXPECT_EQ(inspector.replacementValue(), "");
  EXPECT_EQ(inspector.revealed(), std::nullopt);
  EXPECT_EQ(keychain_.value("github", VaultKeychain::Sync::any), "ghp-new");
  EXPECT_TRUE(add.add());
  EXPECT_EQ(add.errorText(), std::nullopt);
  EXPECT_TRUE(vault_.exists("NEW_KEY"));
}

}  // namespace
}  // namespace varno
