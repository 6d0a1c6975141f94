#pragma once

#include <memory>
#include <string>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Support/Endpoints.hpp"
#include "Managers/Registry/RegistryClient.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// Endpoints whose services are all made up, so icon addresses are easy to read.
inline Endpoints testEndpoints() {
  Endpoints endpoints;
  endpoints.faviconBaseURL = "https://icons.test";
  endpoints.codeHostWebRoot = "https://code.test";
  endpoints.codeHostName = "code.test";
  endpoints.registryCodeHostPrefix = "io.code";
  return endpoints;
}

// A registry client over real HTTP to a loopback stand-in that answers on /v0/servers.
class RegistryTest : public TemporaryHomeTest {
 protected:
  static constexpr const char* kPath = "/v0/servers";

  RegistryTest() : client_(registry_.url(kPath), http_, testEndpoints(), [this] { return now_; }) {}

  void replyWith(const std::string& body, int status = 200) {
    registry_.reply(kPath, LoopbackServer::Reply{status, body});
  }

  LoopbackServer registry_;
  CurlHttpGet http_;
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2026} / 5 / 30} + std::chrono::hours(9) +
      std::chrono::minutes(30) + std::chrono::milliseconds(750);
  RegistryClient client_;
};

}  // namespace varno::testing
