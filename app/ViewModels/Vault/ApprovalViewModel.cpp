/*
 * Turns one approval request and a slider stop into the texts the panel shows and the decision
 * "Allow" gives, and works out where the slider's knob and the panel sit. The texts are formed
 * from the request at each call and the request is never altered, so only the stop changes over
 * the model's life. One pair of conditions, a trusted caller and a request that is not onceOnly,
 * governs the picker, the offered stops and the decision, which keeps what is shown and what is
 * granted in step.
 */
#include "ViewModels/Vault/ApprovalViewModel.hpp"

#include <algorithm>
#include <cmath>

#include "Models/RememberDefault.hpp"
#include "QuorlMCP/Vault/AgentFolderUse.hpp"
#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"
#include "Support/ShownCommand.hpp"
#include "ViewModels/Servers/AgentMarkDisplay.hpp"

namespace varno {
namespace {

// A missing name and an empty one both take the fallback, so the panel never shows an empty pair
// of quotes.
std::string quotedOr(const std::optional<std::string>& name, std::string_view fallback) {
  if (name && !name->empty()) return "\u201C" + *name + "\u201D";
  return std::string(fallback);
}

std::string countPhrase(std::int64_t count, std::string_view unit) {
  // Only exactly 1 is singular: 3600 seconds reads "for 1 hour", 172800 "for 2 days".
  return "for " + std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
}

}  // namespace

ApprovalViewModel::ApprovalViewModel(ApprovalRequest request, int stop)
    : request_(std::move(request)), stop_(stop) {}

ApprovalViewModel ApprovalViewModel::forRequest(ApprovalRequest request,
                                                const UserDefaults& defaults) {
  // The default is read once, here. The model keeps the stop and not the defaults, so a later
  // change of the setting does not move an open panel's slider.
  return ApprovalViewModel(std::move(request), stopIndex(VaultGrantDefaults::global(defaults)));
}

GrantMode ApprovalViewModel::selectedMode() const {
  // Wins over the slider without changing stop_, so stop() may still report another position.
  if (onceOnly()) return GrantMode::once();
  return grantMode(rememberDefaultAtStop(std::min(stop_, stopCount - 1)));
}

std::string ApprovalViewModel::phrase(const GrantMode& mode) {
  switch (mode.kind()) {
    case GrantMode::Kind::once:
      return "just once";
    case GrantMode::Kind::session:
      return "this session";
    case GrantMode::Kind::duration:
      break;
  }
  const std::int64_t seconds = mode.seconds();
  if (seconds < 3600) return "for " + std::to_string(seconds / 60) + " min";
  if (seconds < 86400) return countPhrase(seconds / 3600, "hour");
  return countPhrase(seconds / 86400, "day");
}

std::string ApprovalViewModel::requester() const {
  return quotedOr(request_.serverName, "An MCP server");
}

std::string ApprovalViewModel::injectedCaller() const {
  return quotedOr(request_.serverName, "The router");
}

// An empty command counts as none. commandProgramText() relies on this test before it dereferences
// the command.
bool ApprovalViewModel::isCommandRequest() const {
  return request_.command && !request_.command->empty();
}

std::string ApprovalViewModel::commandText() const {
  return shownCommand::text(request_.command.value_or(""));
}

std::string ApprovalViewModel::folderText() const {
  return visibleControlCharacters(request_.cwd.value_or(""));
}

std::optional<std::string> ApprovalViewModel::commandProgramText() const {
  if (!isCommandRequest()) return std::nullopt;
  // The router names the first word's program whatever the command is; for a script that is
  // not what runs.
  if (const auto script = shownCommand::scriptName(*request_.command)) return "Runs " + *script;
  if (!request_.destination || request_.destination->empty()) return std::nullopt;
  return "Runs " + shellQuotedWord(*request_.destination);
}

std::string ApprovalViewModel::title() const {
  return isCommandRequest() ? "Run a command with a secret?" : "Allow access to a secret?";
}

std::string ApprovalViewModel::subtitle() const {
  if (isCommandRequest()) {
    return injectedCaller() + " wants to run this command using a secret from your Vault:";
  }
  return requester() + " wants to use a secret stored in your Vault.";
}

ApprovalViewModel::CallerNote ApprovalViewModel::callerNote() const {
  if (request_.callerTrusted) return {"Verified router", "checkmark.seal.fill", VaultTint::green};
  return {"Unverified caller \u2014 only allow if you started this.",
          "exclamationmark.triangle.fill", VaultTint::orange};
}

std::optional<ApprovalViewModel::Destination> ApprovalViewModel::destination() const {
  // The command is tested before the kind, so a request that carries a command shows no
  // destination, whatever kind it states.
  if (isCommandRequest() || !request_.destination || request_.destination->empty()) {
    return std::nullopt;
  }
  const std::string& where = *request_.destination;
  const auto present = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (text && !text->empty()) return visibleControlCharacters(*text);
    return std::nullopt;
  };
  switch (request_.destinationKind) {
    case DestinationKind::remote: {
      Destination destination{"Sent to", visibleControlCharacters(where), "globe"};
      if (const auto proxy = present(request_.proxy)) destination.through = "through " + *proxy;
      return destination;
    }
    case DestinationKind::program: {
      // The router names the arguments already quoted as a shell reads them; what an older or
      // foreign caller sent as it is still shows no control character in the clear.
      Destination destination{"Given to", shellQuotedWord(where), "terminal"};
      // One command line, whole: a line feed an older caller sent is an escape and a long run
      // of blanks a count, so no argument sits out of sight.
      destination.commandLine = shownCommand::text(destination.where, false);
      // Appended without quoting again: shellQuotedWord would make one single word of the whole
      // argument list.
      if (request_.arguments && !request_.arguments->empty()) {
        *destination.commandLine += " " + shownCommand::text(*request_.arguments, false);
      }
      if (const auto folder = present(request_.cwd)) destination.folder = "in " + *folder;
      return destination;
    }
    case DestinationKind::command:
      // The command box shows what runs.
      return std::nullopt;
    case DestinationKind::unnamed:
      break;
  }
  return Destination{"Goes to", visibleControlCharacters(where), "questionmark.circle"};
}

std::optional<ApprovalViewModel::CallerNote> ApprovalViewModel::environmentNote() const {
  if (!request_.environment || request_.environment->empty()) return std::nullopt;
  std::string text = "Loads code through";
  std::string_view lines = *request_.environment;
  while (!lines.empty()) {
    const std::size_t newline = lines.find('\n');
    // For the last line `newline` is npos, which substr takes as "up to the end", so the text
    // needs no closing line feed.
    const std::string_view line = lines.substr(0, newline);
    // The first "=" splits the line, so a value may hold more of them: "B=x=y" gives the name "B"
    // and the value "x=y". Without any, the whole line is the name and the value is empty.
    const std::size_t equals = line.find('=');
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    text += " " + std::string(line.substr(0, equals)) + "=" + shellQuotedWord(value);
    lines = newline == std::string_view::npos ? std::string_view() : lines.substr(newline + 1);
  }
  return CallerNote{text, "exclamationmark.triangle.fill", VaultTint::orange};
}

std::optional<ApprovalViewModel::CallerNote> ApprovalViewModel::interpreterNote() const {
  if (!request_.interpreter || request_.interpreter->empty()) return std::nullopt;
  return CallerNote{"Run by " + shellQuotedWord(*request_.interpreter), "terminal",
                    VaultTint::secondary};
}

std::optional<ApprovalViewModel::CallerNote> ApprovalViewModel::folderFilesNote() const {
  if (!request_.folderFiles || request_.folderFiles->empty()) return std::nullopt;
  std::string names;
  std::string_view lines = *request_.folderFiles;
  while (!lines.empty()) {
    // The bound turns npos into the view's size. Left as npos, `end + 1` below would wrap to 0,
    // nothing would be removed and the loop would not end.
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    std::string_view name = lines.substr(0, end);
    // What follows "=" is not shown, and one trailing slash is dropped: ".npmrc=ab" and
    // "node_modules/=cd" on two lines read ".npmrc, node_modules".
    name = name.substr(0, std::min(name.find('='), name.size()));
    if (name.ends_with('/')) name.remove_suffix(1);
    names += (names.empty() ? "" : ", ") + visibleControlCharacters(std::string(name));
    // On the last line `end` is already the size, so one more would pass the end of the view,
    // which remove_prefix does not allow.
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
  return CallerNote{"Takes code from its folder: " + names, "exclamationmark.triangle.fill",
                    VaultTint::orange};
}

std::optional<ApprovalViewModel::CallerNote> ApprovalViewModel::agentNote() const {
  if (!request_.agentAdded) return std::nullopt;
  return CallerNote{AgentMarkDisplay::help(request_.agentServerSwitchedOn),
                    "exclamationmark.triangle.fill", VaultTint::orange};
}

ApprovalDecision ApprovalViewModel::allowDecision() const {
  // The stop counts only when the picker is shown. A default of "Session" sets the slider for an
  // untrusted caller too, and this is what keeps it out of the answer.
  return ApprovalDecision::allow(showsRememberPicker() ? selectedMode() : GrantMode::once());
}

std::optional<ApprovalViewModel::CallerNote> ApprovalViewModel::onceOnlyNote() const {
  if (!onceOnly()) return std::nullopt;
  const std::string home = homeFolder().string();
  const auto shown = [&home](std::string path) {
    // The home must end at a slash or at the end of the path: with the home "/home/u", "/home/u/x"
    // becomes "~/x" while "/home/u2/x" stays whole. An empty home is left out because it is a
    // prefix of everything and would put "~" before each absolute path.
    if (!home.empty() && home != "/" && path.starts_with(home) &&
        (path.size() == home.size() || path[home.size()] == '/')) {
      path = "~" + path.substr(home.size());
    }
    // Escaped last, because the home has to be compared with the path as it really is.
    return visibleControlCharacters(path);
  };
  // An injected command's text is the agent's wherever it runs: from the home, or a folder no
  // agent works in, it is that which the line says.
  const CallerNote agentsCommand{"Your agent wrote this command and can change it",
                                 "exclamationmark.triangle.fill", VaultTint::orange};
  if (!request_.agentFolder) return agentsCommand;
  // The wording that stands when the use is missing or cannot be read, and for a command run in an
  // agent's folder. Each text set below must end with the path, since ", which your agent can
  // change" is joined to it.
  std::string text = "It runs code from " + shown(*request_.agentFolder);
  if (const auto use = AgentFolderUse::read(request_.agentCode.value_or(""))) {
    switch (use->kind) {
      case AgentFolderUse::Kind::command:
        if (!agentsFolder(*request_.agentFolder)) return agentsCommand;
        break;
      case AgentFolderUse::Kind::program:
        text = "It runs " + shown(use->path);
        break;
      case AgentFolderUse::Kind::folder:
        text = "It runs in " + shown(use->path);
        break;
      case AgentFolderUse::Kind::argument:
        text = "It is given " + shown(use->path);
        break;
      case AgentFolderUse::Kind::variable:
        text = "Its env " + visibleControlCharacters(use->variable) + " names " + shown(use->path);
        break;
    }
  }
  return CallerNote{text + ", which your agent can change", "exclamationmark.triangle.fill",
                    VaultTint::orange};
}

std::vector<std::string_view> ApprovalViewModel::offeredStops() const {
  // The returned views point into the static label array, so they stay valid after the model is
  // gone.
  if (!showsRememberPicker()) return {stopLabels.front()};
  return {stopLabels.begin(), stopLabels.end()};
}

double DurationSliderGeometry::step() const {
  // Five stops leave four gaps, and the knob's centre travels the width less one knob: a width of
  // 226 gives 200 / 4 = 50. The lower bound keeps the step above zero, as stopAt() divides by it.
  return std::max(width_ - knob, 1.0) / (ApprovalViewModel::stopCount - 1);
}

int DurationSliderGeometry::stopAt(double x) const {
  // std::round rounds halves away from zero.
  const double stop = std::round((x - knob / 2) / step());
  // std::clamp would let NaN through, and converting it to int is undefined.
  if (std::isnan(stop)) return 0;
  // Clamped while still a double, since a value outside int's range must not reach the cast. At
  // width 226, x = 88 gives 75 / 50 = 1.5 and so stop 2.
  return static_cast<int>(std::clamp(stop, 0.0, double(ApprovalViewModel::stopCount - 1)));
}

double DurationSliderGeometry::knobCenter(std::optional<double> dragX, int stop) const {
  const double half = knob / 2;
  // At width 226 stop 3 sits at 13 + 150 = 163, and a finger at 300 is held at 213.
  const double x = dragX.value_or(half + step() * stop);
  // On a track narrower than the knob the lower bound wins.
  return std::max(half, std::min(x, width_ - half));
}

std::optional<PanelPoint> approvalPanelOrigin(const std::optional<PanelRect>& visibleArea,
                                              double panelWidth, double panelHeight) {
  if (!visibleArea) return std::nullopt;
  // In an area 1000 high starting at 0, a panel of 300 gets min(120, 700) = 120 and one of 950
  // gets min(120, 50) = 50. One of 1100 gives -100, which the max below raises to the area's top.
  const double top = std::min(visibleArea->y + 0.12 * visibleArea->height,
                              visibleArea->y + visibleArea->height - panelHeight);
  // Only the top is bounded: a panel wider than the area reaches past both sides equally.
  return PanelPoint{visibleArea->x + visibleArea->width / 2 - panelWidth / 2,
                    std::max(visibleArea->y, top)};
}

std::optional<double> approvalPanelMaxHeight(const std::optional<PanelRect>& visibleArea) {
  if (!visibleArea) return std::nullopt;
  return visibleArea->height;
}

}  // namespace varno
