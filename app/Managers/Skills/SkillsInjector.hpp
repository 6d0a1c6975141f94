#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/Linking/SkillLinker.hpp"
#include "Managers/Skills/Linking/SkillSyncTurns.hpp"
#include "Managers/Skills/MirrorEdit.hpp"
#include "Managers/Skills/SkillAsset.hpp"
#include "Managers/Skills/SkillEditNotices.hpp"
#include "Managers/Skills/SkillSync.hpp"
#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/BoundedWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/AgentSkill.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"
#include "VarnoControlPlane/ClientSyncCoordinator.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

class VarnosOwnEntries;

// Delivers the skill library to the agent clients. It renders the active skills into the mirror
// <home>/.agent/skills-rendered (one folder per skill with a normalised SKILL.md and, for a folder
// skill, copies of its other files), then links them into each client's skills folder, or, for
// the plug-in client, installs a plug-in folder whose "skills" link leads to the mirror root.
//
// The clients list those links as the user's own skills, so the user (or an agent) edits them
// there. The mirror records what it writes (MirrorRecord); what differs from that record (bytes
// or permission bits) is the user's: taken back into the library where the skill's own file or
// folder can hold it, and left in place as the user left it, else kept in the Trash with a note,
// and the user is told (editNotices). A file is written only when the library changed it by
// another road than that file, never while a writer holds it or after it changed unseen
// (MirrorReplace). What a skill cannot carry (hidden entries, links, files over its bounds)
// stays where the user put it.
//
// In a client's folder only what VarnosOwnEntries calls the application's is (links into the
// mirror, what the application recorded making, a folder byte for byte the mirror's); everything
// else is the user's, whatever its SKILL.md says, and is replaced only when the user names it,
// after a backup kept outside every client's folder. Every link and folder the application
// makes there is recorded as it is made (MadeEntries). Entries whose names contain ".bak-" are
// never touched. "Is a folder" and "is a link" never follow links; "exists" does.
//
// Lives on the main thread, where observers run too. The linking itself reads and changes only the
// clients' folders (SkillLinker), so the automatic sync, the sheet's syncs and removals and the
// look at every client's state run it on a worker, one after another in the order asked, and
// hand their results back through the dispatcher; the render before a sync stays here. Nothing
// throws: failures are skipped and only successes are counted.
class SkillsInjector {
 public:
  using Compose = std::function<std::string(const AgentSkill&)>;
  using SlugFor = std::function<std::string(const AgentSkill&)>;

  // The user default that turns the automatic sync off when it holds the Boolean false.
  static constexpr std::string_view autoSyncKey = "AutoSyncSkills";
  // Set once the legacy plug-in folder was moved.
  static constexpr std::string_view pluginMigratedKey = "varno.pluginDirMigrated.v1";
  // What became of one mirror folder's edit.
  struct KeptEdit {
    // Everything of the user's in it is safe (in the library, or kept in the Trash, on the
    // disk), so the folder may be written over; false leaves it as it is.
    bool kept = false;
    // The library took some of it: its reload renders the folder from what it holds now, so
    // this render leaves the folder as it stands.
    bool libraryChanged = false;
    // The files the library holds as the user left them, left in place, each with the library's
    // rendering it stands for now: written again only when the library changes it by another
    // road. Every other file of the edit is written over with the library's.
    std::map<std::string, MirrorRecord::Rendering> leftInPlace;
    // The files saved again since they were judged, by the SHA-256 of what was taken of them.
    std::map<std::string, std::string> standing;
  };
  // Takes one mirror folder's edit into the library or keeps it.
  using KeepEdit = std::function<KeptEdit(const MirrorEdit&)>;
  // One file the mirror holds for a skill: its bytes and permission bits.
  struct RenderedFile {
    std::string bytes;
    unsigned mode = SkillAsset::defaultMode;
  };

  // How renderMirror renders.
  struct MirrorOptions {
    // The SKILL.md text and folder name of a skill (defaultComposeSkillFile and
    // defaultSafeName when empty).
    Compose compose;
    SlugFor slugFor;
    // Given every folder holding something of the user's before it is written over or removed.
    // Without it, or when it gives false, the folder is left as it is.
    KeepEdit keep;
    // The library's skills that are switched off: a folder an older version rendered for one,
    // which the record does not name, is judged against what it would render for it. They
    // outlive the render.
    std::vector<const AgentSkill*> switchedOff;
    // Digests found earlier for the folders' files (a judgement made off the main thread), by
    // folder name: a file whose stamp is the same is not read again.
    std::map<std::string, MirrorFolderState::KnownDigests> known;
    // Told of what the user put in a folder that the mirror cannot carry (MirrorFolderState::
    // Uncarried: hidden entries, links, files over a skill's bounds), which stays where it is;
    // each only once while it stays (a large file again when it changes).
    std::function<void(const MirrorEdit&, const std::vector<std::string>&)> leftOut;
    // Asked between folders: true ends the render there (the application quits), each folder
    // left whole as it was judged or written and the record saved as the folders stand.
    std::function<bool()> stop;
  };

  // Takes over `library`'s after-load work: each reload regenerates the mirror, then starts the
  // automatic sync. `now` dates the backups (the system clock when empty).
  // `startSyncThread` starts the syncs' thread (a std::thread unless replaced).
  SkillsInjector(const std::filesystem::path& home, AgentSkillManager& library,
                 UserDefaults& defaults, Dispatcher& dispatcher, BackupRetention::Clock now = {},
                 BoundedWork::StartThread startSyncThread = {});
  ~SkillsInjector();
  SkillsInjector(const SkillsInjector&) = delete;
  SkillsInjector& operator=(const SkillsInjector&) = delete;

  // The application names its user defaults and main-thread dispatcher once, before the first
  // use of shared(), and what holds the automatic sync back (see holdClientsUntil).
  static void configureShared(UserDefaults& defaults, Dispatcher& dispatcher,
                              std::function<bool()> mayChangeClients = {});
  // The application's injector over AgentSkillManager::shared(), made on first use.
  static SkillsInjector& shared();
  // Blocks until every worker of the shared injector, if it was made, is done. The application
  // calls it while main still runs: the shared injector is destroyed at exit, after the statics
  // its workers use, so a worker still running then would reach objects already gone.
  static void waitForSharedWork();

  const std::filesystem::path& mirrorURL() const { return mirrorURL_; }
  const BackupRetention& backups() const { return backups_; }
  // SkillTarget::all() for the home folder, unless replaced.
  const std::vector<SkillTarget>& targets() const { return targets_; }
  void setTargets(std::vector<SkillTarget> targets) { targets_ = std::move(targets); }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // --- The mirror.

  // Renders the library's active skills into the mirror with the default composer and slugs,
  // here and now, taking the user's edits there back into the library or keeping them first
  // (keepEdit); when the library took one, it is loaded again, which renders from it. Waits for
  // a render running on the worker first.
  void regenerateMirror();
  // The render of the start and of every library change: the same on a worker (reading,
  // comparing, digesting and writing cost the window nothing), its notices told and the library
  // loaded again on the dispatcher's thread. One runs at a time: asked while one runs, one more
  // follows it with the library as it is then.
  void regenerateMirrorInBackground();
  // Whether such a render was asked for and has not told its end yet.
  bool isRenderingInBackground() const { return renderCycle_; }
  // Blocks until the render's worker is done; what it found still comes through the dispatcher.
  void waitForRenderWork() { work_.waitForWorkers(); }
  // A quit waits for no whole render: the one running on the worker ends at its next folder
  // (each folder left whole, the record saved as they stand) and this returns once it did. What
  // it left is rendered by the next render: the next start's, or, when the application goes on
  // after all, the one its result asks for.
  void endRenderForQuit();
  // Whether a quit asked the running render to end (endRenderForQuit, or the injector going).
  bool isRenderEnding() const { return stopRender_->load(); }
  // Renders `activeSkills` into `root`: one folder per skill named by mirrorNames (a collision
  // logs `[SkillsInjector] slug collision for "<title>" → "<name>"`) holding renderedFiles, each
  // file written only when the library's rendering of it changed by another road than that
  // file (or the file stands for none, or is missing), what the folder holds beyond them
  // removed, folders of names no longer used removed; plain files at the root stay. Every
  // folder is first compared with the record (MirrorEdit): one holding something of the user's
  // is written over or removed only once `options.keep` kept it, else left as it is; a file the
  // library took back stays as the user left it. What the mirror cannot carry stays. Nothing
  // is done when the root cannot be listed.
  // What a render left for later.
  struct RenderOutcome {
    // Files left as they stood because someone held them open (a reader such as `less`, a writer
    // halfway through a save): what the library changed there is written once they are free.
    std::vector<std::filesystem::path> waiting;
  };
  static RenderOutcome renderMirror(const std::vector<AgentSkill>& activeSkills,
                                    const std::filesystem::path& root,
                                    const MirrorOptions& options = {});
  // The same over skills held elsewhere (a library's list), which outlive the render: nothing
  // of them is copied.
  static RenderOutcome renderMirror(const std::vector<const AgentSkill*>& activeSkills,
                                    const std::filesystem::path& root,
                                    const MirrorOptions& options = {});
  // How long after a render that left something for later (a file held open, a file taken away
  // that a writer may still reach) the mirror looks again, and again while it waits.
  static constexpr std::chrono::seconds lookAgainAfter{2};
  // What the mirror holds for the skill in its folder `name`: SKILL.md (the composed text, 0644),
  // and for a folder skill each other regular file of its folder by relative path with its
  // permission bits (what SkillFolderFiles::read carries; files whose names are not UTF-8 are
  // left out).
  static std::map<std::string, RenderedFile> renderedFiles(const AgentSkill& skill,
                                                           const std::string& name,
                                                           const Compose& compose = {});
  // What the mirror would hold now for `skills` (a library's, in its order), by folder name: each
  // active skill's folder as renderMirror names it, and each switched-off skill's under its own
  // name where no active one has it; each file by relative path with the SHA-256 of its bytes.
  static std::map<std::string, std::map<std::string, std::string>> renderedDigests(
      const std::vector<AgentSkill>& skills);
  // The longest skill name every client accepts (longer ones are dropped by some).
  static constexpr std::size_t maxNameLength = 64;
  // The skill's safe folder name: StableSkillID::slug of the file's stem (a folder skill's
  // folder name; the title for a skill not written yet), cut to maxNameLength; "skill" when
  // nothing is left.
  static std::string defaultSafeName(const AgentSkill& skill);
  // The mirror's folder names of `skills`, in order: each its slug, a slug already used taking
  // "-2", "-3", … (cut to fit), all distinct and within maxNameLength.
  // The links in the clients' folders carry the same names.
  static std::vector<std::string> mirrorNames(const std::vector<AgentSkill>& skills,
                                              const SlugFor& slugFor = {});
  // The mirror's SKILL.md: front matter with the slug, the description (quoted when YAML needs
  // it) and the managed marker, an empty line, the cleaned body and a line feed.
  static std::string defaultComposeSkillFile(const AgentSkill& skill);
  // The same under the given name (the mirror folder's).
  static std::string composeSkillFile(const AgentSkill& skill, const std::string& name);
  // The skill's text without its header, trimmed.
  static std::string defaultCleanBody(const AgentSkill& skill);
  // The plug-in's manifest text.
  static std::string_view pluginManifest();

  // --- Linking.

  // What a look at one client found.
  struct TargetState {
    SkillSyncStatus status = SkillSyncStatus::clientMissing;
    // Empty for the plug-in client.
    std::vector<SkillAction> plan;
    bool holdsManagedEntries = false;

    friend bool operator==(const TargetState&, const TargetState&) = default;
  };
  // What one sync or removal run on a worker did.
  struct SyncOutcome {
    SkillSyncSummary summary;
    // The plug-in client's status once a sync of it was done (its message tells it); clientMissing
    // for every other.
    SkillSyncStatus status = SkillSyncStatus::clientMissing;
    // The newest copy of the client's skills, as mostRecentBackupName names it.
    std::optional<std::string> newestBackup;
  };
  using SyncDone = std::function<void(const SyncOutcome&)>;

  // One action per active skill, in library order; empty for the plug-in client. A skill that a
  // client reading this folder keeps as the user's own elsewhere is keptByClient. Reads the
  // clients' folders here and now: the screens take knownStates() instead.
  std::vector<SkillAction> plan(const SkillTarget& target) const;
  SkillSyncStatus status(const SkillTarget& target) const;
  // Every client's state as the last look found it, by target id, without reading anything;
  // empty until the first look, which the first call asks for. Observers are told when a look
  // finds something new.
  const std::map<std::string, TargetState>& knownStates();
  // Asks for a new look on a worker (after the work already asked for). Also asked by every
  // sync, removal and library reload once someone has read the states.
  void refreshStates();
  // inject() off the main thread: the mirror is rendered here, the client is linked on a
  // worker, and `done` gets the outcome here. A library change meanwhile makes it plan again
  // with the library as it is then, so it never links what the library let go.
  void syncInBackground(const SkillTarget& target, std::set<std::string> overwriteConflicts,
                        SyncDone done);
  // remove() off the main thread, `done` getting the outcome here.
  void removeInBackground(const SkillTarget& target, SyncDone done);
  // Whether work of the sync (a pass, a sync, a removal, a look) was asked for whose result has
  // not been handed back yet.
  bool isSyncing() const { return syncsInFlight_ > 0; }
  // Blocks until the workers of that work started so far are done; their results still come
  // through the dispatcher.
  void waitForSyncs() { syncWork_.waitForWorkers(); }
  // While it lives, nothing else changes the clients' skills folders: work asked for earlier
  // ends first (an automatic pass stops before its next entry), later work waits. For work that
  // changes those folders on the main thread itself (restoring the user's original setup).
  class ClientFoldersHold {
   public:
    explicit ClientFoldersHold(std::shared_ptr<SkillSyncTurns> turns);
    ClientFoldersHold(ClientFoldersHold&&) = default;

   private:
    std::shared_ptr<SkillSyncTurns> turns_;
    std::unique_ptr<SkillSyncTurns::Turn> turn_;
  };
  ClientFoldersHold holdClientFolders();
  // Renders the mirror, then links every active skill into the client and takes away its links
  // that lead nowhere under other names. Entries named in
  // `overwriteConflicts` are backed up and replaced; a real folder whose backup fails stays and
  // counts as skipped. A client that is not installed is left alone.
  SkillSyncSummary inject(const SkillTarget& target,
                          const std::set<std::string>& overwriteConflicts = {});
  // Removes the application's entries from the client, or from the plug-in folder (and the
  // folder once nothing of the user's is left in it). Where a link had replaced the user's own
  // skill, the user's skill comes back from its copy under its own name.
  SkillSyncSummary remove(const SkillTarget& target);
  // remove() without telling the observers: touches only the client's folders, so the uninstall
  // run does it on a worker and calls announceChange() on the main thread afterwards. Stops an
  // automatic pass that is running and waits for the work asked for before it.
  SkillSyncSummary removeQuietly(const SkillTarget& target);
  void announceChange();
  // Whether the client's folder, or the plug-in folder, holds any of the application's entries.
  bool holdsManagedEntries(const SkillTarget& target) const;
  int conflictCount(const SkillTarget& target) const;
  std::vector<std::string> conflictNames(const SkillTarget& target) const;
  // Where the copies of the client's replaced or removed skill folders go:
  // <home>/.agent/backups/skills/<target id>, a folder no client reads skills from (a copy left
  // in the client's own skills folder would be loaded as one more skill).
  std::filesystem::path backupFolder(const SkillTarget& target) const;
  // Where the newest copy of the client's skills now is, as the user reads it
  // ("~/.agent/backups/skills/ClaudeCode/alpha.bak-20261215-120000"); nullopt when there is none.
  // The one text every screen names a backup by.
  std::optional<std::string> mostRecentBackupName(const SkillTarget& target) const;
  // Where a copy of the client's skill goes, for texts written before it is made:
  // "~/.agent/backups/skills/ClaudeCode/<skill>.bak-…".
  std::string backupNamePattern(const SkillTarget& target) const;

  // Starts (or restarts) the one pass that follows library changes 1 s after the last of them:
  // every installed client that is synced or out of sync gets its links. Off while the
  // "AutoSyncSkills" default holds the Boolean false.
  void autoSyncIfEnabled();
  // Until `mayChangeClients` says so, the automatic sync links no client and starts no pass: the
  // application writes nothing outside its store before onboarding's consent. Whoever gives
  // the consent calls autoSyncIfEnabled() afterwards. Unset: never held back.
  void holdClientsUntil(std::function<bool()> mayChangeClients) {
    mayChangeClients_ = std::move(mayChangeClients);
  }
  // Whether a pass of the automatic sync waits to run, or runs.
  bool hasPendingAutoSync() const { return autoSync_.hasPendingTask() || autoPassesInFlight_ > 0; }
  // Stores "AutoSyncSkills" = false, so that no pass links the clients again (a pending one
  // included, and one running stops before its next entry) until the user turns the sync back
  // on: after the user's original setup is restored, the clients hold no skill of the
  // application's and must keep it so.
  void turnOffAutoSync();
  // Once per user account: moves the older plug-in folder to the current one, or removes it
  // when the current one exists already.
  void migrateLegacyPluginDirIfNeeded();

  // --- The user's edits in the mirror.

  // Takes one folder's edit back into the library where the skill the record names can hold it:
  // SKILL.md's body (and description) into the skill's own file while that still renders as
  // recorded, a folder skill's other files, with their permission bits, into its folder where
  // the library's file is still the one rendered. What the library took as the user left it
  // stays in place. The rest (a file skill's added files, a skill the library no longer holds,
  // a change the library made meanwhile, a save that reached a file as the mirror replaced it,
  // what the record does not know) goes to the Trash as
  // one skill with a note, with its files' bits. A change of SKILL.md's bits alone stays where
  // it is. Not kept when something could not be (the folder then stays as it is).
  KeptEdit keepEdit(const MirrorEdit& edit);
  // What the user was told of their edits, oldest first, until a window takes them: the start-up
  // render runs before any window is there to show them, and a change is found while the window
  // is closed too. Kept on disk until taken (SkillEditNotices), so a restart loses none.
  // A render on the worker keeps them as it finds them (a quit before its result came back
  // loses none); observers are told on the dispatcher's thread.
  std::vector<std::string> editNotices() const;
  std::vector<std::string> takeEditNotices();
  // Told after each notice is added.
  ObserverList::Token addEditNoticeObserver(ObserverList::Observer observer) {
    return editNoticeObservers_.add(std::move(observer));
  }
  void removeEditNoticeObserver(ObserverList::Token token) { editNoticeObservers_.remove(token); }

 private:
  // mirrorNames over skills held elsewhere.
  static std::vector<std::string> namesOf(const std::vector<const AgentSkill*>& skills,
                                          const SlugFor& slugFor);
  // What a render found to tell the user, in order, told on the dispatcher's thread.
  struct Notice {
    std::optional<SkillEditNotices::TakenIntoLibrary> taken;
    std::string aboutUsersWork;
  };
  using Told = std::vector<Notice>;
  // What one pass of the render did.
  struct RenderPass {
    RenderOutcome outcome;
    // The library took an edit: it is loaded again, and the next pass renders from it.
    bool libraryChanged = false;
    // A quit ended it before every folder was done.
    bool stopped = false;
    // It kept notices for the user: the observers are told.
    bool told = false;
  };
  // The notices waiting for a window, kept on disk by whichever thread finds them.
  struct KeptNotices {
    explicit KeptNotices(std::filesystem::path file) : notices(std::move(file)) {}
    std::mutex lock;
    SkillEditNotices notices;
  };
  // What a pass reads of the injector, copied on the dispatcher's thread when the pass is asked
  // for: the worker reads no member the window's thread may change meanwhile.
  struct PassInputs {
    // The library's skills: its list as published, shared with the library (a reload publishes
    // a new one), never copied.
    std::shared_ptr<const std::vector<AgentSkill>> skills;
    // Where the clients reach the mirror, for the notices and the Trash's notes.
    std::vector<SkillTarget> targets;
    // Dates what goes to the Trash.
    BackupRetention::Clock now;
  };
  // The inputs as they are now, with the library's skills.
  PassInputs passInputs() const;
  // One pass over `inputs`: touches the mirror, the library's files and the Trash, never an
  // object of the main thread, so it runs on any thread.
  RenderPass renderPass(const PassInputs& inputs,
                        std::map<std::string, MirrorFolderState::KnownDigests> known) const;
  // keepEdit and tellLeftOut for any thread: what to tell goes to `told`.
  KeptEdit keepEdit(const MirrorEdit& edit, Told& told, const PassInputs& inputs) const;
  void tellLeftOut(const MirrorEdit& edit, const std::vector<std::string>& paths, Told& told,
                   const PassInputs& inputs) const;
  // Logs `told` and keeps it until a window shows it; any thread.
  void keepNotices(const Told& told) const;
  // keepNotices, then tells the observers: the dispatcher's thread.
  void deliver(const Told& told);
  // The background render's passes: started on the worker, finished here.
  void startBackgroundPass();
  void finishBackgroundPass(RenderPass pass);
  // Runs `next` here once the mirror was rendered with the library as it is now (a render
  // running already is followed by one more first).
  void afterRender(std::function<void()> next);
  // The library's active skills, in its order; held by the library, not copied.
  std::vector<const AgentSkill*> activeSkills() const;
  // What the linking needs to know, as it is now: the targets, where backups go and, unless
  // `withNames` is false (removal needs none), the active skills' names.
  SkillLinker::Inputs linkerInputs(bool withNames = true) const;
  // The pass of the automatic sync, once its wait is over: renders the mirror, then on a worker
  // links every installed client that is synced or out of sync.
  void runAutoPass();
  // Links after the render it depends on: the sync of one client, and the automatic pass.
  void linkInBackground(const SkillTarget& target, std::set<std::string> overwriteConflicts,
                        SyncDone done);
  void linkAutoPass();
  void startLook();
  // Runs `work` on the sync's worker in its turn and `done` here with its result.
  template <typename Result>
  void runSyncWork(std::function<Result(SkillSyncTurns&)> work, std::function<void(Result)> done);
  // The path with the home folder written as "~".
  std::string shownPath(const std::filesystem::path& path) const;
  // Where the user reaches the mirror folder: each client's link to it ("~/.claude/skills/x,
  // ~/.codex/skills/x and ~/.agents/skills/x"), else the folder itself.
  std::string reachedAt(const MirrorEdit& edit, const std::vector<SkillTarget>& targets) const;
  // The library's skill stored under `source` (its file or folder name), as it is on disk now.
  std::optional<AgentSkill> librarySkill(const std::string& source) const;
  // Writes the Trash record holding what `edit` keeps there.
  bool keepInTrash(const MirrorEdit& edit, const std::string& title,
                   const std::map<std::string, std::string>& files,
                   const std::map<std::string, unsigned>& modes,
                   const std::optional<std::string>& skillText, const PassInputs& inputs) const;

  std::filesystem::path home_;
  std::filesystem::path mirrorURL_;
  AgentSkillManager& library_;
  UserDefaults& defaults_;
  std::vector<SkillTarget> targets_;
  BackupRetention backups_;
  ClientSyncCoordinator<SkillTarget> autoSync_;
  std::function<bool()> mayChangeClients_;
  // Shared with the workers, which may still hold it while the injector goes.
  std::shared_ptr<SkillSyncTurns> turns_ = std::make_shared<SkillSyncTurns>();
  std::map<std::string, TargetState> states_;
  bool statesWanted_ = false;
  bool looking_ = false;
  bool lookAgain_ = false;
  int syncsInFlight_ = 0;
  int autoPassesInFlight_ = 0;
  // The sync's workers: they touch only the clients' folders and what they were given, and are
  // joined when the injector goes, before its other members.
  // One thread at a time: the syncs take their turns one after the other anyway.
  BoundedWork syncWork_;
  ObserverList observers_;
  BackupRetention::Clock now_;
  std::unique_ptr<KeptNotices> editNotices_;
  ObserverList editNoticeObservers_;
  // A render runs here; a reload during it, or during a background one, asked for another pass.
  bool rendering_ = false;
  bool renderAgain_ = false;
  // A background render was asked for and has not ended; its pass is on the worker.
  bool renderCycle_ = false;
  bool passOnWorker_ = false;
  // The passes in a row that followed only the library's own take-backs (a writer saving
  // without pause): they stop after a few.
  int takeBackPasses_ = 0;
  // What waits for the background render's end.
  std::vector<std::function<void()>> afterRender_;
  // Set when the application quits: a render on the worker ends at its next folder.
  std::shared_ptr<std::atomic<bool>> stopRender_ = std::make_shared<std::atomic<bool>>(false);
  void regenerateMirror(std::map<std::string, MirrorFolderState::KnownDigests> known);
  // Looks again in lookAgainAfter at what the last render left for later: renders once one of
  // the files it waits for is free, else waits on.
  void lookAgainLater();
  Dispatcher& dispatcher_;
  // What the last render waits for, and the look asked for it.
  std::vector<std::filesystem::path> waiting_;
  DispatchToken mirrorLook_;
  // Last: going away joins its workers before anything they hand over to is gone.
  BackgroundWork work_;
};

}  // namespace varno
