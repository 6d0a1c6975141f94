#include <gtest/gtest.h>

#include "QuorlMCP/Loop/LineBuffer.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace varno {
namespace {

using Lines = std::vector<std::string>;

TEST(LineBuffer, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  LineBuffer buffer("srv stdout");
  EXPECT_EQ(buffer.append("one\r\ntw"), Lines({"one"}));
  EXPECT_EQ(buffer.append("o\n\nthree\r"), Lines({"two", ""}));
  EXPECT_EQ(buffer.append("\n"), Lines({"three"}));
  EXPECT_EQ(buffer.append("a\rb\n"), Lines({"a\rb"}));  // only a final CR goes
  EXPECT_EQ(buffer.flush(), std::nullopt);
}

// A line that is not UTF-8 is kept as it is: a message in another encoding is still the answer
// its request waits for.
TEST(LineBuffer, KeepsLinesThatAreNotUtf8) {
  LineBuffer buffer("srv stdout");
  EXPECT_EQ(buffer.append("ok\n\xff\xfe\ncaf\xe9\n"), Lines({"ok", "\xff\xfe", "caf\xe9"}));
  buffer.append("\xc3");
  EXPECT_EQ(buffer.flush(), "\xc3");
}

TEST(LineBuffer, FlushReturnsTheRemainderAsItIs) {
  LineBuffer buffer("srv stdout");
  buffer.append("last\r");
  EXPECT_EQ(buffer.flush(), "last\r");
  EXPECT_EQ(buffer.flush(), std::nullopt);
}

TEST(LineBuffer, ARunawayLineIsDroppedWithOneWarningPerLine) {
  testing::StderrCapture capture;
  LineBuffer buffer("srv stdout");
  const std::string limit(LineBuffer::kMaxBytes, 'x');
  const std::string warning =
      "[srv stdout] dropping >16777216B unterminated line (runaway output)\n";

  EXPECT_TRUE(buffer.append(limit).empty());  // exactly 16 MiB is still held
  EXPECT_EQ(capture.text(), "");
  EXPECT_TRUE(buffer.append("y").empty());  // one more byte drops it
  EXPECT_EQ(capture.text(), warning);
  EXPECT_TRUE(buffer.append(limit + "z").empty());  // past the limit again: silently
  EXPECT_EQ(capture.text(), warning);
  // The tail of the runaway line arrives as a line of its own; the buffer is then empty.
  EXPECT_EQ(buffer.append("tail\nnext\n"), Lines({"tail", "next"}));
  buffer.append(limit + "!");  // a new runaway line warns again
  EXPECT_EQ(capture.text(), warning + warning);
}

// The start of each runaway line is shown to the inspector once, before it goes; a runaway line
// that follows another's end in the same read is one of its own.
TEST(LineBuffer, TheStartOfEachRunawayLineIsInspectedOnce) {
  testing::StderrCapture quiet;
  LineBuffer buffer("srv stdout", 8);
  std::vector<std::string> inspected;
  buffer.inspectRunaways([&](std::string_view held) { inspected.emplace_back(held); });
  EXPECT_TRUE(buffer.append("abcdefgh").empty());
  EXPECT_TRUE(buffer.append("ij").empty());
  EXPECT_TRUE(buffer.append("klmnopqrstuvwxyz").empty());
  EXPECT_EQ(buffer.append("end\nABCDEFGHIJ"), Lines({"end"}));
  EXPECT_EQ(buffer.append("\nok\n"), Lines({"", "ok"}));
  EXPECT_EQ(inspected, Lines({"abcdefghij", "ABCDEFGHIJ"}));
}

}  // namespace
}  // namespace varno
