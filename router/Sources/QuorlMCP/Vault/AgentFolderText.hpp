#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Whether `path` is `folder` or below it (both absolute and lexically normal).
bool isPathWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

// `folder` lexically normal, and where its links lead when that differs.
std::vector<std::filesystem::path> writtenAndResolved(const std::filesystem::path& folder);

// Finds the agents' folders in the texts a start is given: one rule over text, not over the
// shapes arguments take. A text names a folder when any form of it appears in the text at a
// path boundary, wherever that is (a whole word, after "=" or ":", in a joined option "-C…", in
// a url, inside a program text after "-c"):
// - the folder as written and with its links resolved;
// - each of those below the home as "~/…", "$HOME/…" and "${HOME}/…";
// - each relative to the folder the start runs in ("proj", "./proj", "../proj");
// - each percent-encoded (a file:// url) and JSON-escaped ("\/home\/…").
// Before a form stands the text's start, a character no name holds, or a joined short option
// ("-I", "-C"); a relative form is not read after a "/" or "$" either (another folder's child, a
// variable's name). After it stands the text's end or a character no name holds ("/", ":", a
// quote, a blank…). And a path the text holds that leads into a folder through a link (read
// from each word holding a "/", "~/…" and "$HOME/…" as the home's, a relative one against the
// start's folder) names it too.
// Made once per start: the forms are made and the links of the folders resolved once.
class StartTextReading {
 public:
  // `folders`: absolute, lexically normal (agentsFolder); `workingFolder`: absolute.
  StartTextReading(const std::vector<std::string>& folders, const std::string& workingFolder);

  struct Found {
    // The agent's folder (as given) and the path in it the text names, absolute and lexically
    // normal: the form's folder with what follows the form up to the path's end.
    std::string folder;
    std::string path;
  };

  // The first folder `path` (absolute) is in, by where it is written or where its links lead.
  std::optional<Found> path(const std::string& path) const;

  // The first folder `text` names. `wholeWord`: the text is one word of a command line, read as
  // a path against the start's folder even without a "/" (a bare "proj-link" an argument gives).
  std::optional<Found> text(std::string_view text, bool wholeWord = false);

 private:
  enum class FormKind { absolute, relative };
  struct Form {
    std::string text;
    // The folder the form stands for, as written or resolved, and the agent's folder it is.
    std::filesystem::path stands;
    std::size_t folder;
    FormKind kind;
    // Whether what follows it in a text is read as the rest of the path ("/lib").
    bool extends;
  };

  void addForms(std::size_t folder, const std::filesystem::path& base,
                const std::filesystem::path& workingFolder);
  void addForm(std::string text, const std::filesystem::path& stands, std::size_t folder,
               FormKind kind, bool extends);
  std::optional<Found> formIn(std::string_view text) const;
  std::optional<Found> linkIn(std::string_view text, bool wholeWord);
  std::optional<Found> within(const std::filesystem::path& path) const;

  std::vector<std::string> folders_;
  // Each folder as written and resolved, with its index.
  std::vector<std::pair<std::filesystem::path, std::size_t>> bases_;
  std::vector<Form> forms_;
  // The forms by what they end with (the last name of the folder's form): a text is searched
  // once for each of these, not once for each form.
  std::map<std::string, std::vector<std::size_t>, std::less<>> byLastName_;
  std::filesystem::path workingFolder_;
  std::filesystem::path home_;
  // Words already resolved in this start.
  std::set<std::string, std::less<>> resolved_;
};

}  // namespace varno
