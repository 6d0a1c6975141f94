#include "QuorlMCPRouterExecutable/StoreMetaTools.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Files/ShownFileName.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::size_t kSkillBodyPrefix = 500;

// Under their slugs as the answers show them: a file named without UTF-8 by another program
// shows U+FFFD, and read_skill finds it again by that slug.
std::vector<Skill> activeSkills(const StoreManager& store) {
  std::vector<Skill> skills = store.listSkills();
  std::erase_if(skills, [](const Skill& skill) { return !skill.active; });
  for (Skill& skill : skills) skill.slug = decodeUtf8Lossy(skill.slug);
  return skills;
}

// The end of a "not found" answer when the name stands for several files whose names are not
// UTF-8, so the agent is not sent back to a listing that shows the name.
std::string ambiguityNote(const std::filesystem::path& folder, const std::string& shown,
                          std::string_view suffix = {}) {
  if (!ShownFileName::find(folder, shown, suffix).ambiguous) return {};
  return " Several files whose names are not UTF-8 are shown under that name; rename them to "
         "tell them apart.";
}

std::vector<RuleInfo> activeRules(const StoreManager& store) {
  std::vector<RuleInfo> rules = store.listRules();
  std::erase_if(rules, [](const RuleInfo& rule) { return !rule.isActive; });
  return rules;
}

// What the skill search ranks a skill by: title, description (the title again without one),
// tags, and the start of the body.
std::string skillSearchText(const Skill& skill) {
  std::string tags;
  for (const std::string& tag : skill.tags) {
    if (!tags.empty()) tags += ' ';
    tags += tag;
  }
  return joinNonEmpty(std::vector<std::string>{skill.title, skill.description.value_or(skill.title),
                                               tags, graphemePrefix(skill.body, kSkillBodyPrefix)},
                      " ");
}

}  // namespace

ToolAnswer listSkillsTool(const StoreManager& store) {
  const std::vector<Skill> skills = activeSkills(store);
  if (skills.empty()) return ToolAnswer::text("No active skills are available through Varno.");
  std::string text = "Available skills (load full instructions with read_skill):\n\n";
  for (std::size_t i = 0; i < skills.size(); ++i) {
    if (i > 0) text += "\n";
    text +=
        "- **" + skills[i].slug + "** \u2014 " + skills[i].description.value_or(skills[i].title);
  }
  return ToolAnswer::text(text);
}

ToolAnswer readSkillTool(const StoreManager& store, const AnyCodable& arguments) {
  const auto slug = stringArgument(arguments, "slug");
  if (!slug) return ToolAnswer::failure(kInvalidParamsCode, "Missing skill slug");
  if (auto skill = store.readSkill(*slug)) return ToolAnswer::text(skill->body);
  // Slugs handed out by the clients' rules blocks name the skills mirror's folders, which also
  // cover folder skills and skills whose file is not named by their title.
  std::error_code error;
  const bool hasOwnFile =
      fs::exists(store.skillsDirURL() / (*slug + ".md"), error) && isPlainPathComponent(*slug);
  if (!hasOwnFile) {
    if (auto skill = store.readRenderedSkill(*slug)) return ToolAnswer::text(skill->body);
  }
  return ToolAnswer::failure(kNotFoundCode, "Skill \"" + *slug +
                                                "\" not found. Use list_skills or search_skills "
                                                "to find a valid slug." +
                                                ambiguityNote(store.skillsDirURL(), *slug, ".md"));
}

ToolAnswer searchSkillsTool(const StoreManager& store, const AnyCodable& arguments) {
  const auto query = stringArgument(arguments, "query");
  if (!query) return ToolAnswer::failure(kInvalidParamsCode, "Missing query parameter");
  const std::int64_t limit = limitArgument(arguments);

  const std::vector<Skill> skills = activeSkills(store);
  if (skills.empty()) return ToolAnswer::text("No active skills are available to search.");

  // An index of this call's own: skills change independently of the tool catalogue.
  std::vector<IndexableTool> items;
  std::map<std::string, const Skill*> bySlug;
  items.reserve(skills.size());
  for (const Skill& skill : skills) {
    items.emplace_back(skill.slug, skillSearchText(skill), "skills", "{}", 0);
    bySlug.emplace(skill.slug, &skill);
  }
  SemanticIndexSimulator index;
  index.loadTools(std::move(items));
  const int topK = static_cast<int>(std::clamp<std::int64_t>(limit, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));

  std::vector<SemanticSearchResult> matches = index.search(*query, topK);
  // An entry that shares nothing with the query is no match, whatever its place in the list.
  std::erase_if(matches, [](const SemanticSearchResult& result) {
    return confidencePercent(result.confidence) <= 0;
  });
  if (matches.empty() && topK > 0) {
    return ToolAnswer::text("No skill matches \u201c" + *query +
                            "\u201d. list_skills shows every active skill.");
  }
  std::string text = "Skills matching your intent (load one with read_skill):\n\n";
  bool first = true;
  for (const SemanticSearchResult& result : matches) {
    const auto found = bySlug.find(result.tool.name);
    const std::string detail = found != bySlug.end() && found->second->description
                                   ? *found->second->description
                                   : result.tool.name;
    if (!first) text += "\n";
    first = false;
    text += "- **" + result.tool.name + "** (" +
            std::to_string(confidencePercent(result.confidence)) + "%) \u2014 " + detail;
  }
  return ToolAnswer::text(text);
}

namespace {

// The error a listing of active rules answers when their states cannot be read.
std::optional<ToolAnswer> unreadableRulesState(const StoreManager& store) {
  const std::optional<std::string> failure = store.rulesStateReadFailure();
  if (!failure) return std::nullopt;
  return ToolAnswer::failure(kInternalErrorCode, store.rulesStateUnreadableText(*failure));
}

}  // namespace

ToolAnswer listRulesTool(const StoreManager& store) {
  if (auto unreadable = unreadableRulesState(store)) return std::move(*unreadable);
  const std::vector<RuleInfo> rules = activeRules(store);
  if (rules.empty()) return ToolAnswer::text("No active rules are in effect.");
  std::string text = "Active rules (load full text with read_rules):\n\n";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) text += "\n";
    text +=
        "- **" + decodeUtf8Lossy(rules[i].filename) + "**" + (rules[i].isGlobal ? " (global)" : "");
  }
  return ToolAnswer::text(text);
}

ToolAnswer readRulesTool(const StoreManager& store, const AnyCodable& arguments) {
  const auto filename = stringArgument(arguments, "filename");
  if (filename && !filename->empty()) {
    if (auto text = store.readRule(*filename)) return ToolAnswer::text(*text);
    return ToolAnswer::failure(kNotFoundCode, "Rule \"" + *filename +
                                                  "\" not found. Use list_rules to find a valid "
                                                  "filename." +
                                                  ambiguityNote(store.rulesDirURL(), *filename));
  }

  if (auto unreadable = unreadableRulesState(store)) return std::move(*unreadable);
  const std::vector<RuleInfo> rules = activeRules(store);
  if (rules.empty()) return ToolAnswer::text("No active rules are in effect.");
  std::vector<std::string> pieces;
  for (const RuleInfo& rule : rules) {
    const auto text = store.readRule(rule.filename);
    if (!text) continue;
    pieces.push_back("## " + decodeUtf8Lossy(rule.filename) + "\n\n" +
                     std::string(trimWhitespaceAndNewlines(*text)));
  }
  return ToolAnswer::text(joinText(pieces, "\n\n---\n\n"));
}

}  // namespace varno
