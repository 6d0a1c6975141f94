/*
 * Holds what is typed into the stack name sheet and, separately, writes a submitted request to the
 * stack store. The constructor fills the texts, the setters change them, and submit passes them on
 * untrimmed before closing. The static apply reads no sheet state, so it can run after the sheet
 * is gone; it does the trimming and chooses between rename and create.
 */
#include "ViewModels/Skills/StackNameSheetModel.hpp"

#include <optional>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

StackNameSheetModel::StackNameSheetModel(Request request, Submit submit,
                                         std::function<void()> dismiss)
    : request_(std::move(request)), submit_(std::move(submit)), dismiss_(std::move(dismiss)) {
  // A rename starts from the texts in the request; a new stack leaves both fields empty.
  if (const auto* rename = std::get_if<Rename>(&request_)) {
    name_ = rename->name;
    description_ = rename->description;
  }
}

std::string StackNameSheetModel::identity(const Request& request) {
  if (const auto* create = std::get_if<CreateAssign>(&request)) {
    return "create:" + AgentSkillManager::skillKey(create->skill);
  }
  return "rename:" + std::get<Rename>(request).id;
}

std::string StackNameSheetModel::title() const {
  return std::holds_alternative<CreateAssign>(request_) ? "New Stack" : "Rename Stack";
}

bool StackNameSheetModel::saveEnabled() const { return !trimSpacesAndTabs(name_).empty(); }

void StackNameSheetModel::submit() {
  // Copies: the dismissal may destroy this model.
  const auto submit = submit_;
  const auto dismiss = dismiss_;
  const std::string name = name_;
  const std::string description = description_;
  if (submit) submit(name, description);
  if (dismiss) dismiss();
}

void StackNameSheetModel::cancel() {
  const auto dismiss = dismiss_;
  if (dismiss) dismiss();
}

void StackNameSheetModel::apply(SkillStackStore& store, const Request& request,
                                std::string_view name, std::string_view description) {
  // Trims line breaks too, which saveEnabled does not, so a name of one line break can be
  // submitted and still ends here without a write.
  const std::string trimmedName(trimWhitespaceAndNewlines(name));
  if (trimmedName.empty()) return;
  const std::string trimmedDescription(trimWhitespaceAndNewlines(description));
  if (const auto* rename = std::get_if<Rename>(&request)) {
    store.renameStack(rename->id, trimmedName, trimmedDescription);
    return;
  }
  const auto& skill = std::get<CreateAssign>(request).skill;
  const auto id = store.createStack(
      trimmedName,
      trimmedDescription.empty() ? std::nullopt : std::optional<std::string>(trimmedDescription));
  // The stack has to be created first, as the skill is filed under the id that returns.
  store.assign(skill, id);
}

}  // namespace varno
