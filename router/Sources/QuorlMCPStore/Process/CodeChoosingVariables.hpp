#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The variables of a program's start environment that choose what code it runs besides the
// program's own file, in two lists:
// - those that change a compiled program itself, whatever it is (the router included): the
//   dynamic loader's (every LD_ variable: LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT…), the
//   runtimes' loader-like ones (OPENSSL_CONF, OPENSSL_MODULES, GCONV_PATH) and the one that
//   makes its TLS library write its session keys to a file (SSLKEYLOGFILE);
// - besides those, what chooses the code of the programs a child or command runs: the
//   interpreters' (PYTHONPATH, NODE_OPTIONS, BASH_ENV, PERL5LIB…) and the families the package
//   tools read as configuration (PYENV_*, UV_*, PIP_*, npm_config_* in any case).
// A vault request names every one of them (choosesCode), so a grant given to a program is not
// handed to other code loaded into it. A caller of the broker is not the router Varno installed
// only when it was started with one of the first list (changesTheProgramItself): the second
// list changes nothing of the router's own code (it runs no interpreter, it only starts
// children, whose requests name them), and developers' shells set it all the time.
class CodeChoosingVariables {
 public:
  // Whether NAME chooses code of a child or command a vault value is given to: either list.
  static bool choosesCode(std::string_view name);
  // Whether NAME loads code into a compiled program itself, or makes its libraries write what
  // it sends (the first list).
  static bool changesTheProgramItself(std::string_view name);
  // Whether NAME is one of the dynamic loader's (an "LD_" name).
  static bool isLoaderVariable(std::string_view name);
  // Whether a HOME of this value chooses code: zsh reads its .zshenv there and Python its user
  // site, so a HOME other than the user's own (as the password database gives it) does.
  static bool homeChoosesCode(std::string_view home);

  // What a request names of `environment` (NAME=value entries, as execve takes them): one
  // "NAME=value" line for each variable that chooses code (and HOME when it does), sorted by
  // name, joined by "\n";
  // none when there is none. A backslash, line feed or carriage return inside a name or value is
  // written as "\\", "\n" or "\r", and a byte that is not UTF-8 as "\xNN", so that no value
  // can pass for another line and a request can carry every one. The first entry
  // of a name counts, as getenv finds it.
  static std::optional<std::string> described(const std::vector<std::string>& environment);
};

}  // namespace varno
