/*
 * Table tests for the initials taken from a name and for the avatar text built on them.
 */
#include <gtest/gtest.h>

#include "ViewModels/Account/AccountInitials.hpp"

namespace varno {
namespace {

TEST(AccountInitials, FirstGraphemeOfTheFirstTwoSpaceSeparatedWordsUpperCased) {
  // Only spaces separate words, so a tab leaves "Mira\tQell" as one word and gives "M".
  // Upper-casing may lengthen a letter: the sharp s becomes "SS", hence "SSE".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Mira Qell", "MQ"},
      {"  mira   qell  ", "MQ"},
      {"mira", "M"},
      {"Mira Jo Qell", "MJ"},
      {"\u00F6d\u00F6n vask", "\u00D6V"},
      // A decomposed accent stays with its letter.
      {"o\u0308d\u00F6n vask", "O\u0308V"},
      {"Mira\tQell", "M"},
      {"\u00DFara ed", "SSE"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(initials(name), expected) << name;
}

TEST(AccountInitials, AvatarShowsAQuestionMarkWithoutInitials) {
  EXPECT_EQ(avatarText(""), "?");
  EXPECT_EQ(avatarText("  "), "?");
  EXPECT_EQ(avatarText("mira qell"), "MQ");
}

}  // namespace
}  // namespace varno
