#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ViewModels/Servers/ServerInspectorModel.hpp"
#include "Views/Servers/TestCallSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "WidgetTestContext.hpp"

namespace varno {
namespace {

// The test call sheet in an overlay of a window of its own, over a server with one cached tool
// whose call answers at once on a worker thread.
class TestCallSheetTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    const auto agent = home_ / ".agent";
    std::filesystem::create_directories(agent / "mcp/schemas/files");
    std::ofstream(agent / "router_config.json")
        << R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "files"]}}})";
    std::ofstream(agent / "mcp/schemas/files/read_file.json")
        << R"({"name": "read_file", "description": "Read a file", "inputSchema": {}})";
    servers_.loadServers();
    dispatcher_.runPending();
    ASSERT_EQ(servers_.servers().size(), 1u);
    model_->setServer(servers_.servers().front());
    window_.resize(600, 600);
    window_.show();
    QApplication::setActiveWindow(&window_);
    host_.present([this](OverlayHost::Dismiss dismiss) {
      return new TestCallSheet(model_, std::move(dismiss));
    });
  }

  // Hands every call's outcome to the sheet.
  void finishCalls() {
    model_->waitForWork();
    dispatcher_.runPending();
  }

  int calls_ = 0;
  std::shared_ptr<ServerInspectorModel> model_ = std::make_shared<ServerInspectorModel>(
      servers_, catalog_, dispatcher_, home_,
      ServerInspectorModel::Work{[](const std::string&) { return std::vector<HarvestResult>{}; },
                                 [this](const std::string&, const AnyCodable&) {
                                   ++calls_;
                                   return MCPCallToolResult{};
                                 }});
  QWidget window_;
  OverlayHost host_{&window_};
};

// Run is off while its call runs: the keys wait and come back to it, so Space runs the call
// again instead of acting on the control beside it.
TEST_F(TestCallSheetTest, RunKeepsTheKeysThroughItsCall) {
  model_->setSelectedToolName("read_file");
  auto* run = host_.content()->findChild<QPushButton*>(QStringLiteral("testCallRun"));
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->isEnabled());
  QTest::mouseClick(run, Qt::LeftButton);
  EXPECT_FALSE(run->isEnabled());
  EXPECT_TRUE(model_->isRunning());
  finishCalls();
  EXPECT_EQ(calls_, 1);
  EXPECT_TRUE(run->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), run);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(model_->isRunning());
  finishCalls();
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(QApplication::focusWidget(), run);
  EXPECT_TRUE(host_.isPresenting());
}

// A tool the user switched off is never offered: agents cannot call it either.
TEST_F(TestCallSheetTest, ThePickerOffersOnlyTheToolsSwitchedOn) {
  const auto agent = home_ / ".agent";
  std::ofstream(agent / "router_config.json")
      << R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "files"],
                                      "tools": {"write_file": {"enabled": false}}}}})";
  std::ofstream(agent / "mcp/schemas/files/write_file.json")
      << R"({"name": "write_file", "description": "Write a file", "inputSchema": {}})";
  servers_.loadServers();
  dispatcher_.runPending();
  model_->setServer(servers_.servers().front());
  auto* tools = host_.content()->findChild<QComboBox*>(QStringLiteral("testCallTool"));
  ASSERT_NE(tools, nullptr);
  QStringList offered;
  for (int i = 0; i < tools->count(); ++i) offered << tools->itemData(i).toString();
  EXPECT_EQ(offered, (QStringList{QString(), QStringLiteral("read_file")}));
}

}  // namespace
}  // namespace varno
