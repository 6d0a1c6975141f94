#include <gtest/gtest.h>

#include "VarnoCLI/HelpDocuments.hpp"
#include "VarnoTestSupport/TemporaryFolder.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {
namespace {

// A document named "<id>.md.md" lists as "<id>.md"; searching must use that document's own
// text, and neither fail nor read "<id>.md" in its place.
TEST(HelpDocumentsSearch, FindsADocumentWhoseIdEndsInMd) {
  const TemporaryFolder folder;
  writeText(folder.path() / "notes.md.md", "# Release Notes\n\nWhat changed in each version.\n");
  writeText(folder.path() / "vault.md", "# The Vault\n\nSecrets live in the keychain.\n");
  const HelpDocuments documents(folder.path());

  const std::string found = documents.searchText("release notes");
  EXPECT_EQ(found.rfind("Help topics matching \"release notes\" (read one with `varno "
                        "help-read <topic>`):\n\n- notes.md (",
                        0),
            0u)
      << found;
  EXPECT_NE(found.find("%) \u2014 Release Notes"), std::string::npos) << found;
}

}  // namespace
}  // namespace varno::testing
