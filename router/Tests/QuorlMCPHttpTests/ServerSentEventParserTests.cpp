/*
 * Checks that a server-sent event stream gives the same result however its bytes are cut into
 * chunks, then checks the helpers that clean up reply text. Each parser run uses a fresh parser,
 * because unfinished lines and events carry over from one feed to the next, and ends with finish.
 * The first test collects bare message strings, the second whole events with their names. The last
 * two tests call the text helpers directly, without a parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCP/Messages/ReplyMessageText.hpp"
#include "QuorlMCP/Http/ServerSentEventParser.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// chunkSize must be above zero, or the loop never advances. The last piece may be shorter: 10
// bytes in chunks of 3 go in as 3, 3, 3 and 1.
std::vector<std::string> parseInChunks(const std::string& body, std::size_t chunkSize) {
  ServerSentEventParser parser;
  std::vector<std::string> messages;
  for (std::size_t at = 0; at < body.size(); at += chunkSize) {
    parser.feed(std::string_view(body).substr(at, chunkSize), messages);
  }
  // The end of the input closes an event that no empty line has closed, so a body that stops right
  // after its data still yields a message.
  parser.finish(messages);
  return messages;
}

TEST(ServerSentEventParser, YieldsOneMessagePerEventWhereverTheChunksAreCut) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> messages;
  };
  // Data lines are joined by a space, not a line feed, to keep a message on one line. In the last
  // case one space after the colon is dropped, the two left over follow the joining space, and so
  // three stand before "a".
  const std::vector<Case> cases = {
      {"LF",
       "event: message\nid: 1\ndata: {\"a\":1}\n\ndata: {\"b\":2}\n\n",
       {R"({"a":1})", R"({"b":2})"}},
      {"CR only", "data: {\"a\":1}\r\rdata: {\"b\":2}\r\r", {R"({"a":1})", R"({"b":2})"}},
      {"CRLF", "data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\r\n\r\n", {R"({"a":1})", R"({"b":2})"}},
      {"data over two lines joined by a space", "data: {\"a\":\ndata: 1}\n\n", {R"({"a": 1})"}},
      {"comments, retry and bare data are skipped",
       ": keep-alive\nretry: 10\ndata\ndata: {\"a\":1}\n\n",
       {R"({"a":1})"}},
      {"last event without an empty line",
       "data: {\"a\":1}\n\ndata: {\"b\":2}\n",
       {R"({"a":1})", R"({"b":2})"}},
      {"last line without a line end", "data: {\"a\":1}", {R"({"a":1})"}},
      {"only one leading space removed", "data:  x\n\ndata:y\n\n", {"x", "y"}},
      {"events without data or with blank data yield nothing", "event: ping\n\ndata:   \n\n\n", {}},
      {"pretty-printed JSON in data lines",
       "data: {\ndata:   \"a\": 1\ndata: }\n\n",
       {R"({   "a": 1 })"}},
  };
  for (const auto& c : cases) {
    // The first size passes the body whole, 1 separates every CR from its LF, and 3 cuts inside
    // field names and values.
    for (const std::size_t chunkSize : {c.body.size() + 1, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(parseInChunks(c.body, chunkSize), c.messages)
          << c.name << ", chunks of " << chunkSize;
    }
  }
}

TEST(ServerSentEventParser, NamesEachEventByItsLastEventLine) {
  using Event = ServerSentEventParser::Event;
  const std::string body =
      "event: endpoint\ndata: /messages?session=1\n\n"
      "data: {\"a\":1}\n\n"
      "event:message\r\nid: 2\r\ndata: {\"b\":2}\r\n\r\n"
      "event: ping\n\n"                       // no data: nothing, and the name goes with it
      "data: {\"c\":3}\n\n"
      "event: first\nevent: second\ndata: x";  // the last name counts, also at the very end
  // An event without a name line has an empty name here, not a default one. The third event also
  // shows that the name may follow the colon directly.
  const std::vector<Event> expected = {{"endpoint", "/messages?session=1"},
                                       {"", R"({"a":1})"},
                                       {"message", R"({"b":2})"},
                                       {"", R"({"c":3})"},
                                       {"second", "x"}};
  for (const std::size_t chunkSize : {body.size(), std::size_t{1}, std::size_t{5}}) {
    ServerSentEventParser parser;
    std::vector<Event> events;
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
      parser.feed(std::string_view(body).substr(at, chunkSize), events);
    }
    parser.finish(events);
    EXPECT_EQ(events, expected) << "chunks of " << chunkSize;
  }
}

TEST(ReplyMessageText, TrimsAndPutsTheDocumentOnOneLine) {
  // Only the ends are trimmed. The line feed after the brace becomes one space and the indent of
  // two stays, which makes three.
  EXPECT_EQ(replyMessageText("\n  {\n  \"a\": 1\n}\n\n"),
            std::optional<std::string>(R"({   "a": 1 })"));
  EXPECT_EQ(replyMessageText(" \t\r\n"), std::nullopt);
  EXPECT_EQ(replyMessageText(""), std::nullopt);
  // A no-break space counts as white space at the ends.
  EXPECT_EQ(replyMessageText("\xC2\xA0{}\xC2\xA0"), std::optional<std::string>("{}"));
  EXPECT_EQ(replyMessageText("not json"), std::optional<std::string>("not json"));
}

TEST(ReplyMessageText, ReplacesIllFormedUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  // One mark stands for each longest piece that could still begin a valid character. E2 82 is such
  // a piece, so it gives one mark; ED cannot be followed by A0, nor F4 by 90, so there each byte
  // gets its own. Some literals are split because a hex escape would otherwise take the following
  // letter as another digit.
  const std::vector<Case> cases = {
      {"a\xFF"
       "b",
       "a" + replacement + "b"},
      {"\xC3\xA9", "\xC3\xA9"},   // é stays
      {"\xE2\x82", replacement},  // truncated: one subpart
      {"\xE2\x82"
       "A",
       replacement + "A"},
      {"\xC0\xAF", replacement + replacement},                    // overlong: two bytes
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                   // emoji stays
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8Lossy(c.bytes), c.text);
}

}  // namespace
}  // namespace varno
