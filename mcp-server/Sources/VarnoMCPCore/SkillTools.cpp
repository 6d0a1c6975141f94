#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"

namespace varno {

std::string skillsListTool(const ToolArguments&, const ServerContext& context) {
  const std::vector<Skill> skills = context.store.listSkills();
  if (skills.empty()) return "No skills.";
  std::string text = "Skills:";
  for (const Skill& skill : skills) {
    text += "\n- " + skill.slug + " \u2014 " + std::string(activeWord(skill.active)) + " \u2014 " +
            skill.title;
  }
  return text;
}

std::string skillReadTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> slug = str(args, "slug");
  if (!slug) throw ToolError(ToolError::invalidParams, "slug required");
  requirePlainComponent(*slug, "slug");
  const std::optional<Skill> skill = context.store.readSkill(*slug);
  if (!skill) throw ToolError(ToolError::notFound, "skill '" + *slug + "' not found");
  return skill->body;
}

std::string skillWriteTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> title = str(args, "title");
  const std::optional<std::string> body = str(args, "body");
  if (!title || !body) throw ToolError(ToolError::invalidParams, "title and body required");
  requireSkillTitle(*title);
  // A given slug is still checked, though the store names the file after the title.
  if (const std::optional<std::string> givenSlug = str(args, "slug")) {
    requirePlainComponent(*givenSlug, "slug");
  }

  Skill skill;
  skill.title = *title;
  skill.active = boolArg(args, "active").value_or(true);
  skill.body = *body;

  std::string stored;
  storeOperation("writeSkill", [&] { stored = context.store.writeSkill(skill); });
  return "wrote skill '" + stored + "'";
}

std::string skillToggleTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> slug = str(args, "slug");
  const std::optional<bool> active = boolArg(args, "active");
  if (!slug || !active) throw ToolError(ToolError::invalidParams, "slug and active required");
  requirePlainComponent(*slug, "slug");
  bool found = false;
  storeOperation("toggle", [&] { found = context.store.toggleSkill(*slug, *active); });
  if (!found) {
    throw ToolError(ToolError::notFound,
                    "no skill named '" + *slug + "'; varno_skills_list shows the skills");
  }
  return *slug + " \u2192 " + std::string(activeWord(*active));
}

std::string skillDeleteTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> slug = str(args, "slug");
  if (!slug) throw ToolError(ToolError::invalidParams, "slug required");
  requirePlainComponent(*slug, "slug");
  storeOperation("delete", [&] { context.store.deleteSkill(*slug); });
  return "deleted skill '" + *slug + "'";
}

}  // namespace varno
