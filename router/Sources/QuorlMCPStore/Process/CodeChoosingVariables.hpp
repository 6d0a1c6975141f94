#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The variables of a program's start environment that choose what code it runs besides the
// program's own file: the dynamic loader's (every LD_ variable: LD_PRELOAD, LD_LIBRARY_PATH,
// LD_AUDIT…), the interpreters' (PYTHONPATH, NODE_OPTIONS, BASH_ENV, PERL5LIB…), the runtimes'
// loader-like ones (OPENSSL_CONF, OPENSSL_MODULES, GCONV_PATH) and the families the package
// tools read as configuration (PYENV_*, UV_*, PIP_*, npm_config_* in any case). A vault request
// names them, so a grant given to a program is not handed to other code loaded into it; a
// caller of the broker started with any of them is not the router it installed. The one list
// every request kind and the caller check use.
class CodeChoosingVariables {
 public:
  // Whether NAME is one of them.
  static bool choosesCode(std::string_view name);
  // Whether NAME is one of the dynamic loader's (an "LD_" name).
  static bool isLoaderVariable(std::string_view name);
  // Whether a HOME of this value chooses code: zsh reads its .zshenv there and Python its user
  // site, so a HOME other than the user's own (as the password database gives it) does.
  static bool homeChoosesCode(std::string_view home);

  // What a request names of `environment` (NAME=value entries, as execve takes them): one
  // "NAME=value" line for each variable that chooses code (and HOME when it does), sorted by
  // name, joined by "\n";
  // none when there is none. A backslash, line feed or carriage return inside a name or value is
  // written as "\\", "\n" or "\r", so that no value can pass for another line. The first entry
  // of a name counts, as getenv finds it.
  static std::optional<std::string> described(const std::vector<std::string>& environment);
};

}  // namespace varno
