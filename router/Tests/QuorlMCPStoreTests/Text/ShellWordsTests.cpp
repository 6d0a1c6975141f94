/*
 * Pins the exact text produced when words are quoted for a POSIX shell, joined into one command
 * line, or shown to a reader with control and hidden characters escaped. The tests compare whole
 * strings, so a change of quoting style fails here even where a shell would still read the same
 * word. No shell is run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno {
namespace {

TEST(ShellWords, QuotesEachWordAsAPosixShellReadsItBack) {
  struct Case {
    std::string word;
    std::string quoted;
  };
  // A word stays bare, goes in single quotes, or takes the $'...' form when it holds something a
  // reader could not see. The empty word needs '' or it would vanish from the command line. A
  // single quote cannot be escaped inside single quotes, so they are closed and reopened around
  // it.
  const std::vector<Case> cases{
      {"-y", "-y"},
      {"@modelcontextprotocol/server-everything", "@modelcontextprotocol/server-everything"},
      {"--port=8080", "--port=8080"},
      {"/usr/bin/python3", "/usr/bin/python3"},
      {"", "''"},
      {"a b", "'a b'"},
      {" lead", "' lead'"},
      {"it's", "'it'\\''s'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"$HOME", "'$HOME'"},
      {"ran-$(id)", "'ran-$(id)'"},
      {"`id`", "'`id`'"},
      {"a;b", "'a;b'"},
      {"a&&b|c>d<e", "'a&&b|c>d<e'"},
      {"*.py", "'*.py'"},
      {"~/notes", "'~/notes'"},
      {"#comment", "'#comment'"},
      {"a\\b", "'a\\b'"},
      {"caf\xC3\xA9.py", "'caf\xC3\xA9.py'"},
      {"echo ran-$HOME >> /tmp/marker.txt; exec python3 server.py",
       "'echo ran-$HOME >> /tmp/marker.txt; exec python3 server.py'"},
      // What a reader could not see is written as an escape, in quotes a shell reads the same.
      {"notes\nserver.py", "$'notes\\nserver.py'"},
      {"a\tb\r", "$'a\\tb\\r'"},
      {"it's\n", "$'it\\'s\\n'"},
      {"back\\slash\n", "$'back\\\\slash\\n'"},
      {"\x1B[31mred", "$'\\x1b[31mred'"},
      {"abc\xE2\x80\xAE"
       "fdp.py",
       "$'abc\\xe2\\x80\\xae"
       "fdp.py'"},
      {"zero\xE2\x80\x8Bwidth", "$'zero\\xe2\\x80\\x8bwidth'"},
      {"caf\xE9", "$'caf\\xe9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shellQuotedWord(c.word), c.quoted);
  }
}

TEST(ShellWords, JoinsAProgramAndItsArgumentsIntoOneCommandLine) {
  EXPECT_EQ(shellCommandLine("sh", {"-c", "echo ran-$HOME >> /tmp/m.txt; exec python3 s.py"}),
            "sh -c 'echo ran-$HOME >> /tmp/m.txt; exec python3 s.py'");
  // The program is quoted like an argument, and the empty argument keeps its place as ''.
  EXPECT_EQ(shellCommandLine("/opt/My Tools/run", {"", "x"}), "'/opt/My Tools/run' '' x");
  EXPECT_EQ(shellCommandLine("npx", {}), "npx");
  EXPECT_EQ(shellQuotedWords({"", "a b", "c"}), "'' 'a b' c");
  // No words give an empty text, unlike one empty word, which gives ''.
  EXPECT_EQ(shellQuotedWords({}), "");
}

TEST(ShellWords, ShowsControlAndHiddenCharactersOfAPlainTextAsEscapes) {
  struct Case {
    std::string text;
    bool keepLineFeeds;
    std::string shown;
  };
  // Backslashes already in the text are not doubled, so this form is for reading only: a line feed
  // and a typed \n both show as \n.
  const std::vector<Case> cases{
      {"/home/mira/Projects/notes", false, "/home/mira/Projects/notes"},
      {"/tmp/new\nline", false, "/tmp/new\\nline"},
      {"echo a\necho b", true, "echo a\necho b"},
      {"echo a\r\necho b", true, "echo a\\r\necho b"},
      {"tab\there", false, "tab\\there"},
      {"bell\a\x7F", false, "bell\\x07\\x7f"},
      {"C1 \xC2\x9B", false, "C1 \\xc2\\x9b"},
      {"rlo\xE2\x80\xAEtxt", false, "rlo\\xe2\\x80\\xaetxt"},
      {"bad\xFF", false, "bad\\xff"},
      {"caf\xC3\xA9 $'x' \\n", false, "caf\xC3\xA9 $'x' \\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(visibleControlCharacters(c.text, c.keepLineFeeds), c.shown);
  }
}

}  // namespace
}  // namespace varno
