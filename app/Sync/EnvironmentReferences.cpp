#include "Sync/EnvironmentReferences.hpp"

#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "QuorlMCPStore/Text/VariableReference.hpp"

namespace varno {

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
  return "Reads the environment variable " + shownOnOneLine(*variable, 60) +
         " \u2014 add it from its client's file or by hand";
}

std::optional<std::string> environmentReferenceRefusal(const PortableServer& server) {
  const auto variable = environmentVariableRead(server);
  if (!variable) return std::nullopt;
  // Both come from a file another computer or a stranger wrote: one line each, and short.
  return "\u201C" + shownOnOneLine(server.name, 60) +
         "\u201D was not added \u2014 it reads the environment variable " +
         shownOnOneLine(*variable, 60) + "; add it from its client's file or by hand";
}

}  // namespace varno
