/*
 * Runs the Sync sheet's two switches and its manual sync as single operations that never overlap.
 * Each one takes the activity through begin(), does the engine or secret work on a worker, and
 * ends in a callback that stores the outcome and calls finish(). The worker closures get
 * references and values picked out beforehand and leave the model's fields alone; only the
 * callbacks write those. Failures travel back as exception pointers and become text on the way
 * into errorMessage_. The remaining functions work out switch states, status and notices from the
 * fields when asked.
 */
#include "ViewModels/Sync/SyncSettingsModel.hpp"

#include <algorithm>
#include <iterator>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/RelativeTime.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

namespace {

// What a worker hands back: the error it met, if any, the items left out that the user should
// hear about, and what the pull added.
struct SyncStepResult {
  std::exception_ptr error;
  std::vector<std::string> skipped;
  SyncSettingsModel::PulledPart pulled;
};

// Moves the strings out of `from`, which the caller must not read afterwards; syncNow passes
// fields of a result it is about to drop. An empty list adds nothing.
void appendAll(std::vector<std::string>& to, std::vector<std::string>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Names from the shared folder, in code-point order (the records come in no order of their
// own), on one line: each without control characters and cut.
std::string shownNames(std::vector<std::string> names, std::size_t shown) {
  // The list is a copy, so sorting leaves the caller's order alone. Strings compare byte by byte
  // as unsigned values, which for UTF-8 is code-point order.
  std::sort(names.begin(), names.end());
  std::string text;
  for (std::size_t index = 0; index < names.size() && index < shown; ++index) {
    if (index > 0) text += ", ";
    text += shownOnOneLine(names[index], 60);
  }
  // With seven names and `shown` at 5, the loop writes five and this adds ", …and 2 more"; with
  // exactly five there is no tail.
  if (names.size() > shown) {
    text += ", \u2026and " + std::to_string(names.size() - shown) + " more";
  }
  return text;
}

// Turns whatever `work` throws into a value, since an exception can't cross from the worker to the
// main thread by itself. Null means it succeeded.
template <typename Work>
std::exception_ptr syncSettingsCaught(Work&& work) {
  try {
    work();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

// The constructor is private, so std::make_shared can't reach it. The model must be owned by a
// shared_ptr before any operation starts, because each one calls shared_from_this().
std::shared_ptr<SyncSettingsModel> SyncSettingsModel::make(Parts parts, BackgroundWork& work,
                                                           DescribeMoment describeMoment,
                                                           Clock now) {
  return std::shared_ptr<SyncSettingsModel>(
      new SyncSettingsModel(std::move(parts), work, std::move(describeMoment), std::move(now)));
}

// parts_ is initialized first, and the later fields read it rather than the parameter, which has
// been moved from by then. The engine must not be null: its stored switch is read here.
SyncSettingsModel::SyncSettingsModel(Parts parts, BackgroundWork& work,
                                     DescribeMoment describeMoment, Clock now)
    : parts_(std::move(parts)),
      work_(work),
      describe_(describeMoment ? std::move(describeMoment)
                               : DescribeMoment([](std::chrono::system_clock::time_point moment) {
                                   return RelativeTime(RelativeTime::Style::named).describe(moment);
                                 })),
      now_(now ? std::move(now) : Clock(std::chrono::system_clock::now)),
      hasSharedFolder_(parts_.hasSharedFolder),
      syncEnabled_(parts_.engine->isEnabled()),
      secretsEnabled_(parts_.secretsEnabled) {}

// The only way out of idle. A refusal leaves the messages as they were and notifies nobody. After
// true, the caller must see that finish() runs, or every later operation is refused.
bool SyncSettingsModel::begin(Activity activity) {
  if (activity_ != Activity::idle) return false;
  activity_ = activity;
  errorMessage_.reset();
  notice_.reset();
  changed();
  return true;
}

// Called after the outcome is stored, so observers see the result and the idle state in one
// notification.
void SyncSettingsModel::finish() {
  activity_ = Activity::idle;
  changed();
}

void SyncSettingsModel::setSyncEnabled(bool enabled) {
  if (!begin(Activity::togglingSync)) return;
  SyncEngine& engine = *parts_.engine;
  // The worker gets the engine by reference; the model held by the second callback owns that
  // engine and keeps it alive meanwhile.
  work_.run([&engine, enabled] { return syncSettingsCaught([&] { engine.setEnabled(enabled); }); },
            [self = shared_from_this()](const std::exception_ptr&) {
              // The switch shows what the engine stored, not what was asked.
              self->syncEnabled_ = self->parts_.engine->isEnabled();
              self->finish();
            });
}

void SyncSettingsModel::setSecretsEnabled(bool enabled) {
  if (!begin(Activity::togglingSecrets)) return;
  SecretSync& secrets = *parts_.secretSync;
  work_.run(
      [&secrets, enabled] { return syncSettingsCaught([&] { secrets.setEnabled(enabled); }); },
      [self = shared_from_this(), enabled](const std::exception_ptr& error) {
        // On failure secretsEnabled_ keeps its old value; on success it takes the value asked for,
        // without asking the secret sync again.
        if (error) {
          self->errorMessage_ = std::string(secretsFailedPrefix) + describe(error);
        } else {
          self->secretsEnabled_ = enabled;
        }
        self->finish();
      });
}

void SyncSettingsModel::syncNow() {
  // The switch is tested before begin(), so a call while sync is off doesn't wipe the messages on
  // show.
  if (!syncEnabled_ || !begin(Activity::syncing)) return;
  // Taken on the main thread and read for the notice below before the worker's closure moves it
  // away.
  PortableSetup local = parts_.makeSnapshot();
  // Named after the sync, so the user learns why those servers never reach the other computers.
  std::optional<std::string> notShared = notSharedNotice(local.servers);
  SyncEngine& engine = *parts_.engine;
  // Without a factory `apply` stays empty, and the worker then lets each pulled part go without
  // adding it.
  ApplyPulled apply = parts_.makeApplyPulled ? parts_.makeApplyPulled() : ApplyPulled();
  // Push, then pull, one after the other on one worker: the engine is not safe to run both at
  // once. Each part of the pull is added as it arrives and let go, so however much changed the
  // pull holds about one record.
  work_.run(
      [&engine, local = std::move(local), apply = std::move(apply)]() mutable {
        SyncStepResult result;
        // Kept apart because the assignment from pullEach replaces what result.skipped holds. If
        // the engine skips one item and the parts refuse two, the final list has three, the
        // engine's first.
        std::vector<std::string> refused;
        // One guard covers both halves: when the push throws, the pull doesn't start, and when a
        // part throws, the parts applied before it stay applied.
        result.error = syncSettingsCaught([&] {
          engine.push(std::move(local));
          result.skipped = engine.pullEach([&](PortableSetup part) {
            if (!apply) return;
            PulledPart done = apply(std::move(part));
            appendAll(refused, std::move(done.refused));
            appendAll(result.pulled.added, std::move(done.added));
            appendAll(result.pulled.keptOffForAgent, std::move(done.keptOffForAgent));
          });
        });
        result.skipped.insert(result.skipped.end(), refused.begin(), refused.end());
        return result;
      },
      [self = shared_from_this(), notShared = std::move(notShared)](SyncStepResult result) {
        // Runs after a failed sync too, since parts applied before the failure may already be
        // written.
        if (self->parts_.publishPulled) self->parts_.publishPulled();
        self->finishSync(result.error, result.skipped, result.pulled, notShared);
      });
}

// A failure shows only its message: lastSynced_ keeps the time of the last success, and the notice
// stays empty as begin() left it.
void SyncSettingsModel::finishSync(const std::exception_ptr& error,
                                   const std::vector<std::string>& skipped,
                                   const PulledPart& pulled,
                                   const std::optional<std::string>& notShared) {
  if (error) {
    errorMessage_ = std::string(syncFailedPrefix) + describe(error);
  } else {
    lastSynced_ = now_();
    std::vector<std::string> lines;
    if (const auto added = addedNotice(pulled)) lines.push_back(*added);
    if (!skipped.empty()) lines.push_back(skippedNotice(skipped));
    if (notShared) lines.push_back(*notShared);
    // begin() cleared notice_, so the first line starts the text and each later one follows a line
    // break.
    for (const auto& line : lines) notice_ = notice_ ? *notice_ + "\n" + line : line;
  }
  finish();
}

std::optional<std::string> SyncSettingsModel::addedNotice(const PulledPart& pulled) {
  if (pulled.added.empty() && pulled.keptOffForAgent.empty()) return std::nullopt;
  std::string text;
  if (!pulled.added.empty()) text = std::string(addedTitle) + shownNames(pulled.added, addedShown);
  if (!pulled.keptOffForAgent.empty()) {
    if (!text.empty()) text += "\n";
    text += std::string(keptOffTitle) + shownNames(pulled.keptOffForAgent, addedShown);
  }
  return text;
}

// Stays enabled during its own change, while begin() still turns away a second press; the other
// operations disable it.
bool SyncSettingsModel::syncSwitchEnabled() const {
  return hasSharedFolder_ && (activity_ == Activity::idle || activity_ == Activity::togglingSync);
}

bool SyncSettingsModel::secretsSwitchEnabled() const {
  return parts_.secretsCanSync &&
         (activity_ == Activity::idle || activity_ == Activity::togglingSecrets);
}

bool SyncSettingsModel::syncButtonEnabled() const {
  return hasSharedFolder_ && syncEnabled_ && activity_ == Activity::idle;
}

std::string_view SyncSettingsModel::syncButtonTitle() const {
  return syncButtonBusy() ? syncingTitle : syncNowTitle;
}

// The order of the tests matters: a missing folder hides the switch's state, and a switch that is
// off hides an earlier sync time.
std::string SyncSettingsModel::statusText() const {
  if (!hasSharedFolder_) return std::string(noFolderStatus);
  if (!syncEnabled_) return std::string(offStatus);
  if (!lastSynced_) return std::string(neverStatus);
  return std::string(lastSyncedPrefix) + describe_(*lastSynced_);
}

// Secondary under the same three conditions that let statusText() reach the time of the last sync.
SyncSettingsModel::Tint SyncSettingsModel::statusTint() const {
  return hasSharedFolder_ && syncEnabled_ && lastSynced_ ? Tint::secondary : Tint::tertiary;
}

// Expects at least one item, which finishSync checks; an empty list would read "0 items skipped".
std::string SyncSettingsModel::skippedNotice(const std::vector<std::string>& skipped) {
  std::string text = "Sync finished: " + std::to_string(skipped.size()) +
                     (skipped.size() == 1 ? " item" : " items") + " skipped \u2014 ";
  for (std::size_t index = 0; index < skipped.size(); ++index) {
    if (index > 0) text += "; ";
    // Items come from the shared folder: shown without control characters, a line or two each.
    text += shownOnOneLine(skipped[index], 160);
  }
  return text;
}

std::optional<std::string> SyncSettingsModel::notSharedNotice(
    const std::vector<PortableServer>& pushed) {
  // Points into `pushed`, which outlives this call, so no server is copied.
  std::vector<const PortableServer*> kept;
  for (const auto& server : pushed) {
    // Varno registers its own management server on every computer, so it never stays behind.
    if (server.name == AgentDirectoryManager::managementServerName) continue;
    if (server.portability.kind == Portability::Kind::localOnly) kept.push_back(&server);
  }
  if (kept.empty()) return std::nullopt;
  std::string text(notSharedTitle);
  for (std::size_t index = 0; index < kept.size() && index < notSharedShown; ++index) {
    text += "\n" + shownOnOneLine(kept[index]->name, 60) + ": " +
            shownOnOneLine(kept[index]->portability.reason, 120);
  }
  // Five kept servers give three lines with reasons and then "…and 2 more".
  if (kept.size() > notSharedShown) {
    text += "\n\u2026and " + std::to_string(kept.size() - notSharedShown) + " more";
  }
  return text;
}

// An exception pointer can be looked into only by rethrowing it. It must not be null, so callers
// test it first.
std::string SyncSettingsModel::describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace varno
