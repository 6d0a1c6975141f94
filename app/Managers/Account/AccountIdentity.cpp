/*
 * Finds out who runs the process and loads that user's picture. Construction settles both names at
 * once from the system account, then hands a list of candidate files to a worker, which tries them
 * in order. The callback given to the same run stores the bytes and tells the observers. The
 * shared instance takes its dispatcher from a file-level pointer, so configureShared has to run
 * before shared.
 */
#include "Managers/Account/AccountIdentity.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace varno {

namespace {

Dispatcher* accountIdentityDispatcher = nullptr;

// Empty text counts as blank too, since nothing but a space or tab would stop the search.
bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

AccountIdentity::AccountIdentity(Dispatcher& dispatcher) : AccountIdentity(dispatcher, Options{}) {}

AccountIdentity::AccountIdentity(Dispatcher& dispatcher, Options options) : work_(dispatcher) {
  const Account account = options.account ? *options.account : currentAccount();
  userName_ = account.loginName;
  fullName_ = fullNameFrom(account.gecos, account.loginName);
  auto candidates = pictureCandidates(account.loginName, options.home.value_or(homeFolder()),
                                      options.accountsServiceIcons);
  ReadPicture read = options.readPicture ? std::move(options.readPicture) : readPictureFile;
  work_.run(
      [candidates = std::move(candidates), read = std::move(read)] {
        for (const auto& file : candidates) {
          if (auto bytes = read(file)) return bytes;
        }
        // Spelled out in full because the lambda's return type is deduced: a bare nullopt would
        // not match the type of the return in the loop.
        return std::optional<std::string>();
      },
      [this](std::optional<std::string> bytes) {
        // With no usable picture the observers are not called, so they cannot take silence for a
        // load still running.
        if (!bytes) return;
        avatarData_ = std::move(bytes);
        observers_.notify();
      });
}

void AccountIdentity::configureShared(Dispatcher& dispatcher) {
  accountIdentityDispatcher = &dispatcher;
}

AccountIdentity& AccountIdentity::shared() {
  if (!accountIdentityDispatcher) {
    throw std::logic_error("AccountIdentity::configureShared must be called before shared()");
  }
  // Made once with the dispatcher known at this moment; a later configureShared does not change
  // the one already bound.
  static AccountIdentity identity(*accountIdentityDispatcher);
  return identity;
}

std::string AccountIdentity::fullNameFrom(std::string_view gecos, std::string_view loginName) {
  // Without a comma, find gives npos and substr keeps the whole text. "Full Name,Room 4" gives
  // "Full Name", while ",,," gives an empty name and so the login name.
  const auto name = gecos.substr(0, gecos.find(','));
  return std::string(isBlank(name) ? loginName : name);
}

std::vector<std::filesystem::path> AccountIdentity::pictureCandidates(
    std::string_view loginName, const std::filesystem::path& home,
    const std::filesystem::path& accountsServiceIcons) {
  std::vector<std::filesystem::path> candidates;
  // A login name holding a "/" could otherwise lead out of the icons folder.
  if (isPlainPathComponent(loginName)) {
    candidates.push_back(accountsServiceIcons / std::string(loginName));
  }
  candidates.push_back(home / ".face");
  return candidates;
}

std::optional<std::string> AccountIdentity::readPictureFile(const std::filesystem::path& file) {
  // Non-blocking, so a FIFO put where the picture should be cannot stall the worker.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat info {};
  // Checks the descriptor already open, not the path, so the file examined is the file read even
  // if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<std::uintmax_t>(info.st_size) > maxPictureBytes) {
    return std::nullopt;
  }
  // Read one byte past the limit, so a file that grew since fstat is refused too.
  std::string bytes(maxPictureBytes + 1, '\0');
  std::size_t filled = 0;
  // A read may return less than asked for, so this goes on until end of file or a full buffer. A
  // full buffer means 1048577 bytes, one over the limit, and is refused below.
  while (filled < bytes.size()) {
    const auto count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled == 0 || filled > maxPictureBytes) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

AccountIdentity::Account AccountIdentity::currentAccount() {
  // The strings of the entry point into this buffer, so they are copied into the Account before it
  // goes away. An entry too large for it makes the lookup fail, and the environment is tried
  // instead.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_name != nullptr) {
    return {result->pw_name, result->pw_gecos != nullptr ? result->pw_gecos : ""};
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    if (const char* name = std::getenv(variable); name != nullptr && *name != '\0') {
      return {name, ""};
    }
  }
  return {};
}

}  // namespace varno
