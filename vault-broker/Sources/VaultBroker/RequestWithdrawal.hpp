#pragma once

#include <functional>
#include <mutex>

namespace varno {

// Tells the decision about a request that its caller hung up before the answer came: the
// request is withdrawn, and whoever was going to ask the user about it need not any more.
// Shared by the connection's thread, which withdraws, and the decision, which listens; safe
// from any thread.
class RequestWithdrawal {
 public:
  // `handler` runs once when the request is withdrawn: at once, on the calling thread, when it
  // already is; else later on the connection's thread. A later call replaces an earlier handler.
  void onWithdrawn(std::function<void()> handler);
  bool isWithdrawn() const;

  // The caller hung up. Runs the handler, if any, once.
  void withdraw();

 private:
  mutable std::mutex mutex_;
  bool withdrawn_ = false;
  std::function<void()> handler_;
};

}  // namespace varno
