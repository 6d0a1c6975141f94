#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Feedback/FeedbackConfig.hpp"
#include "Managers/Network/CurlHttpPost.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// Real POSTs that are also kept as they were asked for, so a test can read the headers in
// their order (the loopback server's log sorts them by name).
class RecordingHttpPost final : public HttpPost {
 public:
  HttpReply post(const HttpPostRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    return http_.post(request);
  }
  std::vector<HttpPostRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  CurlHttpPost http_;
  std::mutex mutex_;
  std::vector<HttpPostRequest> requests_;
};

// A stand-in for the feedback service: every POST is logged and answered by the replies queued
// for its path, in turn (the last one stays); a path without replies gets 404.
class FeedbackServiceTest : public TemporaryHomeTest {
 protected:
  FeedbackServiceTest() {
    service_.server().Post(".*",
                           [this](const httplib::Request& request, httplib::Response& response) {
                             service_.record(request);
                             const LoopbackServer::Reply reply = nextReply(request.path);
                             response.status = reply.status;
                             response.set_content(reply.body, reply.contentType.c_str());
                           });
  }

  void answer(const std::string& path, std::vector<LoopbackServer::Reply> replies) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::deque<LoopbackServer::Reply>(replies.begin(), replies.end());
  }

  FeedbackConfig config(std::optional<FeedbackToken> token = std::nullopt,
                        const std::string& basePath = "/api") {
    FeedbackConfig config;
    config.baseURL = service_.url(basePath);
    config.appVersion = "1.0.0";
    config.osVersion = "6.1.0";
    config.identityProvider = [token] {
      return std::optional<FeedbackIdentity>(FeedbackIdentity{"m", token});
    };
    return config;
  }

  // Before the server, so no handler outlives them.
  std::mutex mutex_;
  std::map<std::string, std::deque<LoopbackServer::Reply>> replies_;
  LoopbackServer service_;
  RecordingHttpPost http_;

 private:
  LoopbackServer::Reply nextReply(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = replies_.find(path);
    if (found == replies_.end() || found->second.empty()) return {404, "{}"};
    LoopbackServer::Reply reply = found->second.front();
    if (found->second.size() > 1) found->second.pop_front();
    return reply;
  }
};

}  // namespace varno::testing
