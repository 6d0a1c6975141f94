#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Vault/ApprovalRequest.hpp"
#include "Support/GrantMode.hpp"
#include "ViewModels/Vault/VaultTint.hpp"

namespace varno {

class UserDefaults;

// What the approval panel's card shows for one request and what its buttons answer. The stop is
// the remember slider's position, 0 ("Once") to 4 ("Session").
class ApprovalViewModel {
 public:
  // The line that says whether the caller is the verified router.
  struct CallerNote {
    std::string text;
    std::string symbol;
    VaultTint color;
  };

  // Where the secret goes, when the request names it, worded from the kind the request gives.
  struct Destination {
    // "Sent to" for a remote server, "Given to" for a local one's program, "Goes to" for a
    // request that names no kind (an older router).
    std::string lead;
    // The origin, the program's absolute path (quoted as a shell reads it), or the destination
    // as the request gave it; whole, control characters written as escapes ("\n"), so the
    // view wraps it and never cuts it.
    std::string where;
    std::string symbol;
    // Under it, each when there is one: "through <proxy>" for a remote reached through a proxy,
    // a program's command line (its path and its arguments as a shell reads them), and
    // "in <folder>" for the folder a program's relative paths are read in.
    std::optional<std::string> through = std::nullopt;
    std::optional<std::string> commandLine = std::nullopt;
    std::optional<std::string> folder = std::nullopt;

    friend bool operator==(const Destination&, const Destination&) = default;
  };

  static constexpr int stopCount = 5;
  static constexpr std::array<std::string_view, stopCount> stopLabels{"Once", "15m", "1h", "1d",
                                                                      "Session"};

  ApprovalViewModel(ApprovalRequest request, int stop);
  // A new model for a request, starting on the stop of the default the settings chose.
  static ApprovalViewModel forRequest(ApprovalRequest request, const UserDefaults& defaults);

  const ApprovalRequest& request() const { return request_; }
  int stop() const { return stop_; }
  void setStop(int stop) { stop_ = stop; }

  // The mode of the current stop; a stop above 4 counts as 4; "Once" for a onceOnly request.
  GrantMode selectedMode() const;
  // "just once", "this session", "for 15 min", "for 1 hour", "for 2 days", …
  static std::string phrase(const GrantMode& mode);
  std::string selectedPhrase() const { return phrase(selectedMode()); }

  // “<server>” when the request names one, else "An MCP server" / "The router".
  std::string requester() const;
  std::string injectedCaller() const;
  // A request that carries a command that is not empty.
  bool isCommandRequest() const;
  // The command as the command box shows it, every part of it in sight (shownCommand::text): its
  // lines as they are, a run of blank lines as one line "⏎ ×<line feeds>", long runs of blanks
  // and what cannot be seen written out.
  std::string commandText() const;
  // The working folder under the command, control characters written as escapes.
  std::string folderText() const;
  // What runs, under a command. A script (several lines, or commands chained by ";", "&&", "|",
  // "&", a subshell or a substitution) is never summed up as its first word's program: "Runs a
  // shell script of <N> lines" or "Runs a one-line shell script". One simple command: "Runs
  // <program>", the program its first word runs after the PATH lookup, which the approval is
  // bound to as it is to the command and its folder; none when the request names none (the first
  // word is a shell builtin or an expansion).
  std::optional<std::string> commandProgramText() const;
  // Under a command or a command line too tall for the screen, while its end has not been
  // scrolled into view: "Allow" takes no input until then.
  static constexpr std::string_view scrollToEndHint =
      "Scroll to the end of the command to allow it.";
  std::string title() const;
  std::string subtitle() const;
  // 380 for a command request, else 320.
  int cardWidth() const { return isCommandRequest() ? 380 : 320; }
  CallerNote callerNote() const;
  // None for a command request or a request that names no destination. Worded from the
  // request's kind, never from the destination's text: a program at a relative path that reads
  // like an origin is still a program.
  std::optional<Destination> destination() const;
  // The line of its own that names what of the start environment chooses the code that gets the
  // value (the loader's and the interpreters' variables the request names), for a server's
  // program as for a command: "Loads code through NAME=value NAME=value", each value quoted as
  // a shell reads it; none when the request names none.
  std::optional<CallerNote> environmentNote() const;
  // "Run by <interpreter>": the interpreter a script's "#!" line (or its env line, on the
  // PATH it runs with) makes run it, which the approval is bound to; none when the request
  // names none.
  std::optional<CallerNote> interpreterNote() const;
  // "Takes code from its folder: .npmrc, node_modules": what in the folder it runs in (the
  // router's, where a relative path binds it) chooses its code, which the approval is bound to;
  // none when the request names none.
  std::optional<CallerNote> folderFilesNote() const;
  // The line that warns that an agent added or changed the server and the user has not made it
  // theirs in Varno (AgentMarkDisplay, worded from whether the server is on); none otherwise.
  std::optional<CallerNote> agentNote() const;
  // The request takes code by name from a folder an agent may write: no digest covers it, so
  // "Once" is all the panel offers, whoever asks.
  bool onceOnly() const { return request_.onceOnly(); }
  // Why "Once" is all it offers, worded from what of the start named the agent's folder
  // (AgentFolderUse): "It runs <program>", "It runs in <folder>", "It is given <path>" (an
  // argument), "Its env <NAME> names <path>" (a value of its environment), each followed by ",
  // which your agent can change"; for an injected command, or a use of another form, "It runs
  // code from <folder>, which your agent can change", and for an injected command whose folder
  // is no agent's (the home) "Your agent wrote this command and can change it". Paths under the
  // home are written from "~". None for a request that can be remembered.
  std::optional<CallerNote> onceOnlyNote() const;
  // The stops the panel offers: all five to the verified router, "Once" alone to any other
  // caller and to a request that is onceOnly.
  std::vector<std::string_view> offeredStops() const;
  // The remember picker is offered to the verified router only, and never for a onceOnly
  // request.
  bool showsRememberPicker() const { return request_.callerTrusted && !onceOnly(); }
  // The working folder line under the command, when there is one.
  bool showsFolderLine() const {
    return isCommandRequest() && request_.cwd && !request_.cwd->empty();
  }

  // "Allow": the selected mode for a verified caller, once for any other and for a onceOnly
  // request.
  ApprovalDecision allowDecision() const;
  ApprovalDecision denyDecision() const { return ApprovalDecision::deny(); }

 private:
  ApprovalRequest request_;
  int stop_;
};

// The remember slider's geometry for a width `width`: five stops, a 26-point knob.
class DurationSliderGeometry {
 public:
  static constexpr double knob = 26;
  explicit DurationSliderGeometry(double width) : width_(width) {}

  double step() const;
  // The stop under a finger at `x`: rounded to the nearest (halves away from zero), 0 to 4.
  int stopAt(double x) const;
  // The knob's centre: the finger while dragging, else the stop's place; kept on the track.
  double knobCenter(std::optional<double> dragX, int stop) const;

 private:
  double width_;
};

// Where the approval panel goes, in top-down screen coordinates: centred across the visible
// area, its top 12% of the visible height below the area's top; a panel too tall for the room
// below that moves up as far as it needs, never above the area's top. It grows with what it
// shows up to the area's height (approvalPanelMaxHeight), then scrolls.
struct PanelRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
struct PanelPoint {
  double x = 0;
  double top = 0;
  friend bool operator==(const PanelPoint&, const PanelPoint&) = default;
};
// nullopt when there is no screen: the panel is then centred.
std::optional<PanelPoint> approvalPanelOrigin(const std::optional<PanelRect>& visibleArea,
                                              double panelWidth, double panelHeight);
// The tallest the panel grows: the visible area's height; nullopt without a screen.
std::optional<double> approvalPanelMaxHeight(const std::optional<PanelRect>& visibleArea);

}  // namespace varno
