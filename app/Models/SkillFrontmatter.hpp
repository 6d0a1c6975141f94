#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Reads the header of a skill file in either of its two forms: a YAML-like front matter between
// two "---" lines (skills written by hand, by outside sources and the built-in ones), or an HTML
// comment from "<!--" to "-->" with one key and value per line (the form the application
// writes). A pure function over text; it never fails: text without a recognised header is all
// body.
//
// A CR LF pair is one line break in both forms, so a file saved with Windows line ends reads
// like the same file with LF line ends and its body is handed on with LF breaks.
struct SkillFrontmatter {
  struct Parsed {
    // "name" in the YAML form, "title" in the comment form.
    std::optional<std::string> name;
    std::optional<std::string> description;
    // Absent without a "tags" key; empty when the key yields no tag.
    std::optional<std::vector<std::string>> tags;
    // Absent without an "active" key; true exactly for "true" in any letter case.
    std::optional<bool> active;
    // The text after the header, trimmed of white space and line breaks at both ends.
    std::string body;

    friend bool operator==(const Parsed&, const Parsed&) = default;
  };

  // The header is recognised only at the very first characters: a blank line, a space or a
  // byte-order mark before "---" or "<!--" makes the whole text body.
  static Parsed parse(std::string_view content);
};

}  // namespace varno
