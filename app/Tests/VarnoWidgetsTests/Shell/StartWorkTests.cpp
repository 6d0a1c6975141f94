#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Watching/FolderTreeWatcher.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "Shell/InOwnProcess.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// What the start does on the window's thread before and while the first window shows, over a
// store whose servers all have cached tools; the body in a process of its own (the shared
// managers are made once per process).
class StartWorkTest : public testing::TemporaryHomeTest {
 protected:
  static constexpr int serverCount = 20;
  static constexpr int toolsPerServer = 5;

  void storeWithCachedTools() {
    fs::create_directories(home_ / ".config/Varno");
    std::ofstream(home_ / ".config/Varno/defaults.json") << R"({"VarnoDidOnboardV1": true})";
    const fs::path agent = home_ / ".agent";
    nlohmann::json servers = nlohmann::json::object();
    for (int server = 0; server < serverCount; ++server) {
      const std::string name = "server-" + std::to_string(server);
      servers[name] = {{"command", "/bin/true"}};
      fs::create_directories(agent / "mcp/schemas" / name);
      for (int tool = 0; tool < toolsPerServer; ++tool) {
        const std::string toolName = "tool_" + std::to_string(tool);
        std::ofstream(agent / "mcp/schemas" / name / (toolName + ".json"))
            << nlohmann::json{{"name", toolName}, {"description", "Does " + toolName}}.dump();
      }
    }
    std::ofstream(agent / "router_config.json") << nlohmann::json{{"mcpServers", servers}}.dump();
  }
};

// A big store used to be read whole on the window's thread before the first window: every
// cached tool file read and parsed for the token estimates and the tool registry.
TEST_F(StartWorkTest, TheFirstWindowReadsNoCachedToolFileOnTheWindowsThread) {
  testing::inOwnProcess([this] {
    storeWithCachedTools();
    const std::uint64_t readHereBefore = WorkCounters::cachedToolFilesReadOnThisThread();
    const std::uint64_t watchedHereBefore = FolderTreeWatcher::foldersWatchedOnThisThread();
    const auto before = WorkCounters::now();

    AppServices services(std::make_unique<InMemorySecretStore>());
    services.runStartupSequence();
    MCPServerManager& servers = services.context().shell->servers;
    AppWindow window(services.context());
    window.show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (servers.allTools().size() < std::size_t{serverCount * toolsPerServer} &&
           std::chrono::steady_clock::now() < deadline) {
      servers.waitForHarvestWorkers();
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    EXPECT_EQ(servers.allTools().size(), std::size_t{serverCount * toolsPerServer});
    for (const auto& server : servers.servers()) {
      EXPECT_GT(server.estimatedTokens, 0) << server.name;
    }
    EXPECT_GE(WorkCounters::now().since(before).cachedToolFilesRead,
              std::uint64_t{serverCount * toolsPerServer});
    EXPECT_EQ(WorkCounters::cachedToolFilesReadOnThisThread() - readHereBefore, 0u);
    // Nor does it walk the store's folders to watch them: the watcher's start watches the root.
    EXPECT_EQ(FolderTreeWatcher::foldersWatchedOnThisThread() - watchedHereBefore, 1u);
  });
}

}  // namespace
}  // namespace varno
