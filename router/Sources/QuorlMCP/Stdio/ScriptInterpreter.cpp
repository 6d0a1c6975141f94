#include "QuorlMCP/Stdio/ScriptInterpreter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {
namespace {

// As much of the "#!" line as the kernel reads.
constexpr std::size_t kShebangBytes = 256;
constexpr std::string_view kShebangBlanks = " \t";

// The "#!" line without its "#!", or none.
std::optional<std::string> interpreterLine(const std::string& program) {
  // Non-blocking, so a FIFO put in its place never holds the start up; only a regular file is
  // read.
  UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  char buffer[kShebangBytes];
  std::size_t taken = 0;
  while (taken < sizeof buffer) {
    const ssize_t count = ::read(fd.get(), buffer + taken, sizeof buffer - taken);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    taken += static_cast<std::size_t>(count);
  }
  const std::string_view text(buffer, taken);
  if (!text.starts_with("#!")) return std::nullopt;
  return std::string(text.substr(
      2, text.find('\n') == std::string_view::npos ? std::string_view::npos : text.find('\n') - 2));
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(kShebangBlanks, at)) != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kShebangBlanks, at);
    found.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

bool isEnv(std::string_view interpreter) {
  const std::size_t slash = interpreter.rfind('/');
  return interpreter.substr(slash == std::string_view::npos ? 0 : slash + 1) == "env";
}

// The program env runs for the words after it on the line: its options and NAME=value
// settings skipped (a PATH setting and -i change where it looks), the first other word looked
// up. The kernel hands env the rest of the line as one argument, which only -S splits; without
// it a line of several words names a program with blanks in its name.
std::optional<std::string> envProgram(std::string_view rest, std::optional<std::string_view> path) {
  const std::string_view trimmed =
      rest.substr(std::min(rest.size(), rest.find_first_not_of(kShebangBlanks)));
  std::vector<std::string> given = words(trimmed);
  const bool split = !given.empty() && (given.front() == "-S" || given.front().starts_with("-S") ||
                                        given.front().starts_with("--split-string"));
  if (!split) {
    // One argument: the whole rest, trailing blanks and all but the line's end.
    std::string whole(trimmed);
    while (!whole.empty() &&
           (whole.back() == '\r' || whole.back() == ' ' || whole.back() == '\t')) {
      whole.pop_back();
    }
    given = {whole};
  } else if (given.front() == "-S" || given.front() == "--split-string") {
    given.erase(given.begin());
  } else {
    // "-Spython3" and "--split-string=python3" carry the first word themselves.
    const std::size_t cut = given.front().starts_with("-S") && !given.front().starts_with("--")
                                ? 2
                                : given.front().find('=') + 1;
    given.front() = given.front().substr(cut);
    if (given.front().empty()) given.erase(given.begin());
  }
  std::optional<std::string> searched = path ? std::optional<std::string>(*path) : std::nullopt;
  for (std::size_t index = 0; index < given.size(); ++index) {
    const std::string& word = given[index];
    if (word == "-i" || word == "--ignore-environment" || word == "-") {
      searched.reset();
    } else if (word == "-u" || word == "-C" || word == "--unset" || word == "--chdir") {
      if (index + 1 < given.size() && given[index + 1] == "PATH") searched.reset();
      ++index;
    } else if (word.starts_with("-")) {
      if (word == "-uPATH" || word == "--unset=PATH") searched.reset();
    } else if (word.find('=') != std::string::npos) {
      // A setting env makes before it runs the program.
      if (word.starts_with("PATH=")) searched = word.substr(5);
    } else {
      // Without a PATH, env's execvp searches the C library's default one.
      return programOnSearchPath(word, searched ? std::optional<std::string_view>(*searched)
                                                : std::optional<std::string_view>("/bin:/usr/bin"));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> scriptInterpreter(const std::string& program,
                                             std::optional<std::string_view> path,
                                             const std::string& folder) {
  const std::optional<std::string> line = interpreterLine(program);
  if (!line) return std::nullopt;
  const std::size_t start = line->find_first_not_of(kShebangBlanks);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = line->find_first_of(" \t\r", start);
  std::string interpreter = line->substr(start, end - start);
  if (interpreter.empty()) return std::nullopt;
  if (interpreter.front() != '/' && !folder.empty()) interpreter = folder + "/" + interpreter;
  if (!isEnv(interpreter)) return interpreter;
  return envProgram(
      end == std::string::npos ? std::string_view() : std::string_view(*line).substr(end), path);
}

}  // namespace varno
