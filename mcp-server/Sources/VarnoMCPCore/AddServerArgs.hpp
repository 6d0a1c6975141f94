#pragma once

#include <stdexcept>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "VarnoMCPCore/ToolArguments.hpp"

namespace varno {

// The arguments of `varno_server_add` do not describe a server; what() says what is missing.
class AddServerArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  const char* message() const { return what(); }
};

// The server definition the add tool stores: command or url as given, string args, env and
// headers as text maps, an exact "routed"/"direct" exposure, and `disabled` true only when
// `active` reads false. Throws AddServerArgError when neither or both of a command and a url
// are given.
ServerEntry serverEntryFromAddArgs(const ToolArguments& args);

}  // namespace varno
