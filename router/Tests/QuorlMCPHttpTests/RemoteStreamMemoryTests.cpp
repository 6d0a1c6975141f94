// What a remote server can make the router hold: an event of empty data lines, and messages sent
// faster than they are read. Measured with the sanitizer build's heap meter, over both the
// streamable transport and the older HTTP+SSE one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/HTTPExchange.hpp"
#include "QuorlMCP/Http/SSEClientTransport.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "VarnoTestSupport/HeapPeakMeter.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::HeapPeakMeter;
using testing::LoopbackServer;

constexpr char kCallRequest[] = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})";
constexpr char kCallAnswer[] = "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\n";
constexpr long long kMiB = 1024 * 1024;

// The next message, or the end of the stream. Bounded only against a hang: while the server's
// bytes are still being taken the reader is at work, however slowly a busy machine (and the
// sanitizer build) lets it go through them; a minute without a byte taken is a hang.
std::optional<std::string> nextUnreadMessage(MessageStream& stream,
                                             const std::atomic<std::size_t>& written) {
  auto pending = std::async(std::launch::async, [&] { return stream.next(); });
  std::size_t seen = written.load();
  auto lastTaken = std::chrono::steady_clock::now();
  while (pending.wait_for(1s) != std::future_status::ready) {
    if (const std::size_t now = written.load(); now != seen) {
      seen = now;
      lastTaken = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastTaken > 60s) {
      ADD_FAILURE() << "neither a message nor the end of the stream came";
      stream.finish();
      break;
    }
  }
  return pending.get();
}

// A body that writes `head` once, then `unit` again and again until `total` bytes have gone (or
// the client has gone), counting what it wrote. With `goAhead`, `opening` goes first and the
// rest waits until it is set.
httplib::ContentProviderWithoutLength repeating(
    std::string head, std::string unit, std::size_t total,
    std::shared_ptr<std::atomic<std::size_t>> written, std::string opening = "",
    std::shared_ptr<std::atomic<bool>> goAhead = nullptr) {
  return
      [head = std::move(head), unit = std::move(unit), total, written, opening = std::move(opening),
       goAhead, headWritten = false](size_t offset, httplib::DataSink& sink) mutable {
        if (offset == 0 && !opening.empty()) {
          written->fetch_add(opening.size());
          return sink.write(opening.data(), opening.size());
        }
        if (goAhead && !goAhead->load()) {
          std::this_thread::sleep_for(5ms);
          return true;  // nothing written: asked again
        }
        if (!std::exchange(headWritten, true) && !head.empty()) {
          written->fetch_add(head.size());
          return sink.write(head.data(), head.size());
        }
        if (offset >= total) {
          sink.done();
          return true;
        }
        std::string block;
        block.reserve(256 * 1024);
        while (block.size() + unit.size() <= 256 * 1024) block += unit;
        written->fetch_add(block.size());
        return sink.write(block.data(), block.size());
      };
}

// The two kinds of remote server: each serves `body` (an event stream) to the transport, which
// the test then drives with one request.
struct RemoteKind {
  std::string name;
  bool olderExchange;
};

class RemoteStreamMemoryTest : public ::testing::TestWithParam<RemoteKind> {
 protected:
  // The test server gives up after 5 seconds by default: on a client that takes nothing (the
  // stream ends), and on a connection whose request has not come (it closes it unanswered, and
  // the request fails as an empty reply). A client held up that long on a busy machine, or held
  // back on purpose, would see that instead of what the transport does with the stream.
  RemoteStreamMemoryTest() {
    constexpr auto kPatience = std::chrono::minutes(10);
    server_.server().set_write_timeout(kPatience);
    server_.server().set_read_timeout(kPatience);
    server_.server().set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kPatience).count());
  }

  // Serves the event stream (the reply to the POST, or the older exchange's GET, after its
  // endpoint event) as `head` then `unit` repeated up to `total` bytes. The older exchange's
  // stream goes on past its endpoint event once the request has been posted, as a server's
  // answer would: a stream that ended before the request was sent would fail the sending
  // instead, however rarely a busy machine lets the reader get that far first.
  void serve(std::string head, std::string unit, std::size_t total) {
    if (GetParam().olderExchange) {
      const std::string endpointEvent = "event: endpoint\ndata: /messages\n\n";
      auto posted = std::make_shared<std::atomic<bool>>(false);
      server_.server().Get("/mcp", [=, this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/event-stream", repeating(head, unit, total, written_, endpointEvent, posted));
      });
      server_.server().Post("/messages",
                            [posted](const httplib::Request&, httplib::Response& response) {
                              posted->store(true);
                              response.status = 202;
                            });
    } else {
      server_.server().Post("/mcp",
                            [=, this](const httplib::Request&, httplib::Response& response) {
                              response.set_chunked_content_provider(
                                  "text/event-stream", repeating(head, unit, total, written_));
                            });
    }
  }

  // What is measured here is memory, not the transport's time limits: going through tens of
  // megabytes under the sanitizers on a busy machine may take minutes, and the limits give it
  // that room.
  std::shared_ptr<MCPTransport> makeTransport() {
    HTTPClientTransport::Options options;
    options.limits.idle = std::chrono::minutes(10);
    options.limits.total = std::chrono::minutes(10);
    if (GetParam().olderExchange) {
      return std::make_shared<SSEClientTransport>("remote-one", server_.url(),
                                                  std::map<std::string, std::string>{}, options);
    }
    return std::make_shared<HTTPClientTransport>("remote-one", server_.url(),
                                                 std::map<std::string, std::string>{}, options);
  }

  // Waits until the server has written everything or has been held back for a while.
  void waitWhileTheServerWrites(std::size_t total) {
    std::size_t seen = 0;
    for (int quiet = 0; quiet < 10 && written_->load() < total;) {
      std::this_thread::sleep_for(100ms);
      const std::size_t now = written_->load();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
  }

  testing::TemporaryHome home_{testing::separateAgentHome()};
  LoopbackServer server_;
  std::shared_ptr<std::atomic<std::size_t>> written_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

// Each empty data line is one byte of the event, and that is all it holds: the event passes the
// bound and ends while what the router holds stays near the bound, not dozens of times it.
TEST_P(RemoteStreamMemoryTest, AnEventOfEmptyDataLinesEndsAtTheBoundHoldingLittleMore) {
  if (!HeapPeakMeter::available()) GTEST_SKIP() << "counting the heap needs the sanitizer build";
  const std::size_t total = 6 * (HTTPExchange::kMaxReplyBytes + 4 * kMiB);  // "data:\n" each
  serve("", "data:\n", total);
  auto transport = makeTransport();
  HeapPeakMeter::start();
  auto stream = transport->start();
  transport->send(kCallRequest);
  const std::optional<std::string> outcome = nextUnreadMessage(*stream, *written_);
  const long long peak = HeapPeakMeter::peak();
  RecordProperty("heapPeakMiB", std::to_string(peak / kMiB));
  if (GetParam().olderExchange) {
    // The event stream cannot be read past it: the session ends, saying why.
    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_EQ(transport->endReason(),
              "remote-one sent an event larger than 16 MiB on its event stream");
  } else {
    // The request fails; the session goes on.
    ASSERT_TRUE(outcome);
    const JSONRPCMessage reply = JSONRPCMessage::decodeLine(*outcome);
    ASSERT_TRUE(reply.response() && reply.response()->error) << *outcome;
    EXPECT_EQ(reply.response()->error->message, "remote-one sent an event larger than 16 MiB");
  }
  transport->close();
  EXPECT_LT(peak, 64 * kMiB) << "held at most; the event counted 16 MiB";
}

// A server that sends small messages nobody asked for, to a reader that does not keep up: what
// waits to be read stays bounded, and the server is held back instead.
TEST_P(RemoteStreamMemoryTest, MessagesSentFasterThanTheyAreReadAreHeldBackNotQueued) {
  if (!HeapPeakMeter::available()) GTEST_SKIP() << "counting the heap needs the sanitizer build";
  const std::string unasked =
      "data: {\"jsonrpc\":\"2.0\",\"id\":\"nobody\",\"result\":{\"pad\":\"" +
      std::string(960, 'p') + "\"}}\n\n";
  const std::size_t total = 96 * kMiB;
  serve(kCallAnswer, unasked, total);
  auto transport = makeTransport();
  HeapPeakMeter::start();
  auto stream = transport->start();
  transport->send(kCallRequest);
  // Nothing is read while the server sends.
  waitWhileTheServerWrites(total);
  const long long whileUnread = HeapPeakMeter::peak();
  RecordProperty("heapPeakMiB", std::to_string(whileUnread / kMiB));
  RecordProperty("serverWroteMiB", std::to_string(written_->load() / kMiB));
  EXPECT_LT(written_->load(), total) << "the server was held back";
  // The reader then takes everything: the answer first, then the rest in order.
  ASSERT_TRUE(nextUnreadMessage(*stream, *written_));
  EXPECT_EQ(responseIdOf(*nextUnreadMessage(*stream, *written_)), JSONRPCID("nobody"));
  transport->close();
  EXPECT_LT(whileUnread, 48 * kMiB) << "held while nobody read";
}

INSTANTIATE_TEST_SUITE_P(BothExchanges, RemoteStreamMemoryTest,
                         ::testing::Values(RemoteKind{"Streamable", false},
                                           RemoteKind{"OlderSse", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace varno
