#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Feedback/FeedbackAttachment.hpp"
#include "Managers/Feedback/FeedbackConfig.hpp"
#include "Managers/Feedback/FeedbackIdentity.hpp"
#include "Managers/Feedback/FeedbackKind.hpp"
#include "Managers/Feedback/FeedbackSubmitResult.hpp"
#include "Managers/Network/HttpPost.hpp"

namespace varno {

// The client of the maker's feedback service: one report becomes one ticket
// (POST <base>/ticket), then each attachment is uploaded to it in turn
// (POST <base>/ticket/<id>/attachment). Nothing is stored and nothing is retried. Blocking and
// without state of its own: run it on a worker thread; two submissions never meet.
class FeedbackClient {
 public:
  // 60 seconds without a byte moving ends a request, as it always has for this service; five
  // minutes in all let a large attachment through a slow line. Replies are small.
  static constexpr HttpRequestLimits requestLimits{std::chrono::minutes(5),
                                                   std::chrono::seconds(60), 1024 * 1024};

  // Sends through the application's shared requester.
  explicit FeedbackClient(FeedbackConfig config);
  FeedbackClient(FeedbackConfig config, HttpPost& http);

  const FeedbackConfig& config() const { return config_; }

  // Creates a ticket without attachments and returns its id (the service may not name one).
  // Throws FeedbackError.
  std::optional<std::string> submit(FeedbackKind kind, std::string_view message,
                                    const std::optional<std::string>& contact) const;
  // Creates a ticket, then uploads the attachments one after the other. A failed upload is
  // listed in the result, never thrown; without a ticket id none is uploaded and all are
  // listed. Throws FeedbackError when the ticket is not created.
  FeedbackSubmitResult submit(FeedbackKind kind, std::string_view message,
                              const std::optional<std::string>& contact,
                              const std::vector<FeedbackAttachment>& attachments) const;

 private:
  FeedbackIdentity identity() const;
  std::optional<std::string> createTicket(FeedbackKind kind, std::string_view message,
                                          const std::optional<std::string>& contact,
                                          const FeedbackIdentity& identity) const;
  bool uploadAttachment(const std::string& ticketId, const FeedbackAttachment& attachment,
                        const FeedbackIdentity& identity) const;

  FeedbackConfig config_;
  HttpPost* http_;
};

}  // namespace varno
