/*
 * Turns the words of a command line into one CliCommand and holds the version and usage texts.
 * parse() looks at the first word, checks how many words follow it and fills only the fields that
 * command uses, leaving the others at their defaults. Bad usage is not thrown but returned as a
 * command of kind usageError with the problem in words, so the caller handles it like other kinds.
 * Nothing is run or looked up here: whether a tool, server or topic exists is left to the code
 * that carries out the command.
 */
#include "VarnoCLI/CliCommand.hpp"

#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

CliCommand usageError(std::string problem) {
  CliCommand command;
  command.kind = CliCommand::Kind::usageError;
  command.problem = std::move(problem);
  return command;
}

CliCommand ofKind(CliCommand::Kind kind) {
  CliCommand command;
  command.kind = kind;
  return command;
}

// One line naming the argument that is not JSON and what the parser found wrong with it.
std::string notJsonText(const std::string& argument, const std::string& tool,
                        std::string_view detail) {
  // The parser's own tag ("[json.exception.parse_error.101] ") tells a shell user nothing.
  if (detail.starts_with("[json.exception.")) {
    if (const auto end = detail.find("] "); end != std::string_view::npos) {
      detail.remove_prefix(end + 2);
    }
  }
  return "'" + shownOnOneLine(argument, 60) + "' (the arguments for " + shownOnOneLine(tool, 60) +
         ") is not JSON: " + shownOnOneLine(detail, 200);
}

}  // namespace

std::string cliVersionText() { return std::string("varno ") + VARNO_VERSION + "\n"; }

const std::string& cliUsageText() {
  // Built on the first call and kept for the rest of the program, which is what makes returning a
  // reference valid.
  static const std::string text =
      "Usage: varno <command> [arguments]\n"
      "\n"
      "Reach the MCP tools, skills and help of Varno from a shell, through the same local\n"
      "router (~/.agent/bin/quorl-mcp-router) that agent clients use.\n"
      "\n"
      "Commands:\n"
      "  search \"<query>\"                    find tools by what you want to do\n"
      "  execute <server__tool> ['<json>']   run a tool with a JSON object of arguments\n"
      "  execute read_skill '{\"slug\": \"<slug>\"}'\n"
      "                                      print a skill's full instructions\n"
      "  execute use_server '{\"name\": \"<server>\"}'\n"
      "                                      start a server and list its tools\n"
      "  servers                             list the MCP servers the router can reach\n"
      "  skills                              list the active skills\n"
      "  harvest [name]                      refresh the cached tools of one server, or of all\n"
      "  help-topics                         list the Varno help topics\n"
      "  help-search \"<query>\"               find help topics\n"
      "  help-read <topic>                   print one help topic\n"
      "  --version                           print the version of varno\n"
      "\n"
      "Example:\n"
      "  varno search \"add two numbers\"\n"
      "  varno execute everything__get-sum '{\"a\": 2, \"b\": 3}'\n";
  return text;
}

CliCommand CliCommand::parse(const std::vector<std::string>& arguments) {
  // Has to come first: the next lines read arguments[0] and compute size() - 1, which would wrap
  // around to a huge number for an empty list.
  if (arguments.empty()) return usageError("No command given.");
  const std::string& verb = arguments[0];
  const std::size_t extra = arguments.size() - 1;
  // Words after `help` are ignored, whereas `--version` refuses them.
  if (verb == "help") return ofKind(Kind::help);
  if (verb == "--version") {
    if (extra != 0) return usageError("`varno --version` takes no arguments.");
    return ofKind(Kind::version);
  }
  // A help flag in any position wins over the checks below, so `varno execute --help` shows the
  // usage instead of calling a tool named "--help". Only whole arguments count: a quoted query
  // "what does -h do" is still searched. `varno --version --help` never gets here, as the extra
  // word was refused above.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return ofKind(Kind::help);
  }

  if (verb == "search" || verb == "help-search") {
    CliCommand command = ofKind(verb == "search" ? Kind::search : Kind::helpSearch);
    // The words after the command joined by spaces, so an unquoted query works too.
    command.query = joinText(arguments.begin() + 1, arguments.end(), " ");
    // Reached by `varno search` alone and by `varno search ""`; both join to an empty query.
    if (command.query.empty()) return usageError("`varno " + verb + "` needs a query.");
    return command;
  }
  if (verb == "execute") {
    // One extra word is the tool name, two are the name and the JSON. JSON left unquoted is
    // usually split by the shell: {"a": 2} arrives as two words, which makes three extras and ends
    // here.
    if (extra < 1 || extra > 2) {
      return usageError("`varno execute` needs a tool name and, optionally, a JSON object.");
    }
    CliCommand command = ofKind(Kind::execute);
    command.name = arguments[1];
    // Without a second word the arguments keep their default, an empty object, so a tool that
    // takes none can be run by name alone.
    if (extra == 2) {
      try {
        command.arguments = parseJson(arguments[2]);
      } catch (const JsonParseError& error) {
        return usageError(notJsonText(arguments[2], *command.name, error.what()));
      }
      // Valid JSON of another type, such as 5 or [1, 2], parses without an error and is refused
      // here.
      if (!command.arguments.is_object()) {
        return usageError("The arguments must be a JSON object, e.g. '{\"message\": \"hi\"}'.");
      }
    }
    return command;
  }
  if (verb == "servers" || verb == "skills" || verb == "help-topics") {
    if (extra != 0) return usageError("`varno " + verb + "` takes no arguments.");
    return ofKind(verb == "servers"  ? Kind::servers
                  : verb == "skills" ? Kind::skills
                                     : Kind::helpTopics);
  }
  if (verb == "harvest") {
    if (extra > 1) return usageError("`varno harvest` takes at most one server name.");
    CliCommand command = ofKind(Kind::harvest);
    // With no server named, `name` stays empty, which stands for every active server.
    if (extra == 1) command.name = arguments[1];
    return command;
  }
  if (verb == "help-read") {
    if (extra != 1) return usageError("`varno help-read` needs one topic.");
    CliCommand command = ofKind(Kind::helpRead);
    command.name = arguments[1];
    return command;
  }
  // Commands are matched exactly, including case, so `varno Search` ends here too.
  return usageError("Unknown command \"" + verb + "\".");
}

}  // namespace varno
