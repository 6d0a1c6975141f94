/*
 * Reads the meta-tools' arguments leniently: a member that is missing or of the wrong JSON type
 * counts as not given, and no error is reported. argumentsObject picks the object in which the
 * other two look up their member.
 */
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"

namespace varno {

const AnyCodable& argumentsObject(const AnyCodable& params) {
  static const AnyCodable noArguments = AnyCodable::object();
  if (params.is_object()) {
    const auto member = params.find("arguments");
    if (member != params.end() && member->is_object()) return *member;
  }
  return noArguments;
}

std::optional<std::string> stringArgument(const AnyCodable& arguments, std::string_view name) {
  if (!arguments.is_object()) return std::nullopt;
  const auto member = arguments.find(name);
  if (member == arguments.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::int64_t limitArgument(const AnyCodable& arguments) {
  if (!arguments.is_object()) return kDefaultLimit;
  const auto member = arguments.find("limit");
  if (member == arguments.end()) return kDefaultLimit;
  // Parsed integers fit 64 signed bits (larger ones become doubles), so an unsigned one read as
  // signed cannot wrap.
  if (member->is_number_integer()) return member->get<std::int64_t>();
  // A limit written as 7.0 or as the string "7" is no JSON integer, so it ends here and gives 5.
  return kDefaultLimit;
}

}  // namespace varno
