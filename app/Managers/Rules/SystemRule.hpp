#pragma once

#include <filesystem>
#include <string>

#include "QuorlMCPStore/RuleEditor.hpp"

namespace varno {

// One rule of the rules folder as the application lists it, with its activation from
// rules_state.json.
struct SystemRule {
  // The file name, which is unique in the rules folder.
  std::string id;
  std::string filename;
  std::filesystem::path url;
  RuleEditor editor = RuleEditor::generic;
  bool isActive = true;
  bool isGlobal = true;

  bool operator==(const SystemRule&) const = default;
};

}  // namespace varno
