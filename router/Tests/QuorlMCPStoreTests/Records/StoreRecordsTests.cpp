/*
 * Exercises the JSON coding of the stored records, mostly the router configuration. Text goes
 * through parseJson into a record's fromJson and back out through toJson, and the result is
 * compared as a record or as exact text. Wrong shapes must throw RecordDecodeError, unknown
 * members are dropped, and an absent member stays distinct from an empty one. Configuration
 * entries are also converted with ServerInfo::from, which fills in defaults for what the entry
 * leaves out. The remaining tests pin enumeration texts, record ids and error messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Ranking/IndexableToolRecord.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "QuorlMCPStore/Records/RouterConfigError.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
#include "QuorlMCPStore/SkillsRules/RuleEditor.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/SkillsRules/Skill.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {
namespace {

// Parsing and decoding fail differently: text that is not JSON throws JsonParseError, JSON of the
// wrong shape throws RecordDecodeError. The malformed documents below must therefore be valid JSON
// to test the decoding.
RouterConfig decodeConfig(std::string_view text) { return RouterConfig::fromJson(parseJson(text)); }

TEST(RouterConfigCoding, MinimalDocumentIsTheEmptyConfiguration) {
  const auto config = decodeConfig(R"({"mcpServers": {}})");
  EXPECT_EQ(config, RouterConfig{});
  EXPECT_FALSE(config.namespaces.has_value());
  // The exact text matters here: an absent namespaces member is not written at all, and an empty
  // object is still spread over several lines with a blank one between its braces.
  EXPECT_EQ(prettyJson(config.toJson(), true), "{\n  \"mcpServers\" : {\n\n  }\n}\n");
}

TEST(RouterConfigCoding, MalformedDocumentsFailAsAWhole) {
  // One bad member, however deep, refuses the whole document, and no value is coerced: "yes" and 1
  // are not booleans, 3 is not a string, and "Direct" is not "direct". The required mcpServers and
  // servers members may not be null, whereas optional members may, as the next test shows.
  const char* cases[] = {
      R"({})",
      R"({"servers": {}})",
      R"({"mcpServers": null})",
      R"({"mcpServers": []})",
      R"([])",
      R"({"mcpServers": {"a": {"command": "x", "disabled": "yes"}}})",
      R"({"mcpServers": {"a": {"command": "x", "exposure": "Direct"}}})",
      R"({"mcpServers": {"a": {"command": "x", "args": ["ok", 1]}}})",
      R"({"mcpServers": {"a": {"command": "x", "env": {"K": 1}}}})",
      R"({"mcpServers": {"a": {"command": "x", "tools": {"t": {"enabled": "no"}}}}})",
      R"({"mcpServers": {"a": {"command": 3}}})",
      R"({"mcpServers": {"a": {"url": "https://h/sse", "type": true}}})",
      R"({"mcpServers": {"a": {"command": "x", "enabledToolsOnly": "yes"}}})",
      R"({"mcpServers": {"a": {"command": "x", "disabledUntilToolsKnown": 1}}})",
      R"({"mcpServers": {"a": "npx"}})",
      R"({"mcpServers": {}, "namespaces": {"w": {"description": "no servers"}}})",
      R"({"mcpServers": {}, "namespaces": {"w": {"servers": null}}})",
      R"({"mcpServers": {}, "namespaces": []})",
  };
  for (const char* text : cases) {
    EXPECT_THROW(decodeConfig(text), RecordDecodeError) << text;
  }
}

TEST(RouterConfigCoding, NullOptionalsReadAsAbsentAndAreNotWrittenBack) {
  // A null disabled decodes to no value, and ServerInfo::from then takes the server as active.
  // Writing back leaves the command alone, so a null does not survive a round trip.
  const auto config = decodeConfig(
      R"({"mcpServers": {"a": {"command": "npx", "disabled": null, "url": null}},
          "namespaces": null})");
  const auto& entry = config.mcpServers.at("a");
  EXPECT_FALSE(entry.disabled.has_value());
  EXPECT_FALSE(entry.url.has_value());
  EXPECT_TRUE(ServerInfo::from("a", entry).active);
  EXPECT_EQ(compactJson(config.toJson()), R"({"mcpServers":{"a":{"command":"npx"}}})");
}

TEST(RouterConfigCoding, RoundTripKeepsEveryFieldAndDropsUnknownMembers) {
  const auto text = R"({
    "extra": 1,
    "mcpServers": {
      "fs": {"command": "npx", "args": ["-y", "@scope/server"], "env": {"TOKEN": "${vault:GH}"},
             "disabled": false, "exposure": "direct", "comment": "dropped",
             "tools": {"read": {"enabled": false, "nameOverride": "r", "descriptionOverride": ""}}},
      "web": {"url": "https://h/mcp", "headers": {"A": "b"}},
      "old": {"url": "https://h/sse", "type": "sse"}
    },
    "namespaces": {"work": {"servers": ["web", "fs"], "description": "d"}, "empty": {"servers": []}}
  })";
  const auto config = decodeConfig(text);
  const auto& fs = config.mcpServers.at("fs");
  EXPECT_EQ(fs.args, (std::vector<std::string>{"-y", "@scope/server"}));
  // An explicit false is kept as a value of its own and not folded into absence. Likewise the
  // empty descriptionOverride stays an empty string, and the namespace keeps its servers in the
  // listed order, web before fs, rather than sorted.
  EXPECT_EQ(fs.disabled, false);
  EXPECT_EQ(fs.exposure, ExposureMode::direct);
  EXPECT_EQ(fs.tools->at("read"), (ToolOverride{false, "r", ""}));
  EXPECT_EQ(config.namespaces->at("work").servers, (std::vector<std::string>{"web", "fs"}));
  // A type is not filled in when the entry has none, neither on reading nor on writing. Such a
  // server does not speak legacy SSE, while the one marked "sse" does.
  EXPECT_FALSE(config.mcpServers.at("web").type.has_value());
  EXPECT_FALSE(ServerInfo::from("web", config.mcpServers.at("web")).speaksLegacySSE());
  EXPECT_EQ(config.mcpServers.at("old").type, "sse");
  EXPECT_TRUE(ServerInfo::from("old", config.mcpServers.at("old")).speaksLegacySSE());

  const auto written = config.toJson();
  EXPECT_EQ(written["mcpServers"]["old"], parseJson(R"({"url":"https://h/sse","type":"sse"})"));
  EXPECT_FALSE(written["mcpServers"]["web"].contains("type"));
  EXPECT_FALSE(written.contains("extra"));
  EXPECT_FALSE(written["mcpServers"]["fs"].contains("comment"));
  // The round trip can be equal although "extra" and "comment" are gone, because decoding had
  // already dropped them and config never held them.
  EXPECT_EQ(RouterConfig::fromJson(written), config);
  EXPECT_EQ(compactJson(written["namespaces"]["empty"]), R"({"servers":[]})");
}

// A client's allow-list and its switches per project are marks on the entry, kept through a read
// and a write; an entry without them (every older file) reads as before.
TEST(RouterConfigCoding, TheAllowListMarksAreKept) {
  const auto config = decodeConfig(R"({"mcpServers": {
      "codex": {"command": "npx", "disabled": true, "enabledToolsOnly": true,
                "disabledUntilToolsKnown": true, "tools": {"read": {"enabled": true}}},
      "claude": {"command": "npx", "disabled": true, "disabledInProjects": ["/w/a", "/w/b"],
                 "cwd": "."},
      "older": {"command": "npx", "tools": {"read": {"enabled": true}}}}})");
  const auto& codex = config.mcpServers.at("codex");
  EXPECT_EQ(codex.enabledToolsOnly, true);
  EXPECT_EQ(codex.disabledUntilToolsKnown, true);
  EXPECT_TRUE(ServerInfo::from("codex", codex).enabledToolsOnly);
  // An entry without the marks must not gain them: they stay without a value after reading and are
  // left out on writing, so saving an older file adds no false or empty members to it.
  const auto& older = config.mcpServers.at("older");
  EXPECT_FALSE(older.enabledToolsOnly.has_value());
  EXPECT_FALSE(older.disabledUntilToolsKnown.has_value());
  EXPECT_FALSE(ServerInfo::from("older", older).enabledToolsOnly);

  const auto written = config.toJson();
  EXPECT_EQ(written["mcpServers"]["codex"]["enabledToolsOnly"], true);
  EXPECT_EQ(written["mcpServers"]["codex"]["disabledUntilToolsKnown"], true);
  EXPECT_FALSE(written["mcpServers"]["older"].contains("enabledToolsOnly"));
  EXPECT_EQ(written["mcpServers"]["claude"]["disabledInProjects"],
            AnyCodable::array({"/w/a", "/w/b"}));
  EXPECT_FALSE(written["mcpServers"]["older"].contains("disabledInProjects"));
  EXPECT_EQ(written["mcpServers"]["claude"]["cwd"], ".");
  EXPECT_FALSE(written["mcpServers"]["older"].contains("cwd"));
  EXPECT_EQ(RouterConfig::fromJson(written), config);
}

// Which tools an entry switches off: an override's "enabled": false always; with the
// allow-list mark, also every tool the entry does not switch on by name.
TEST(ToolSwitches, AnAllowListSwitchesOffEveryToolItDoesNotName) {
  struct Case {
    const char* entry;
    const char* tool;
    bool off;
  };
  // Without the allow-list mark a tool is off only if its "enabled" is false; with the mark it is
  // on only if its "enabled" is true. An override that gives just a nameOverride says nothing
  // about switching, so the same "t" is on in the fourth row and off in the eighth.
  const Case cases[] = {
      {R"({"command": "x"})", "any", false},
      {R"({"command": "x", "tools": {"t": {"enabled": false}}})", "t", true},
      {R"({"command": "x", "tools": {"t": {"enabled": true}}})", "t", false},
      {R"({"command": "x", "tools": {"t": {"nameOverride": "u"}}})", "t", false},
      {R"({"command": "x", "enabledToolsOnly": false})", "any", false},
      {R"({"command": "x", "enabledToolsOnly": true})", "any", true},
      {R"({"command": "x", "enabledToolsOnly": true, "tools": {"t": {"enabled": true}}})", "t",
       false},
      {R"({"command": "x", "enabledToolsOnly": true, "tools": {"t": {"enabled": true}}})", "u",
       true},
      {R"({"command": "x", "enabledToolsOnly": true, "tools": {"t": {"nameOverride": "u"}}})", "t",
       true},
      {R"({"command": "x", "enabledToolsOnly": true, "tools": {"t": {"enabled": false}}})", "t",
       true},
  };
  for (const auto& row : cases) {
    const auto entry = ServerEntry::fromJson(parseJson(row.entry));
    EXPECT_EQ(entry.isToolSwitchedOff(row.tool), row.off) << row.entry << " " << row.tool;
    // The conversion must carry both the mark and the overrides, or the entry and its ServerInfo
    // would give different answers for one tool.
    EXPECT_EQ(ServerInfo::from("s", entry).isToolSwitchedOff(row.tool), row.off)
        << row.entry << " " << row.tool;
  }
}

TEST(RouterConfigCoding, AbsentDiffersFromEmpty) {
  ServerEntry absentArgs{"npx",        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The two entries differ just in args, absent against empty. They are unequal as stored records
  // but equal once converted, so ServerInfo cannot tell which form the file had.
  ServerEntry emptyArgs = absentArgs;
  emptyArgs.args = std::vector<std::string>{};
  EXPECT_NE(absentArgs, emptyArgs);
  EXPECT_EQ(ServerInfo::from("a", absentArgs), ServerInfo::from("a", emptyArgs));

  ServerEntry notDisabled = absentArgs;
  notDisabled.disabled = false;
  EXPECT_NE(absentArgs, notDisabled);

  RouterConfig withEmptyNamespaces;
  // emplace gives namespaces a value that is an empty map. That differs from no value, and it is
  // written out as {} instead of being left out.
  withEmptyNamespaces.namespaces.emplace();
  EXPECT_NE(withEmptyNamespaces, RouterConfig{});
  EXPECT_EQ(compactJson(withEmptyNamespaces.toJson()), R"({"mcpServers":{},"namespaces":{}})");
}

TEST(ServerInfoListing, DefaultsAndRemoteness) {
  ServerEntry remote;
  remote.url = "https://example.com/mcp";
  const auto info = ServerInfo::from("web", remote);
  EXPECT_EQ(info.command, "");
  EXPECT_TRUE(info.isRemote());
  EXPECT_TRUE(info.active);
  EXPECT_EQ(info.exposure, ExposureMode::routed);
  EXPECT_EQ(info.id(), "web");

  // Having a url is what makes a server remote, not what the url contains, so even an empty string
  // counts. The disabled mark shows up in ServerInfo twice, as disabled and, inverted, as active.
  ServerEntry emptyUrl;
  emptyUrl.url = "";
  emptyUrl.disabled = true;
  const auto blank = ServerInfo::from("x", emptyUrl);
  EXPECT_TRUE(blank.isRemote());
  EXPECT_TRUE(blank.disabled);
  EXPECT_FALSE(blank.active);

  ServerEntry local;
  local.command = "npx";
  EXPECT_FALSE(ServerInfo::from("x", local).isRemote());
}

TEST(EnumerationRawValues, OnlyTheExactTextsMap) {
  // Matching is case-sensitive. The raw value functions report an unknown text by returning no
  // value, while the JSON ones throw RecordDecodeError, both for a wrong type such as 1 and for an
  // unknown name such as "vim".
  EXPECT_EQ(exposureModeFromRawValue("direct"), ExposureMode::direct);
  EXPECT_EQ(exposureModeFromRawValue("routed"), ExposureMode::routed);
  EXPECT_FALSE(exposureModeFromRawValue("Direct").has_value());
  EXPECT_FALSE(exposureModeFromRawValue("").has_value());
  EXPECT_THROW(exposureModeFromJson(AnyCodable(1)), RecordDecodeError);

  std::vector<std::string> editors;
  // Collecting the texts in kAllRuleEditors order pins that order too, so adding, removing or
  // moving an editor fails here.
  for (const auto editor : kAllRuleEditors) editors.emplace_back(rawValue(editor));
  EXPECT_EQ(editors, (std::vector<std::string>{"cursor", "cline", "copilot", "kiro", "generic"}));
  EXPECT_EQ(ruleEditorFromRawValue("kiro"), RuleEditor::kiro);
  EXPECT_FALSE(ruleEditorFromRawValue("Kiro").has_value());
  EXPECT_EQ(ruleEditorFromJson(toJson(RuleEditor::copilot)), RuleEditor::copilot);
  EXPECT_THROW(ruleEditorFromJson(AnyCodable("vim")), RecordDecodeError);

  const std::unordered_set<ExposureMode> modes{ExposureMode::routed, ExposureMode::direct};
  EXPECT_EQ(modes.size(), 2u);
}

TEST(RuleAndSkillCoding, RequiredMembersAndOptionalDescription) {
  EXPECT_EQ(RuleState::fromJson(parseJson(R"({"isActive": false, "isGlobal": true, "x": 1})")),
            (RuleState{false, true}));
  // A missing isGlobal is refused rather than read as false, while the unknown member "x" above is
  // ignored.
  EXPECT_THROW(RuleState::fromJson(parseJson(R"({"isActive": true})")), RecordDecodeError);
  EXPECT_EQ(compactJson(RuleState{true, false}.toJson()), R"({"isActive":true,"isGlobal":false})");

  const Skill skill{"code-review", "Code Review", std::nullopt, false, {"a", "b"}, "Body"};
  // Members come out in alphabetical order, not in the order the fields are given above, and the
  // absent description is not written.
  EXPECT_EQ(compactJson(skill.toJson()),
            R"({"active":false,"body":"Body","slug":"code-review","tags":["a","b"],)"
            R"("title":"Code Review"})");
  EXPECT_EQ(Skill::fromJson(skill.toJson()), skill);
  EXPECT_EQ(skill.id(), "code-review");
  // The member missing here that matters is tags: description is missing too, but the round trip
  // above shows that it may be. A skill without tags must carry an empty list.
  EXPECT_THROW(Skill::fromJson(parseJson(R"({"slug":"s","title":"t","active":true,"body":""})")),
               RecordDecodeError);

  const RuleInfo rule{".clinerules", RuleEditor::cline, true, false};
  EXPECT_EQ(rule.id(), ".clinerules");
}

TEST(ToolRecordCoding, SchemaKeptAsListedAndIdsJoinServerAndName) {
  const auto tool = ToolDefinition::fromJson(
      parseJson(R"({"name": "fs/read file", "inputSchema": {"type": "object", "n": 1.5}})"));
  EXPECT_FALSE(tool.description.has_value());
  // The writer escapes the slash as \/ and sorts members inside the schema as well, so n precedes
  // type. The schema's content is otherwise unchanged, with 1.5 still a fraction.
  EXPECT_EQ(compactJson(tool.toJson()),
            R"({"inputSchema":{"n":1.5,"type":"object"},"name":"fs\/read file"})");
  EXPECT_THROW(ToolDefinition::fromJson(parseJson(R"({"description": "no name"})")),
               RecordDecodeError);

  // Two servers may offer a tool of the same name. Joining the server and the tool name with two
  // underscores keeps their ids apart: github__search against one that begins with gitlab.
  const IndexableToolRecord a{"search", "", "github", "{}"};
  const IndexableToolRecord b{"search", "", "gitlab", "{}"};
  EXPECT_EQ(a.id(), "github__search");
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(IndexableToolRecord::fromJson(a.toJson()), a);

  const StoreManager::NamespaceInfo info{"work", {"b", "a"}, std::nullopt};
  EXPECT_EQ(info.id(), "work");
}

TEST(RouterConfigErrorText, EachCaseHasItsText) {
  EXPECT_STREQ(RouterConfigError::serverMissingTransport("fs").what(),
               "router_config invalid: server \"fs\" has neither a command nor a url");
  const auto unknown = RouterConfigError::namespaceRefsUnknownServer("work", "gh");
  EXPECT_STREQ(unknown.what(),
               "router_config invalid: namespace \"work\" references unknown server \"gh\"");
  // The error carries its kind and both names as separate values, so code that handles it need not
  // take the message apart.
  EXPECT_EQ(unknown.kind(), RouterConfigError::Kind::namespaceRefsUnknownServer);
  EXPECT_EQ(unknown.namespaceName(), "work");
  EXPECT_EQ(unknown.server(), "gh");
  EXPECT_STREQ(RouterConfigError::emptyServerName().what(),
               "router_config invalid: a server entry has an empty name");
}

}  // namespace
}  // namespace varno
