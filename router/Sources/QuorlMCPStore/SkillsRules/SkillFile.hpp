#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/SkillsRules/Skill.hpp"

namespace varno::skillfile {

// The skill file format shared by every part of the system: the store writes one header form
// (an HTML comment holding title, a description when there is one, active and tags) and reads
// two (that comment block and a `---` front-matter block), plus files with no header at all.
//
// The header reader is deliberately lenient: it never fails, lines it does not understand are
// ignored, and missing keys take defaults, because skill files are edited by hand and come from
// many sources.

// Header keys (lower-cased) and their values, and the body after the header.
struct Metadata {
  std::map<std::string, std::string> metadata;
  std::string body;
};

// Splits a skill file into its header keys and its body (trimmed at both ends).
Metadata parseSkillMetadata(std::string_view content);

// Reads `key: value` lines into a map; later keys replace earlier ones. A value that starts
// with ">" (folded) or "|" (literal) takes the following lines indented deeper than the key.
std::map<std::string, std::string> parseYAMLishLines(const std::vector<std::string_view>& lines);

// Turns the lines of a block value into text; `mode` is '>' (folded) or anything else (literal).
std::string processBlock(const std::vector<std::string_view>& lines, char mode);

// Removes one pair of matching double or single quotation marks around a trimmed value.
std::string stripQuotes(std::string_view value);

// Reads a tags value: "a, b", "[a, b]" or "['a', \"b\"]"; empty items are dropped.
std::vector<std::string> parseTags(std::string_view value);

// The file stem a skill of this title is stored under: lower-cased, blanks turned into "-",
// and everything except ASCII letters, digits, "_" and "-" removed. May be empty.
std::string skillSlug(std::string_view title);

// The exact bytes the store writes for a skill: the comment header, one empty line, then the
// body with no line feed added. The header holds a `description` line only when one is given.
// A body that already starts with a comment header loses it (and the white space after it), so
// rewriting a skill never stacks two headers.
std::string skillFileText(std::string_view title, bool active, const std::vector<std::string>& tags,
                          std::string_view body,
                          const std::optional<std::string>& description = std::nullopt);

// The file with its header's `active` value set and every other byte kept: the header keeps its
// form (comment or `---` block), its other lines and its line ends. A header without an `active`
// line gets one before its closing line; a file without a header gets a comment header holding
// only `active`, which leaves its title and description as they were read.
std::string withActiveValue(std::string_view content, bool active);

// Reads a whole skill file. The title comes from the header's `title`, else its `name`, else
// `fileBaseName`. The slug is `fileBaseName`, the file's stem, so a skill is found, changed and
// deleted by the name it is listed under whatever its title. The description is always
// present: the header's, else the body's first line of prose, else kDefaultSkillDescription.
Skill parseSkill(std::string_view content, std::string_view fileBaseName);

// What a skill shows when neither its header nor its body offers a description.
inline constexpr std::string_view kDefaultSkillDescription = "Description details";

}  // namespace varno::skillfile
