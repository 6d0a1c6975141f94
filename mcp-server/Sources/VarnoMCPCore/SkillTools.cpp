#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoMCPCore/StoreTrash.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"

namespace varno {
namespace {

// Keeps the skill file a write replaces or a delete removes in the Trash, under the skill's
// title as the application names trashed skills; `replaced` when a write took its place.
void trashSkillFile(const ServerContext& context, const std::string& slug, const std::string& text,
                    bool replaced) {
  const std::string filename = slug + ".md";
  putInTrash(context.store, TrashKind::skill, skillfile::parseSkill(text, slug).title,
             SkillPayload{filename, text}.encoded(), replaced);
}

// A value written on a line of the skill's comment header: a line break would start another
// key and "-->" would end the header.
void requireHeaderValue(const std::string& value, const char* what) {
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
      value.find("-->") != std::string::npos) {
    throw ToolError(ToolError::invalidParams, std::string("invalid ") + what + ": a skill " + what +
                                                  " must be one line without NUL or '-->'");
  }
}

// The `tags` array's strings, each checked for the header's comma-separated line.
std::vector<std::string> tagsArg(const ToolArguments& args) {
  std::vector<std::string> tags;
  if (!args || !args->is_object()) return tags;
  const auto found = args->find("tags");
  if (found == args->end() || !found->is_array()) return tags;
  for (const AnyCodable& item : *found) {
    if (!item.is_string()) continue;
    const std::string tag = item.get<std::string>();
    requireHeaderValue(tag, "tag");
    if (tag.find(',') != std::string::npos) {
      throw ToolError(ToolError::invalidParams, "invalid tag: a skill tag holds no ','");
    }
    if (!tag.empty()) tags.push_back(tag);
  }
  return tags;
}

}  // namespace

std::string skillsListTool(const ToolArguments&, const ServerContext& context) {
  const std::vector<Skill> skills = context.store.listSkills();
  if (skills.empty()) return "No skills.";
  std::string text = "Skills:";
  for (const Skill& skill : skills) {
    // A file name another program made without UTF-8 shows U+FFFD; the slug tools take it so.
    text += "\n- " + decodeUtf8Lossy(skill.slug) + " \u2014 " +
            std::string(activeWord(skill.active)) + " \u2014 " + skill.title;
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

  Skill skill;
  // A given slug names the file, so a skill is rewritten under the name the list shows.
  if (const std::optional<std::string> givenSlug = str(args, "slug")) {
    requirePlainComponent(*givenSlug, "slug");
    // The lists skip hidden files, so such a skill would be written and never seen or used.
    if (givenSlug->starts_with('.')) {
      throw ToolError(ToolError::invalidParams,
                      "invalid slug '" + *givenSlug +
                          "': a slug beginning with '.' names a hidden file, which no skill "
                          "list reads");
    }
    skill.slug = *givenSlug;
  } else {
    skill.slug = StoreManager::skillSlug(*title);
  }
  skill.title = *title;
  skill.description = str(args, "description");
  if (skill.description) requireHeaderValue(*skill.description, "description");
  const std::optional<bool> givenActive = boolArg(args, "active");
  skill.active = givenActive.value_or(true);
  skill.tags = tagsArg(args);
  skill.body = *body;

  const StoreManager& store = context.store;
  bool replaced = false;
  bool keptInactive = false;
  std::string stored;
  storeOperation("writeSkill", [&] {
    // Under the folder's lock (the write takes it again), so the state read is the one replaced.
    store.withFileLock(store.skillsDirURL(), [&] {
      // A rewrite keeps a skill the user switched off switched off, unless the call says.
      if (!givenActive && !skill.slug.empty()) {
        if (const std::optional<Skill> existing = store.readSkill(skill.slug)) {
          skill.active = existing->active;
          keptInactive = !existing->active;
        }
      }
      stored = store.writeSkill(skill, [&](const std::string& oldText) {
        trashSkillFile(context, skill.slug, oldText, true);
        replaced = true;
      });
    });
  });
  const std::string still =
      keptInactive ? " \u2014 still inactive, as it was; varno_skill_toggle turns it on" : "";
  if (replaced) return "replaced skill '" + stored + "' (the old one is in the Trash)" + still;
  return "wrote skill '" + stored + "'" + still;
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
  bool found = false;
  storeOperation("delete", [&] {
    found = context.store.deleteSkill(
        *slug, [&](const std::string& text) { trashSkillFile(context, *slug, text, false); });
  });
  if (!found) {
    throw ToolError(ToolError::notFound,
                    "no skill named '" + *slug + "'; varno_skills_list shows the skills");
  }
  return "deleted skill '" + *slug + "'";
}

}  // namespace varno
