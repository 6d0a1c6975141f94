/*
 * Lists, reads and searches the help topics kept as markdown files in one folder. documents() does
 * the scanning: it loads the usable files and sorts them by id, and the topic list and the search
 * are both built from its result, while read() goes straight to a single file. Nothing is cached,
 * so each call sees the folder as it is at that moment. A missing folder or an unknown topic is
 * thrown as HelpDocumentsError, but a listing or search that finds nothing returns a sentence
 * saying so.
 */
#include "VarnoCLI/HelpDocuments.hpp"

#include <algorithm>
#include <map>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Ranking/SemanticSearchResult.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Counted in grapheme clusters and applied to the body alone; the title is added on top of it.
constexpr std::size_t kSearchedCharacters = 2000;
constexpr int kSearchResults = 5;
constexpr std::string_view kExtension = ".md";

std::string titleOf(const std::string& text, const std::string& fallback) {
  for (const std::string_view line : splitLines(text)) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(line);
    // Only a first-level heading matches: "# Setup" gives "Setup", while "## Setup" does not
    // match. A lone "# " is trimmed to "#" and is passed over, so the title is never empty here.
    if (trimmed.starts_with("# ")) return std::string(trimWhitespaceAndNewlines(trimmed.substr(2)));
  }
  return fallback;
}

// A file that is absent, cannot be read or is not UTF-8 gives nullopt instead of an exception, so
// one bad document does not stop the whole listing.
std::optional<std::string> readText(const std::filesystem::path& file) {
  try {
    auto text = readFileIfExists(file);
    if (text && isValidUtf8(*text)) return text;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path HelpDocuments::defaultFolder() {
  return homeFolder() / ".agent" / "help" / "varno" / "app-help";
}

void HelpDocuments::requireFolder() const {
  std::error_code error;
  // The error_code form returns false instead of throwing, so a folder that cannot be examined
  // gets the same message as a missing one.
  if (!std::filesystem::is_directory(folder_, error)) {
    throw HelpDocumentsError("The Varno help documents are not installed (" + folder_.string() +
                             " is missing). Open the Varno app once to install them.");
  }
}

std::vector<HelpDocuments::Document> HelpDocuments::documents() const {
  requireFolder();
  std::vector<Document> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    // A file named just ".md" is skipped because its id would be empty.
    if (!name.ends_with(kExtension) || name.size() == kExtension.size()) continue;
    if (!entry.is_regular_file(error)) continue;
    const std::string id = name.substr(0, name.size() - kExtension.size());
    auto text = readText(entry.path());
    if (!text) continue;
    // The title has to be taken before the next line moves the text away.
    Topic topic{id, titleOf(*text, id)};
    found.push_back({std::move(topic), std::move(*text)});
  }
  // Directory iteration has no defined order; sorting keeps the output the same from run to run.
  std::sort(found.begin(), found.end(),
            [](const Document& a, const Document& b) { return a.topic.id < b.topic.id; });
  return found;
}

std::vector<HelpDocuments::Topic> HelpDocuments::topics() const {
  std::vector<Topic> all;
  for (Document& document : documents()) all.push_back(std::move(document.topic));
  return all;
}

std::string HelpDocuments::read(const std::string& topic) const {
  requireFolder();
  std::string id = topic;
  // Removes one ending at most: "x.md" becomes "x", and "x.md.md" becomes "x.md".
  if (id.ends_with(kExtension)) id.resize(id.size() - kExtension.size());
  // The id must be a plain name before it is joined to the folder: an id with separators could
  // lead elsewhere, and an absolute path would replace folder_ altogether.
  if (isPlainPathComponent(id)) {
    if (auto text = readText(folder_ / (id + std::string(kExtension)))) return *text;
  }
  throw HelpDocumentsError("Unknown help topic \"" + topic +
                           "\". Run `varno help-topics` to list the topics.");
}

std::string HelpDocuments::topicsText() const {
  const auto all = topics();
  if (all.empty()) return "No Varno help topics are installed.";
  std::string text = "Varno help topics (read one with `varno help-read <topic>`):\n";
  for (const Topic& topic : all) text += "\n- " + topic.id + " \u2014 " + topic.title;
  return text;
}

std::string HelpDocuments::searchText(const std::string& query) const {
  std::vector<IndexableTool> items;
  std::map<std::string, std::string> titles;
  // The text found while listing, not a second read by id: the id of "x.md.md" is "x.md", which
  // read() would take for the file "x.md".
  for (const auto& [topic, body] : documents()) {
    items.emplace_back(topic.id, topic.title + " " + graphemePrefix(body, kSearchedCharacters),
                       "help", "{}", 0);
    // Keyed by the id, which is also given to the index as the item's name, so a result can be led
    // back to its title below.
    titles[topic.id] = topic.title;
  }
  SemanticIndexSimulator index;
  index.loadTools(std::move(items));
  auto results = index.search(query, kSearchResults);
  // The index ranks every topic; one that shares nothing with the query scores 0 % and is no
  // match at all.
  std::erase_if(results, [](const SemanticSearchResult& result) {
    // Tests the rounded figure that is printed, so no line can show "(0%)". This runs after the
    // search has applied its limit of 5, so fewer results may remain.
    return confidencePercent(result.confidence) == 0;
  });
  if (results.empty()) return "No help topics match \"" + query + "\".";
  std::string text = "Help topics matching \"" + query +
                     "\" (read one with `varno help-read "
                     "<topic>`):\n";
  for (const SemanticSearchResult& result : results) {
    text += "\n- " + result.tool.name + " (" +
            std::to_string(confidencePercent(result.confidence)) + "%) \u2014 " +
            titles[result.tool.name];
  }
  return text;
}

}  // namespace varno
