/*
 * Turns the server, skill, rule and trash managers and two stored settings into the texts, rows
 * and status dot of an account panel. Results are not cached: the getters work them out from the
 * sources at each call. A change in a manager or in a watched setting is passed on through one
 * notifier that does not say what changed, so a listener reads again whatever it shows. Wiring
 * comes from an optional callback that is read on demand and not observed.
 */
#include "ViewModels/Account/AccountPanelModel.hpp"

#include <array>
#include <charconv>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "ViewModels/Island/SavingsReadout.hpp"

namespace varno {

namespace {

// A template because servers, skills and rules are different types that share an isActive member.
template <typename Item>
std::size_t activeCount(const std::vector<Item>& items) {
  std::size_t count = 0;
  for (const auto& item : items) {
    if (item.isActive) ++count;
  }
  return count;
}

std::string fraction(std::size_t part, std::size_t whole, std::string_view suffix) {
  std::string text = std::to_string(part) + "/" + std::to_string(whole);
  text += suffix;
  return text;
}

}  // namespace

// Counts by profile, so a status without a profile is ignored and a profile without a status
// counts as not wired. Three profiles, one wired and one missing from the map, give 1 of 3.
WiringTally WiringTally::of(const std::vector<ClientProfile>& profiles,
                            const std::map<std::string, WiringStatus>& statuses) {
  WiringTally tally;
  tally.profiles = static_cast<int>(profiles.size());
  for (const auto& profile : profiles) {
    const auto found = statuses.find(profile.id);
    if (found != statuses.end() && found->second == WiringStatus::wired) ++tally.wired;
  }
  return tally;
}

AccountPanelModel::AccountPanelModel(AppModel& model, ObservableUserDefaults& defaults,
                                     Sources sources)
    : model_(model), defaults_(defaults), sources_(std::move(sources)) {
  for (const auto key : {autoSyncKey, appearanceKey}) {
    defaultsTokens_.push_back(defaults_.addObserver(key, [this] { observers_.notify(); }));
  }
  serversToken_ = sources_.servers.addObserver([this] { observers_.notify(); });
  skillsToken_ = sources_.skills.addObserver([this] { observers_.notify(); });
  rulesToken_ = sources_.rules.addObserver([this] { observers_.notify(); });
  trashToken_ = sources_.trash.addObserver([this] { observers_.notify(); });
}

// The callbacks capture this, so all of them must be detached here; the managers and the defaults
// therefore have to outlive the model.
AccountPanelModel::~AccountPanelModel() {
  sources_.trash.removeObserver(trashToken_);
  sources_.rules.removeObserver(rulesToken_);
  sources_.skills.removeObserver(skillsToken_);
  sources_.servers.removeObserver(serversToken_);
  for (const auto token : defaultsTokens_) defaults_.removeObserver(token);
}

// Without a callback the tally is empty, which reads as having no profiles: a plain "Router
// active" and the secondary dot.
WiringTally AccountPanelModel::wiring() const {
  return sources_.wiring ? sources_.wiring() : WiringTally{};
}

std::string AccountPanelModel::statusText() const {
  const auto tally = wiring();
  if (tally.profiles == 0) return "Router active";
  return "Router active \u00B7 " + std::to_string(tally.wired) + " of " +
         std::to_string(tally.profiles) + " wired";
}

// One wired client is enough for green: 1 of 3 is green, 0 of 3 yellow.
StatusDot AccountPanelModel::statusDot() const {
  const auto tally = wiring();
  if (tally.wired >= 1) return StatusDot::green;
  return tally.profiles > 0 ? StatusDot::yellow : StatusDot::secondary;
}

// Skills and rules are added into one fraction: 2 of 3 skills and 1 of 4 rules give "3/7 active".
// Clients has no section to open.
std::vector<AccountPanelModel::StatRow> AccountPanelModel::statRows() const {
  const auto& servers = sources_.servers.servers();
  const auto& skills = sources_.skills.skills();
  const auto& rules = sources_.rules.rules();
  const auto tally = wiring();
  return {
      {"Servers", fraction(activeCount(servers), servers.size(), " active"), AppSection::servers},
      {"Clients",
       fraction(static_cast<std::size_t>(tally.wired), static_cast<std::size_t>(tally.profiles),
                " wired"),
       std::nullopt},
      {"Skills & Rules",
       fraction(activeCount(skills) + activeCount(rules), skills.size() + rules.size(), " active"),
       AppSection::skills},
      {"Context saved", tokensText(tokensSaved()), AppSection::servers},
  };
}

std::int64_t AccountPanelModel::tokensSaved() const {
  return SavingsReadout::figuresOf(sources_.servers.servers(), {}, 0).saved;
}

// 999 gives "~999 tokens", 1000 gives "~1.0k tokens" and 12345 gives "~12.3k tokens".
std::string AccountPanelModel::tokensText(std::int64_t tokens) {
  if (tokens < 1000) return "~" + std::to_string(tokens) + " tokens";
  // Formatted without the C locale, which the toolkit sets from the environment and which
  // might write a decimal comma.
  std::array<char, 64> buffer{};
  // to_chars() writes no terminating zero, so the text ends at result.ptr. The longest 64-bit
  // count needs 19 characters here, well within the buffer.
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                    static_cast<double>(tokens) / 1000.0, std::chars_format::fixed, 1);
  return "~" + std::string(buffer.data(), result.ptr) + "k tokens";
}

// Only a stored false turns this off; a setting never written counts as on.
bool AccountPanelModel::autoSyncSkills() const {
  return defaults_.boolean(autoSyncKey) != std::optional<bool>(false);
}

void AccountPanelModel::setAutoSyncSkills(bool on) { defaults_.setBoolean(autoSyncKey, on); }

std::vector<AccountPanelModel::Segment> AccountPanelModel::appearanceSegments() {
  return {{"Auto", "system"}, {"Light", "light"}, {"Dark", "dark"}};
}

std::string AccountPanelModel::appearance() const {
  return defaults_.string(appearanceKey).value_or(std::string(defaultAppearance));
}

void AccountPanelModel::setAppearance(std::string value) {
  defaults_.setString(appearanceKey, std::move(value));
}

std::vector<AccountPanelModel::ActionRow> AccountPanelModel::actionRows() {
  return {{"arrow.clockwise", "Refresh servers", Action::refreshServers},
          {"exclamationmark.bubble", "Send Feedback…", Action::sendFeedback},
          {"sparkles", "Check for Updates…", Action::checkForUpdates}};
}

// An empty trash gives no title at all, not "Trash: 0".
std::optional<std::string> AccountPanelModel::trashButtonTitle() const {
  const auto count = sources_.trash.items().size();
  if (count == 0) return std::nullopt;
  return "Trash: " + std::to_string(count);
}

}  // namespace varno
