/*
 * Runs libcurl transfers side by side on one thread. add() queues a transfer under the mutex and
 * wakes the loop; each turn moves the queue into active_, lets libcurl work, reports finished
 * transfers, expires overdue ones and sleeps until something is due. active_ needs no lock because
 * only the loop thread touches it, and the mutex is never held while a transfer's own methods run.
 */
#include "QuorlMCP/Http/CurlTransferLoop.hpp"

#include <algorithm>
#include <stdexcept>

#include "QuorlMCP/Http/CurlGlobal.hpp"

namespace varno {
namespace {

// Longest sleep of the loop between looks at its deadlines; wake-ups cut it short anyway.
constexpr int kMaxPollMs = 1000;

}  // namespace

CurlTransferLoop::CurlTransferLoop() {
  ensureCurlGlobalInit();
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::runtime_error("libcurl could not create a multi handle");
  // Started last, because run() uses the multi handle at once.
  thread_ = std::thread([this] { run(); });
}

CurlTransferLoop::~CurlTransferLoop() { stop(); }

void CurlTransferLoop::add(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      incoming_.push_back(std::move(transfer));
      transfer = nullptr;
    }
  }
  // Still set only if the loop is stopping; the ending is called here, after the lock is released.
  if (transfer) {
    transfer->abandoned();
    return;
  }
  curl_multi_wakeup(multi_.get());
}

void CurlTransferLoop::wake() { curl_multi_wakeup(multi_.get()); }

void CurlTransferLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  if (thread_.joinable()) thread_.join();
}

void CurlTransferLoop::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    startIncoming();
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    // Comes before the deadline check, so a transfer that finished in this turn is completed, not
    // expired.
    finishDone();
    const auto now = std::chrono::steady_clock::now();
    expireOverdue(now);
    curl_multi_poll(multi_.get(), nullptr, 0, pollTimeoutMs(now), nullptr);
  }
  // Abort whatever is left: removing a handle ends its transfer at once.
  std::vector<std::shared_ptr<Transfer>> left;
  {
    std::lock_guard lock(mutex_);
    // stopping_ is already set, so add() queues nothing more after this swap.
    left.swap(incoming_);
  }
  for (auto& [handle, transfer] : active_) {
    curl_multi_remove_handle(multi_.get(), handle);
    left.push_back(transfer);
  }
  active_.clear();
  for (auto& transfer : left) transfer->abandoned();
}

void CurlTransferLoop::startIncoming() {
  std::vector<std::shared_ptr<Transfer>> incoming;
  {
    std::lock_guard lock(mutex_);
    incoming.swap(incoming_);
  }
  for (auto& transfer : incoming) {
    CURL* handle = transfer->easyHandle();
    if (curl_multi_add_handle(multi_.get(), handle) != CURLM_OK) {
      // The handle never joined the multi handle or active_, so no later step would report an
      // ending.
      transfer->completed(CURLE_FAILED_INIT);
      continue;
    }
    active_.emplace(handle, std::move(transfer));
  }
}

// Taking the entry out of active_ keeps a transfer to one ending: a second call finds nothing and
// returns null. The handle leaves the multi handle before the caller can drop the last owner,
// whose destructor may free it.
std::shared_ptr<CurlTransferLoop::Transfer> CurlTransferLoop::detach(CURL* handle) {
  const auto found = active_.find(handle);
  if (found == active_.end()) return nullptr;
  auto transfer = std::move(found->second);
  active_.erase(found);
  curl_multi_remove_handle(multi_.get(), handle);
  return transfer;
}

void CurlTransferLoop::finishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Copied first, since removing the handle in detach() invalidates the message.
    const CURLcode result = message->data.result;
    if (auto transfer = detach(message->easy_handle)) transfer->completed(result);
  }
}

void CurlTransferLoop::expireOverdue(std::chrono::steady_clock::time_point now) {
  // Collected first, because detach() erases from the map being walked.
  std::vector<CURL*> overdue;
  for (const auto& [handle, transfer] : active_) {
    if (transfer->deadline() <= now && transfer->deadlinePassed()) overdue.push_back(handle);
  }
  for (CURL* handle : overdue) {
    if (auto transfer = detach(handle)) transfer->expired();
  }
}

int CurlTransferLoop::pollTimeoutMs(std::chrono::steady_clock::time_point now) {
  long curlTimeout = -1;
  curl_multi_timeout(multi_.get(), &curlTimeout);
  long timeout = curlTimeout < 0 ? kMaxPollMs : std::min<long>(curlTimeout, kMaxPollMs);
  for (const auto& [handle, transfer] : active_) {
    const auto untilDeadline =
        std::chrono::ceil<std::chrono::milliseconds>(transfer->deadline() - now).count();
    // Rounded up so the poll does not end just short of the deadline: 250.3 ms left gives 251. A
    // deadline already past gives 1, not a negative value, which poll would not take as a
    // time-out.
    timeout = std::min<long>(timeout, std::max<long>(untilDeadline, 1));
  }
  return static_cast<int>(timeout);
}

}  // namespace varno
