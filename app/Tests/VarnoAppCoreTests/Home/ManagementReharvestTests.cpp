/*
 * Registers the management server program in a store under a temporary home, re-harvests it by
 * name, and checks the single outcome, its tool count and the schema folder left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Managers/Home/ManagementReharvest.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

class ManagementReharvestTest : public testing::TemporaryHomeTest {};

// The application's re-harvest reaches the real management server and caches its tools.
TEST_F(ManagementReharvestTest, HarvestsTheManagementServerThroughOperations) {
  const auto program = std::filesystem::path(VARNO_BIN_DIR) / "varno-management-mcp";
  ASSERT_TRUE(std::filesystem::exists(program));
  const auto storeRoot = home_ / ".agent";
  StoreManager store(storeRoot);
  store.ensureScaffold();
  ServerEntry entry;
  entry.command = program.string();
  store.addServer("varno-management", entry);

  const auto outcomes = makeOperationsReharvest(storeRoot)("varno-management");
  // An assertion, because indexing an empty vector below would be undefined.
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok) << outcomes[0].error.value_or("");
  EXPECT_EQ(outcomes[0].toolCount, 15);
  EXPECT_TRUE(std::filesystem::exists(storeRoot / "mcp/schemas/varno-management"));

  // Made outside the expectation, so only the call with the unknown name can satisfy it by
  // throwing.
  const auto missing = makeOperationsReharvest(storeRoot);
  EXPECT_ANY_THROW(missing("no-such-server"));
}

}  // namespace
}  // namespace varno
