#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"

namespace varno {
namespace {

// What a request names of a start environment: the loader's and the interpreters' variables,
// and a HOME that is not the user's own, sorted, one line each, and nothing else; a value
// cannot pass for another line.
TEST(CodeChoosingVariablesTest, NamesTheVariablesThatChooseCodeSortedOneLineEach) {
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  const std::string home = account->pw_dir;
  const struct {
    std::vector<std::string> environment;
    std::optional<std::string> described;
  } cases[] = {
      {{"PATH=/usr/bin", "HOME=" + home, "LANG=C.UTF-8"}, std::nullopt},
      // zsh reads its .zshenv, Python its user site, from another home.
      {{"HOME=/tmp/agent", "ZDOTDIR=/tmp/agent/z"}, "HOME=/tmp/agent\nZDOTDIR=/tmp/agent/z"},
      {{}, std::nullopt},
      {{"PYTHONPATH=/tmp/agent", "PATH=/usr/bin"}, "PYTHONPATH=/tmp/agent"},
      {{"NODE_OPTIONS=--require /tmp/agent/hook.js", "LD_PRELOAD=/tmp/x.so", "BASH_ENV=/tmp/rc"},
       "BASH_ENV=/tmp/rc\nLD_PRELOAD=/tmp/x.so\nNODE_OPTIONS=--require /tmp/agent/hook.js"},
      {{"LD_AUDIT=a.so", "LD_LIBRARY_PATH=/lib", "LD_BIND_NOW=1"},
       "LD_AUDIT=a.so\nLD_BIND_NOW=1\nLD_LIBRARY_PATH=/lib"},
      {{"ENV=/tmp/e", "PERL5LIB=/p", "PERL5OPT=-Mx", "RUBYOPT=-rx", "RUBYLIB=/r",
        "JAVA_TOOL_OPTIONS=-javaagent:x.jar", "PYTHONSTARTUP=/s", "PYTHONHOME=/h", "NODE_PATH=/n"},
       "ENV=/tmp/e\nJAVA_TOOL_OPTIONS=-javaagent:x.jar\nNODE_PATH=/n\nPERL5LIB=/p\nPERL5OPT=-Mx\n"
       "PYTHONHOME=/h\nPYTHONSTARTUP=/s\nRUBYLIB=/r\nRUBYOPT=-rx"},
      // The first of a name counts, as getenv finds it.
      {{"PYTHONPATH=/first", "PYTHONPATH=/second"}, "PYTHONPATH=/first"},
      // A line feed inside a value is written so that it is no second line.
      {{"PYTHONPATH=/a\nNODE_OPTIONS=x", "NODE_OPTIONS=x"},
       "NODE_OPTIONS=x\nPYTHONPATH=/a\\nNODE_OPTIONS=x"},
      {{"PYTHONPATH=C:\\n"}, "PYTHONPATH=C:\\\\n"},
      {{"PYTHONPATH="}, "PYTHONPATH="},
      {{"NOT_LD_PRELOAD=x", "MYPYTHONPATH=y", "ld_preload=z"}, std::nullopt},
      // The runtimes' loader-like variables, and the package tools' families: npm's in any
      // case, the others as the tools read them.
      {{"OPENSSL_CONF=/tmp/agent/o.cnf", "OPENSSL_MODULES=/tmp/agent/m", "GCONV_PATH=/tmp/g"},
       "GCONV_PATH=/tmp/g\nOPENSSL_CONF=/tmp/agent/o.cnf\nOPENSSL_MODULES=/tmp/agent/m"},
      {{"PYENV_HOOK_PATH=/tmp/h", "PYENV_ROOT=/r", "UV_PYTHON=/u", "PIP_INDEX_URL=http://i"},
       "PIP_INDEX_URL=http://i\nPYENV_HOOK_PATH=/tmp/h\nPYENV_ROOT=/r\nUV_PYTHON=/u"},
      {{"npm_config_node_options=--require x", "NPM_CONFIG_PREFIX=/p", "Npm_Config_Script_Shell=s"},
       "NPM_CONFIG_PREFIX=/p\nNpm_Config_Script_Shell=s\nnpm_config_node_options=--require x"},
      {{"OPENSSL_CONFIG=x", "PIPX_HOME=/p", "pyenv_root=/r", "uv_python=/u", "PIP=x", "NPM_TOKEN=t",
        "npm_config=x", "XUV_PYTHON=/u"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    EXPECT_EQ(CodeChoosingVariables::described(c.environment), c.described);
  }
  EXPECT_TRUE(CodeChoosingVariables::isLoaderVariable("LD_PRELOAD"));
  EXPECT_FALSE(CodeChoosingVariables::isLoaderVariable("PYTHONPATH"));
  EXPECT_FALSE(CodeChoosingVariables::isLoaderVariable("OPENSSL_CONF"));
}

}  // namespace
}  // namespace varno
