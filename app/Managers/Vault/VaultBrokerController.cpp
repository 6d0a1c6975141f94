#include "Managers/Vault/VaultBrokerController.hpp"

#include <algorithm>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VaultBroker/BrokerError.hpp"

namespace varno {

VaultBrokerController::VaultBrokerController(Options options)
    : options_(std::move(options)), alive_(std::make_shared<VaultBrokerController*>(this)) {
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

VaultBrokerController::~VaultBrokerController() {
  *alive_ = nullptr;
  // Nothing will take up what is still on its way to the main thread.
  pickUps_->giveUpAll(SecretResponse::error("broker unavailable"));
  if (watch_) options_.dispatcher->cancel(*watch_);
  if (server_) server_->answerWaiting(SecretResponse::error("broker unavailable"));
  server_.reset();
  queue_.clear();
}

VaultBrokerController::Vault VaultBrokerController::vaultOf(const VaultFeature& feature,
                                                            const VaultManager& manager,
                                                            const VaultKeychain& keychain) {
  return {[&feature] { return feature.isEnabled(); },
          [&manager](const std::string& name) { return manager.exists(name); },
          [&keychain](const std::string& name) {
            return keychain.value(name, VaultKeychain::Sync::any);
          }};
}

std::string VaultBrokerController::grantKey(const SecretRequest& request) {
  // The name, then every part the request has (SecretRequest::optionalParts, the list its wire
  // form is made from), each in its own place, so no value can pass for another's and no part
  // can be left out.
  AnyCodable key = AnyCodable::array({request.name});
  for (const SecretRequest::OptionalPart& part : SecretRequest::optionalParts()) {
    const auto& value = request.*part.member;
    key.push_back(value ? AnyCodable(*value) : AnyCodable());
  }
  return compactJson(key);
}

void VaultBrokerController::grantFor(const SecretRequest& request, const GrantMode& mode) {
  remember(mode, request);
}

void VaultBrokerController::forgetGrants(const std::string& server) {
  // Where grantKey puts a part: after the name, in the order of the request's parts.
  const auto placeOf = [](std::string_view key) {
    const auto& parts = SecretRequest::optionalParts();
    for (std::size_t index = 0; index < parts.size(); ++index) {
      if (parts[index].key == key) return index + 1;
    }
    return std::size_t{0};
  };
  const std::size_t serverPlace = placeOf("server");
  const std::size_t commandPlace = placeOf("command");
  std::erase_if(grants_, [&](const auto& grant) {
    try {
      const AnyCodable key = parseJson(grant.first);
      // An injected command's grant (one with a command) belongs to no store entry.
      return key.is_array() && key.size() > std::max(serverPlace, commandPlace) &&
             key[serverPlace].is_string() && key[serverPlace].get<std::string>() == server &&
             key[commandPlace].is_null();
    } catch (const JsonParseError&) {
      return false;
    }
  });
}

void VaultBrokerController::start() {
  if (quit_) return;
  if (!options_.vault.isEnabled()) {
    answerOff();
    return;
  }
  stopAnsweringOff();
  if (!isRunning()) listen();
  scheduleWatch();
}

void VaultBrokerController::answerOff() {
  if (offServer_ && offServer_->isListening()) return;
  // Nothing of the vault is read to say so, and any caller may hear it.
  offServer_ = std::make_unique<BrokerServer>(
      options_.socketPath, std::make_shared<UntrustedCallerVerifier>(),
      [](const SecretRequest&, const CallerIdentity&, BrokerServer::Reply reply,
         std::shared_ptr<RequestWithdrawal>) {
        reply(SecretResponse::error(std::string(vaultOffReason)));
      });
  try {
    offServer_->start();
  } catch (const BrokerError&) {
    // Another run answers there; routers hear from it.
    offServer_.reset();
  }
}

void VaultBrokerController::stopAnsweringOff() {
  if (!offServer_) return;
  offServer_->stop();
  offServer_.reset();
}

void VaultBrokerController::scheduleWatch() {
  if (watch_) return;
  std::weak_ptr<VaultBrokerController*> weak = alive_;
  watch_ = options_.dispatcher->postAfter(watchInterval, [weak] {
    const auto alive = weak.lock();
    if (!alive || *alive == nullptr) return;
    (*alive)->watch_.reset();
    (*alive)->watch();
  });
}

void VaultBrokerController::watch() {
  // The switch turned off stops the broker through stop(); until it is on again nothing to do.
  if (!options_.vault.isEnabled()) return;
  if (server_ && server_->isListening() && !server_->holdsSocket()) {
    // Removed, or replaced by another program's socket: no caller reaches this broker. Requests
    // already taken keep their connections and still get their answers.
    server_->stop();
    appLog("Vault broker stopped listening on " + options_.socketPath);
    setStartFailure("stopped listening on " + options_.socketPath);
  }
  if (!isRunning()) listen();
  scheduleWatch();
}

void VaultBrokerController::listen() {
  if (server_) {
    try {
      server_->start();
    } catch (const BrokerError& error) {
      if (startFailure_ != error.what()) {
        appLog(std::string("Vault broker failed to start: ") + error.what());
      }
      setStartFailure(error.what(), error.kind() == BrokerError::Kind::inUse);
      return;
    }
    setStartFailure(std::nullopt);
    appLog("Vault broker listening on " + options_.socketPath);
    return;
  }
  // The server's threads hand each request to the main thread; the controller may be gone by
  // the time it runs there.
  std::weak_ptr<VaultBrokerController*> weak = alive_;
  Dispatcher* dispatcher = options_.dispatcher;
  auto server = std::make_unique<BrokerServer>(
      options_.socketPath, options_.verifier,
      [weak, dispatcher, pickUps = pickUps_, limit = options_.pickUpLimit](
          const SecretRequest& request, const CallerIdentity& caller, BrokerServer::Reply reply,
          std::shared_ptr<RequestWithdrawal> withdrawal) {
        // Runs on the connection's own thread, which may wait here: the main thread takes the
        // request up, or the caller hears at once that nobody could be asked.
        const std::shared_ptr<RequestPickUp> pickUp = pickUps->open(reply);
        dispatcher->post(
            [weak, request, caller, reply, withdrawal = std::move(withdrawal), pickUp] {
              if (!pickUp->take()) return;
              const auto alive = weak.lock();
              if (!alive || *alive == nullptr) {
                reply(SecretResponse::error("broker unavailable"));
                return;
              }
              (*alive)->authorize(request, caller, reply, withdrawal);
            });
        if (const auto answer =
                pickUp->awaitTaking(limit, SecretResponse::error(std::string(busyReason)))) {
          if (answer->status == SecretResponse::Status::error && answer->reason == busyReason) {
            appLog("Vault: a request for " + request.name +
                   " was not taken up in time and was answered unseen");
          }
          reply(*answer);
        }
      });
  // Kept even when it cannot listen yet: a later try listens with it.
  server_ = std::move(server);
  listen();
}

void VaultBrokerController::setStartFailure(std::optional<std::string> failure, bool socketTaken) {
  if (failure == startFailure_ && socketTaken == socketTaken_) return;
  startFailure_ = std::move(failure);
  socketTaken_ = socketTaken;
  statusObservers_.notify();
}

void VaultBrokerController::stop() {
  if (watch_) options_.dispatcher->cancel(*watch_);
  watch_.reset();
  setStartFailure(std::nullopt);
  // What has not reached the main thread yet is denied like what waits there.
  pickUps_->giveUpAll(SecretResponse::denied(std::string(deniedReason)));
  std::unique_ptr<BrokerServer> server = std::move(server_);
  if (server) server->stop();
  std::deque<Waiting> waiting;
  waiting.swap(queue_);
  setPending(std::nullopt);
  options_.presenter->close();
  for (const Waiting& entry : waiting) entry.complete(ApprovalDecision::deny());
  // Going away, the server lets the denials just given be written before it closes.
  server.reset();
  // Switched off: from now on every caller hears so.
  if (!options_.vault.isEnabled()) answerOff();
}

void VaultBrokerController::quit() {
  if (quit_) return;
  quit_ = true;
  if (watch_) options_.dispatcher->cancel(*watch_);
  watch_.reset();
  const SecretResponse answer = SecretResponse::error(std::string(quitReason));
  // What has not reached the main thread, and whatever comes from now on, is answered on its
  // connection's thread; what waits for the panel, through its connection.
  pickUps_->close(answer);
  if (server_) server_->answerWaiting(answer);
  queue_.clear();
  setPending(std::nullopt);
  options_.presenter->close();
}

void VaultBrokerController::resolve(const ApprovalDecision& decision) {
  if (queue_.empty()) {
    presentFront();
    return;
  }
  const Waiting first = std::move(queue_.front());
  queue_.pop_front();
  // The panel said an agent wrote the server, and the user approved its definition all the same,
  // for longer than this one request: the server is theirs. "Once" answers one request only, and
  // adopts nothing.
  if (decision.isAllow() && first.request.agentAdded && first.request.serverName &&
      options_.approvedByUser &&
      grantedMode(decision, first.request.callerTrusted, first.request.onceOnly()).kind() !=
          GrantMode::Kind::once) {
    options_.approvedByUser(*first.request.serverName, first.request.digest);
  }
  first.complete(decision);
  presentFront();
}

void VaultBrokerController::authorize(const SecretRequest& request, const CallerIdentity& caller,
                                      const BrokerServer::Reply& reply,
                                      const std::shared_ptr<RequestWithdrawal>& withdrawal) {
  // Gone before the main thread got to it: nobody to answer, nothing to decide or record.
  if (withdrawal && withdrawal->isWithdrawn()) return;
  // Switched off by another path than stop() (the setting changed under it): nothing is read or
  // asked, and the caller hears why.
  if (!options_.vault.isEnabled()) {
    reply(SecretResponse::error(std::string(vaultOffReason)));
    return;
  }
  // Asked before anything else and without the keyring, so a name not in the vault costs
  // nothing, whoever asks.
  if (!options_.vault.exists(request.name)) {
    audit(request, caller, VaultAccessDecision::absent, std::nullopt);
    reply(SecretResponse::absent());
    return;
  }
  if (!caller.trusted && !options_.defaults->boolean(allowUnverifiedKey).value_or(false)) {
    audit(request, caller, VaultAccessDecision::deniedUnverified, std::nullopt);
    const std::optional<std::string> cause = caller.distrustCause();
    // The agent hears what made its router unverified and what to do, the user once per cause.
    reply(SecretResponse::denied(cause ? unverifiedReason(*cause) : std::string(strictModeReason)));
    if (cause) noteRefusedRouter(*cause);
    return;
  }
  // A request that reaches the main thread after the broker stopped is denied like the ones
  // that were waiting then.
  if (!server_) {
    audit(request, caller, VaultAccessDecision::denied, std::nullopt);
    reply(SecretResponse::denied(std::string(deniedReason)));
    return;
  }
  const std::string key = grantKey(request);
  // A grant serves only the verified router: one given to it must not hand the secret to any
  // local program that names the same server.
  if (caller.trusted && !request.onceOnly() && isGranted(key)) {
    audit(request, caller, VaultAccessDecision::allowed, "existing");
    reply(readValue(request.name));
    return;
  }

  ApprovalRequest approval{makeUuidText(), request.name,    request.server,
                           caller.trusted, request.command, request.cwd};
  approval.destinationKind = destinationKindOf(request.destinationKind);
  approval.destination = request.destination;
  approval.arguments = request.arguments;
  approval.proxy = request.proxy;
  approval.digest = request.digest;
  approval.environment = request.environment;
  approval.interpreter = request.interpreter;
  approval.folderFiles = request.folderFiles;
  approval.code = request.code;
  approval.agentFolder = request.agentFolder;
  approval.agentCode = request.agentCode;
  if (request.server && options_.agentMark) {
    if (const auto mark = options_.agentMark(*request.server)) {
      approval.agentAdded = true;
      approval.agentServerSwitchedOn = mark->switchedOn;
    }
  }
  if (withdrawal) {
    std::weak_ptr<VaultBrokerController*> weak = alive_;
    Dispatcher* dispatcher = options_.dispatcher;
    withdrawal->onWithdrawn([weak, dispatcher, id = approval.id] {
      dispatcher->post([weak, id] {
        const auto alive = weak.lock();
        if (alive && *alive != nullptr) (*alive)->withdraw(id);
      });
    });
  }
  const bool wasEmpty = queue_.empty();
  queue_.push_back({std::move(approval),
                    [this, request, caller, reply](const std::optional<ApprovalDecision>& shown) {
                      if (!shown) {
                        audit(request, caller, VaultAccessDecision::denied, std::nullopt);
                        reply(SecretResponse::error(std::string(unshownReason)));
                        return;
                      }
                      const ApprovalDecision& decision = *shown;
                      if (!decision.isAllow()) {
                        audit(request, caller, VaultAccessDecision::denied, std::nullopt);
                        reply(SecretResponse::denied(std::string(deniedReason)));
                        return;
                      }
                      const GrantMode mode =
                          grantedMode(decision, caller.trusted, request.onceOnly());
                      remember(mode, request);
                      audit(request, caller, VaultAccessDecision::allowed, mode.label());
                      reply(readValue(request.name));
                    }});
  if (wasEmpty) presentFront();
}

std::string VaultBrokerController::unverifiedReason(const std::string& cause) {
  return "Unverified caller refused: " + cause;
}

void VaultBrokerController::noteRefusedRouter(const std::string& cause) {
  if (std::find(refusedRouters_.begin(), refusedRouters_.end(), cause) != refusedRouters_.end()) {
    return;
  }
  refusedRouters_.push_back(cause);
  appLog("Vault broker refused an agent's router: " + cause);
  statusObservers_.notify();
}

void VaultBrokerController::withdraw(const std::string& approvalID) {
  const auto found = std::find_if(queue_.begin(), queue_.end(), [&](const Waiting& entry) {
    return entry.request.id == approvalID;
  });
  if (found == queue_.end()) return;
  const bool shown = found == queue_.begin();
  queue_.erase(found);
  if (shown) presentFront();
}

void VaultBrokerController::audit(const SecretRequest& request, const CallerIdentity& caller,
                                  VaultAccessDecision decision, std::optional<std::string> grant) {
  VaultAccessEvent event;
  event.id = makeUuidText();
  event.time = options_.now();
  event.secret = request.name;
  event.server = request.server;
  event.callerPID = caller.pid;
  event.trusted = caller.trusted;
  event.decision = decision;
  event.grant = std::move(grant);
  event.destinationKind = request.destinationKind;
  event.destination = request.destination;
  event.proxy = request.proxy;
  event.interpreter = request.interpreter;
  // What ran and where matters to the record, not only a program's path.
  event.command = request.command;
  event.cwd = request.cwd;
  event.cause = caller.distrustCause();
  options_.auditLog->record(event);
}

SecretResponse VaultBrokerController::readValue(const std::string& name) const {
  std::optional<std::string> value = options_.vault.value(name);
  if (!value) return SecretResponse::absent();
  return SecretResponse::ok(std::move(*value));
}

void VaultBrokerController::presentFront() {
  while (!queue_.empty()) {
    setPending(queue_.front().request);
    if (options_.presenter->present(queue_.front().request)) return;
    // Nobody can see it: answered at once, and the next one tried.
    appLog("Vault: couldn't show the approval panel for " + queue_.front().request.secretName);
    const Waiting unseen = std::move(queue_.front());
    queue_.pop_front();
    unseen.complete(std::nullopt);
  }
  setPending(std::nullopt);
  options_.presenter->close();
}

void VaultBrokerController::setPending(std::optional<ApprovalRequest> request) {
  pending_ = std::move(request);
  pendingObservers_.notify();
}

GrantMode VaultBrokerController::grantedMode(const ApprovalDecision& decision, bool callerTrusted,
                                             bool onceOnly) {
  return callerTrusted && !onceOnly ? decision.mode() : GrantMode::once();
}

bool VaultBrokerController::isGranted(const std::string& key) const {
  const auto found = grants_.find(key);
  if (found == grants_.end()) return false;
  return !found->second || *found->second > options_.now();
}

void VaultBrokerController::remember(const GrantMode& mode, const SecretRequest& request) {
  // Code an agent can change by name is no code the user approved for longer than this request,
  // whoever asks to remember it.
  if (request.onceOnly()) return;
  const std::string key = grantKey(request);
  switch (mode.kind()) {
    case GrantMode::Kind::once:
      return;
    case GrantMode::Kind::session:
      grants_[key] = std::nullopt;
      return;
    case GrantMode::Kind::duration:
      grants_[key] = options_.now() + std::chrono::seconds(mode.seconds());
      return;
  }
}

}  // namespace varno
