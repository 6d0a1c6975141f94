/*
 * Checks the mapping between a PortableSetup and its flat list of cloud records, in both
 * directions. sample() supplies a setup whose lists are deliberately out of name order; the tests
 * write it with SetupRecordSchema::records, read it back with SetupRecordSchema::setup, and
 * compare record names, exact field texts and the few values that do not survive. The refusal test
 * alters one good server record at a time and compares the whole error, not just its type.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Sync/SetupRecordSchema.hpp"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;

// The two servers are opposites: zeta is local with provenance and default flags, alpha is remote
// with no provenance and with its flags set. Other tests rely on exact values and positions here,
// so a change to this setup has to be carried into their expectations.
PortableSetup sample() {
  PortableSetup setup;
  setup.createdAt = PortableSetup::Date(std::chrono::seconds(1'772'357'400));
  setup.origin = Origin{"1.0.0", "device-A"};
  PortableServer local;
  local.name = "zeta";
  local.transport = Transport::local("npx", {"-y", "pkg"});
  local.env = {{"API_KEY", ConfigValue::secretRef("OPENAI")},
               {"MODE", ConfigValue::literal("fast")}};
  local.provenance = Provenance{"com.acme/zeta", std::nullopt, std::nullopt,
                                IconRef::url("https://example.com/z.png")};
  PortableServer remote;
  remote.name = "alpha";
  remote.transport = Transport::remote("https://alpha.example.com/mcp");
  remote.headers = {{"Authorization", ConfigValue::secretRef("ALPHA_TOKEN")}};
  remote.exposure = "direct";
  remote.disabled = true;
  remote.addedByAgent = true;
  remote.portability = Portability::localOnly("No resolvable package identifier");
  setup.servers = {local, remote};
  // One namespace has a description and one has none, to cover both the written and the left-out
  // nsDescription field.
  setup.namespaces = {{"work", {"zeta"}, "Work"}, {"all", {"zeta", "alpha"}, std::nullopt}};
  setup.rules = {{"b.md", "# B\n", true, false}, {"a.md", "# A\n", false, true}};
  setup.skills = {
      {"deploy", "# Deploy\n", true, true, std::vector<PortableSkillAsset>{{"run.sh", "echo"}}}};
  // Derived from the servers' secret references, OPENAI in zeta's env and ALPHA_TOKEN in alpha's
  // headers, which is why two secreq records are expected.
  setup.requiredSecrets = PortableSetup::requiredSecretsIn(setup.servers, {{"OPENAI", "key"}});
  return setup;
}

std::vector<std::string> namesOf(const std::vector<CloudRecord>& records) {
  std::vector<std::string> names;
  for (const auto& record : records) names.push_back(record.recordName);
  return names;
}

TEST(SetupRecordSchemaTest, WritesOneRecordPerItemInOrderWithMetaLast) {
  // Records are grouped by kind and sorted by name within each kind, so the indexes used below
  // follow from this list: 0 is alpha, 1 is zeta, 2 is ns:all and 3 is ns:work.
  const auto records = SetupRecordSchema::records(sample(), "setup");
  EXPECT_THAT(namesOf(records),
              ElementsAre("srv:alpha", "srv:zeta", "ns:all", "ns:work", "rule:a.md", "rule:b.md",
                          "skill:deploy", "secreq:ALPHA_TOKEN", "secreq:OPENAI", "meta:setup"));
  const CloudRecord& zeta = records[1];
  EXPECT_EQ(zeta.recordType, "Server");
  EXPECT_EQ(zeta.zone, "setup");
  EXPECT_EQ(*zeta.string("transportKind"), "local");
  // Lists and maps travel as JSON text inside a string field. The comparison is byte for byte, so
  // key order, spacing and the escaped slashes in provenanceJSON are part of what is checked.
  EXPECT_EQ(*zeta.string("args"), R"(["-y","pkg"])");
  EXPECT_EQ(*zeta.string("env"), R"({"API_KEY":{"ref":"OPENAI"},"MODE":{"lit":"fast"}})");
  EXPECT_EQ(*zeta.string("headers"), "{}");
  // A field that belongs to the other transport is left out, not written empty: a local server has
  // no url, and a remote one has no command.
  EXPECT_EQ(zeta.string("url"), nullptr);
  EXPECT_EQ(*zeta.int64("disabled"), 0);
  EXPECT_EQ(*zeta.string("portabilityJSON"), R"({"portable":{}})");
  EXPECT_EQ(
      *zeta.string("provenanceJSON"),
      R"({"iconRef":{"url":{"_0":"https:\/\/example.com\/z.png"}},"registryName":"com.acme\/zeta"})");
  const CloudRecord& alpha = records[0];
  EXPECT_EQ(alpha.string("command"), nullptr);
  // Absent provenance is written as an empty string, unlike an absent nsDescription or
  // addedByAgent, which gives no field at all.
  EXPECT_EQ(*alpha.string("provenanceJSON"), "");
  EXPECT_EQ(*alpha.int64("disabled"), 1);
  // The agent's mark is a field of its own, only on a marked server: a record without it (as
  // every record written before the mark travelled) is unmarked.
  EXPECT_EQ(*alpha.int64("addedByAgent"), 1);
  EXPECT_EQ(zeta.int64("addedByAgent"), nullptr);
  EXPECT_EQ(records[3].string("nsDescription") != nullptr, true);
  EXPECT_EQ(records[2].string("nsDescription"), nullptr);
  const CloudRecord& meta = records.back();
  EXPECT_EQ(*meta.int64("formatVersion"), 1);
  EXPECT_EQ(*meta.string("appVersion"), "1.0.0");
  EXPECT_EQ(*meta.string("deviceLastWriter"), "device-A");
  EXPECT_EQ(meta.modified, std::nullopt);
}

TEST(SetupRecordSchemaTest, ReadsBackWhatItWrote) {
  const PortableSetup original = sample();
  auto records = SetupRecordSchema::records(original, "setup");
  // Reversing the records shows that the reader does not depend on their order: zeta now comes
  // before alpha, yet the result must list alpha first.
  std::reverse(records.begin(), records.end());
  const PortableSetup back = SetupRecordSchema::setup(records);

  PortableSetup expected = original;
  // The creation time is not carried by the records, so it comes back as the default date.
  expected.createdAt = PortableSetup::Date{};
  // sample() lists these three kinds in reverse name order, and swapping each pair gives the
  // sorted order that the reader returns.
  std::swap(expected.servers[0], expected.servers[1]);
  std::swap(expected.namespaces[0], expected.namespaces[1]);
  std::swap(expected.rules[0], expected.rules[1]);
  // A skill's record keeps neither its folder form nor its assets, so deploy comes back as a
  // single file without run.sh.
  expected.skills[0].isDirectory = false;
  expected.skills[0].assets.reset();
  EXPECT_EQ(back, expected);

  // No records at all: an empty setup of format 1 without an origin.
  EXPECT_EQ(SetupRecordSchema::setup({}), PortableSetup{});
}

// Passing nullopt leaves the field out, while an empty string writes it empty; the reader has to
// treat both as nothing said.
CloudRecord meta(std::optional<std::string> appVersion, std::optional<std::string> writer) {
  CloudRecord record{"Meta", "meta:setup", "setup", {}, std::nullopt, std::nullopt};
  if (appVersion) record.fields["appVersion"] = *appVersion;
  if (writer) record.fields["deviceLastWriter"] = *writer;
  return record;
}

TEST(SetupRecordSchemaTest, MetaGivesTheOriginOnlyWhenItSaysSomething) {
  EXPECT_EQ(SetupRecordSchema::setup({meta("", "")}).origin, std::nullopt);
  EXPECT_EQ(SetupRecordSchema::setup({meta(std::nullopt, std::nullopt)}).origin, std::nullopt);
  EXPECT_EQ(SetupRecordSchema::setup({meta("", "B")}).origin, (Origin{"", "B"}));
  // An empty writer turns into nullopt, while an empty version beside a writer stays an empty
  // string, as the line above shows.
  EXPECT_EQ(SetupRecordSchema::setup({meta("2.0", "")}).origin, (Origin{"2.0", std::nullopt}));
  // An origin with an empty version and no note does not survive the trip.
  PortableSetup setup;
  setup.origin = Origin{"", std::nullopt};
  EXPECT_EQ(SetupRecordSchema::setup(SetupRecordSchema::records(setup, "z")).origin, std::nullopt);
}

TEST(SetupRecordSchemaTest, RefusesRecordsThatDoNotRead) {
  // Index 1 is zeta, the local server, so command and args are among the fields that get read.
  const CloudRecord server = SetupRecordSchema::records(sample(), "setup")[1];
  // Works on a copy, so each case differs from the readable record in one field. A nullopt value
  // removes the field instead of setting it.
  const auto changed = [&](const std::string& field, std::optional<CloudRecord::Field> value) {
    CloudRecord record = server;
    if (value) {
      record.fields[field] = *value;
    } else {
      record.fields.erase(field);
    }
    return record;
  };
  using E = SetupRecordSchemaError;
  CloudRecord bareName = server;
  bareName.recordName = "srv:";
  CloudRecord otherType = server;
  otherType.recordType = "Widget";
  // Has no markdown, so it must be refused; activeRule adds that one field and must then read.
  CloudRecord rule{"Rule", "rule:a.md", "setup", {{"isActive", std::int64_t{7}}}, {}, {}};
  CloudRecord activeRule = rule;
  activeRule.fields["markdown"] = std::string("# A");
  // A field of the wrong type counts as missing: command as an integer gives missingField, not
  // malformedField. An empty portabilityJSON is also missing, although an empty provenanceJSON is
  // valid.
  const struct {
    CloudRecord record;
    E expected;
  } cases[] = {
      {bareName, E::malformedRecordName("srv:")},
      {otherType, E::unknownRecordType("Widget")},
      {changed("transportKind", std::nullopt), E::missingField("Server", "transportKind")},
      {changed("transportKind", std::string("pipe")),
       E::malformedField("Server", "transportKind", "pipe")},
      {changed("command", std::int64_t{1}), E::missingField("Server", "command")},
      {changed("args", std::string("[1]")), E::malformedField("Server", "args", "bad JSON")},
      {changed("env", std::string("{\"MODE\":{}}")),
       E::malformedField("Server", "env", "empty config value for MODE")},
      {changed("env", std::string("[]")),
       E::malformedField("Server", "env", "not a ConfigValue JSON map")},
      {changed("headers", std::nullopt), E::missingField("Server", "headers")},
      {changed("exposure", std::nullopt), E::missingField("Server", "exposure")},
      {changed("provenanceJSON", std::string("{")),
       E::malformedField("Server", "provenanceJSON", "bad JSON")},
      {changed("portabilityJSON", std::string("")), E::missingField("Server", "portabilityJSON")},
      {changed("portabilityJSON", std::string(R"({"localOnly":{}})")),
       E::malformedField("Server", "portabilityJSON", "bad JSON")},
      {rule, E::missingField("Rule", "markdown")},
  };
  for (const auto& c : cases) {
    // The error is caught by hand because its content is compared. ADD_FAILURE does not throw, so
    // the loop goes on to the remaining cases.
    try {
      SetupRecordSchema::setup({c.record});
      ADD_FAILURE() << "read " << c.record.recordName << " without an error: " << c.expected.what();
    } catch (const E& error) {
      EXPECT_EQ(error, c.expected) << error.what();
    }
  }
  const auto read = SetupRecordSchema::setup({activeRule});
  // The stored isActive is 7, and a nonzero integer reads as true. isGlobal has no field in this
  // record and reads as false.
  EXPECT_TRUE(read.rules[0].isActive);
  EXPECT_FALSE(read.rules[0].isGlobal);
  // A reference wins over a literal beside it; a missing "disabled" means enabled.
  const auto both =
      SetupRecordSchema::setup({changed("env", std::string(R"({"K":{"lit":"l","ref":"R"}})"))});
  EXPECT_EQ(both.servers[0].env.at("K"), ConfigValue::secretRef("R"));
  EXPECT_FALSE(SetupRecordSchema::setup({changed("disabled", std::nullopt)}).servers[0].disabled);
  // The flag is tested against zero and not against 1, so 5 still means disabled.
  EXPECT_TRUE(SetupRecordSchema::setup({changed("disabled", std::int64_t{5})}).servers[0].disabled);
}

}  // namespace
}  // namespace varno::testing
