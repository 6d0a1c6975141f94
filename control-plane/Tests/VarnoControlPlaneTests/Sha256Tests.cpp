#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varno
