#include "QuorlMCPRouterExecutable/RouterHarvest.hpp"

#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/Operations.hpp"

namespace varno {

ToolAnswer harvestRequest(const std::optional<AnyCodable>& params, const StoreManager& store) {
  std::optional<std::string> name;
  if (params && params->is_object()) {
    if (const auto member = params->find("name"); member != params->end() && !member->is_null()) {
      if (!member->is_string()) {
        return ToolAnswer::failure(kInvalidParamsCode, "The server name must be a string");
      }
      name = member->get<std::string>();
    }
  }
  AnyCodable results = AnyCodable::array();
  try {
    for (const HarvestResult& result : Operations(store).harvest(name)) {
      results.push_back(result.toJson());
    }
  } catch (const std::exception& error) {
    return ToolAnswer::failure(kInternalErrorCode, errorText(error));
  }
  return ToolAnswer::value({{"results", std::move(results)}});
}

}  // namespace varno
