#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Onboarding/EjectPlan.hpp"
#include "Managers/Onboarding/OnboardingBackupManifest.hpp"
#include "Managers/Onboarding/OnboardingSafetyError.hpp"
#include "Managers/Onboarding/SafetyEnv.hpp"
#include "Managers/Wiring/ClientProfile.hpp"

// The onboarding snapshot: one byte-exact copy of everything onboarding, wiring and the skills
// and rules syncs may later touch (client configuration and rules files, the skills and rules
// folders, the store's router configuration), taken once before onboarding changes anything,
// and the verified restore that puts it all back. The snapshot lives in
// <home>/.agent/onboarding-backup (never AGENT_HOME): manifest.json, originals/<n>.blob,
// dirs/<i>/<k>.blob and router_config.snapshot.json or router_config.absent. The folder is
// private to the user (0700, blobs 0600): its copies hold the clients' API keys.
//
// Everything here runs synchronously on the main thread.
namespace varno::OnboardingSafety {

// The description of what is covered, from the live tables: the wiring's profiles, the rules
// and skills targets, the store's skills and rules folders and router configuration.
SafetyEnv liveEnv();

// The same description for explicit parts (liveEnv passes the shared managers' values); rules
// files and skills folders come from RuleTarget::all() and SkillTarget::all(). Folders are
// listed once by their standard form ("." and ".." removed), first occurrence kept as listed.
SafetyEnv makeEnv(const std::filesystem::path& home, const std::vector<ClientProfile>& profiles,
                  const std::filesystem::path& routerConfigURL,
                  const std::filesystem::path& skillsURL, const std::filesystem::path& rulesURL);

// <home>/.agent/onboarding-backup.
std::filesystem::path backupDir(const std::filesystem::path& home);

// Whether a complete snapshot exists (its manifest.json; the content is not read).
bool backupExists(const SafetyEnv& env);
bool backupExists();

// Takes the snapshot unless a complete one exists (then nothing is read or written). Throws the
// file system's errors (FileError, std::filesystem::filesystem_error); what was written stays,
// and without a manifest the next capture starts over.
void capture(const SafetyEnv& env);

// Copies one covered folder into dirs/<index>/ and returns its record.
BackedUpDir captureDirectory(const std::filesystem::path& folder, std::size_t index,
                             const SafetyEnv& env);

// Puts the snapshot back: every blob is verified before the first write; then what the restore
// is about to replace or remove is kept (RestoreKeeper: the user's files, folder items and
// router configuration as they stand now, the application's own later copies that still hold
// something); every file written is read back and verified, what did not exist at capture is
// removed, the application's later copies nothing needs are taken away, every profile's
// expected link to a file that exists is repaired, and the login item is unregistered when the
// snapshot recorded none. Throws OnboardingSafetyError or the file
// system's errors; nothing is rolled back, and a restore can be run again.
struct RestoreReport {
  // The dated folder under the store holding what the user had since the snapshot; none when
  // nothing had to be kept.
  std::optional<std::filesystem::path> keptIn;
};
RestoreReport restore(const SafetyEnv& env);

// The bytes of one blob of the snapshot (a path relative to its folder) when it is readable and
// matches the hash; else throws OnboardingSafetyError::verifyMismatch naming `shownPath`.
std::string verifiedBlob(const SafetyEnv& env, const std::optional<std::string>& blobName,
                         const std::optional<std::string>& sha256, const std::string& shownPath);

// Puts one covered folder back as recorded.
void restoreDirectory(const BackedUpDir& record, const SafetyEnv& env);

// Makes every profile's expected link healthy, backing up a file in the way, where the link's
// target exists: a client whose file is not there gets no link (nor a folder for it), and a
// link of the application's to it that now leads nowhere is taken away.
void repairSymlinks(const SafetyEnv& env);

// Takes the router out of every wired client and keeps every server: each configuration file
// of a client whose existing files all start the router gets one standalone definition per
// usable server of the store in place of its server list (each file backed up first, a missing
// one created), and the client's expected links are repaired. Works with or without a
// snapshot; an unreadable or empty store changes nothing. Throws at the first failure (the
// backup's, the file system's, or WiringError::unsafeRewrite for a TOML file that cannot be
// rewritten safely); files already rewritten stay so.
//
// Each client gets only what it reads as the store means it (EjectPlan): a switched-off server
// goes only to a client that keeps it off, a form the client cannot express is left out; the
// report names every server left out, every one whose per-tool switches were dropped, every one
// whose folder the client does not read, and every one off in some projects that the client
// will run in all of them.
//
// The clients start their servers themselves afterwards, with no broker to ask: every vault
// reference in an environment or header value, and in a url, is replaced by the secret's value,
// read through `readSecret` (the application's own vault, at the user's request). What it cannot
// read goes back as the client had it before the import when the snapshot holds that for the
// same address (url, or command and arguments); held for another address it is left out, else
// it stays (a url's always stays: the import never moves one); the report names each kind. A
// server switched off, or one an agent wrote that the user has not reviewed since (the store's
// agent_added_servers.json), gets no secret: such a value is left out and named, and such a
// server whose url needs a secret is left out of every client. A file that receives a secret's
// value is made private (0600) first.
struct EjectReport {
  // "<server> (<NAME>)", in the order met.
  std::vector<std::string> asBeforeImport;
  std::vector<std::string> stillReferences;
  std::vector<std::string> withoutSecret;
  std::vector<std::string> capturedElsewhere = {};
  // By file, in the order written: the servers not written there, with why.
  std::vector<std::pair<std::string, std::vector<EjectPlan::LeftOut>>> leftOut = {};
  // By file: the servers written there without their per-tool switches.
  std::vector<std::pair<std::string, std::vector<std::string>>> toolSwitchesDropped = {};
  // By file: the servers written there whose folder that client does not read, each with it.
  std::vector<std::pair<std::string, std::vector<EjectPlan::ServerNote>>> folderNotRead = {};
  // By file: the servers off in some projects written into a client that runs them in every
  // project, each with those projects.
  std::vector<std::pair<std::string, std::vector<EjectPlan::ServerNote>>> onInEveryProject = {};
  // By file: the local servers an agent wrote that the user has not made theirs, each with its
  // command, written switched off or left out (EjectPlan::AgentCommand).
  std::vector<std::pair<std::string, std::vector<EjectPlan::AgentCommand>>> agentCommands = {};

  // Whether every server went where the store means it, with its secrets (a value as it was
  // before the import counts).
  bool isComplete() const {
    return stillReferences.empty() && withoutSecret.empty() && capturedElsewhere.empty() &&
           leftOut.empty() && toolSwitchesDropped.empty() && folderNotRead.empty() &&
           onInEveryProject.empty() && agentCommands.empty();
  }

  friend bool operator==(const EjectReport&, const EjectReport&) = default;
};
using SecretReader = std::function<std::optional<std::string>(const std::string& name)>;
EjectReport eject(const SafetyEnv& env, const SecretReader& readSecret = {});

// What eject will do, told before the user confirms. It comes from the plan eject itself follows,
// so the confirmation and the result never disagree, and it reads no secret: `holds` says which
// names the vault holds (none when not given).
struct EjectPreview {
  // The report eject would give: every server left out of each file and why, every value written
  // without its secret, and what becomes of the values the vault cannot fill.
  EjectReport report;
  // The vault secrets eject would write in plain text, by file (in the order eject writes them),
  // each with the servers of that file that receive it.
  EjectPlan::PlainSecrets plainSecrets;
  // The vault secrets a value of a server written into a file names but eject cannot fill in
  // (the vault does not hold them), by file, each with those servers.
  EjectPlan::PlainSecrets unfillable;

  friend bool operator==(const EjectPreview&, const EjectPreview&) = default;
};
using SecretHolds = std::function<bool(const std::string& name)>;
EjectPreview ejectPreview(const SafetyEnv& env, const SecretHolds& holds = {});

}  // namespace varno::OnboardingSafety
