/*
 * Checks that StdioLineSplitter joins chunks into lines.
 */
#include <gtest/gtest.h>

#include "QuorlMCP/Stdio/StdioLineSplitter.hpp"

namespace varno {
namespace {

TEST(StdioLineSplitter, CutsAtLineFeedsAndDropsEveryCarriageReturn) {
  StdioLineSplitter splitter;
  EXPECT_TRUE(splitter.feed("ab\rc").empty());
  // The abc kept from the first feed starts this first line.
  EXPECT_EQ(splitter.feed("d\r\nef\n\n"), (std::vector<std::string>{"abcd", "ef", ""}));
  EXPECT_TRUE(splitter.feed("tail").empty());
  EXPECT_EQ(splitter.pending(), "tail");
}

}  // namespace
}  // namespace varno
