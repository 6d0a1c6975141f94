#include "Managers/Wiring/TomlServerTables.hpp"

#include <set>

#include "Managers/Wiring/TomlLines.hpp"

namespace varno::TomlServerTables {
namespace {

constexpr std::string_view serversTable = "mcp_servers";

std::vector<std::string> splitName(std::string_view name) {
  std::vector<std::string> parts;
  for (;;) {
    const auto dot = name.find('.');
    parts.emplace_back(name.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    name.remove_prefix(dot + 1);
  }
}

// Where the keys of the lines below the current header go.
enum class Section { none, own, env, headers, skipped };

// The pairs of an inline table written on one line ("{ A = "1", "B" = "2" }"), by the same
// rule as a one-line array: split at every ",", keys and values unquoted.
std::map<std::string, std::string> oneLineInlineTable(std::string_view value) {
  std::map<std::string, std::string> pairs;
  for (const auto piece : TomlLines::bracketedPieces(value, '{', '}')) {
    if (auto pair = TomlLines::keyValue(piece)) {
      pairs[TomlLines::unquoted(pair->first)] = TomlLines::unquoted(pair->second);
    }
  }
  return pairs;
}

class Reader {
 public:
  explicit Reader(Reading reading) : reading_(reading) {}

  void line(std::string_view line) {
    if (auto name = TomlLines::tableHeader(line)) {
      header(*name);
    } else if (TomlLines::arrayTableHeader(line)) {
      // An array of tables belongs to no server: its keys must not land in the one above it.
      section_ = Section::none;
    } else if (section_ != Section::none && section_ != Section::skipped) {
      if (auto pair = TomlLines::keyValue(line)) keyValue(pair->first, pair->second);
    }
  }

  std::vector<Server> servers() && {
    std::vector<Server> listed;
    for (const auto& name : order_) listed.push_back(std::move(servers_[name]));
    return listed;
  }

 private:
  void header(const std::string& name) {
    section_ = Section::none;
    if (name == serversTable || !TomlLines::isUnder(name, serversTable)) return;
    const auto parts = splitName(name);
    if (parts[1].empty()) return;
    const bool import = reading_ == Reading::import;
    if (parts.size() == 2) {
      select(parts[1], true, Section::own);
    } else if (parts[2] == "env" && (parts.size() == 3 || import)) {
      select(parts[1], false, Section::env);
    } else if (import && parts[2] == "headers" && parts.size() == 3) {
      select(parts[1], false, Section::headers);
    } else if (import) {
      select(parts[1], true, Section::own);
    } else {
      select(parts[1], false, Section::skipped);
    }
  }

  // Makes `name` the current server, listing it when `lists` and it is not listed yet. A
  // server's keys are kept even before it is listed, since TOML lets a sub-table come first.
  void select(const std::string& name, bool lists, Section section) {
    section_ = section;
    auto [found, added] = servers_.try_emplace(name);
    if (added) found->second.name = name;
    current_ = &found->second;
    if (lists && !listed_.count(name)) {
      listed_.insert(name);
      order_.push_back(name);
    }
  }

  void keyValue(const std::string& key, const std::string& value) {
    auto& server = *current_;
    switch (section_) {
      case Section::env:
        server.env[key] = TomlLines::unquoted(value);
        return;
      case Section::headers:
        server.headers[key] = TomlLines::unquoted(value);
        return;
      case Section::own:
        break;
      case Section::none:
      case Section::skipped:
        return;
    }
    if (key == "command") {
      server.command = TomlLines::unquoted(value);
    } else if (key == "args") {
      server.args = TomlLines::oneLineArray(value);
    } else if (reading_ == Reading::import && key == "url") {
      server.url = TomlLines::unquoted(value);
    } else if (reading_ == Reading::import && key == "headers") {
      for (auto& [name, text] : oneLineInlineTable(value)) server.headers[name] = text;
    }
  }

  Reading reading_;
  Section section_ = Section::none;
  Server* current_ = nullptr;
  std::map<std::string, Server> servers_;  // every server a header named, listed or not
  std::set<std::string> listed_;
  std::vector<std::string> order_;  // the listed servers, in the order first listed
};

}  // namespace

std::vector<Server> read(std::string_view text, Reading reading) {
  Reader reader(reading);
  for (const auto line : TomlLines::split(text)) reader.line(line);
  return std::move(reader).servers();
}

}  // namespace varno::TomlServerTables
