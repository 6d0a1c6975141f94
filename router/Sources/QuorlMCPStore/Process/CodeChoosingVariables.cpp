#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// The interpreters' variables that load code before or instead of the program's own: Python's
// search path, start-up file, home and user site; Node's options (--require, --import) and
// module path; the shells' start-up files (zsh, which runs injected commands, reads its .zshenv
// from ZDOTDIR); Perl's and Ruby's library paths and options; the Java launcher's agents.
constexpr std::array<std::string_view, 17> kInterpreterVariables{
    "BASH_ENV",   "ENV",           "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "NODE_OPTIONS",
    "NODE_PATH",  "PERL5LIB",      "PERL5OPT",          "PERLLIB",          "PYTHONHOME",
    "PYTHONPATH", "PYTHONSTARTUP", "PYTHONUSERBASE",    "RUBYLIB",          "RUBYOPT",
    "ZDOTDIR",    "_JAVA_OPTIONS"};

// The runtimes' loader-like variables: OpenSSL loads its configuration (which names engines and
// providers to load) and its modules from these, glibc its character set converters; and the
// key log file TLS libraries (OpenSSL's users, NSS, curl) write each session's secrets to.
constexpr std::array<std::string_view, 4> kLoaderLikeVariables{"GCONV_PATH", "OPENSSL_CONF",
                                                               "OPENSSL_MODULES", "SSLKEYLOGFILE"};

// Families a tool reads every variable of as its configuration, which can name code to run
// (hooks, scripts, indexes, interpreters): pyenv's, uv's and pip's in upper case, npm's in any
// case (npm reads npm_config_* whatever the case of the prefix).
constexpr std::array<std::string_view, 3> kUpperCasePrefixes{"PIP_", "PYENV_", "UV_"};
constexpr std::string_view kNpmPrefix = "npm_config_";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

template <std::size_t N>
bool isListed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The home folder the password database gives this user; empty when it has none.
std::string accountHome() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// A backslash, a line feed and a carriage return as "\\", "\n" and "\r", and a byte that is
// not UTF-8 as "\xNN" (escapedUtf8), so that no value can pass for another line or another
// value, and a request can carry it.
std::string escaped(std::string_view text) {
  std::string out;
  const std::string carried = escapedUtf8(text);
  out.reserve(carried.size());
  for (const char c : carried) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool CodeChoosingVariables::isLoaderVariable(std::string_view name) {
  return name.starts_with("LD_");
}

bool CodeChoosingVariables::homeChoosesCode(std::string_view home) {
  static const std::string own = accountHome();
  return home != own;
}

bool CodeChoosingVariables::changesTheProgramItself(std::string_view name) {
  return isLoaderVariable(name) || isListed(kLoaderLikeVariables, name);
}

bool CodeChoosingVariables::choosesCode(std::string_view name) {
  if (changesTheProgramItself(name) || isListed(kInterpreterVariables, name) ||
      startsWithIgnoringCase(name, kNpmPrefix)) {
    return true;
  }
  return std::any_of(kUpperCasePrefixes.begin(), kUpperCasePrefixes.end(),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

std::optional<std::string> CodeChoosingVariables::described(
    const std::vector<std::string>& environment) {
  std::map<std::string_view, std::string_view> chosen;
  for (const std::string& entry : environment) {
    const std::string_view text(entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (choosesCode(name) || (name == "HOME" && homeChoosesCode(value))) {
      chosen.emplace(name, value);
    }
  }
  if (chosen.empty()) return std::nullopt;
  std::string lines;
  for (const auto& [name, value] : chosen) {
    if (!lines.empty()) lines += '\n';
    lines += escaped(name) + "=" + escaped(value);
  }
  return lines;
}

}  // namespace varno
