/*
 * Holds parseRecordJson to the behaviour of parseJson, which serves as the reference: accepted
 * texts must give equal documents, and refused ones must throw JsonParseError from both. The last
 * test bounds the heap peak while a string of 4 MiB is parsed, and is skipped where HeapPeakMeter
 * cannot count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "Sync/RecordJson.hpp"
#include "VarnoTestSupport/HeapPeakMeter.hpp"

namespace varno::testing {
namespace {

// Record files come from other computers: the reader must take exactly what the general parser
// takes, and read it as the same document.
TEST(RecordJson, ReadsTheDocumentParseJsonReads) {
  // The NUL text passes its length, 44, because the const char* constructor would stop at the NUL:
  // 35 bytes of document, the NUL itself, then 8 trailing bytes that must not cause a refusal.
  // Nesting goes to kMaxJsonDepth - 1 here and to kMaxJsonDepth + 1 in the refused list.
  const std::vector<std::string> texts = {
      R"({"recordType":"Skill","recordName":"skill:a.md","fields":{"markdown":{"string":"# A"},)"
      R"("active":{"int64":1},"tags":{"strings":["x","y"]}},"modified":1700000000000,)"
      R"("changeTag":"tag","writer":"device"})",
      R"({"name":"first","name":"last"})",
      R"({"name":"string first","name":{"then":"object"}})",
      R"({"inner":{"name":"nested"},"list":[{"name":"x"}],"name":"top"})",
      R"({"name":"a\/b \\ \" \b\f\n\r\t \u0041\u00e9\u20ac\u0000","description":""})",
      R"({"n\u0061me":"escaped key","surrogates":"\ud83d\ude00 \uD83D\uDE00 \u00e9"})",
      R"({"numbers":[1,-0,-7,2.5e-3,1E+2,0.0,9223372036854775807,9223372036854775808]})",
      R"({"big":123456789012345678901234567890,"tiny":1e-99,"huge":1.5e99})",
      R"({"literals":[true,false,null]})",
      "{\"name\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}",
      "\xef\xbb\xbf{\"name\":\"after a byte-order mark\"}",
      "  {\n \"name\" : \"spaced\" ,\r\n\t\"list\" : [ 1 , 2 ] \n}\n",
      R"({"a":[],"b":{},"c":[{}],"d":[[]],"e":""})",
      R"(["top","level","array"])",
      R"("a string alone")",
      R"(42)",
      std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']'),
      std::string("{\"name\":\"the parser ends at a NUL\"}\0trailing", 44),
      "{\"long\":\"" + std::string(100000, 'x') + "\\n\\u00e9" + std::string(100000, 'y') + "\"}",
  };
  // No expected documents are written down, so a change in what parseJson returns moves this
  // expectation with it.
  for (const auto& text : texts) {
    // The trace is cut to 80 bytes because one text is over 200,000 bytes long.
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(parseRecordJson(text), parseJson(text));
  }
}

TEST(RecordJson, RefusesWhatParseJsonRefuses) {
  // The NUL near the end of this list sits inside the object, after the colon, so it cuts the
  // document short. Its length of 13 counts 8 bytes before the NUL, the NUL, and 4 after.
  const std::vector<std::string> texts = {
      "",
      "   ",
      "{",
      "[",
      R"({"name":"not closed)",
      R"({"name":"x"} trailing)",
      R"({"name":"x"}})",
      "{\"name\":\"\xff\"}",
      "{\"name\":\"\xed\xa0\x80\"}",  // a surrogate written as UTF-8
      "{\"name\":\"\xc0\xaf\"}",      // an overlong form
      "{\"name\":\"cut \xe2\x82\"}",
      R"({"name":"x",})",
      R"({"name":"x" "description":"y"})",
      R"({"name" "x"})",
      R"({name:"x"})",
      R"({"name":'x'})",
      R"({1:"x"})",
      R"({"name":"tab	inside"})",
      "{\"name\":\"line\nbreak\"}",
      R"({"name":"bad \x escape"})",
      R"({"name":"short \u12"})",
      R"({"name":"not hex \u12g4"})",
      R"({"name":"lone \ud83d surrogate"})",
      R"({"name":"high then other \ud83d\u0041"})",
      R"({"name":"lone \ude00 low surrogate"})",
      R"({"name":"ends in an escape\)",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"n":.5})",
      R"({"n":+1})",
      R"({"n":-})",
      R"({"n":1e})",
      R"({"n":1-2})",
      R"({"n":1e999})",
      R"({"n":-1e999})",
      "{\"n\":1" + std::string(400, '0') + "}",
      R"({"n":tru})",
      R"({"n":nul})",
      R"({"n":truex})",
      R"({"n":NaN})",
      R"([1,2,])",
      R"([1 2])",
      R"([,])",
      R"({"a":[}]})",
      R"({"a":{]})",
      std::string("{\"name\":\0\"x\"}", 13),
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_THROW(parseJson(text), JsonParseError);
    EXPECT_THROW(parseRecordJson(text), JsonParseError);
  }
}

// A skill of megabytes in one string: the parse holds the text and the document, each once.
TEST(RecordJson, HoldsALongStringOnceBesideTheText) {
  if (!HeapPeakMeter::available()) GTEST_SKIP() << "counting the heap needs the sanitizer build";
  constexpr std::size_t kMiB = 1024 * 1024;
  // The raw string keeps \n as a two-byte escape that decodes to one newline, hence the expected
  // size of 4 MiB + 1. The text is built before start(), ahead of the measured span.
  const std::string text = R"({"fields":{"markdown":{"string":")" + std::string(4 * kMiB, 'x') +
                           R"(\n"}},"recordName":"skill:big.md"})";
  HeapPeakMeter::start();
  const AnyCodable document = parseRecordJson(text);
  const long long peak = HeapPeakMeter::peak();

  EXPECT_EQ(document["fields"]["markdown"]["string"].get_ref<const std::string&>().size(),
            4 * kMiB + 1);
  // The bound is 4,259,840 bytes: one copy of the string and 64 KiB for everything else. A second
  // full copy held at the same time would need about 8 MiB.
  EXPECT_LT(peak, static_cast<long long>(4 * kMiB + 64 * 1024)) << "peak " << peak;
}

}  // namespace
}  // namespace varno::testing
