/*
 * Pins the text, kind and path of the errors that the ControlPlaneError factories build, and
 * checks that such an error can be caught as a std::exception. The messages are compared word for
 * word, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "VarnoControlPlane/ControlPlaneError.hpp"

namespace varno {
namespace {

using Kind = ControlPlaneError::Kind;

TEST(ControlPlaneErrorTest, MessagesOfEveryCase) {
  const std::string path = "/home/u/.cursor/mcp.json";
  // A row holds the built error beside its expected kind and text; the loop below applies the same
  // checks to all rows.
  const struct {
    ControlPlaneError error;
    Kind kind;
    const char* message;
  } cases[] = {
      {ControlPlaneError::unreadable(path), Kind::unreadable,
       "Couldn't read /home/u/.cursor/mcp.json; left it untouched to avoid data loss."},
      {ControlPlaneError::writeFailed(path, "Permission denied"), Kind::writeFailed,
       "Couldn't write /home/u/.cursor/mcp.json: Permission denied"},
      {ControlPlaneError::symlinkFailed(path, "/home/u/.agent/skills-rendered/x"),
       Kind::symlinkFailed,
       "Couldn't create symlink at /home/u/.cursor/mcp.json \u2192 "
       "/home/u/.agent/skills-rendered/x."},
      {ControlPlaneError::backupFailed(path, "No such file or directory"), Kind::backupFailed,
       "Couldn't back up /home/u/.cursor/mcp.json: No such file or directory"},
      {ControlPlaneError::conflictSkipped(path), Kind::conflictSkipped,
       "Skipped /home/u/.cursor/mcp.json: a file or folder of that name already exists and "
       "isn't managed by Varno."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_STREQ(c.error.what(), c.message);
    EXPECT_EQ(c.error.errorDescription(), c.message);
    // For the symlink row this means the place of the link, not its target.
    EXPECT_EQ(c.error.path(), path);
  }
  // The reason can be read on its own, without taking the message apart.
  EXPECT_EQ(ControlPlaneError::backupFailed(path, "why").reason(), "why");
}

TEST(ControlPlaneErrorTest, CaughtAsAStandardError) {
  try {
    throw ControlPlaneError::unreadable("/x");
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Couldn't read /x; left it untouched to avoid data loss.");
  }
}

}  // namespace
}  // namespace varno
