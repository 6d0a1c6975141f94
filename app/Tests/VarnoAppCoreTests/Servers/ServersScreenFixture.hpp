#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Registry/ServerCatalog.hpp"
#include "Registry/RegistryFixture.hpp"
#include "Servers/ServerListFixture.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno::testing {

// The server screens over a temporary home: real router_config.json, schema cache and
// installed-meta.json, a manual dispatcher, and a catalog whose registry is never asked (the
// screens' models only read it).
class ServersScreenTest : public ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    metaFile_ = home_ / "support/installed-meta.json";
    registry_ = std::make_unique<RegistryClient>("http://127.0.0.1:9/v0/servers", http_,
                                                 testEndpoints());
    makeCatalog();
    app_ = std::make_unique<AppModel>(defaults_);
  }

  void makeCatalog() {
    catalog_.reset();
    catalog_ = std::make_unique<ServerCatalog>(metaFile_, *registry_, dispatcher_);
  }

  // One cached tool schema of a server.
  void writeTool(const std::string& server, const std::string& name,
                 const std::string& description = "") {
    writeFile(home_ / ".agent/mcp/schemas" / server / (name + ".json"),
              R"({"name": ")" + name + R"(", "description": ")" + description +
                  R"(", "inputSchema": {"type": "object"}})");
  }

  // Loads the list and lets its tool list be published.
  void load() {
    manager_->loadServers();
    dispatcher_.runPending();
  }

  std::filesystem::path metaFile_;
  CurlHttpGet http_;
  std::unique_ptr<RegistryClient> registry_;
  std::unique_ptr<ServerCatalog> catalog_;
  std::unique_ptr<AppModel> app_;
};

}  // namespace varno::testing
