#include "QuorlMCP/Vault/VaultBrokerClient.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {
namespace {

constexpr std::size_t kMaxReplyBytes = 65536;
// Keeps a huge timeout inside what timeval and poll() can express.
constexpr double kMaxTimeoutSeconds = 24.0 * 60 * 60;

// Whole seconds, at least one: a zero send timeout would mean "wait forever".
int timeoutInWholeSeconds(double timeoutSeconds) {
  if (!std::isfinite(timeoutSeconds) || timeoutSeconds < 1) return 1;
  return static_cast<int>(std::floor(std::min(timeoutSeconds, kMaxTimeoutSeconds)));
}

// Blocking connect; on a Unix socket the send timeout bounds the wait for room in the broker's
// listen queue, so connecting cannot hang either.
bool connectUnix(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One line of at most 64 KiB, read until a line feed (not kept), the end of the stream, an error
// or the deadline.
std::string readReplyLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string reply;
  char buffer[4096];
  while (reply.size() < kMaxReplyBytes) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(remaining.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, kMaxReplyBytes - reply.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const std::size_t lineFeed = chunk.find('\n');
    reply.append(chunk.substr(0, lineFeed));
    if (lineFeed != std::string_view::npos) break;
  }
  return reply;
}

std::optional<std::string> secretFromReply(const std::string& reply) {
  AnyCodable json;
  try {
    json = parseJson(reply);
  } catch (const JsonParseError&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  const auto status = json.find("status");
  if (status == json.end() || !status->is_string() || status->get<std::string>() != "ok") {
    return std::nullopt;
  }
  const auto value = json.find("value");
  if (value == json.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::filesystem::path VaultBrokerClient::socketPath() { return vaultBrokerSocketPath(); }

std::optional<std::string> VaultBrokerClient::resolve(const std::string& name,
                                                      const VaultRequestContext& context,
                                                      double timeoutSeconds) {
  const std::string path = socketPath().string();
  if (path.size() > kMaxSocketPathBytes) return std::nullopt;

  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
  const int seconds = timeoutInWholeSeconds(timeoutSeconds);
  const timeval limit{seconds, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (!connectUnix(socket.get(), path)) return std::nullopt;

  AnyCodable request = AnyCodable::object();
  request["op"] = "resolve";
  request["name"] = name;
  const auto put = [&request](const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) request[key] = *value;
  };
  put("server", context.server);
  put("command", context.command);
  put("cwd", context.cwd);
  put("destination", context.destination);
  put("digest", context.digest);
  if (!sendAll(socket.get(), compactJson(request) + "\n")) return std::nullopt;

  const std::string reply =
      readReplyLine(socket.get(), std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  if (reply.empty()) return std::nullopt;
  return secretFromReply(reply);
}

}  // namespace varno
