#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VaultBroker/SecretResponse.hpp"

namespace varno {

// One vault request handed from its connection's thread to the main thread, which must take it
// up within a bound: a main thread held elsewhere (the system keyring's unlock prompt that the
// first read after "Enable Vault" may bring up, a long step of another screen) can neither show
// a panel nor write an audit record, and the caller would wait unseen until it gives up. Either
// the main thread takes the request (and decides it as usual) or the connection's thread gives
// up on it and answers at once; never both.
class RequestPickUp {
 public:
  using Reply = std::function<void(SecretResponse)>;

  // `reply` answers the request's caller; giveUp() answers through it at once.
  explicit RequestPickUp(Reply reply) : reply_(std::move(reply)) {}

  // On the main thread, before deciding: true when the request is its to decide; false when the
  // connection's thread already answered it.
  bool take();

  // On the connection's thread: waits until the main thread takes the request (none: it
  // answers), `limit` passes (`late`: the answer to give now), or giveUp() comes first (none: it
  // answered).
  std::optional<SecretResponse> awaitTaking(std::chrono::steady_clock::duration limit,
                                            const SecretResponse& late);

  // The request will not be taken (the broker stops or goes away): unless taken already, it is
  // answered `answer` here and now, so the answer is given before the broker closes its
  // connections, however late the connection's thread runs.
  void giveUp(const SecretResponse& answer);

 private:
  enum class State { waiting, taken, givenUp };
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::waiting;
  const Reply reply_;
};

// The requests not yet taken up, so a stop can answer them instead of waiting for them.
class RequestPickUps {
 public:
  // A request handed on now. Once closed, it is answered at once and never taken.
  std::shared_ptr<RequestPickUp> open(RequestPickUp::Reply reply);
  // Gives every open request up with `answer`.
  void giveUpAll(const SecretResponse& answer);
  // Gives every open request up with `answer`, and every later one as it opens: the main thread
  // will take none any more (the application quits).
  void close(const SecretResponse& answer);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<RequestPickUp>> open_;
  std::optional<SecretResponse> closed_;
};

}  // namespace varno
