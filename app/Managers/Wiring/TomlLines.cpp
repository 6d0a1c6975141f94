#include "Managers/Wiring/TomlLines.hpp"

#include <cstdio>

namespace varno::TomlLines {
namespace {

template <typename Line>
std::string join(const std::vector<Line>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

std::string_view trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::string> tableHeader(std::string_view line) {
  const auto trimmed = trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']' ||
      trimmed.starts_with("[[")) {
    return std::nullopt;
  }
  return std::string(trimmed.substr(1, trimmed.size() - 2));
}

std::optional<std::string> arrayTableHeader(std::string_view line) {
  const auto trimmed = trim(line);
  if (trimmed.size() < 4 || !trimmed.starts_with("[[") || !trimmed.ends_with("]]")) {
    return std::nullopt;
  }
  return std::string(trimmed.substr(2, trimmed.size() - 4));
}

bool isUnder(std::string_view name, std::string_view prefix) {
  return name == prefix ||
         (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
}

std::string removeTables(std::string_view text, std::string_view headerPrefix) {
  std::vector<std::string_view> kept;
  bool dropping = false;
  for (const auto line : split(text)) {
    auto header = tableHeader(line);
    if (!header) header = arrayTableHeader(line);
    if (header) {
      dropping = isUnder(*header, headerPrefix);
      if (dropping) continue;
      kept.push_back(line);
    } else if (!dropping) {
      kept.push_back(line);
    }
  }
  auto result = join(kept);
  while (result.ends_with("\n\n")) result.pop_back();
  return result;
}

Renamed renameTablePrefix(std::string_view text, std::string_view from, std::string_view to) {
  Renamed renamed;
  std::vector<std::string> lines;
  for (const auto line : split(text)) {
    const auto indent = line.substr(0, line.find_first_not_of(" \t"));
    if (auto name = tableHeader(line); name && isUnder(*name, from)) {
      lines.push_back(std::string(indent) + "[" + std::string(to) + name->substr(from.size()) +
                      "]");
      renamed.changed = true;
    } else if (auto array = arrayTableHeader(line); array && isUnder(*array, from)) {
      lines.push_back(std::string(indent) + "[[" + std::string(to) + array->substr(from.size()) +
                      "]]");
      renamed.changed = true;
    } else {
      lines.emplace_back(line);
    }
  }
  renamed.text = join(lines);
  return renamed;
}

std::string quoted(std::string_view value) {
  std::string text = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"') {
      text += "\\\"";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  text += '"';
  return text;
}

std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return std::string(value.substr(1, value.size() - 2));
  }
  return std::string(value);
}

std::optional<std::pair<std::string, std::string>> keyValue(std::string_view line) {
  const auto trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(trim(trimmed.substr(0, equals))),
                   std::string(trim(trimmed.substr(equals + 1)))};
}

std::vector<std::string_view> bracketedPieces(std::string_view value, char open, char close) {
  std::vector<std::string_view> pieces;
  const auto first = value.find(open);
  const auto last = value.rfind(close);
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
    return pieces;
  }
  auto inner = value.substr(first + 1, last - first - 1);
  for (;;) {
    const auto comma = inner.find(',');
    pieces.push_back(inner.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    inner.remove_prefix(comma + 1);
  }
}

std::vector<std::string> oneLineArray(std::string_view value) {
  std::vector<std::string> elements;
  for (const auto piece : bracketedPieces(value, '[', ']')) {
    if (const auto element = trim(piece); !element.empty()) elements.push_back(unquoted(element));
  }
  return elements;
}

}  // namespace varno::TomlLines
