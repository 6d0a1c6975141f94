#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Vault/ApprovalPresenter.hpp"
#include "Managers/Vault/ApprovalRequest.hpp"
#include "Managers/Vault/RequestPickUp.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "Support/GrantMode.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"
#include "VaultBroker/BrokerServer.hpp"
#include "VaultBroker/CallerVerifier.hpp"

namespace varno {

class VaultFeature;
class VaultKeychain;
class VaultManager;

// The application's side of the vault broker: it runs the broker server on the agent home's
// socket and decides each request on the main thread. A name not in the vault is answered
// absent; an unverified caller is refused unless "VaultBrokerAllowUnverified" is on (the
// installed router refused for what it was started with hears which variable, and the user is
// told once per cause: refusedRouters()); a grant
// the user remembered serves the verified router without asking; otherwise the request waits
// in a first-in-first-out queue for the approval panel. Every decision goes to the audit log.
// A caller that hangs up before the decision takes its request away: it leaves the queue (and
// the panel, when shown) without a decision and without an audit entry. A request nobody can
// be asked about ends at once with an "error" answer that says so: one whose panel cannot be
// shown (audited as denied), and one the main thread does not take up within pickUpLimit
// (unaudited: the main thread never saw it).
//
// Grants live in memory only: they survive stop() and start() and end with the application.
// Everything but the server's connection threads runs on the dispatcher's thread.
class VaultBrokerController {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // A server's agent mark, as the store has it now.
  struct AgentMark {
    // The server is switched on (the agent may have switched it on itself).
    bool switchedOn = false;
  };

  // What the controller needs of the vault.
  struct Vault {
    // Whether the vault is switched on.
    std::function<bool()> isEnabled;
    // Whether the loaded secret list holds exactly this name (no keyring access).
    std::function<bool(const std::string& name)> exists;
    // The secret's value from the keyring (any form); nullopt when none can be read.
    std::function<std::optional<std::string>(const std::string& name)> value;
  };

  // The application's vault: its switch, its loaded list and its keyring.
  static Vault vaultOf(const VaultFeature& feature, const VaultManager& manager,
                       const VaultKeychain& keychain);

  static constexpr std::chrono::seconds defaultPickUpLimit{30};

  struct Options {
    Vault vault;
    Dispatcher* dispatcher = nullptr;
    UserDefaults* defaults = nullptr;
    VaultAuditLog* auditLog = nullptr;
    ApprovalPresenter* presenter = nullptr;
    std::shared_ptr<const CallerVerifier> verifier;
    std::string socketPath;
    // Expiries of grants and times of audit events. Default: the system clock.
    WallClock now;
    // The agent's mark of the server of this name (added or changed by an agent, and not made
    // the user's in Varno since); none when it has none. Default: none has.
    std::function<std::optional<AgentMark>(const std::string& server)> agentMark;
    // How long a request may wait for the main thread to take it up before it is answered
    // unseen (RequestPickUp). Long enough for a loaded desktop, whose main thread may be held
    // for seconds by a big redraw, a keyring's unlock prompt or other programs' work; well
    // inside the router's own wait for an answer (120 s), so the router still hears why.
    std::chrono::steady_clock::duration pickUpLimit = defaultPickUpLimit;
    // Told when the user allowed a request of such a server in the panel and remembered the
    // approval (a duration or the session), with the digest of the definition the request
    // named: the user approved the server as it is defined, which is now theirs as long as it is
    // still defined so. An answer to one request ("Once", and every answer to an unverified
    // caller) adopts nothing, whatever its call then does. Default: nothing is told.
    std::function<void(const std::string& server, const std::optional<std::string>& digest)>
        approvedByUser;
  };

  static constexpr std::string_view allowUnverifiedKey = "VaultBrokerAllowUnverified";
  static constexpr std::string_view deniedReason = "Denied in Varno";
  static constexpr std::string_view strictModeReason = "Unverified caller refused (strict mode)";
  // The "denied" answer to the installed router refused for what it was started with (`cause`:
  // CallerIdentity::distrustCause): "Unverified caller refused: started with LD_PRELOAD: start
  // the client without it".
  static std::string unverifiedReason(const std::string& cause);
  // The "error" answers of a request nobody could be asked about: the panel could not be shown,
  // or the main thread did not take the request up in time.
  static constexpr std::string_view unshownReason =
      "Varno could not show its approval panel, so nobody was asked";
  // The "error" answer to every request while the vault is switched off.
  static constexpr std::string_view vaultOffReason = "the Vault is switched off in Varno";
  static constexpr std::string_view busyReason =
      "Varno did not get to show its approval panel in time (it may be waiting for the system "
      "keyring to be unlocked), so nobody was asked";

  explicit VaultBrokerController(Options options);
  // Stops the server; requests still waiting are answered "broker unavailable" (not audited).
  ~VaultBrokerController();
  VaultBrokerController(const VaultBrokerController&) = delete;
  VaultBrokerController& operator=(const VaultBrokerController&) = delete;

  // How often, while the vault is on, the broker looks whether it still holds its socket, and
  // tries again to listen when it does not.
  static constexpr std::chrono::seconds watchInterval{2};

  // With the vault off, listens only to answer every request "error" with vaultOffReason (no
  // panel, no keyring, no audit), so a router tells the agent why it got nothing; stop() with
  // the vault switched off does the same. Otherwise starts the broker when none listens; logs
  // "Vault broker listening on <path>" or "Vault broker failed to start: <error>" (once for the
  // same error). From then on, every watchInterval until stop(), it checks that it still holds its
  // socket: a broker whose socket file was removed or taken is noticed ("stopped listening on
  // <path>") and listens again as soon as the path is free, as does one that could not start (when
  // the other run that held the socket quits).
  void start();
  // Stops the broker and denies every waiting request, oldest first. Grants are kept.
  void stop();
  // The "error" answer to every request once the application quits.
  static constexpr std::string_view quitReason = "Varno quit";
  // The application quits, and its main thread takes up nothing more: every request still
  // waiting (on its way to the main thread, in the queue, on the panel) is answered "error"
  // quitReason at once, and so is every later one, on its connection's thread; the panel closes.
  // Nothing is audited: nobody was asked. Call it before anything waits for a worker that may
  // wait for the broker. start() does nothing from then on.
  void quit();
  bool isRunning() const { return server_ != nullptr && server_->isListening(); }
  // Why the vault has no broker answering now (the socket taken by another run, removed, a path
  // that cannot be bound); none while it listens, or once it is stopped.
  const std::optional<std::string>& startFailure() const { return startFailure_; }
  // Whether that is because another program listens on the socket: quitting it (the other
  // Varno) lets this one take over.
  bool socketTaken() const { return socketTaken_; }
  // Why the installed router was refused since the application started, each cause once in the
  // order first seen ("started with LD_PRELOAD: start the client without it"): what the Vault
  // section tells the user, once per cause however many requests it refused.
  const std::vector<std::string>& refusedRouters() const { return refusedRouters_; }
  // Told after every change of startFailure() and of refusedRouters().
  ObserverList& statusObservers() { return statusObservers_; }

  // The answer to the request shown now (pending()); without one it only closes the panel.
  void resolve(const ApprovalDecision& decision);

  // The request the approval panel shows, if any.
  const std::optional<ApprovalRequest>& pending() const { return pending_; }
  // How many requests wait for the user, the one shown included.
  std::size_t waitingCount() const { return queue_.size(); }
  // Told after every change of pending().
  ObserverList& pendingObservers() { return pendingObservers_; }

  // The grant key of a request: its name and every one of its optional parts
  // (SecretRequest::optionalParts: the server, the injected command and its folder, the
  // destination's kind, the destination, the arguments as they will run, the proxy, the digest
  // of the server's definition or of an injected command's env_vars, the start environment's
  // code-choosing variables, the interpreter, the folder's code-choosing files, the code's bytes,
  // the agent's folder and how it is reached), each in a place of its own, so that two requests
  // differing in any part never share a grant. An approval covers the server as it was defined
  // then, sending to that very place: a changed, replaced or re-added entry asks again, and so
  // does the same entry when the router would send the value elsewhere (another port its
  // variables give, a proxy, another program the PATH finds, another folder, other arguments once
  // its variables are filled, other code loaded through its environment), and a request that
  // names less never matches a grant made with more. An injected command's approval holds for the
  // same command text in the same folder with the same env_vars, running the same program.
  static std::string grantKey(const SecretRequest& request);

  // A request that takes code by name from a folder an agent may write (onceOnly) is never
  // remembered, by this or by an answer of the panel: no digest covers that code.
  //
  // A step in which the user handed Varno this secret (the add-server form, onboarding's move
  // into the vault) remembers the approval for `mode` for exactly this request: the one the
  // router will make for the definition written (routerRequestFor), so Varno's own first use of
  // the server does not ask again.
  void grantFor(const SecretRequest& request, const GrantMode& mode);

  // The server of this name left the store: its remembered approvals go with it, so the same
  // definition added again (by an agent, say) asks again. Grants of injected commands stay.
  void forgetGrants(const std::string& server);

 private:
  struct Waiting {
    ApprovalRequest request;
    // The user's decision; none when the panel could not be shown.
    std::function<void(const std::optional<ApprovalDecision>&)> complete;
  };

  void authorize(const SecretRequest& request, const CallerIdentity& caller,
                 const BrokerServer::Reply& reply,
                 const std::shared_ptr<RequestWithdrawal>& withdrawal);
  // The caller of the waiting request `approvalID` hung up: it leaves the queue unanswered.
  void withdraw(const std::string& approvalID);
  void audit(const SecretRequest& request, const CallerIdentity& caller,
             VaultAccessDecision decision, std::optional<std::string> grant);
  SecretResponse readValue(const std::string& name) const;
  void presentFront();
  // Tries to listen; sets the failure when it cannot.
  void listen();
  // Listens, while the vault is off, only to say so (offServer_); stops that.
  void answerOff();
  void stopAnsweringOff();
  // Checks the socket every watchInterval while the vault is on.
  void scheduleWatch();
  void watch();
  void setStartFailure(std::optional<std::string> failure, bool socketTaken = false);
  // Keeps a new cause of refusedRouters(), logs it and tells the status observers.
  void noteRefusedRouter(const std::string& cause);
  void setPending(std::optional<ApprovalRequest> request);
  // What an allow answers for: an unverified caller's approval covers its one request only.
  // An unverified caller's approval, and one of a request that takes code from an agent's
  // folder (onceOnly), covers its one request only.
  static GrantMode grantedMode(const ApprovalDecision& decision, bool callerTrusted, bool onceOnly);
  bool isGranted(const std::string& key) const;
  // Keeps the grant of `request` for `mode`; nothing for "Once" or a request that is onceOnly.
  void remember(const GrantMode& mode, const SecretRequest& request);

  Options options_;
  // Lets work posted by the server's threads find out whether the controller still exists.
  std::shared_ptr<VaultBrokerController*> alive_;
  // The requests handed to the main thread that it has not taken up yet.
  std::shared_ptr<RequestPickUps> pickUps_ = std::make_shared<RequestPickUps>();
  std::unique_ptr<BrokerServer> server_;
  std::unique_ptr<BrokerServer> offServer_;
  std::optional<std::string> startFailure_;
  bool socketTaken_ = false;
  bool quit_ = false;
  // The next check of the socket, while one is due.
  std::optional<DispatchToken> watch_;
  ObserverList statusObservers_;
  std::vector<std::string> refusedRouters_;
  std::map<std::string, std::optional<std::chrono::system_clock::time_point>> grants_;
  std::deque<Waiting> queue_;
  std::optional<ApprovalRequest> pending_;
  ObserverList pendingObservers_;
};

}  // namespace varno
