#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"

namespace varno {

AnyCodable argumentsObject(const AnyCodable& params) {
  if (params.is_object()) {
    const auto member = params.find("arguments");
    if (member != params.end() && member->is_object()) return *member;
  }
  return AnyCodable::object();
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
  if (member->is_number_integer() && !member->is_number_unsigned()) {
    return member->get<std::int64_t>();
  }
  if (member->is_number_unsigned()) {
    // Parsed integers fit 64 signed bits (larger ones become doubles), so this cannot wrap.
    return static_cast<std::int64_t>(member->get<std::uint64_t>());
  }
  return kDefaultLimit;
}

}  // namespace varno
