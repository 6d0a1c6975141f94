#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One invocation of the `varno` command-line tool, as read from its arguments.
struct CliCommand {
  enum class Kind {
    search,      // search_tools {query}
    execute,     // execute_tool {name, arguments}
    servers,     // list_servers
    skills,      // list_skills
    harvest,     // harvest one server (name) or every active one
    helpTopics,  // list the help documents
    helpSearch,  // rank the help documents against query
    helpRead,    // print one help document (name)
    help,        // --help: the usage text on standard output
    version,     // --version: the program's name and version on standard output
    usageError,  // bad usage: `problem` and the usage text on standard error
  };

  Kind kind = Kind::help;
  std::string query;
  std::optional<std::string> name;
  AnyCodable arguments = AnyCodable::object();
  std::string problem;

  // `arguments` are those after the program path.
  static CliCommand parse(const std::vector<std::string>& arguments);
};

// "varno <version>" and a line feed.
std::string cliVersionText();

// The short usage text, ending with a line feed.
const std::string& cliUsageText();

}  // namespace varno
