#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// Who uses the application: the system account that runs it. Its names are read once, when the
// identity is made; its picture is read once, right after, on a worker thread, and handed to the
// main thread as raw bytes for the views to decode (bytes that are no image leave the initials).
// Nothing refreshes them: a changed name or picture shows after the next launch.
//
// Belongs to the main thread: make it, read it and destroy it there.
class AccountIdentity {
 public:
  // The account's entry of the password database.
  struct Account {
    std::string loginName;
    // The comment field: the full name, then optional comma-separated contact fields.
    std::string gecos;
  };

  // Reads one picture file: its bytes, or nullopt when it cannot be used. Runs on a worker.
  using ReadPicture = std::function<std::optional<std::string>(const std::filesystem::path&)>;

  struct Options {
    // Default: the password database's entry of the user running the process.
    std::optional<Account> account;
    // Default: the home folder ($HOME, else the password database).
    std::optional<std::filesystem::path> home;
    // Where the desktop's account service keeps each user's picture, named by login name.
    std::filesystem::path accountsServiceIcons = "/var/lib/AccountsService/icons";
    // Default: readPictureFile.
    ReadPicture readPicture;
  };

  // A larger file is not taken for a picture.
  static constexpr std::size_t maxPictureBytes = 1024 * 1024;

  // Reads the names and starts the picture's load.
  explicit AccountIdentity(Dispatcher& dispatcher);
  AccountIdentity(Dispatcher& dispatcher, Options options);
  AccountIdentity(const AccountIdentity&) = delete;
  AccountIdentity& operator=(const AccountIdentity&) = delete;

  // The application's identity, made on first use. The application names its main-thread
  // dispatcher once, before the first use.
  static void configureShared(Dispatcher& dispatcher);
  static AccountIdentity& shared();

  const std::string& fullName() const { return fullName_; }
  const std::string& userName() const { return userName_; }
  // The picture's bytes once loaded; absent until then, and for good when there is none.
  const std::optional<std::string>& avatarData() const { return avatarData_; }

  // Observers run on the main thread when the picture arrives (at most once).
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Blocks until the picture's load has handed its result to the dispatcher.
  void waitForPicture() { work_.waitForWorkers(); }

  // The first comma-separated field of the comment; the login name when that is empty or blank,
  // as most desktop accounts never set one.
  static std::string fullNameFrom(std::string_view gecos, std::string_view loginName);
  // Where the picture may be, in the order tried: the account service's icon (only for a login
  // name that is one plain path component), then ~/.face.
  static std::vector<std::filesystem::path> pictureCandidates(
      std::string_view loginName, const std::filesystem::path& home,
      const std::filesystem::path& accountsServiceIcons);
  // A regular file (links followed) of 1 to maxPictureBytes bytes; anything else is nullopt.
  static std::optional<std::string> readPictureFile(const std::filesystem::path& file);
  // The running user's entry; without one, the login name of $USER (or $LOGNAME) and no comment.
  static Account currentAccount();

 private:
  std::string fullName_;
  std::string userName_;
  std::optional<std::string> avatarData_;
  ObserverList observers_;
  // Last, so the worker is joined before anything it hands over to goes away.
  BackgroundWork work_;
};

}  // namespace varno
