#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Commands as a person reads them before they run: every word written so that a POSIX shell
// reads it back as exactly that word, and nothing that steers or hides text shown in the clear.
// One home for every screen and request that shows a command line, so an argument that holds a
// space, a quote or a ";" never reads as another command anywhere.

// One word as a POSIX shell reads it: as it is when it holds only letters, digits and
// "@%+=:,./_-"; else in single quotes ('a b', 'it'\''s', '$HOME', ''); and, when it holds a
// control character, an invisible or bidirectional formatting character or a byte that is not
// UTF-8, in dollar-single quotes with those written as escapes ($'a\nb', $'\xe2\x80\xae').
std::string shellQuotedWord(std::string_view word);

// The words, each quoted as above, with one space between each two.
std::string shellQuotedWords(const std::vector<std::string>& words);

// A program and its arguments as one command line, each word quoted as above.
std::string shellCommandLine(std::string_view program, const std::vector<std::string>& arguments);

// A text shown as it is (a folder, an origin, a command line another program put together) with
// each control character, invisible or bidirectional formatting character and byte that is not
// UTF-8 written as an escape: "\n", "\t", "\r", "\\x1b", "\\xe2\\x80\\xae"; line feeds stay when
// `keepLineFeeds` (a shell script's lines). Everything else, backslashes included, stays.
std::string visibleControlCharacters(std::string_view text, bool keepLineFeeds = false);

}  // namespace varno
