/*
 * Checks how an account's names and picture are found, first through the static helpers with plain
 * inputs, then through whole AccountIdentity objects. The fixture supplies the account, the home
 * and the icons folder, so the objects work on temporary files. A picture arrives in two steps
 * that the tests drive themselves: waitForPicture lets the load end, then the manual dispatcher
 * runs what was queued.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Managers/Account/AccountIdentity.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

TEST(AccountIdentityNames, FullNameIsTheFirstCommentFieldElseTheLoginName) {
  // Each case holds the comment field, the login name and the expected full name. A first field of
  // blanks counts as empty, so "  ,Room" gives the login name.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"Mira Qell,Room 4,555-1234,,", "mira", "Mira Qell"},
      {"Mira Qell", "mira", "Mira Qell"},
      {"", "mira", "mira"},
      {",,,", "mira", "mira"},
      {"  ,Room", "mira", "mira"},
      {"", "", ""},
  };
  for (const auto& [gecos, login, expected] : cases) {
    EXPECT_EQ(AccountIdentity::fullNameFrom(gecos, login), expected) << gecos;
  }
}

TEST(AccountIdentityNames, PictureIsTheAccountServiceIconThenTheFaceFile) {
  EXPECT_EQ(AccountIdentity::pictureCandidates("mira", "/home/mira", "/icons"),
            (std::vector<fs::path>{"/icons/mira", "/home/mira/.face"}));
  // A login name that is not one plain file name never reaches outside the icons folder.
  for (const auto* login : {"", "..", "a/b"}) {
    // Joined to "/icons", these would name the folder itself, its parent and a nested path, so
    // only the face file is left as a candidate.
    EXPECT_EQ(AccountIdentity::pictureCandidates(login, "/home/x", "/icons"),
              (std::vector<fs::path>{"/home/x/.face"}))
        << login;
  }
}

class AccountIdentityTest : public testing::TemporaryHomeTest {
 protected:
  AccountIdentity::Options options(std::string gecos = "Mira Qell,,,") {
    AccountIdentity::Options options;
    options.account = AccountIdentity::Account{"mira", std::move(gecos)};
    options.home = home_;
    options.accountsServiceIcons = root_ / "icons";
    return options;
  }

  // Makes the identity and lets its picture load finish.
  std::unique_ptr<AccountIdentity> settled(AccountIdentity::Options options) {
    // The order matters: the load has to end before runPending, or its result might not be queued
    // yet when the queue is run.
    auto identity = std::make_unique<AccountIdentity>(dispatcher_, std::move(options));
    identity->waitForPicture();
    dispatcher_.runPending();
    return identity;
  }

  // Held by the fixture, so it outlives the identities that the tests keep as locals.
  ManualDispatcher dispatcher_;
};

TEST_F(AccountIdentityTest, NamesAtOnceThePictureOnceLoaded) {
  testing::writeText(home_ / ".face", "face bytes");
  AccountIdentity identity(dispatcher_, options());
  EXPECT_EQ(identity.fullName(), "Mira Qell");
  EXPECT_EQ(identity.userName(), "mira");
  // Certain at this point, since nothing queued on the dispatcher runs until the test asks for it.
  EXPECT_FALSE(identity.avatarData().has_value());
  int changes = 0;
  identity.addObserver([&] { ++changes; });
  identity.waitForPicture();
  dispatcher_.runPending();
  EXPECT_EQ(identity.avatarData(), "face bytes");
  EXPECT_EQ(changes, 1);
}

TEST_F(AccountIdentityTest, TheAccountServiceIconComesFirst) {
  testing::writeText(home_ / ".face", "face bytes");
  testing::writeText(root_ / "icons/mira", "icon bytes");
  EXPECT_EQ(settled(options())->avatarData(), "icon bytes");
  // An unreadable icon falls back to the face file.
  fs::remove(root_ / "icons/mira");
  // A folder under the icon's name cannot be read as a picture even by root, for whom removed
  // permissions would change nothing.
  fs::create_directories(root_ / "icons/mira");
  EXPECT_EQ(settled(options())->avatarData(), "face bytes");
}

TEST_F(AccountIdentityTest, NoPictureLeavesTheAvatarEmpty) {
  const auto identity = settled(options(""));
  EXPECT_FALSE(identity->avatarData().has_value());
  EXPECT_EQ(identity->fullName(), "mira");
}

TEST_F(AccountIdentityTest, TheInjectedReaderIsAskedInOrder) {
  std::vector<fs::path> asked;
  auto withReader = options();
  // Answering nullopt each time sends the load on to the next candidate, so both paths are
  // recorded. The list is compared only after settled has waited for the load.
  withReader.readPicture = [&](const fs::path& file) -> std::optional<std::string> {
    asked.push_back(file);
    return std::nullopt;
  };
  EXPECT_FALSE(settled(std::move(withReader))->avatarData().has_value());
  EXPECT_EQ(asked, (std::vector<fs::path>{root_ / "icons/mira", home_ / ".face"}));
}

TEST_F(AccountIdentityTest, PictureFilesAreBoundedRegularFiles) {
  const auto file = root_ / "picture";
  // The limit is inclusive: a file of exactly maxPictureBytes is read whole, and one byte more
  // gives no picture rather than a cut one.
  testing::writeText(file, std::string(AccountIdentity::maxPictureBytes, 'x'));
  EXPECT_EQ(AccountIdentity::readPictureFile(file)->size(), AccountIdentity::maxPictureBytes);
  testing::writeText(file, std::string(AccountIdentity::maxPictureBytes + 1, 'x'));
  EXPECT_FALSE(AccountIdentity::readPictureFile(file).has_value());
  testing::writeText(file, "");
  EXPECT_FALSE(AccountIdentity::readPictureFile(file).has_value());
  EXPECT_FALSE(AccountIdentity::readPictureFile(root_ / "missing").has_value());
  EXPECT_FALSE(AccountIdentity::readPictureFile(root_).has_value());
  // A pipe in its place is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until someone writes, so a reader that did so would
  // hang the test here.
  EXPECT_FALSE(AccountIdentity::readPictureFile(root_ / "pipe").has_value());
  // A link to a picture is followed, as ~/.face often is one.
  testing::writeText(root_ / "real", "png");
  fs::create_symlink(root_ / "real", root_ / "link");
  EXPECT_EQ(AccountIdentity::readPictureFile(root_ / "link"), "png");
}

}  // namespace
}  // namespace varno
