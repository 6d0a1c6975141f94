#include "Managers/Home/XdgAutostartLoginItem.hpp"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The program as the one quoted argument of an Exec line: inside the quotes `"`, `` ` ``, `$` and
// `\` are escaped with a backslash and `%` doubled (field codes start with it); then, as for
// every string value of an entry, each backslash is written twice. Quoting always keeps a path
// with spaces or shell characters one argument that nothing interprets.
std::string execValue(const std::string& program) {
  if (!isValidUtf8(program)) {
    throw std::runtime_error("The program path " + program + " is not valid UTF-8");
  }
  std::string argument = "\"";
  for (const char c : program) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw std::runtime_error("The program path " + program + " holds a control character");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  argument += '"';
  std::string value;
  for (const char c : argument) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The text after "Key=" in an entry's line, ignoring spaces around the "=".
bool lineSets(std::string line, std::string_view key, std::string_view value) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.rfind(key, 0) != 0) return false;
  auto rest = std::string_view(line).substr(key.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return rest == value;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path executable, fs::path entryFile)
    : executable_(std::move(executable)), entryFile_(std::move(entryFile)) {}

XdgAutostartLoginItem XdgAutostartLoginItem::forCurrentUser() {
  return XdgAutostartLoginItem(runningExecutable(), defaultEntryFile());
}

fs::path XdgAutostartLoginItem::defaultEntryFile() {
  return xdgConfigHome() / "autostart" / "varno.desktop";
}

std::string XdgAutostartLoginItem::entryText(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Varno\n"
         "Exec=" +
         execValue(executable.string()) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostartLoginItem::isEnabled() const {
  std::optional<std::string> text;
  try {
    text = readFileIfExists(entryFile_);
  } catch (const FileError&) {
    return false;
  }
  if (!text) return false;
  std::istringstream lines(*text);
  bool inMainGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('[')) {
      inMainGroup = line.starts_with("[Desktop Entry]");
      continue;
    }
    if (inMainGroup && lineSets(line, "Hidden", "true")) return false;
  }
  return true;
}

void XdgAutostartLoginItem::registerItem() {
  if (executable_.empty()) throw std::runtime_error("The running program could not be located");
  const auto text = entryText(executable_);
  fs::create_directories(entryFile_.parent_path());
  writeFileAtomically(entryFile_, text);
}

void XdgAutostartLoginItem::unregisterItem() {
  std::error_code error;
  fs::remove(entryFile_, error);
  if (error)
    throw std::runtime_error("Couldn't remove " + entryFile_.string() + ": " + error.message());
}

}  // namespace varno
