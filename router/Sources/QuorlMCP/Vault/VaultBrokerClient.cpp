/*
 * Holds one conversation with the vault broker over a Unix socket and turns whatever happens into
 * an Answer. The request is built as one JSON line from the secret's name and the context's parts,
 * checked against the size limit, sent, and answered by one line read up to a deadline. The
 * reply's status then picks which one of the Answer's three fields is set: the value, a failure
 * (nobody could decide) or a refusal with its cause. Nothing is kept between calls, so each secret
 * costs a new connection.
 */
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
#include "QuorlMCPStore/Process/VaultBrokerLimits.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::size_t kMaxReplyBytes = 65536;
// Keeps a huge timeout inside what timeval and poll() can express.
constexpr double kMaxTimeoutSeconds = 24.0 * 60 * 60;

// Whole seconds, at least one: a zero send timeout would mean "wait forever".
int timeoutInWholeSeconds(double timeoutSeconds) {
  // NaN and infinity count as one second too. 0.5 gives 1 and 2.9 gives 2; the cap comes before
  // the cast, since converting a double too large for an int is undefined.
  if (!std::isfinite(timeoutSeconds) || timeoutSeconds < 1) return 1;
  return static_cast<int>(std::floor(std::min(timeoutSeconds, kMaxTimeoutSeconds)));
}

// Blocking connect; on a Unix socket the send timeout bounds the wait for room in the broker's
// listen queue, so connecting cannot hang either.
bool connectUnix(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the field is refused as well, which leaves room for the terminating zero
  // that the zeroed address supplies.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a broker that has closed its end would raise SIGPIPE, which by default
    // ends the whole process; this way it is an ordinary error. A send may take only part of the
    // bytes, so the loop goes on with the rest.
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
    // Measured anew each round, so a broker that trickles bytes cannot stretch the wait past the
    // deadline. Less than a millisecond left rounds down to zero and ends it.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(remaining.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Asking for no more than the room left keeps the reply within kMaxReplyBytes.
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, kMaxReplyBytes - reply.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const std::size_t lineFeed = chunk.find('\n');
    // Without a line feed `lineFeed` is npos and the whole chunk is taken; with one, what follows
    // it is dropped, as a connection carries a single reply. A reply cut off by an error or the
    // deadline is still returned, and left to the JSON parser to judge.
    reply.append(chunk.substr(0, lineFeed));
    if (lineFeed != std::string_view::npos) break;
  }
  return reply;
}

constexpr std::size_t kMaxReasonBytes = 200;

// A reason as another program wrote it, fit for one line of an answer: no control characters,
// at most 200 bytes (cut at a character's start).
std::string shownReason(const std::string& reason) {
  std::string shown;
  for (const char c : reason) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte of a multi-byte UTF-8 character is 0x80 or above, so this filter never splits one.
    if (byte < 0x20 || byte == 0x7f) continue;
    shown += c;
  }
  if (shown.size() > kMaxReasonBytes) {
    // Steps back while the first byte to be cut is a continuation byte. A three-byte character at
    // bytes 199 to 201 moves the cut from 200 to 199, so it goes entirely. The ellipsis comes on
    // top of the limit.
    std::size_t end = kMaxReasonBytes;
    while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) --end;
    shown.resize(end);
    shown += "\u2026";
  }
  return shown;
}

VaultBrokerClient::Answer refused(std::string_view cause) {
  return {std::nullopt, std::nullopt, std::string(cause)};
}

// Anything that does not fit the expected shape becomes a refusal with unreadableCause, never an
// exception: no JSON, no object, an unknown status, "ok" without a string value. An empty string
// value still counts as a secret.
VaultBrokerClient::Answer answerFromReply(const std::string& reply) {
  const VaultBrokerClient::Answer unreadable = refused(VaultBrokerClient::unreadableCause);
  AnyCodable json;
  try {
    json = parseJson(reply);
  } catch (const JsonParseError&) {
    return unreadable;
  }
  if (!json.is_object()) return unreadable;
  const auto status = json.find("status");
  if (status == json.end() || !status->is_string()) return unreadable;
  const std::string statusText = status->get<std::string>();
  const auto reason = json.find("reason");
  const bool hasReason = reason != json.end() && reason->is_string();
  if (statusText == "error") {
    // Only an "error" that gives a reason becomes a failure, which VaultSecretResolver::lookUp
    // throws; without one it is a plain refusal.
    if (!hasReason) return unreadable;
    return {std::nullopt, shownReason(reason->get<std::string>()), std::nullopt};
  }
  if (statusText == "denied") {
    // A reason made up of control characters alone is empty once filtered, and falls back to
    // deniedCause like a missing one.
    const std::string shown = hasReason ? shownReason(reason->get<std::string>()) : std::string();
    return refused(shown.empty() ? VaultBrokerClient::deniedCause : std::string_view(shown));
  }
  if (statusText == "absent") return refused(VaultBrokerClient::absentCause);
  if (statusText != "ok") return unreadable;
  const auto value = json.find("value");
  if (value == json.end() || !value->is_string()) return unreadable;
  return {value->get<std::string>(), std::nullopt, std::nullopt};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> requestParts(const VaultRequestContext& context) {
  std::vector<std::pair<std::string, std::string>> parts;
  // An empty value is left out just as an absent one is, so the broker cannot tell the two apart.
  const auto put = [&parts](const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) parts.emplace_back(key, *value);
  };
  const auto putPath = [&parts](const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) parts.emplace_back(key, escapedUtf8(*value));
  };
  put("server", context.server);
  put("command", context.command);
  putPath("cwd", context.cwd);
  put("destination_kind", context.destinationKind);
  putPath("destination", context.destination);
  put("arguments", context.arguments);
  putPath("proxy", context.proxy);
  put("digest", context.digest);
  put("environment", context.environment);
  putPath("interpreter", context.interpreter);
  put("folder_files", context.folderFiles);
  putPath("code", context.code);
  putPath("agent_folder", context.agentFolder);
  putPath("agent_code", context.agentCode);
  return parts;
}

std::filesystem::path VaultBrokerClient::socketPath() { return vaultBrokerSocketPath(); }

std::string VaultBrokerClient::tooLongText(std::size_t bytes) {
  return "the request for it is " + std::to_string(bytes) + " bytes long, more than the " +
         std::to_string(kVaultBrokerMaxRequestBytes) + " Varno reads";
}

VaultBrokerFailure::VaultBrokerFailure(std::string secretName, const std::string& reason)
    : std::runtime_error(reason), secretName_(std::move(secretName)) {}

std::optional<std::string> VaultBrokerClient::resolve(const std::string& name,
                                                      const VaultRequestContext& context,
                                                      double timeoutSeconds) {
  // A failure and a refusal both come out as no value here; callers that need the reason use
  // ask().
  return ask(name, context, timeoutSeconds).value;
}

VaultBrokerClient::Answer VaultBrokerClient::ask(const std::string& name,
                                                 const VaultRequestContext& context,
                                                 double timeoutSeconds) {
  const std::string path = socketPath().string();
  if (path.size() > kMaxSocketPathBytes) return refused(notRunningCause);

  AnyCodable request = AnyCodable::object();
  request["op"] = "resolve";
  request["name"] = name;
  for (auto& [key, value] : requestParts(context)) request[key] = std::move(value);
  const std::string line = compactJson(request);
  // The broker reads no more than this of a line: a longer request would reach it cut, as a
  // malformed one. Nobody is asked; the text says why.
  if (line.size() > kVaultBrokerMaxRequestBytes) {
    return {std::nullopt, tooLongText(line.size()), std::nullopt};
  }

  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return refused(notRunningCause);
  const int seconds = timeoutInWholeSeconds(timeoutSeconds);
  // On a Unix socket this limit covers the connect and each send. Reading has its own deadline, so
  // it must be set before connecting.
  const timeval limit{seconds, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (!connectUnix(socket.get(), path)) return refused(notRunningCause);

  if (!sendAll(socket.get(), line + "\n")) {
    return refused(unansweredCause);
  }

  // The clock for the answer starts only once the request is sent, so a call can last longer than
  // `timeoutSeconds` in all.
  const std::string reply =
      readReplyLine(socket.get(), std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  // Covers the deadline, a read error and a connection closed without a word; a bare line feed
  // also lands here.
  if (reply.empty()) return refused(unansweredCause);
  return answerFromReply(reply);
}

}  // namespace varno
