#pragma once

#include <string>

namespace varno {

// A value of an imported server that the import put into the vault (or is about to): the
// server, its variable or header, and the vault item that now holds the value.
struct MovedSecret {
  std::string server;
  std::string variable;
  std::string vaultName;  // the variable's name, or NAME_2, … when another value held it

  friend bool operator==(const MovedSecret&, const MovedSecret&) = default;
};

}  // namespace varno
