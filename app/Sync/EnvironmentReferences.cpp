#include "Sync/EnvironmentReferences.hpp"

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Where such a server can still come from. After onboarding a client's own file holds only the
// router's entry, so it is no place to take the server from.
constexpr std::string_view kAddByHand = "add it by hand with Add Server in Servers";

}  // namespace

std::optional<std::string> environmentVariableRead(const PortableServer& server) {
  for (const auto* values : {&server.env, &server.headers}) {
    for (const auto& [key, value] : *values) {
      const std::string text = value.rendered();
      const auto start = text.find(EnvironmentReference::prefix);
      if (start == std::string::npos) continue;
      const auto nameStart = start + EnvironmentReference::prefix.size();
      const auto end = text.find('}', nameStart);
      // The variable's name only: a default ("NAME:-text") is no part of it.
      return EnvironmentReference::parts(text.substr(nameStart, end == std::string::npos
                                                                    ? std::string::npos
                                                                    : end - nameStart))
          .name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> environmentReferenceReason(const PortableServer& server) {
  const auto variable = environmentVariableRead(server);
  if (!variable) return std::nullopt;
  return "Reads the environment variable " + shownOnOneLine(*variable, 60) + " \u2014 " +
         std::string(kAddByHand);
}

std::optional<std::string> environmentReferenceRefusal(const PortableServer& server) {
  const auto variable = environmentVariableRead(server);
  if (!variable) return std::nullopt;
  // Both come from a file another computer or a stranger wrote: one line each, and short.
  return "\u201C" + shownOnOneLine(server.name, 60) +
         "\u201D was not added \u2014 it reads the environment variable " +
         shownOnOneLine(*variable, 60) + "; " + std::string(kAddByHand);
}

}  // namespace varno
