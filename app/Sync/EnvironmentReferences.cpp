#include "Sync/EnvironmentReferences.hpp"

#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "QuorlMCPStore/Text/VariableReference.hpp"

namespace varno {
namespace {

// Where such a server can still come from. After onboarding a client's own file holds only the
// router's entry, so it is no place to take the server from.
constexpr std::string_view kAddByHand = "add it by hand with Add Server in Servers";

}  // namespace

std::optional<std::string> environmentVariableRead(const PortableServer& server) {
  std::vector<std::string> texts;
  for (const auto* values : {&server.env, &server.headers}) {
    for (const auto& [key, value] : *values) texts.push_back(value.rendered());
  }
  texts.insert(texts.end(), server.transport.args.begin(), server.transport.args.end());
  texts.push_back(server.transport.url);
  return VariableReference::firstNameIn(std::vector<std::string_view>(texts.begin(), texts.end()));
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
