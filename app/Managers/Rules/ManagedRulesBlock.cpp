#include "Managers/Rules/ManagedRulesBlock.hpp"

namespace varno::managedRulesBlock {
namespace {

// The line that starts at `offset`, without its line break (a CRLF ending included).
std::string_view lineAt(std::string_view text, std::size_t offset, std::size_t& next) {
  const auto feed = text.find('\n', offset);
  next = feed == std::string_view::npos ? text.size() : feed + 1;
  auto line = text.substr(offset, (feed == std::string_view::npos ? text.size() : feed) - offset);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trimLeadingLines(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<Location> find(std::string_view text) {
  std::optional<std::size_t> begin;
  std::size_t bodyStart = 0;
  for (std::size_t offset = 0, next = 0; offset < text.size(); offset = next) {
    const auto line = lineAt(text, offset, next);
    if (!begin) {
      if (line == kBeginMarker) {
        begin = offset;
        bodyStart = next;
      }
    } else if (line == kEndMarker) {
      return Location{*begin, next, std::string(text.substr(bodyStart, offset - bodyStart))};
    }
  }
  return std::nullopt;
}

std::string withoutBlock(std::string_view text, const Location& block) {
  const auto before = trimEnd(text.substr(0, block.begin));
  const auto after = trimEnd(trimLeadingLines(text.substr(block.end)));
  std::string result(before);
  if (!before.empty() && !after.empty()) result += "\n\n";
  result += after;
  if (!result.empty()) result += '\n';
  return result;
}

}  // namespace varno::managedRulesBlock
