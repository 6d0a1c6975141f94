/*
 * Makes tool values that carry a fresh random identifier, converts them to and from JSON, and
 * hashes them. Both constructors draw their identifier from makeUuidText, which formats two words
 * of the per-thread generator. Reading JSON goes the other way: each member is fetched and
 * type-checked by the helpers, and the stored identifier is validated and put in upper case before
 * it replaces the random one.
 */
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"

#include <array>
#include <random>

namespace varno {
namespace {

std::uint64_t randomWord() {
  // One generator per thread, seeded from the system's entropy source, so concurrent callers
  // never share state.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    // Six draws instead of one: a single 32-bit seed would allow only 2^32 different generator
    // sequences, making repeated identifiers across threads and runs far more likely.
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return generator();
}

// The result refers into `json`, so it must not outlive that object.
const AnyCodable& requiredMember(const AnyCodable& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end()) {
    throw JsonParseError(std::string("IndexableTool: missing member \"") + key + "\"");
  }
  return *found;
}

std::string requiredString(const AnyCodable& json, const char* key) {
  const auto& value = requiredMember(json, key);
  if (!value.is_string()) {
    throw JsonParseError(std::string("IndexableTool: member \"") + key + "\" is not a string");
  }
  return value.get<std::string>();
}

}  // namespace

IndexableTool::IndexableTool() : id(makeUuidText()) {}

IndexableTool::IndexableTool(std::string name, std::string description, std::string serverName,
                             SharedText schemaJSON, std::int64_t estimatedTokens)
    : id(makeUuidText()),
      name(std::move(name)),
      description(std::move(description)),
      serverName(std::move(serverName)),
      schemaJSON(std::move(schemaJSON)),
      estimatedTokens(estimatedTokens) {}

std::string makeUuidText() {
  std::array<unsigned char, 16> bytes;
  const std::uint64_t high = randomWord();
  const std::uint64_t low = randomWord();
  for (int i = 0; i < 8; ++i) {
    // Most significant byte first: i = 0 shifts by 56 and i = 7 by 0, so the text reads as the two
    // words in hexadecimal, apart from the bits overwritten below.
    bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
  }
  // The masks keep the low four bits of byte 6 and the low six of byte 8, leaving 122 random bits;
  // a byte of 0xFF becomes 0x4F in the first case and 0xBF in the second.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, which puts them at characters 8, 13, 18 and 23, the
    // places isUuidText checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

bool isUuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

std::string upperCaseUuid(std::string_view text) {
  std::string upper(text);
  for (auto& c : upper) {
    // Digits and dashes pass through unchanged, as does any letter beyond f, since nothing is
    // validated here.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

AnyCodable indexableToolToJson(const IndexableTool& tool) {
  return AnyCodable{{"id", tool.id},
                    {"name", tool.name},
                    {"description", tool.description},
                    {"serverName", tool.serverName},
                    {"schemaJSON", tool.schemaJSON.str()},
                    {"estimatedTokens", tool.estimatedTokens}};
}

IndexableTool indexableToolFromJson(const AnyCodable& json) {
  if (!json.is_object()) throw JsonParseError("IndexableTool: not a JSON object");
  IndexableTool tool;
  tool.id = requiredString(json, "id");
  // Checked before the case change, so either case is accepted; equality and hashing compare the
  // text, and one upper-case form keeps them from treating the same UUID as two.
  if (!isUuidText(tool.id)) throw JsonParseError("IndexableTool: member \"id\" is not a UUID");
  tool.id = upperCaseUuid(tool.id);
  tool.name = requiredString(json, "name");
  tool.description = requiredString(json, "description");
  tool.serverName = requiredString(json, "serverName");
  tool.schemaJSON = requiredString(json, "schemaJSON");
  const auto& tokens = requiredMember(json, "estimatedTokens");
  if (!tokens.is_number_integer()) {
    throw JsonParseError("IndexableTool: member \"estimatedTokens\" is not an integer");
  }
  tool.estimatedTokens = tokens.get<std::int64_t>();
  return tool;
}

}  // namespace varno

// Covers the same six fields as the defaulted equality, so that equal values hash alike.
std::size_t std::hash<varno::IndexableTool>::operator()(
    const varno::IndexableTool& tool) const noexcept {
  std::size_t seed = 0;
  const auto mix = [&seed](std::size_t value) {
    // The shifted copies of the seed make the result depend on order, so swapping name and
    // description changes the hash; with a bare XOR two equal fields would cancel out.
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
  };
  const std::hash<std::string> text;
  mix(text(tool.id));
  mix(text(tool.name));
  mix(text(tool.description));
  mix(text(tool.serverName));
  mix(text(tool.schemaJSON));
  mix(std::hash<std::int64_t>{}(tool.estimatedTokens));
  return seed;
}
