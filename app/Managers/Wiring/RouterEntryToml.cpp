/*
 * Edits a TOML client's configuration as lines of text, then has the parser check the outcome, so
 * the user's comments and layout need not be regenerated. Wiring swaps all server tables for the
 * router's block; unwiring takes the router out and brings the backup's servers back beside
 * today's. The verified functions, unwiredText and withRouterVariables throw when a result fails
 * its check, whereas wiredText, withoutRouterTables and migratedLegacyTables return their edit
 * unchecked. A byte-order mark is set aside before the lines are edited and put back in front
 * afterwards.
 */
#include "Managers/Wiring/RouterEntryToml.hpp"

#include <vector>

#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::RouterEntryToml {
namespace {

// Written headers and the names to remove both come from here, so the two are spelled alike.
std::string tableOf(std::string_view key) { return "mcp_servers." + TomlLines::key(key); }

// A text that yields no server list counts as listing nothing, so a false result does not show
// that the text could be parsed.
bool listsServer(std::string_view text, std::string_view name) {
  for (const auto& server :
       TomlDocument::servers(text).value_or(std::vector<TomlDocument::Server>())) {
    if (server.name == name) return true;
  }
  return false;
}

// Text is quoted while flags and integers stand bare, which keeps the string "true" apart from the
// boolean true.
std::string valueText(const WiringEntryValue& value) {
  if (const auto* text = value.asString()) return TomlLines::quoted(*text);
  if (const auto* flag = value.asBool()) return *flag ? "true" : "false";
  return std::to_string(*value.asInt());
}

// The text's lines ended with `ending` in place of "\n".
std::string withLineEnding(std::string_view text, std::string_view ending) {
  // Expects bare "\n" endings: with "\r\n" as the ending, a "\r\n" already in the text would
  // become "\r\r\n".
  if (ending == "\n") return std::string(text);
  std::string converted;
  for (const char c : text) {
    if (c == '\n') {
      converted += ending;
    } else {
      converted += c;
    }
  }
  return converted;
}

// `kept` (trimmed) and `appended` (lines ending in "\n") joined by a blank line, in the line
// ending of `original`, ending in one line break.
std::string joined(std::string_view original, std::string_view kept, std::string_view appended) {
  // The ending is read from the original because the kept part may have no line left to show it.
  const auto ending = TomlLines::lineEnding(original);
  const auto rest = trimWhitespaceAndNewlines(kept);
  const auto tail = trimWhitespaceAndNewlines(appended);
  std::string text(rest);
  if (!tail.empty()) {
    // "a = 1" and "[t]" give "a = 1", an empty line, "[t]" and a final break. With nothing kept,
    // the tables start the text; with both parts empty, the result is empty.
    if (!text.empty()) text += std::string(ending) + std::string(ending);
    text += withLineEnding(tail, ending);
  }
  if (!text.empty()) text += ending;
  return text;
}

// Whether `today` is, byte for byte, what the wiring wrote over `backup`: the backup without
// its server tables, then the router's tables as the wiring writes them, with today's router
// command and PATH.
bool isWiredFormOf(std::string_view today, std::string_view backup) {
  const auto servers = TomlDocument::servers(today);
  if (!servers) return false;
  for (const auto& server : *servers) {
    if (server.name != RouterKeys::current) continue;
    const auto path = server.env.find("PATH");
    // The wiring writes a command and an env table holding PATH alone, so an entry that differs
    // has been edited since.
    if (!server.command || path == server.env.end() || server.env.size() != 1) return false;
    // The command, PATH and variable list come from today's entry, so a router whose path was
    // updated after the wiring still matches.
    return today == wiredText(backup, *server.command, path->second, {}, server.envVars);
  }
  return false;
}

std::string envVarsLine(const std::vector<std::string>& envVars) {
  std::string line = "env_vars = [";
  for (std::size_t i = 0; i < envVars.size(); ++i) {
    if (i > 0) line += ", ";
    line += TomlLines::quoted(envVars[i]);
  }
  return line + "]";
}

}  // namespace

std::string block(std::string_view routerPath, std::string_view loginPath,
                  const std::map<std::string, WiringEntryValue>& extra,
                  const std::vector<std::string>& envVars) {
  const auto table = tableOf(RouterKeys::current);
  std::string text = "[" + table + "]\n";
  text += "command = " + TomlLines::quoted(routerPath) + "\n";
  text += "args = []\n";
  if (!envVars.empty()) text += envVarsLine(envVars) + "\n";
  for (const auto& [key, value] : extra) {
    text += TomlLines::key(key) + " = " + valueText(value) + "\n";
  }
  // In TOML a key belongs to the header above it, so the env table has to follow the router's own
  // keys, the extra ones included.
  text += "\n[" + table + ".env]\n";
  // No line break ends the block; joined adds it.
  text += "PATH = " + TomlLines::quoted(loginPath);
  return text;
}

std::string wiredText(std::string_view existing, std::string_view routerPath,
                      std::string_view loginPath,
                      const std::map<std::string, WiringEntryValue>& extra,
                      const std::vector<std::string>& envVars) {
  const auto mark = TomlLines::byteOrderMark(existing);
  existing.remove_prefix(mark.size());
  // Other servers' tables go as well, not just an earlier router entry. Unwiring gets them back
  // from the backup.
  const auto kept = TomlLines::removeTables(existing, "mcp_servers");
  return std::string(mark) +
         joined(existing, kept, block(routerPath, loginPath, extra, envVars));
}

std::string verifiedWiredText(std::string_view existing, const std::filesystem::path& file,
                              std::string_view routerPath, std::string_view loginPath,
                              const std::map<std::string, WiringEntryValue>& extra,
                              const std::vector<std::string>& envVars) {
  // Both refusals come before any rewriting: invalid TOML is reported as unparseable, while valid
  // TOML with servers in a form the line edits cannot handle is an unsafe rewrite.
  if (const auto error = TomlDocument::parseError(existing)) {
    throw WiringError::unparseableConfig(file.filename().string(), file.string(), "mcp_servers",
                                         "it isn't valid TOML (" + *error + ")");
  }
  if (const auto form = TomlDocument::unrewritableServers(existing)) {
    throw WiringError::unsafeRewrite(file.string(), *form);
  }
  auto text = wiredText(existing, routerPath, loginPath, extra, envVars);
  const auto router = block(routerPath, loginPath, extra, envVars);
  // The router's block is the sole source of expected servers, since the ones listed before are
  // meant to be gone.
  const TomlDocument::ExpectedServers expected{{router}, true};
  if (const auto problem = TomlDocument::rewriteProblem(existing, text, expected)) {
    throw WiringError::unsafeRewrite(file.string(), *problem);
  }
  return text;
}

std::optional<std::string> routerCommand(std::string_view text) {
  const auto servers = TomlDocument::servers(text);
  if (!servers) return std::nullopt;
  // Keys form the outer loop, so when several router entries exist the order of RouterKeys::all
  // decides, not their order in the file.
  for (const auto key : RouterKeys::all) {
    for (const auto& server : *servers) {
      if (server.name == key) return server.command.value_or("");
    }
  }
  return std::nullopt;
}

bool holdsOtherServers(std::string_view text) {
  for (const auto& server :
       TomlDocument::servers(text).value_or(std::vector<TomlDocument::Server>())) {
    if (!RouterKeys::isRouterKey(server.name)) return true;
  }
  return false;
}

// Goes by the parsed servers, so a router key that merely appears in a comment or a string does
// not count.
bool containsRouterTable(std::string_view text) {
  for (const auto key : RouterKeys::all) {
    if (listsServer(text, key)) return true;
  }
  return false;
}

std::string withoutRouterTables(std::string_view text) {
  const auto mark = TomlLines::byteOrderMark(text);
  std::string result(text.substr(mark.size()));
  for (const auto key : RouterKeys::all) result = TomlLines::removeTables(result, tableOf(key));
  return std::string(mark) + result;
}

std::optional<std::string> verifiedWithoutRouter(std::string_view text,
                                                 const std::filesystem::path& file) {
  // nullopt means there was nothing to remove, which includes a text that cannot be parsed; a
  // removal that goes wrong throws instead.
  if (!containsRouterTable(text)) return std::nullopt;
  auto result = withoutRouterTables(text);
  const TomlDocument::ExpectedServers expected{{text}, false};
  if (const auto problem = TomlDocument::rewriteProblem(text, result, expected)) {
    throw WiringError::unsafeRewrite(file.string(), *problem);
  }
  return result;
}

// Tries the most faithful result first: the backup's own lines, then its servers written out from
// the parsed form, then today's text without the router. A failed check on the first two moves on
// to the next candidate; on the last it throws.
std::optional<std::string> unwiredText(std::string_view today, std::string_view backup,
                                       const std::filesystem::path& file) {
  const auto current = TomlDocument::servers(today);
  if (!current) return std::nullopt;
  // The rewrite works after the byte-order mark, and today's comes back in front.
  const auto mark = TomlLines::byteOrderMark(today);
  today.remove_prefix(mark.size());
  backup.remove_prefix(TomlLines::byteOrderMark(backup).size());
  const auto marked = [&mark](std::string text) { return std::string(mark) + std::move(text); };

  // Servers the client (or the user) listed after the wiring stay as they are now.
  std::vector<std::string> listedToday;
  for (const auto& server : *current) {
    if (!RouterKeys::isRouterKey(server.name)) listedToday.push_back(server.name);
  }
  const auto kept = withoutRouterTables(today);
  const TomlDocument::ExpectedServers expected{{today, backup}, false};

  // The backup's own lines first, so its comments come back too; then the same servers as the
  // parser reads them, for forms the lines cannot carry over.
  std::vector<std::string> excluded;
  // Names listed today are left out of what the backup supplies, so no server is defined twice and
  // today's definition stays. If today lists a and the router, and the backup lists a and b, just
  // b is taken from the backup.
  for (const auto& name : listedToday) excluded.push_back(tableOf(name));
  for (const auto key : RouterKeys::all) excluded.push_back(tableOf(key));
  if (TomlDocument::servers(backup)) {
    for (const auto& tables : {TomlLines::tablesUnder(backup, "mcp_servers", excluded),
                               TomlDocument::serverTables(backup, listedToday)}) {
      auto text = joined(today, kept, tables);
      if (TomlDocument::rewriteProblem(today, text, expected)) continue;
      // The backup's own bytes come back only when today's text is exactly what the wiring
      // wrote over it: the user's edits since (a changed comment, say) weigh more than the
      // backup's layout.
      if (!isWiredFormOf(today, backup)) return marked(std::move(text));
      std::string restored(backup);
      try {
        // The backup of a file wired twice holds a router entry itself, which must not return.
        // Without one, the backup is used as it stands.
        if (auto unwired = verifiedWithoutRouter(backup, file)) restored = std::move(*unwired);
      } catch (const WiringError&) {
        // Failing to clean the backup is no error here, because the joined text has already passed
        // its check.
        return marked(std::move(text));
      }
      // The backup's bytes must agree with the checked text before they replace it.
      if (!TomlDocument::rewriteProblem(text, restored, {{{text}, true}})) {
        return marked(std::move(restored));
      }
      return marked(std::move(text));
    }
  }
  // Reached when the backup cannot be parsed or neither form of its servers passed, so today's
  // text alone is what the result is measured against.
  auto text = joined(today, kept, "");
  if (const auto problem = TomlDocument::rewriteProblem(today, text, {{{today}, false}})) {
    throw WiringError::unsafeRewrite(file.string(), *problem);
  }
  return marked(std::move(text));
}

std::optional<std::string> withRouterVariables(std::string_view text,
                                               const std::vector<std::string>& envVars,
                                               const std::filesystem::path& file) {
  const auto servers = TomlDocument::servers(text);
  if (!servers) return std::nullopt;
  const TomlDocument::Server* router = nullptr;
  for (const auto& server : *servers) {
    if (server.name == RouterKeys::current) router = &server;
  }
  // The lists are compared in order, so ["A", "B"] against ["B", "A"] counts as a change and is
  // rewritten.
  if (!router || router->envVars == envVars) return std::nullopt;

  const auto mark = TomlLines::byteOrderMark(text);
  const auto body = text.substr(mark.size());
  const auto table = tableOf(RouterKeys::current);
  const auto key = table + ".env_vars";
  // The old list goes wherever it stood; the new one follows the args, where the wiring
  // writes it, so that the file stays in the wiring's own form.
  const auto kept = TomlLines::removeTables(body, key);
  const auto lines = TomlLines::scan(kept);
  std::optional<std::size_t> after;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.kind == TomlLines::Line::Kind::header && line.name == table) after = i;
    if (after && line.kind == TomlLines::Line::Kind::keyValue && line.name == table + ".args") {
      after = i;
    }
    if (after && line.kind == TomlLines::Line::Kind::continuation && lines[line.owner].name ==
                                                                          table + ".args") {
      after = i;
    }
  }
  // A router that is parsed but has no table header of its own offers no place to insert the list,
  // so the text is left alone.
  if (!after) return std::nullopt;
  const auto ending = TomlLines::lineEnding(body);
  // The lines are joined with "\n" alone, so in a "\r\n" file the inserted line has to bring its
  // own "\r".
  const std::string_view carriage = ending == "\r\n" ? "\r" : "";
  std::string result(mark);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += '\n';
    result += lines[i].text;
    // An empty list writes no line, which leaves the old env_vars removed.
    if (i == *after && !envVars.empty()) {
      result += "\n" + envVarsLine(envVars) + std::string(carriage);
    }
  }
  auto expected = *servers;
  for (auto& server : expected) {
    if (server.name == RouterKeys::current) server.envVars = envVars;
  }
  // The new text must parse to the same servers in the same order, with nothing but the router's
  // variables changed. That comparison covers the servers, so rewriteProblem is given no
  // expectation for them.
  const auto changed = TomlDocument::servers(result);
  if (!changed || *changed != expected ||
      TomlDocument::rewriteProblem(text, result, std::nullopt)) {
    throw WiringError::unsafeRewrite(file.string(), "the router's env_vars can't be rewritten");
  }
  return result;
}

TomlLines::Renamed migratedLegacyTables(std::string_view text) {
  const auto mark = TomlLines::byteOrderMark(text);
  text.remove_prefix(mark.size());
  const auto current = tableOf(RouterKeys::current);
  TomlLines::Renamed result{std::string(text), false};
  // Each round looks at the result of the one before. With two legacy entries and no current one,
  // the first is renamed to the current key, and the second then finds that key taken and is
  // removed.
  for (const auto key : RouterKeys::legacy) {
    if (!listsServer(result.text, key)) continue;
    const auto legacy = tableOf(key);
    if (listsServer(result.text, RouterKeys::current)) {
      result.text = TomlLines::removeTables(result.text, legacy);
      result.changed = true;
    } else {
      auto renamed = TomlLines::renameTablePrefix(result.text, legacy, current);
      result.text = std::move(renamed.text);
      result.changed = result.changed || renamed.changed;
    }
  }
  result.text.insert(0, mark);
  return result;
}

}  // namespace varno::RouterEntryToml
