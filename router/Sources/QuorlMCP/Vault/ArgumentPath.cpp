/*
 * Sorts an argument by its text alone, without touching the disk: an option is first reduced to
 * its value, and what is left is judged by how it begins and what stands before its first slash.
 */
#include "QuorlMCP/Vault/ArgumentPath.hpp"

namespace varno::ArgumentPath {

std::string_view pathPart(std::string_view argument) {
  if (!argument.starts_with('-')) return argument;
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return {};
  return argument.substr(equals + 1);
}

Kind kind(std::string_view argument) {
  const std::string_view part = pathPart(argument);
  if (part.empty() || part.front() == '/' || part.front() == '@') return Kind::none;
  const std::size_t slash = part.find('/');
  if (slash == std::string_view::npos) return Kind::bareWord;
  // Only a colon before the first slash rules a word out: "a:b/c" is none, "a/b:c" a bare word.
  if (part.substr(0, slash).find(':') != std::string_view::npos) return Kind::none;
  const std::string_view first = part.substr(0, slash);
  return first == "." || first == ".." ? Kind::relativePath : Kind::bareWord;
}

}  // namespace varno::ArgumentPath
