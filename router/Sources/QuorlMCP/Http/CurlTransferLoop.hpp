#pragma once

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varno {

// One thread that drives libcurl transfers with a multi handle. Transfers run side by side
// and outlive the call that started them (a reply body may stream long after its request was
// answered). stop() aborts every transfer at once and joins the thread: nothing waits for a
// network time-out and no thread is left behind.
class CurlTransferLoop {
 public:
  // One transfer, configured by its owner. Its libcurl callbacks and the three endings below
  // run on the loop's thread; exactly one ending is called, after the handle has left the
  // multi handle.
  class Transfer {
   public:
    virtual ~Transfer() = default;
    virtual CURL* easyHandle() const = 0;
    // When the transfer gives up; asked again after every turn of the loop, so it may move.
    virtual std::chrono::steady_clock::time_point deadline() const = 0;
    // libcurl ended it, well (CURLE_OK) or not.
    virtual void completed(CURLcode result) = 0;
    // Its deadline has come: true ends the transfer (expired() follows); a transfer whose
    // deadline stands for something it settles itself (an answer due on a stream it reads) does
    // so, returns false and goes on with its next deadline.
    virtual bool deadlinePassed() { return true; }
    // Its deadline passed first.
    virtual void expired() = 0;
    // The loop stopped first (the transfer may never have begun).
    virtual void abandoned() = 0;
  };

  CurlTransferLoop();
  ~CurlTransferLoop();
  CurlTransferLoop(const CurlTransferLoop&) = delete;
  CurlTransferLoop& operator=(const CurlTransferLoop&) = delete;

  // Hands a transfer to the loop. Safe from any thread; after stop() the transfer is abandoned
  // on the calling thread.
  void add(std::shared_ptr<Transfer> transfer);

  // Makes the loop take another turn now, so a transfer whose deadline just moved (a stop asked
  // from another thread) is looked at without waiting for the next poll to end. Safe from any
  // thread, also after stop().
  void wake();

  // Aborts every transfer (each is abandoned) and joins the thread. Idempotent; must not be
  // called from a transfer's own callbacks.
  void stop();

 private:
  void run();
  void startIncoming();
  void finishDone();
  void expireOverdue(std::chrono::steady_clock::time_point now);
  int pollTimeoutMs(std::chrono::steady_clock::time_point now);
  std::shared_ptr<Transfer> detach(CURL* handle);

  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  std::unique_ptr<CURLM, MultiDeleter> multi_;

  std::mutex mutex_;  // guards incoming_ and stopping_
  std::vector<std::shared_ptr<Transfer>> incoming_;
  bool stopping_ = false;

  // Loop thread only.
  std::map<CURL*, std::shared_ptr<Transfer>> active_;

  std::thread thread_;
};

}  // namespace varno
