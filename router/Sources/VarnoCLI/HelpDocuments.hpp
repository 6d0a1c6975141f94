#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varno {

// A help question that cannot be answered: no documents installed, an unknown topic.
class HelpDocumentsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's help documents as the command-line tool reads them: one markdown file per
// topic, `<topic id>.md`, in <home>/.agent/help/varno/app-help (the application installs them).
class HelpDocuments {
 public:
  struct Topic {
    std::string id;     // the file name without ".md"
    std::string title;  // its first "# " heading, else the id
  };

  explicit HelpDocuments(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // <home>/.agent/help/varno/app-help.
  static std::filesystem::path defaultFolder();

  // Every topic, sorted by id. Throws HelpDocumentsError when the folder is missing.
  std::vector<Topic> topics() const;
  // One topic's text; `topic` may carry the ".md" ending. Throws HelpDocumentsError for a topic
  // that is not one plain name of an existing document.
  std::string read(const std::string& topic) const;

  // The texts the three help commands print.
  std::string topicsText() const;
  std::string searchText(const std::string& query) const;

 private:
  struct Document {
    Topic topic;
    std::string text;
  };

  void requireFolder() const;
  // Every readable document, sorted by id, each read once. Throws like topics().
  std::vector<Document> documents() const;

  std::filesystem::path folder_;
};

}  // namespace varno
