/*
 * Finds out whether a path or a free text, such as an argument, names one of the given folders or
 * something inside it. The constructor prepares the spellings of each folder (absolute, under the
 * home, relative to the working folder, JSON-escaped, percent-encoded), and text() searches for
 * these first. Only when none occurs does it cut the text into words and resolve each path-like
 * one on disk, which catches links leading into a folder. A result pairs the folder as the caller
 * gave it with the path that was named.
 */
#include "QuorlMCP/Vault/AgentFolderText.hpp"

#include <algorithm>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// A byte a file or folder name may hold next to the letters: what makes "proj.bak", "proj-2",
// "proj~" or "projé" another name than "proj".
bool isNameByte(char c) {
  // Where char is signed, bytes from 0x80 up are negative, so the comparison needs the unsigned
  // value.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("._-+@%~").find(c) != std::string_view::npos;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What ends a path in a text: blanks, quotes and the characters that join or separate values
// (a list's ":" or ",", an option's "=", a program text's brackets and operators).
constexpr std::string_view kPathEnds = " \t\n\r\v\f\"'`=:,;()[]<>|&*?!";

bool endsPath(char c) { return kPathEnds.find(c) != std::string_view::npos; }

// Whether the text at `at` follows a short option joined to its value ("-C…", "-I…") at the start
// of a word.
bool followsJoinedOption(std::string_view text, std::size_t at) {
  // In "-C/w" the path starts at 2, after "-C", and counts; in "x-C/w" the dash continues a name,
  // so it does not.
  return at >= 2 && isAsciiLetter(text[at - 1]) && text[at - 2] == '-' &&
         (at == 2 || !isNameByte(text[at - 3]));
}

// Bytes a url writes as they are; every other is percent-encoded.
bool isUnreserved(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') ||
         std::string_view("/-._~").find(c) != std::string_view::npos;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    if (isUnreserved(c)) {
      encoded += c;
      continue;
    }
    // Unsigned, so that the shift gives a table index from 0 to 15; a space (0x20) becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0xF];
  }
  return encoded;
}

std::string jsonEscapedSlashes(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

fs::path normalFolder(const fs::path& path) {
  fs::path result = path.lexically_normal();
  // Drops a trailing separator, so "/w/proj/" and "/w/proj" compare equal; the root has no
  // relative part and stays "/".
  if (result.has_relative_path() && !result.has_filename()) result = result.parent_path();
  return result;
}

// The folder as written, and where its links lead when that differs.
std::vector<fs::path> writtenAndResolvedFolder(const fs::path& folder) {
  std::vector<fs::path> forms{normalFolder(folder)};
  std::error_code error;
  // Resolves the part that exists and keeps the rest as written, so the folder need not exist. On
  // an error only the written form is used.
  const fs::path resolved = fs::weakly_canonical(folder, error);
  if (!error && normalFolder(resolved) != forms.front()) forms.push_back(normalFolder(resolved));
  return forms;
}

}  // namespace

// Compares whole components, not characters: "/w/proj-2" is not within "/w/proj", while a folder
// is within itself. Nothing is resolved here, so callers pass normalized paths.
bool isPathWithin(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // a trailing separator
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

std::vector<fs::path> writtenAndResolved(const fs::path& folder) {
  return writtenAndResolvedFolder(folder);
}

StartTextReading::StartTextReading(const std::vector<std::string>& folders,
                                   const std::string& workingFolder)
    : folders_(folders), workingFolder_(normalFolder(workingFolder)), home_(homeFolder()) {
  for (std::size_t index = 0; index < folders_.size(); ++index) {
    for (const fs::path& base : writtenAndResolvedFolder(folders_[index])) {
      // Both forms of a folder keep the same index, so a match through either reports the folder
      // as it was given.
      bases_.emplace_back(base, index);
      addForms(index, base, workingFolder_);
    }
  }
}

void StartTextReading::addForms(std::size_t folder, const fs::path& base,
                                const fs::path& workingFolder) {
  const std::string written = base.string();
  addForm(written, base, folder, FormKind::absolute, true);
  // These two do not extend: what follows them in the text would be escaped or encoded too, and
  // could not be appended to a plain path.
  addForm(jsonEscapedSlashes(written), base, folder, FormKind::absolute, false);
  addForm(percentEncoded(written), base, folder, FormKind::absolute, false);
  for (const fs::path& home : writtenAndResolvedFolder(home_)) {
    // With the home at "/home/u", the folder "/home/u/p" gets "~/p", "$HOME/p" and "${HOME}/p".
    // The home itself has no part below it to spell.
    if (base == home || !isPathWithin(base, home)) continue;
    const std::string below = base.lexically_relative(home).string();
    for (const char* prefix : {"~/", "$HOME/", "${HOME}/"}) {
      addForm(prefix + below, base, folder, FormKind::absolute, true);
    }
  }
  // The start's folder in the agent's is read as a folder (StartTextReading::path) first.
  if (isPathWithin(workingFolder, base)) return;
  // From "/w/a", the folder "/w/b" is "../b" and "/w/a/sub" is "sub".
  const std::string relative = base.lexically_relative(workingFolder).string();
  if (relative.empty() || relative == ".") return;
  addForm(relative, base, folder, FormKind::relative, true);
  // Needed as a form of its own: formIn() refuses a relative form right after a "/", so "sub"
  // alone would not match in "./sub".
  if (!relative.starts_with("..")) addForm("./" + relative, base, folder, FormKind::relative, true);
}

void StartTextReading::addForm(std::string text, const fs::path& stands, std::size_t folder,
                               FormKind kind, bool extends) {
  const std::size_t slash = text.rfind('/');
  std::string lastName = slash == std::string::npos ? text : text.substr(slash + 1);
  if (lastName.empty()) return;
  // A spelling already present keeps the folder it was first added for.
  if (std::any_of(forms_.begin(), forms_.end(),
                  [&](const Form& form) { return form.text == text; })) {
    return;
  }
  // Forms sharing a last name share one search of the text; the index is taken before the form is
  // appended.
  byLastName_[std::move(lastName)].push_back(forms_.size());
  forms_.push_back(Form{std::move(text), stands, folder, kind, extends});
}

std::optional<StartTextReading::Found> StartTextReading::within(const fs::path& path) const {
  for (const auto& [base, index] : bases_) {
    if (isPathWithin(path, base)) return Found{folders_[index], path.string()};
  }
  return std::nullopt;
}

std::optional<StartTextReading::Found> StartTextReading::path(const std::string& path) const {
  // The system ends a path at its first NUL, so text after one could not be part of the path
  // opened.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const fs::path written = normalFolder(path);
  // The written path is tried first because it needs no disk access; links are followed only when
  // that fails.
  if (auto found = within(written)) return found;
  WorkCounters::countAgentFolderPathResolved();
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(written, error);
  if (error) return std::nullopt;
  return within(normalFolder(resolved));
}

std::optional<StartTextReading::Found> StartTextReading::text(std::string_view text,
                                                              bool wholeWord) {
  if (text.empty()) return std::nullopt;
  if (auto found = formIn(text)) return found;
  return linkIn(text, wholeWord);
}

std::optional<StartTextReading::Found> StartTextReading::formIn(std::string_view text) const {
  for (const auto& [lastName, indices] : byLastName_) {
    WorkCounters::countAgentFolderTextBytes(text.size());
    for (std::size_t at = text.find(lastName); at != std::string_view::npos;
         at = text.find(lastName, at + 1)) {
      // Each form is compared backwards from the end of its last name. For "/w/proj" in
      // "--dir=/w/proj", "proj" is found at 9 and ends at 13, so the form must start at 13 - 7 =
      // 6, just after the "=".
      const std::size_t end = at + lastName.size();
      // The name goes on, as in "proj-2", so this is another folder.
      if (end < text.size() && isNameByte(text[end])) continue;
      for (const std::size_t index : indices) {
        const Form& form = forms_[index];
        if (end < form.text.size()) continue;
        const std::size_t start = end - form.text.size();
        if (text.substr(start, form.text.size()) != form.text) continue;
        if (start > 0 && !followsJoinedOption(text, start)) {
          const char before = text[start - 1];
          if (isNameByte(before)) continue;
          // After one of these the relative form is the tail of a longer path: "sub" in
          // "other/sub" is not the working folder's "sub".
          if (form.kind == FormKind::relative &&
              (before == '/' || before == '$' || before == '\\')) {
            continue;
          }
        }
        fs::path named = form.stands;
        if (form.extends && end < text.size() && text[end] == '/') {
          std::size_t rest = end;
          while (rest < text.size() && !endsPath(text[rest])) ++rest;
          // In "/w/proj/sub:ro" the path runs up to the ":", giving "/w/proj/sub". For
          // "/w/proj/../x" it normalizes to "/w/x", outside the folder, and the folder itself is
          // reported instead.
          const fs::path longer =
              normalFolder(form.stands.string() + std::string(text.substr(end, rest - end)));
          if (isPathWithin(longer, form.stands)) named = longer;
        }
        return Found{folders_[form.folder], named.string()};
      }
    }
  }
  return std::nullopt;
}

std::optional<StartTextReading::Found> StartTextReading::linkIn(std::string_view text,
                                                                bool wholeWord) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && endsPath(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !endsPath(text[end])) ++end;
    std::string_view word = text.substr(at, end - at);
    // A whole argument is read as a path even without a "/", unless it is an option.
    const bool whole = wholeWord && word.size() == text.size() && !word.starts_with('-');
    // Set before any `continue` below, so each round moves on whichever way it ends.
    at = end;
    if (word.empty() || word.find('\0') != std::string_view::npos) continue;
    // Takes the option off a joined value: "-C/w" is read as "/w". Without a path-like third
    // character, as in "-Isrc", the word is left whole.
    if (word.size() > 2 && word[0] == '-' && isAsciiLetter(word[1]) &&
        std::string_view("/~.$").find(word[2]) != std::string_view::npos) {
      word.remove_prefix(2);
    }
    fs::path path;
    if (word.front() == '/') {
      path = std::string(word);
    } else if (word == "~" || word.starts_with("~/")) {
      // A lone "~" has one character, so the minimum keeps substr in range and leaves the home
      // itself.
      path = home_ / std::string(word.substr(std::min<std::size_t>(2, word.size())));
    } else if (word.starts_with("$HOME/")) {
      path = home_ / std::string(word.substr(6));
    } else if (word.starts_with("${HOME}/")) {
      path = home_ / std::string(word.substr(8));
    } else if (whole || word.find('/') != std::string_view::npos) {
      path = workingFolder_ / std::string(word);
    } else {
      continue;
    }
    // The set outlives this call, so a path repeated in later texts is not resolved on disk again.
    if (!resolved_.insert(path.string()).second) continue;
    const fs::path written = normalFolder(path);
    if (auto found = within(written)) return found;
    WorkCounters::countAgentFolderPathResolved();
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(written, error);
    if (error) continue;
    if (auto found = within(normalFolder(resolved))) return found;
  }
  return std::nullopt;
}

}  // namespace varno
