/*
 * Computes SHA-256 through OpenSSL's EVP interface: a fresh context is fed the bytes and its final
 * digest is turned into hex. The file version checks what it opened, then hands the descriptor to
 * the streaming version, which reads in 64 KiB pieces so that memory use does not grow with the
 * input.
 */
#include "VarnoControlPlane/Sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A failed allocation and a failed initialisation both end in std::bad_alloc, so a caller gets a
// ready context or an exception.
DigestContext newContext() {
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return context;
}

std::string finishHex(EVP_MD_CTX* context) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0xa7 gives "a", then "7".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  const DigestContext context = newContext();
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return finishHex(context.get());
}

std::optional<std::string> sha256HexOfDescriptor(int fd) {
  const DigestContext context = newContext();
  std::array<char, 1 << 16> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure; the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  return finishHex(context.get());
}

std::optional<std::string> sha256HexOfFile(const std::filesystem::path& file) {
  // Non-blocking and regular files only: a FIFO in the file's place would stall the open (or
  // the reads) and a device would never end.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat status {};
  // Asking the open descriptor, not the path, checks the very file that will be read, even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return sha256HexOfDescriptor(fd.get());
}

}  // namespace varno
