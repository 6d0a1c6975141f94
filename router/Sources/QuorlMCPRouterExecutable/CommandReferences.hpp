#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::CommandReferences {

// Where a `${vault:NAME}` reference of a vault_inject command stands, as the shell (zsh) reads
// the command: each place takes the value its own way, so that the value arrives as one piece of
// the word or text the reference stood in, and never as shell code.
enum class Place {
  // Unquoted: a quoted expansion, one word ("${V}").
  code,
  // In double quotes, in a here-document that expands, or in a comment: an expansion ("${V}"
  // without quotes of its own).
  doubleQuoted,
  // In single quotes: the quotes are closed, the value given in double quotes and opened again
  // ('…'"${V}"'…').
  singleQuoted,
  // In $'…': likewise ($'…'"${V}"$'…').
  dollarQuoted,
  // In a quoted here-document (<<'EOF'), whose text the shell takes as it is: the here-document
  // is made one that expands, its delimiter unquoted and every "\", "$" and "`" of its text
  // escaped, and the value is an expansion there.
  quotedHereDocument,
};

// One reference as the vault's references are read everywhere (VaultSecretResolver: a
// "${vault:" and everything up to the next "}"), with where it stands.
struct Reference {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;
  Place place = Place::code;
};

// A quoted here-document that holds a reference: its delimiter word as written, the delimiter
// it stands for, and its text (up to the line that ends it).
struct QuotedHereDocument {
  std::size_t wordBegin = 0;
  std::size_t wordEnd = 0;
  std::string delimiter;
  std::size_t bodyBegin = 0;
  std::size_t bodyEnd = 0;
};

// A command as far as its references are concerned: each of them, in order, with its place; or
// why one of them cannot be given its value where it stands (a text for the agent that says how
// to write it), found before anything is asked.
struct Reading {
  std::vector<Reference> references;
  std::vector<QuotedHereDocument> quotedHereDocuments;
  std::optional<std::string> refusal;
};

// Reads `command` as zsh reads it: quotes (single, double, $'…', $"…"), backslashes, comments,
// command substitutions ($(…), backquotes), parameter expansions (${…}), case patterns and
// here-documents (<<, <<-, quoted or not; <<< is a word). A reference is refused where no form
// gives it its value: inside backquotes, after a backslash that quotes its "$", in a
// here-document's delimiter, inside $(…) or backquotes within a here-document, in a quoted
// here-document whose delimiter is more than letters, digits, "_", "." and "-", or in quotes or
// brackets that do not close. Reads the command once, with no recursion into its nesting.
Reading read(std::string_view command);

// `command` with each reference replaced as its place takes it, the expansion of the variable
// `variable(index)` (index into reading.references) standing for its value, and each quoted
// here-document that holds one made one that expands. `reading` is read(command), without a
// refusal.
std::string placed(std::string_view command, const Reading& reading,
                   const std::function<std::string(std::size_t index)>& variable);

}  // namespace varno::CommandReferences
