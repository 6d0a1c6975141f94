/*
 * Pins the exact text in which a trashed item is stored and checks that it reads back to an equal
 * value. Data is nested twice: a skill payload, for instance, is encoded to pretty JSON, that text
 * becomes the item's payload bytes, and the item's own JSON carries them as Base64. The Base64 and
 * date-time helpers are tested alone first because the record tests build on both. Those helpers
 * report bad text with a result that tests false, whereas a flawed record or payload throws
 * TrashRecordError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/Base64.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"

namespace varno {
namespace {

using namespace std::chrono;

TEST(TrashBase64, EncodesAndDecodesEveryPaddingLength) {
  // Lengths 0 to 4 cover both padding forms and none. The binary case passes its length of 3
  // explicitly, since the plain string constructor would stop at the NUL byte. Empty text decodes
  // successfully to no bytes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
      {"{\n  \"a\" : 1\n}", "ewogICJhIiA6IDEKfQ=="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64::encode(bytes), text);
    EXPECT_EQ(base64::decode(text), bytes) << text;
  }
}

TEST(TrashBase64, RefusesAnythingButStandardPaddedText) {
  // Zh== has the right shape but is refused for its leftover bits: h is 33, or 100001, and its low
  // four bits fall outside the single decoded byte, so they must be zero as in Zg==. This leaves
  // one accepted spelling for given bytes.
  for (const std::string text : {"Zg", "Zg=", "Zm9vYg", "Zm9v\nYg==", "Zm9v Yg==", "Zg==Zg==",
                                 "====", "A===", "Zh==", "Zm9-", "Zm9_", "Zm8=Zm8="}) {
    EXPECT_FALSE(base64::decode(text)) << text;
  }
}

TEST(TrashInternetDateTime, WritesUtcToTheSecondAndReadsOnlyThatForm) {
  const sys_seconds moment = sys_days{2026y / 3 / 1} + 9h + 30min;
  EXPECT_EQ(internetDateTime::format(moment), "2026-03-01T09:30:00Z");
  EXPECT_EQ(internetDateTime::parse("2026-03-01T09:30:00Z"), moment);
  // Numeric offsets are read as well and converted to UTC by subtracting them: 10:30 minus 1h and
  // 07:00 plus 2h30 both give 09:30.
  EXPECT_EQ(internetDateTime::parse("2026-03-01T10:30:00+01:00"), moment);
  EXPECT_EQ(internetDateTime::parse("2026-03-01T07:00:00-02:30"), moment);
  for (const char* text :
       {"2026-03-01T09:30:00.5Z", "2026-03-01T09:30:00", "2026-03-01 09:30:00Z",
        "2026-02-30T09:30:00Z", "2026-03-01T24:00:00Z", "2026-03-01T09:30:60Z",
        "2026-3-01T09:30:00Z", "2026-03-01T09:30:00+0100", "2026-03-01t09:30:00z", ""}) {
    EXPECT_FALSE(internetDateTime::parse(text)) << text;
  }
}

TrashedItem sampleItem() {
  TrashedItem item;
  item.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  item.kind = TrashKind::skill;
  // The accent and the slash are deliberate: the writer must leave é as UTF-8 but escape the slash
  // as \/.
  item.name = "Café/Notes";
  item.deletedAt = sys_days{2026y / 3 / 1} + 9h + 30min;
  item.payload = SkillPayload{"notes.md", "# Notes\n"}.encoded();
  return item;
}

TEST(TrashRecord, IsPrettyJsonWithItsMembersInDeclarationOrder) {
  const auto item = sampleItem();
  EXPECT_EQ(item.payload, "{\n  \"filename\" : \"notes.md\",\n  \"content\" : \"# Notes\\n\"\n}");
  // The Base64 text is spliced in unescaped, which matches only while it contains no slash,
  // because the writer would turn that into \/. Keep this in mind when changing the sample
  // payload. The unset note leaves no member behind.
  EXPECT_EQ(item.encoded(),
            "{\n"
            "  \"id\" : \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\n"
            "  \"kind\" : \"skill\",\n"
            "  \"name\" : \"Café\\/Notes\",\n"
            "  \"deletedAt\" : \"2026-03-01T09:30:00Z\",\n"
            "  \"payload\" : \"" +
                base64::encode(item.payload) +
                "\"\n"
                "}");
  EXPECT_EQ(TrashedItem::decode(item.encoded()), item);
}

TEST(TrashRecord, ANoteSaysWhyTheApplicationKeptTheItem) {
  auto item = sampleItem();
  item.note = "edited in ~/.claude/skills/notes";
  EXPECT_THAT(item.encoded(),
              ::testing::EndsWith("\"note\" : \"edited in ~\\/.claude\\/skills\\/notes\"\n}"));
  EXPECT_EQ(TrashedItem::decode(item.encoded()), item);
  // A lone 0xFF byte is never valid UTF-8, so encoding must throw instead of writing the note.
  item.note = "bad\xff";
  EXPECT_THROW(item.encoded(), TrashRecordError);
}

TEST(TrashRecord, ReadsALowerCaseIdInUpperCaseAndIgnoresUnknownMembers) {
  const auto item = TrashedItem::decode(
      R"({"extra": true, "payload": "e30=", "deletedAt": "2026-03-01T09:30:00Z", "name": "x",
          "kind": "rule", "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})");
  EXPECT_EQ(item.id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(item.kind, TrashKind::rule);
  EXPECT_EQ(item.payload, "{}");
}

TEST(TrashRecord, AnyFlawMakesTheWholeRecordUnreadable) {
  const auto valid = parseJson(sampleItem().encoded());
  // Each value breaks one member of an otherwise valid record. The payload ewogIC== uses only
  // legal characters but leaves nonzero bits before its padding, so strict Base64 decoding has to
  // reject it.
  const std::vector<std::pair<std::string, AnyCodable>> flaws{
      {"deletedAt", "2026-03-01T09:30:00.123Z"},
      {"deletedAt", 1772357400},
      {"kind", "folder"},
      {"kind", "Skill"},
      {"id", "not-a-uuid"},
      {"id", "E621E1F8C36C495A93FC0C247A3E6E5F"},
      {"payload", "ewogIC=="},
      {"payload", "not base64!"},
      {"name", nullptr},
  };
  for (const auto& [member, value] : flaws) {
    // A fresh copy keeps flaws from piling up, so a throw can be traced to this member alone.
    auto record = valid;
    record[member] = value;
    EXPECT_THROW(TrashedItem::decode(compactJson(record)), TrashRecordError)
        << member << " " << value;
    // The same copy then loses the member entirely. Across the list this covers all five members
    // of the sample record, showing that each is required.
    record.erase(member);
    EXPECT_THROW(TrashedItem::decode(compactJson(record)), TrashRecordError)
        << "without " << member;
  }
  EXPECT_THROW(TrashedItem::decode("[]"), TrashRecordError);
  EXPECT_THROW(TrashedItem::decode("{\"id\": "), TrashRecordError);
}

TEST(TrashRecord, RefusesANameThatIsNotUtf8RatherThanWriteARecordThatCannotBeRead) {
  auto item = sampleItem();
  item.name = "bad\xff";
  EXPECT_THROW(item.encoded(), TrashRecordError);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_THROW((SkillPayload{"bad\xff.md", "x"}.encoded()), TrashRecordError);
}

TEST(TrashPayloads, RoundTripWithEveryMemberRequired) {
  ServerEntry entry;
  entry.command = "npx";
  entry.args = std::vector<std::string>{"-y", "pkg"};
  // Given as B then A, but std::map sorts its keys, so the expected text below lists A first.
  entry.env = std::map<std::string, std::string>{{"B", "2"}, {"A", "1"}};
  entry.disabled = true;
  entry.exposure = ExposureMode::direct;
  const ServerPayload server{"files", entry};
  EXPECT_EQ(ServerPayload::decode(server.encoded()), server);
  // The entry keeps its record's member order; absent members stay out.
  EXPECT_EQ(server.encoded(),
            "{\n  \"name\" : \"files\",\n  \"entry\" : {\n    \"command\" : \"npx\",\n"
            "    \"args\" : [\n      \"-y\",\n      \"pkg\"\n    ],\n    \"env\" : {\n"
            "      \"A\" : \"1\",\n      \"B\" : \"2\"\n    },\n    \"disabled\" : true,\n"
            "    \"exposure\" : \"direct\"\n  }\n}");
  // A client's marks go to the trash and come back: the exchange of an older remote server, and
  // an allow-list with the import's own switch.
  ServerEntry marked;
  marked.url = "https://h.example/sse";
  marked.type = "sse";
  marked.disabled = true;
  marked.disabledUntilToolsKnown = true;
  marked.enabledToolsOnly = true;
  marked.tools = std::map<std::string, ToolOverride>{{"read", ToolOverride{true, {}, {}}}};
  const ServerPayload markedServer{"codex", marked};
  EXPECT_EQ(ServerPayload::decode(markedServer.encoded()), markedServer);
  // What a client's import carries comes back too: the variables Codex passes through and the
  // projects the server was switched off in, and the folder it runs in.
  ServerEntry imported;
  imported.command = "uvx";
  imported.cwd = "~/work/site";
  imported.envVars = std::vector<std::string>{"GITHUB_TOKEN"};
  imported.disabled = true;
  imported.disabledInProjects = std::vector<std::string>{"/home/mira/site"};
  const ServerPayload importedServer{"git", imported};
  EXPECT_EQ(ServerPayload::decode(importedServer.encoded()), importedServer);

  const RulePayload rule{"style.md", "Be brief.\n", true, false};
  EXPECT_EQ(RulePayload::decode(rule.encoded()), rule);
  const SkillPayload skill{"my-skill", "---\ntitle: x\n---\n"};
  EXPECT_EQ(SkillPayload::decode(skill.encoded()), skill);
  // A skill kept whole holds its other files, bytes of any kind; one without says nothing of them.
  const SkillPayload folder{
      "kit", "Body", {{"scripts/run.sh", "echo\n"}, {"raw.bin", std::string("\xff\x00", 2)}}};
  EXPECT_EQ(SkillPayload::decode(folder.encoded()), folder);
  // The search covers the whole encoded text, so this skill's name and content must not contain
  // the word themselves.
  EXPECT_THAT(skill.encoded(), ::testing::Not(::testing::HasSubstr("files")));
  EXPECT_THROW(SkillPayload::decode(R"({"filename": "k", "content": "", "files": {"a": "!"}})"),
               TrashRecordError);
  // Each file's mode travels in octal beside it; a record without one gives the ordinary mode.
  SkillPayload modes = folder;
  // These are octal literals; the leading zero matters. The map's key order puts raw.bin before
  // scripts/run.sh, which the next two checks rely on.
  modes.modes = {{"scripts/run.sh", 0755}, {"raw.bin", 0600}};
  EXPECT_THAT(modes.encoded(),
              ::testing::HasSubstr("\"modes\" : {\n    \"raw.bin\" : \"0600\",\n"));
  // The match starts at run.sh to avoid the escaped slash in the path, and the closing brace shows
  // that this is the last mode.
  EXPECT_THAT(modes.encoded(), ::testing::HasSubstr("run.sh\" : \"0755\"\n  }"));
  EXPECT_EQ(SkillPayload::decode(modes.encoded()), modes);
  EXPECT_EQ(SkillPayload::decode(folder.encoded()).modeOf("scripts/run.sh"), 0644u);
  // Refused are empty text, a digit that is not octal (8), a bit above 0777, symbolic letters and
  // a sign.
  for (const char* mode : {"", "0758", "01755", "rwx", "-1"}) {
    // The raw literal stops just after the opening quote of the mode, so the tested text lands
    // inside the JSON string. YQ== is valid Base64 for the file, leaving the mode as the only
    // flaw.
    EXPECT_THROW(SkillPayload::decode(R"({"filename": "k", "content": "", "files": {"a": "YQ=="},
                                          "modes": {"a": ")" + std::string(mode) + "\"}}"),
                 TrashRecordError)
        << mode;
  }

  EXPECT_THROW(ServerPayload::decode(R"({"name": "x"})"), TrashRecordError);
  // A string is not accepted in place of the argument array.
  EXPECT_THROW(ServerPayload::decode(R"({"name": "x", "entry": {"args": "no"}})"),
               TrashRecordError);
  EXPECT_THROW(SkillPayload::decode(R"({"filename": "x.md"})"), TrashRecordError);
  // The number 1 does not pass for true; flags must be JSON booleans.
  EXPECT_THROW(RulePayload::decode(R"({"filename": "a.md", "content": "", "isActive": 1,
                                       "isGlobal": true})"),
               TrashRecordError);
  // Text that is not JSON at all surfaces as the same exception type, so callers need only one
  // handler.
  EXPECT_THROW(RulePayload::decode("not json"), TrashRecordError);
}

}  // namespace
}  // namespace varno
