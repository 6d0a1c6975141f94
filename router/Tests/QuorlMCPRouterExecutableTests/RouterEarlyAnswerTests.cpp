#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QuorlMCPRouterExecutable/RouterServer.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/JsonFields.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using EarlyLine = RouterServer::EarlyLine;

// A router server in this process, its answers written to a pipe, its catalogue not loaded
// until a test loads it: what the router does with lines read while it loads.
class RouterEarlyAnswer : public RouterTestFixture {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    readEnd_ = UniqueFd(ends[0]);
    writeEnd_ = UniqueFd(ends[1]);
  }

  std::shared_ptr<RouterServer> makeServer() const {
    return std::make_shared<RouterServer>(RouterOptions{}, writeEnd_.get());
  }

  // Runs `work` on the server's loop thread, as the router's input is handled.
  static void onLoop(RouterServer& server, const std::function<void()>& work) {
    bool done = false;
    server.loop().post([&] {
      work();
      done = true;
    });
    ASSERT_TRUE(server.loop().runUntil([&] { return done; }, 10s));
  }

  EarlyLine early(RouterServer& server, const std::string& line, bool requestWaiting) {
    EarlyLine result = EarlyLine::waitingOther;
    onLoop(server, [&] { result = server.answerBeforeCatalog(line, requestWaiting); });
    return result;
  }

  // Every whole line written so far.
  std::vector<AnyCodable> answers() {
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(readEnd_.get(), buffer, sizeof buffer)) > 0) {
      pending_.append(buffer, static_cast<std::size_t>(count));
    }
    std::vector<AnyCodable> lines;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos;
         end = pending_.find('\n')) {
      lines.push_back(parseJson(pending_.substr(0, end)));
      pending_.erase(0, end + 1);
    }
    return lines;
  }

  static std::string request(int id, const std::string& method) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"}";
  }

  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  std::string pending_;
};

// Without a directly shown server the tool list is the router's own, so it is answered while
// the catalogue loads, with the answer it gets once loaded.
TEST_F(RouterEarlyAnswer, ToolsListIsAnsweredBeforeTheCatalogueWithoutDirectServers) {
  addFakeServer("routed");
  addFakeServer("off", {}, true);
  storeManager().toggleServer("off", false);  // a disabled direct server shows nothing
  auto server = makeServer();

  EXPECT_EQ(early(*server, request(1, "tools/list"), false), EarlyLine::answered);
  const auto before = answers();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(field(before[0], "id"), 1);

  server->orchestrator().loadFromStore(server->store());
  onLoop(*server, [&] { server->handleLine(request(2, "tools/list")); });
  std::vector<AnyCodable> after;
  ASSERT_TRUE(server->loop().runUntil(
      [&] {
        for (auto& line : answers()) after.push_back(std::move(line));
        return !after.empty();
      },
      10s));
  EXPECT_EQ(field(after[0], "result"), field(before[0], "result"));
}

// Lines whose answer could depend on the catalogue, or that would overtake an earlier request,
// wait for the load; only requests count as waiting requests.
TEST_F(RouterEarlyAnswer, WhatWaitsForTheCatalogue) {
  addFakeServer("shown", {}, true);
  auto server = makeServer();
  struct Case {
    std::string line;
    bool requestWaiting;
    EarlyLine expected;
  };
  const std::vector<Case> cases = {
      {request(1, "tools/list"), false, EarlyLine::waitingRequest},  // a direct server
      {request(2, "tools/call"), false, EarlyLine::waitingRequest},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", false, EarlyLine::waitingOther},
      {"not json", false, EarlyLine::waitingOther},
      {request(3, "initialize"), true, EarlyLine::answered},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(early(*server, entry.line, entry.requestWaiting), entry.expected) << entry.line;
  }
  const auto written = answers();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(field(written[0], "id"), 3);

  // Without the direct server, a tools/list still waits behind an unanswered request.
  storeManager().removeServer("shown");
  EXPECT_EQ(early(*server, request(4, "tools/list"), true), EarlyLine::waitingRequest);
  EXPECT_EQ(early(*server, request(5, "tools/list"), false), EarlyLine::answered);
  const auto last = answers();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(field(last[0], "id"), 5);
}

}  // namespace
}  // namespace varno::testing
