/*
 * Converts an access event to one compact JSON object and back. Encoding leaves absent optional
 * members out, and decoding reads a missing one as absent, so the two agree. Decoding checks the
 * required members and their types before it reads any of them, and gives nothing at all rather
 * than a partly filled event. Both directions take the decision's text from the same function, so
 * the spellings cannot drift apart.
 */
#include "Managers/Vault/VaultAccessEvent.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {
namespace {

// 2001-01-01 00:00:00 UTC, where the log's times count from.
constexpr std::chrono::seconds kReferenceEpoch(978307200);

constexpr double kLargestSeconds = 1e11;

// The decisions `decode` recognises. A new one must be added here as well as in `storedValue`, or
// lines holding it will not decode.
constexpr std::array kDecisions{VaultAccessDecision::allowed, VaultAccessDecision::denied,
                                VaultAccessDecision::absent, VaultAccessDecision::deniedUnverified};

// Unix time 978307260 gives 60, and a time before 2001 gives a negative number. Fractions of a
// second are kept.
double referenceSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch() - kReferenceEpoch).count();
}

// The inverse: 60.5 becomes Unix time 978307260.5, cut to the clock's own tick.
std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          kReferenceEpoch + std::chrono::duration<double>(seconds)));
}

// Points into `object`, so it is valid only while that lives unchanged. A member holding JSON null
// is found; only a missing one gives nullptr.
const AnyCodable* findMember(const AnyCodable& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A missing or null optional text is absent; one of another type makes the line invalid.
bool readOptionalText(const AnyCodable& object, std::string_view key,
                      std::optional<std::string>& out) {
  const AnyCodable* value = findMember(object, key);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

}  // namespace

std::string_view storedValue(VaultAccessDecision decision) {
  switch (decision) {
    case VaultAccessDecision::allowed:
      return "allowed";
    case VaultAccessDecision::denied:
      return "denied";
    case VaultAccessDecision::absent:
      return "absent";
    case VaultAccessDecision::deniedUnverified:
      return "denied_unverified";
  }
  // Reached only by a value outside the enumeration, which is then recorded as a denial.
  return "denied";
}

std::string VaultAccessEvent::encode() const {
  // The ordered type keeps members in the order they are assigned below, so that order is the
  // order in the log line.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = id;
  object["time"] = referenceSeconds(time);
  object["secret"] = secret;
  if (server) object["server"] = *server;
  object["callerPID"] = callerPID;
  object["trusted"] = trusted;
  object["decision"] = storedValue(decision);
  if (grant) object["grant"] = *grant;
  if (destinationKind) object["destination_kind"] = *destinationKind;
  if (destination) object["destination"] = *destination;
  if (proxy) object["proxy"] = *proxy;
  if (interpreter) object["interpreter"] = *interpreter;
  if (command) object["command"] = *command;
  if (cwd) object["cwd"] = *cwd;
  if (cause) object["cause"] = *cause;
  return compactJsonOrdered(object);
}

std::optional<VaultAccessEvent> VaultAccessEvent::decode(std::string_view line) {
  AnyCodable object;
  try {
    object = parseJson(line);
  } catch (const JsonParseError&) {
    return std::nullopt;
  }
  if (!object.is_object()) return std::nullopt;
  const AnyCodable* id = findMember(object, "id");
  const AnyCodable* time = findMember(object, "time");
  const AnyCodable* secret = findMember(object, "secret");
  const AnyCodable* pid = findMember(object, "callerPID");
  const AnyCodable* trusted = findMember(object, "trusted");
  const AnyCodable* decision = findMember(object, "decision");
  // Reading a member as the wrong type would throw, so all types are checked first. The time may
  // be whole or fractional, but the process ID must be an integer: 12.0 is refused.
  if (id == nullptr || !id->is_string() || time == nullptr || !time->is_number() ||
      secret == nullptr || !secret->is_string() || pid == nullptr || !pid->is_number_integer() ||
      trusted == nullptr || !trusted->is_boolean() || decision == nullptr ||
      !decision->is_string()) {
    return std::nullopt;
  }
  // Times beyond some thousand years cannot be held as a clock time.
  const double seconds = time->get<double>();
  // Written as a negated "less than" so that NaN, for which every comparison is false, is refused
  // too.
  if (!(std::fabs(seconds) < kLargestSeconds)) return std::nullopt;
  // Read in 64 bits and checked before narrowing: 4294967297 cut straight to 32 bits would pass
  // for process 1.
  const std::int64_t pidValue = pid->get<std::int64_t>();
  if (pidValue < std::numeric_limits<std::int32_t>::min() ||
      pidValue > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  VaultAccessEvent event;
  event.id = id->get<std::string>();
  event.time = fromReferenceSeconds(seconds);
  event.secret = secret->get<std::string>();
  event.callerPID = static_cast<std::int32_t>(pidValue);
  event.trusted = trusted->get<bool>();
  // Stops at the first member of a wrong type and drops the whole line; members not named here are
  // ignored.
  if (!readOptionalText(object, "server", event.server) ||
      !readOptionalText(object, "grant", event.grant) ||
      !readOptionalText(object, "destination_kind", event.destinationKind) ||
      !readOptionalText(object, "destination", event.destination) ||
      !readOptionalText(object, "proxy", event.proxy) ||
      !readOptionalText(object, "interpreter", event.interpreter) ||
      !readOptionalText(object, "command", event.command) ||
      !readOptionalText(object, "cwd", event.cwd) ||
      !readOptionalText(object, "cause", event.cause)) {
    return std::nullopt;
  }
  const std::string decisionText = decision->get<std::string>();
  // Unknown text ends in nullopt, not in a default decision, so a line is never shown with an
  // outcome it did not record.
  for (const VaultAccessDecision known : kDecisions) {
    if (storedValue(known) == decisionText) {
      event.decision = known;
      return event;
    }
  }
  return std::nullopt;
}

}  // namespace varno
