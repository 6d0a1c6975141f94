#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::SkillTextEdit {

// The description as one YAML scalar of a skill's front matter: line feeds become spaces, the
// ends are trimmed, and a value YAML would read as something else (it holds ": ", or begins with
// "#", a quote or "- ") is double-quoted with a backslash before each double quote in it.
std::string yamlDescription(std::string_view description);

// The skill file `text` with `body` in place of its body (what follows a comment header or YAML
// front matter, or the whole text without one): the header and the white space around the body
// stay as they are. With a `description`, the header's description is set to it as well, in the
// header's own form; a file without a header gets a comment header holding only the
// description. nullopt when the header cannot take it as one line (a YAML block or continued
// value, a text a comment header cannot hold).
std::optional<std::string> withBody(std::string_view text, std::string_view body,
                                    const std::optional<std::string>& description = std::nullopt);

}  // namespace varno::SkillTextEdit
