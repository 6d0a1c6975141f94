#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/TemporaryFolder.hpp"

namespace varno {
namespace {

TEST(Sha256Test, KnownDigestsOfTextAndFiles) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256Hex("abc"), abc);
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  testing::TemporaryFolder folder;
  writeFileAtomically(folder.path() / "f", "abc");
  EXPECT_EQ(sha256HexOfFile(folder.path() / "f"), abc);
  EXPECT_EQ(sha256HexOfFile(folder.path() / "missing"), std::nullopt);
}

// The installed router is hashed at every start: a FIFO in its place used to block the start-up,
// a device would be read without end.
TEST(Sha256Test, OnlyRegularFilesAreHashed) {
  testing::TemporaryFolder folder;
  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
  EXPECT_EQ(sha256HexOfFile(folder.path() / "fifo"), std::nullopt);
  EXPECT_EQ(sha256HexOfFile(folder.path() / "zero"), std::nullopt);
  EXPECT_EQ(sha256HexOfFile(folder.path()), std::nullopt);
}

}  // namespace
}  // namespace varno
