#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "Managers/Skills/SkillStackStore.hpp"
#include "Models/AgentSkill.hpp"

namespace varno {

// The sheet that names a stack the user makes: a new stack for one skill ("New Stack…"), or a
// new name and description for a stack of theirs ("Rename…"). It holds the request and the two
// texts as typed; `apply` writes a submitted sheet to the stack store. Main thread only.
class StackNameSheetModel {
 public:
  // Make a stack and file this skill into it.
  struct CreateAssign {
    AgentSkill skill;
  };
  // Rename the stack; `description` is the empty text when it has none.
  struct Rename {
    std::string id;
    std::string name;
    std::string description;
  };
  using Request = std::variant<CreateAssign, Rename>;

  static constexpr std::string_view namePlaceholder = "Stack name";
  static constexpr std::string_view descriptionPlaceholder = "Description (optional)";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view saveTitle = "Save";
  static constexpr int width = 340;

  using Submit = std::function<void(const std::string& name, const std::string& description)>;

  // `submit` hears the texts as typed; `dismiss` closes the sheet.
  StackNameSheetModel(Request request, Submit submit, std::function<void()> dismiss);

  // "create:<skill key>" or "rename:<stack id>".
  static std::string identity(const Request& request);

  const Request& request() const { return request_; }
  // "New Stack" or "Rename Stack".
  std::string title() const;
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  void setName(std::string name) { name_ = std::move(name); }
  void setDescription(std::string description) { description_ = std::move(description); }

  // Off while the name holds nothing but spaces and tabs (line breaks count as text here).
  bool saveEnabled() const;
  // "Save", and Return in the name field whether or not "Save" is on: hands the texts on as
  // typed, then closes.
  void submit();
  void cancel();

  // Writes a submitted sheet: nothing for a name of only white space and line breaks; else the
  // trimmed name and description. A rename passes the description even when empty (which removes
  // the stored one); a new stack stores one only when not empty, and takes the skill.
  static void apply(SkillStackStore& store, const Request& request, std::string_view name,
                    std::string_view description);

 private:
  Request request_;
  Submit submit_;
  std::function<void()> dismiss_;
  std::string name_;
  std::string description_;
};

}  // namespace varno
