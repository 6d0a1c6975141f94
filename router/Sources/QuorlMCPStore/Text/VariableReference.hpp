#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every form in which a server definition names a variable of the environment it is started
// from: the store's `${env:NAME}` and `${env:NAME:-default}`, and the clients' own `${NAME}` and
// `${NAME:-default}` (a vault reference, `${vault:NAME}`, is none of them). Whoever fills such a
// reference sends the variable's value to the server, so one rule decides, for every value of an
// entry (env, headers, args, url), whether it holds one.
namespace varno::VariableReference {

// A name a shell would take as a variable's: a letter or "_", then letters, digits and "_".
bool isVariableName(std::string_view name);

// The name the first reference of the text names, in any of the four forms; nullopt when it
// holds none. A "${env:" without its "}" still names what follows it, so a half-written store
// reference counts; a bare "${" counts only when a variable name and "}" or ":-" follow.
std::optional<std::string> firstName(std::string_view text);

// The first name any of the texts names, in their order.
std::optional<std::string> firstNameIn(const std::vector<std::string_view>& texts);

}  // namespace varno::VariableReference
