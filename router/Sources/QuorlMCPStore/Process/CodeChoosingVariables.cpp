#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace varno {
namespace {

// The interpreters' variables that load code before or instead of the program's own: Python's
// search path, start-up file and home; Node's options (--require, --import) and module path;
// the shells' start-up files; Perl's and Ruby's library paths and options; the Java launcher's
// agents.
constexpr std::array<std::string_view, 16> kInterpreterVariables{
    "BASH_ENV",     "ENV",        "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS",
    "NODE_OPTIONS", "NODE_PATH",  "PERL5LIB",          "PERL5OPT",
    "PERLLIB",      "PYTHONHOME", "PYTHONPATH",        "PYTHONSTARTUP",
    "RUBYLIB",      "RUBYOPT",    "_JAVA_OPTIONS",     "PYTHONUSERBASE"};

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

bool CodeChoosingVariables::isLoaderVariable(std::string_view name) {
  return name.starts_with("LD_");
}

bool CodeChoosingVariables::choosesCode(std::string_view name) {
  return isLoaderVariable(name) ||
         std::find(kInterpreterVariables.begin(), kInterpreterVariables.end(), name) !=
             kInterpreterVariables.end();
}

std::optional<std::string> CodeChoosingVariables::described(
    const std::vector<std::string>& environment) {
  std::map<std::string_view, std::string_view> chosen;
  for (const std::string& entry : environment) {
    const std::string_view text(entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    if (choosesCode(name)) chosen.emplace(name, text.substr(equals + 1));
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
