/*
 * Turns the loose JSON arguments of a tool call into typed optional values. The readers share one
 * lookup, which gives a null pointer for absent arguments, a non-object or a missing key, so each
 * reader then only tests for the JSON types it accepts. Text that stands for a Boolean goes
 * through one rule, which can also be called on its own.
 */
#include "VarnoMCPCore/ToolArguments.hpp"

#include <charconv>

namespace varno {
namespace {

// The pointer leads into args, so it holds only while args lives unchanged.
const AnyCodable* member(const ToolArguments& args, std::string_view key) {
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The shortest text that reads back as the same double ("0.5", "1e+20").
std::string doubleText(double value) {
  // The shortest form of a double takes at most 24 characters, so 64 leaves room.
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace

std::optional<std::string> str(const ToolArguments& args, std::string_view key) {
  const AnyCodable* value = member(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> boolArg(const ToolArguments& args, std::string_view key) {
  const AnyCodable* value = member(args, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) return boolFromText(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> strDict(const ToolArguments& args,
                                                          std::string_view key) {
  const AnyCodable* value = member(args, key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  std::map<std::string, std::string> result;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const AnyCodable& item = it.value();
    if (item.is_string()) {
      result[it.key()] = item.get<std::string>();
    } else if (item.is_boolean()) {
      result[it.key()] = item.get<bool>() ? "true" : "false";
    } else if (item.is_number_integer() && item.is_number_unsigned()) {
      // The unsigned test comes first because is_number_integer is true for both kinds:
      // 18446744073709551615 read as a signed 64-bit value would come out as -1.
      result[it.key()] = std::to_string(item.get<std::uint64_t>());
    } else if (item.is_number_integer()) {
      result[it.key()] = std::to_string(item.get<std::int64_t>());
    } else if (item.is_number_float()) {
      result[it.key()] = doubleText(item.get<double>());
    }
  }
  if (result.empty()) return std::nullopt;
  return result;
}

bool boolFromText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  // The sign is skipped, not applied: " -007" reaches the 7 and is true, while "0.5" stops at the
  // point and is false.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace varno
