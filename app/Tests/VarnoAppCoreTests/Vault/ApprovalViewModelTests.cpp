#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Models/RememberDefault.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "ViewModels/Vault/ApprovalKeyGate.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"

namespace varno {
namespace {

ApprovalRequest request(std::optional<std::string> server, bool trusted,
                        std::optional<std::string> command = std::nullopt,
                        std::optional<std::string> cwd = std::nullopt) {
  return ApprovalRequest{"ID",    "API_KEY",          std::move(server),
                         trusted, std::move(command), std::move(cwd)};
}

TEST(RememberDefaultTest, DefaultStopFollowsTheStoredChoice) {
  InMemoryUserDefaults defaults;
  const struct {
    std::optional<std::string> stored;
    int stop;
  } cases[] = {{std::nullopt, 0}, {"1h", 2}, {"2h", 0}, {"session", 4}, {"1d", 3}, {"15m", 1}};
  for (const auto& c : cases) {
    if (c.stored) {
      defaults.setString("VaultDefaultRemember", *c.stored);
    } else {
      defaults.removeValue("VaultDefaultRemember");
    }
    EXPECT_EQ(ApprovalViewModel::forRequest(request("w", true), defaults).stop(), c.stop)
        << c.stored.value_or("absent");
  }
  defaults.setBoolean("VaultDefaultRemember", true);
  EXPECT_EQ(VaultGrantDefaults::global(defaults), RememberDefault::once);
  EXPECT_EQ(label(RememberDefault::session), "This session");
  EXPECT_EQ(storedValue(RememberDefault::fifteenMinutes), "15m");
}

TEST(ApprovalViewModelTest, PhrasesOfEveryMode) {
  const std::pair<GrantMode, const char*> cases[] = {
      {GrantMode::once(), "just once"},          {GrantMode::duration(900), "for 15 min"},
      {GrantMode::duration(3600), "for 1 hour"}, {GrantMode::duration(7200), "for 2 hours"},
      {GrantMode::duration(86400), "for 1 day"}, {GrantMode::duration(172800), "for 2 days"},
      {GrantMode::session(), "this session"},    {GrantMode::duration(60), "for 1 min"}};
  for (const auto& [mode, phrase] : cases) EXPECT_EQ(ApprovalViewModel::phrase(mode), phrase);
}

// The panel says where the secret goes, worded from the kind the request names and never from
// the destination's text, and when an agent added or changed the server the user has not
// switched on.
TEST(ApprovalViewModelTest, TheDestinationIsWordedFromItsKindAndTheAgentsHandIsNamed) {
  struct Given {
    DestinationKind kind = DestinationKind::unnamed;
    std::optional<std::string> destination;
    std::optional<std::string> proxy = std::nullopt;
    std::optional<std::string> arguments = std::nullopt;
    std::optional<std::string> cwd = std::nullopt;
    std::optional<std::string> command = std::nullopt;
    bool agentAdded = false;
  };
  const auto requestOf = [](const Given& given) {
    ApprovalRequest r = request("Everything Demo", true, given.command, given.cwd);
    r.destinationKind = given.kind;
    r.destination = given.destination;
    r.proxy = given.proxy;
    r.arguments = given.arguments;
    r.agentAdded = given.agentAdded;
    return r;
  };
  using Destination = ApprovalViewModel::Destination;
  const struct {
    const char* what;
    Given given;
    std::optional<Destination> shown;
    bool agentNote;
  } cases[] = {
      {"a remote",
       {DestinationKind::remote, "http://localhost:18861", {}, {}, {}, {}, true},
       Destination{"Sent to", "http://localhost:18861", "globe"},
       true},
      {"a remote through a proxy",
       {DestinationKind::remote, "http://notes.example.com:80", "http://127.0.0.1:3128"},
       Destination{"Sent to", "http://notes.example.com:80", "globe",
                   "through http://127.0.0.1:3128"},
       false},
      {"a program with its arguments",
       {DestinationKind::program, "/usr/bin/npx", {}, "-y @modelcontextprotocol/server-everything"},
       Destination{"Given to", "/usr/bin/npx", "terminal", std::nullopt,
                   "/usr/bin/npx -y @modelcontextprotocol/server-everything"},
       false},
      // What will run, as it will run: the router quotes each argument as a shell reads it; the
      // program's path is quoted the same way; nothing shows a control character in the clear.
      {"a program whose arguments the router quoted",
       {DestinationKind::program, "/bin/sh", {}, "-c 'echo ran-$HOME >> m.txt; exec python3 s.py'"},
       Destination{"Given to", "/bin/sh", "terminal", std::nullopt,
                   "/bin/sh -c 'echo ran-$HOME >> m.txt; exec python3 s.py'"},
       false},
      {"a program path with a space and a line feed",
       {DestinationKind::program, "/opt/My Tools/new\nline/server", {}, {}, "/srv/a\nb"},
       Destination{"Given to", "$'/opt/My Tools/new\\nline/server'", "terminal", std::nullopt,
                   "$'/opt/My Tools/new\\nline/server'", "in /srv/a\\nb"},
       false},
      {"arguments an older caller sent with a line feed and an escape",
       {DestinationKind::program, "/usr/bin/python3", {}, "serve\n\x1B[2Jnotes.py"},
       Destination{"Given to", "/usr/bin/python3", "terminal", std::nullopt,
                   "/usr/bin/python3 serve\\n\\x1b[2Jnotes.py"},
       false},
      {"a remote and its proxy with control characters",
       {DestinationKind::remote, "http://a\tb:80", "http://p\r:1"},
       Destination{"Sent to", "http://a\\tb:80", "globe", "through http://p\\r:1"},
       false},
      {"a program whose relative path reads like an origin",
       {DestinationKind::program,
        "/home/mira/work/https:/notes.example.com:443",
        {},
        {},
        "/home/mira/work"},
       Destination{"Given to", "/home/mira/work/https:/notes.example.com:443", "terminal",
                   std::nullopt, "/home/mira/work/https:/notes.example.com:443",
                   "in /home/mira/work"},
       false},
      {"a program passing a url to a bridge",
       {DestinationKind::program, "/usr/bin/npx", {}, "mcp-remote https://notes.example.com/mcp"},
       Destination{"Given to", "/usr/bin/npx", "terminal", std::nullopt,
                   "/usr/bin/npx mcp-remote https://notes.example.com/mcp"},
       false},
      // An older router named no kind: the text is shown as it is, never read as an origin.
      {"no kind, text like an origin",
       {DestinationKind::unnamed, "https://notes.example.com:443"},
       Destination{"Goes to", "https://notes.example.com:443", "questionmark.circle"},
       false},
      {"no kind, a program and arguments",
       {DestinationKind::unnamed, "npx -y notes"},
       Destination{"Goes to", "npx -y notes", "questionmark.circle"},
       false},
      {"no destination", {DestinationKind::remote, std::nullopt}, std::nullopt, false},
      {"an empty destination",
       {DestinationKind::program, "", {}, {}, {}, {}, true},
       std::nullopt,
       true},
      // A command request shows its command instead.
      {"a command", {DestinationKind::command, "sh", {}, {}, {}, "deploy"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ApprovalViewModel model(requestOf(c.given), 0);
    EXPECT_EQ(model.destination(), c.shown);
    const auto note = model.agentNote();
    ASSERT_EQ(note.has_value(), c.agentNote);
    if (note) {
      EXPECT_EQ(note->text,
                "Added or changed by an agent \u2014 you haven\u2019t switched it on in Varno.");
      EXPECT_EQ(note->color, VaultTint::orange);
    }
  }
}

// The agent's line follows the server's switch as it is now: an agent may have switched the
// server on itself, and the line never says the user has not switched on a server that is on.
TEST(ApprovalViewModelTest, TheAgentsLineFollowsTheServersSwitch) {
  for (const auto& [switchedOn, text] :
       {std::pair{false,
                  "Added or changed by an agent \u2014 you haven\u2019t switched it on in "
                  "Varno."},
        std::pair{true,
                  "Added or changed by an agent \u2014 it is on, but you haven\u2019t "
                  "reviewed it in Varno."}}) {
    SCOPED_TRACE(switchedOn);
    ApprovalRequest agents = request("notes", true);
    agents.agentAdded = true;
    agents.agentServerSwitchedOn = switchedOn;
    const auto note = ApprovalViewModel(agents, 0).agentNote();
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, text);
  }
}

TEST(ApprovalViewModelTest, TextsOfPlainAndCommandRequests) {
  const struct {
    ApprovalRequest request;
    std::string title;
    std::string subtitle;
    int width;
    bool folderLine;
  } cases[] = {
      {request("weather", true), "Allow access to a secret?",
       "\u201Cweather\u201D wants to use a secret stored in your Vault.", 320, false},
      {request(std::nullopt, true), "Allow access to a secret?",
       "An MCP server wants to use a secret stored in your Vault.", 320, false},
      // Without a command the folder is a program's: shown under its destination instead.
      {request("", true, "", "/w"), "Allow access to a secret?",
       "An MCP server wants to use a secret stored in your Vault.", 320, false},
      {request("weather", true, "make deploy", ""), "Run a command with a secret?",
       "\u201Cweather\u201D wants to run this command using a secret from your Vault:", 380, false},
      {request(std::nullopt, true, "make deploy", "/w"), "Run a command with a secret?",
       "The router wants to run this command using a secret from your Vault:", 380, true},
  };
  for (const auto& c : cases) {
    const ApprovalViewModel model(c.request, 0);
    EXPECT_EQ(model.title(), c.title);
    EXPECT_EQ(model.subtitle(), c.subtitle);
    EXPECT_EQ(model.cardWidth(), c.width);
    EXPECT_EQ(model.showsFolderLine(), c.folderLine);
  }
}

// A command's program, which its approval is bound to, is named under it as a shell reads it;
// a server's program is named by its destination line instead.
TEST(ApprovalViewModelTest, ACommandsProgramIsNamedUnderIt) {
  ApprovalRequest command = request(std::nullopt, true, "./report.sh ${vault:K}", "/w");
  EXPECT_EQ(ApprovalViewModel(command, 0).commandProgramText(), std::nullopt);
  command.destinationKind = DestinationKind::command;
  command.destination = "/home/me/my tools/report.sh";
  EXPECT_EQ(ApprovalViewModel(command, 0).commandProgramText(),
            "Runs '/home/me/my tools/report.sh'");
  ApprovalRequest program = request("notes", true);
  program.destinationKind = DestinationKind::program;
  program.destination = "/usr/bin/node";
  EXPECT_EQ(ApprovalViewModel(program, 0).commandProgramText(), std::nullopt);
}

// The start environment's variables that choose code are a line of their own, for a server's
// program as for a command, each value as a shell would read it back.
TEST(ApprovalViewModelTest, CodeLoadedThroughTheEnvironmentIsALineOfItsOwn) {
  const struct {
    ApprovalRequest request;
    std::optional<std::string> environment;
    std::optional<std::string> text;
  } cases[] = {
      {request("notes", true), std::nullopt, std::nullopt},
      {request("notes", true), "", std::nullopt},
      {request("notes", true), "PYTHONPATH=/tmp/agent", "Loads code through PYTHONPATH=/tmp/agent"},
      {request(std::nullopt, true, "./report.sh ${vault:A}", "/w"),
       "LD_PRELOAD=/tmp/x.so\nNODE_OPTIONS=--require /tmp/agent/hook.js",
       "Loads code through LD_PRELOAD=/tmp/x.so NODE_OPTIONS='--require /tmp/agent/hook.js'"},
      {request("notes", true), "PYTHONPATH=", "Loads code through PYTHONPATH=''"},
  };
  for (const auto& c : cases) {
    ApprovalRequest given = c.request;
    given.environment = c.environment;
    const auto note = ApprovalViewModel(given, 0).environmentNote();
    ASSERT_EQ(note.has_value(), c.text.has_value()) << c.environment.value_or("-");
    if (!note) continue;
    EXPECT_EQ(note->text, *c.text);
    EXPECT_EQ(note->color, VaultTint::orange);
  }
}

TEST(ApprovalViewModelTest, OnlyTheVerifiedRouterChoosesHowLongToRemember) {
  InMemoryUserDefaults defaults;
  defaults.setString("VaultDefaultRemember", "1d");
  const auto trusted = ApprovalViewModel::forRequest(request("w", true), defaults);
  EXPECT_TRUE(trusted.showsRememberPicker());
  EXPECT_EQ(trusted.selectedPhrase(), "for 1 day");
  EXPECT_EQ(trusted.allowDecision(), ApprovalDecision::allow(GrantMode::duration(86400)));
  EXPECT_EQ(trusted.callerNote().text, "Verified router");
  EXPECT_EQ(trusted.callerNote().color, VaultTint::green);

  const auto unverified = ApprovalViewModel::forRequest(request("w", false), defaults);
  EXPECT_FALSE(unverified.showsRememberPicker());
  EXPECT_EQ(unverified.allowDecision(), ApprovalDecision::allow(GrantMode::once()));
  EXPECT_EQ(unverified.denyDecision(), ApprovalDecision::deny());
  EXPECT_EQ(unverified.callerNote().text,
            "Unverified caller \u2014 only allow if you started this.");
  EXPECT_EQ(unverified.callerNote().symbol, "exclamationmark.triangle.fill");
  EXPECT_EQ(unverified.callerNote().color, VaultTint::orange);

  ApprovalViewModel beyond(request("w", true), 9);
  EXPECT_EQ(beyond.selectedMode(), GrantMode::session());
}

TEST(ApprovalViewModelTest, SliderStopsAndKnob) {
  const DurationSliderGeometry slider(226);  // step 50
  EXPECT_EQ(slider.step(), 50);
  const std::pair<double, int> stops[] = {{-40, 0}, {13, 0},  {37, 0},  {38, 1},
                                          {63, 1},  {138, 3}, {213, 4}, {500, 4}};
  for (const auto& [x, stop] : stops) EXPECT_EQ(slider.stopAt(x), stop) << x;
  EXPECT_EQ(slider.knobCenter(std::nullopt, 2), 113);
  EXPECT_EQ(slider.knobCenter(-50.0, 0), 13);
  EXPECT_EQ(slider.knobCenter(900.0, 0), 213);
  EXPECT_EQ(DurationSliderGeometry(10).step(), 0.25);
}

TEST(ApprovalPanelPlacementTest, NearTheTopOrCentred) {
  EXPECT_EQ(approvalPanelOrigin(PanelRect{0, 0, 900, 700}, 320), (PanelPoint{290, 84}));
  EXPECT_EQ(approvalPanelOrigin(PanelRect{100, 30, 900, 700}, 380), (PanelPoint{360, 114}));
  EXPECT_EQ(approvalPanelOrigin(std::nullopt, 320), std::nullopt);
}

// A key the user meant for the program they were typing in answers nothing: the panel takes no
// key until it has been on screen a second or been clicked; then Return allows, Escape refuses,
// and space presses only a button the user moved to.
TEST(ApprovalKeyGateTest, NoKeyCountsUntilThePanelWasSeenAndSpacePressesOnlyAChosenButton) {
  using Key = ApprovalKeyGate::Key;
  using Action = ApprovalKeyGate::Action;
  const struct {
    Key key;
    bool onChosenButton;
    Action action;
  } opened[] = {
      {Key::returnKey, false, Action::allow},
      {Key::enter, false, Action::allow},
      {Key::escape, false, Action::deny},
      {Key::space, false, Action::ignore},
      {Key::tab, false, Action::passOn},
      {Key::other, false, Action::passOn},
      {Key::returnKey, true, Action::pressFocusedButton},
      {Key::space, true, Action::pressFocusedButton},
      {Key::escape, true, Action::deny},
  };
  const auto everyKeyIgnored = [&](const ApprovalKeyGate& gate) {
    for (const auto& c : opened) {
      EXPECT_EQ(gate.actionFor(c.key, c.onChosenButton), Action::ignore) << int(c.key);
    }
  };
  const auto keysAnswer = [&](const ApprovalKeyGate& gate) {
    for (const auto& c : opened) {
      EXPECT_EQ(gate.actionFor(c.key, c.onChosenButton), c.action)
          << int(c.key) << " " << c.onChosenButton;
      // A key held down since before (the keyboard repeating it) answers nothing.
      const bool moves = c.key == Key::tab || c.key == Key::other;
      EXPECT_EQ(gate.actionFor(c.key, c.onChosenButton, true), moves ? c.action : Action::ignore)
          << int(c.key) << " " << c.onChosenButton << " repeated";
    }
  };

  ManualDispatcher dispatcher;
  {
    SCOPED_TRACE("seen for a second");
    ApprovalKeyGate gate(dispatcher);
    everyKeyIgnored(gate);
    gate.shown();
    dispatcher.runPending();
    everyKeyIgnored(gate);
    dispatcher.advance(ApprovalKeyGate::settleTime - std::chrono::milliseconds(1));
    everyKeyIgnored(gate);
    // Shown again (raised anew) does not start the wait over.
    gate.shown();
    dispatcher.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(gate.takesKeys());
    keysAnswer(gate);
  }
  {
    SCOPED_TRACE("clicked");
    ApprovalKeyGate gate(dispatcher);
    gate.shown();
    gate.clicked();
    keysAnswer(gate);
  }
  {
    SCOPED_TRACE("gone before its second passed");
    auto gate = std::make_unique<ApprovalKeyGate>(dispatcher);
    gate->shown();
    gate.reset();
    dispatcher.advance(ApprovalKeyGate::settleTime);
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
  }
}

}  // namespace
}  // namespace varno
