/*
 * Checks how a server entry becomes a portable server and back, and how a whole setup is written
 * to and read from JSON. The first tests build values in memory: config values parsed from text,
 * servers derived from an entry, and the secrets that a list of servers needs. The later ones
 * assemble JSON text by placing a server into an otherwise valid document, then pass it through
 * setupJson::decode, which reports an unreadable document by throwing RecordDecodeError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "Sync/PortableSetup.hpp"
#include "Sync/SetupJson.hpp"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;

// Text counts as a reference only when the whole of it fits the form: lower-case prefix, a name
// that is not empty, and a closing brace as the last character. Near misses become literals, not
// errors. Only the final brace closes the form, so "${vault:A}B}" names the secret "A}B".
TEST(ConfigValueTest, ParsesReferencesByTheirExactForm) {
  const struct {
    const char* text;
    ConfigValue expected;
  } cases[] = {
      {"${vault:ALPHA}", ConfigValue::secretRef("ALPHA")},
      {"${vault:}", ConfigValue::literal("${vault:}")},
      {"${vault:A}B}", ConfigValue::secretRef("A}B")},
      {" ${vault:A}", ConfigValue::literal(" ${vault:A}")},
      {"${VAULT:A}", ConfigValue::literal("${VAULT:A}")},
      {"${vault:A} ", ConfigValue::literal("${vault:A} ")},
      {"plain", ConfigValue::literal("plain")},
      {"", ConfigValue::literal("")},
  };
  for (const auto& c : cases) {
    const ConfigValue value = ConfigValue::parse(c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    // Rendering must give back the exact input, so a literal keeps its stray spaces; trimming
    // during the parse would fail here.
    EXPECT_EQ(value.rendered(), c.text);
  }
}

MCPServerJSON serverJSON(std::optional<std::string> command, std::vector<std::string> args = {},
                         std::optional<std::string> url = std::nullopt) {
  MCPServerJSON json;
  json.command = std::move(command);
  // An empty list leaves args unset instead of present and empty, so this helper cannot produce an
  // entry with an empty args array.
  if (!args.empty()) json.args = std::move(args);
  json.url = std::move(url);
  return json;
}

// A url that is not empty wins over a command, while an empty one falls through to a local
// transport, even with no command. For local entries the absolute path decides before the
// arguments do: "/usr/local/bin/tool" stays local-only although "@acme/weather-mcp" looks like a
// package. "./local" does not count as a package identifier.
TEST(PortableServerTest, DecidesTransportAndPortabilityFromTheEntry) {
  const struct {
    MCPServerJSON entry;
    Transport transport;
    Portability portability;
  } cases[] = {
      {serverJSON(std::nullopt, {}, ""), Transport::local("", {}),
       Portability::localOnly("No resolvable package identifier")},
      {serverJSON("npx", {"-y", "pkg"}, "https://example.com/mcp"),
       Transport::remote("https://example.com/mcp"), Portability::portable()},
      {serverJSON("/usr/local/bin/tool", {"@acme/weather-mcp"}),
       Transport::local("/usr/local/bin/tool", {"@acme/weather-mcp"}),
       Portability::localOnly("Absolute command path \u2014 differs per machine")},
      {serverJSON("npx", {"-y", "@acme/weather-mcp"}),
       Transport::local("npx", {"-y", "@acme/weather-mcp"}), Portability::portable()},
      {serverJSON("uvx", {"--from", "./local"}), Transport::local("uvx", {"--from", "./local"}),
       Portability::localOnly("No resolvable package identifier")},
  };
  for (const auto& c : cases) {
    const auto server = PortableServer::from("s", c.entry);
    EXPECT_EQ(server.transport, c.transport);
    EXPECT_EQ(server.portability, c.portability);
  }
}

TEST(PortableServerTest, ConvertsBackWithoutWhatItDoesNotCarry) {
  // A remote entry with a command: the command is dropped both ways.
  MCPServerJSON remote = serverJSON("npx", {"x"}, "https://example.com/mcp");
  // A tool setting is put in first, so that its absence after the round trip shows it was dropped
  // and not merely missing from the start.
  remote.tools = std::map<std::string, ToolConfigJSON>{{"t", ToolConfigJSON{}}};
  const MCPServerJSON back = PortableServer::from("r", remote).toJSON();
  EXPECT_EQ(back.url, "https://example.com/mcp");
  EXPECT_EQ(back.command, std::nullopt);
  EXPECT_EQ(back.args, std::nullopt);
  EXPECT_EQ(back.tools, std::nullopt);

  // No env, no exposure, not disabled: env stays out, exposure "routed" is written.
  const auto local = PortableServer::from("l", serverJSON("npx", {}));
  EXPECT_TRUE(local.env.empty());
  EXPECT_EQ(local.exposure, "routed");
  PortableSetup holding;
  holding.servers = {local};
  // The two writers treat an empty env differently: the setup document holds an empty object,
  // while toJSON below leaves the field unset.
  EXPECT_EQ(setupJson::encode(holding)["servers"][0]["env"], AnyCodable::object());
  const MCPServerJSON written = local.toJSON();
  EXPECT_EQ(written.command, "npx");
  EXPECT_EQ(written.args, std::nullopt);
  EXPECT_EQ(written.env, std::nullopt);
  // A false disabled flag is written as no value at all; only true is written out, as the last
  // check of this test shows.
  EXPECT_EQ(written.disabled, std::nullopt);
  EXPECT_EQ(written.exposure, "routed");

  // References and literals survive the round trip.
  MCPServerJSON withEnv = serverJSON("npx", {"-y", "pkg"});
  // KEY is held as a reference to OPENAI and has to be rendered back to its full "${vault:OPENAI}"
  // form, while MODE passes through as plain text. Comparing the whole map afterwards covers both.
  withEnv.env = std::map<std::string, std::string>{{"KEY", "${vault:OPENAI}"}, {"MODE", "fast"}};
  withEnv.disabled = true;
  const auto server = PortableServer::from("e", withEnv);
  EXPECT_EQ(server.env.at("KEY"), ConfigValue::secretRef("OPENAI"));
  EXPECT_TRUE(server.disabled);
  EXPECT_EQ(server.toJSON().env, withEnv.env);
  EXPECT_EQ(server.toJSON().disabled, true);
}

TEST(PortableSetupTest, RequiredSecretsCountEachServerOnceInNameOrder) {
  PortableServer b;
  b.name = "b";
  // Server b refers to BETA three times, twice in env and once in a header, yet must be listed
  // once. The literal "ALPHA" is plain text and must not make b a user of that secret.
  b.env = {{"ONE", ConfigValue::secretRef("BETA")},
           {"TWO", ConfigValue::secretRef("BETA")},
           {"LIT", ConfigValue::literal("ALPHA")}};
  b.headers = {{"Authorization", ConfigValue::secretRef("BETA")}};
  PortableServer a;
  a.name = "a";
  a.headers = {{"X", ConfigValue::secretRef("BETA")}, {"Y", ConfigValue::secretRef("ALPHA")}};
  // The servers go in as b, a and come out sorted, as do the secrets. The map only supplies
  // descriptions: ALPHA has none and gets an empty one, and UNUSED adds no requirement because no
  // server refers to it.
  const auto required =
      PortableSetup::requiredSecretsIn({b, a}, {{"BETA", "the beta key"}, {"UNUSED", "x"}});
  EXPECT_THAT(required, ElementsAre(SecretRequirement{"ALPHA", "", {"a"}},
                                    SecretRequirement{"BETA", "the beta key", {"a", "b"}}));
}

// A valid document with one part replaced.
std::string withPart(const std::string& part) {
  // The part is pasted unchecked between the brackets of the servers array, so it must be a
  // complete server object.
  return R"({"formatVersion":1,"createdAt":"2026-03-01T09:30:00Z","namespaces":[],"rules":[],)"
         R"("skills":[],"requiredSecrets":[],"servers":[)" +
         part + "]}";
}

std::string serverWith(const std::string& transport, const std::string& portability,
                       const std::string& extra = "") {
  // Transport and portability must be complete JSON values, and extra must start with a comma
  // because it follows the portability value directly. Extra can also repeat a key written here,
  // as the case with a second "disabled" does.
  return R"({"name":"s","env":{},"headers":{},"exposure":"routed","disabled":false,)"
         R"("transport":)" +
         transport + R"(,"portability":)" + portability + extra + "}";
}

TEST(SetupJsonTest, RefusesUnreadableDocumentsAndIgnoresUnknownKeys) {
  const std::string local = R"({"local":{"command":"npx","args":[]}})";
  const std::string portable = R"({"portable":{}})";
  const std::string anyMessage;
  const std::string caseCount = "Invalid number of keys found, expected one.";
  // Transport needs exactly one known key, and unknown ones are not counted: "local" beside
  // "extra" is one and reads, "local" beside "remote" is two, and "other" alone is none. The last
  // two documents are spelled out because they change what surrounds the servers: one lacks
  // requiredSecrets, the other has fractional seconds in createdAt.
  const struct {
    std::string text;
    std::optional<std::string> error;  // nullopt: readable; empty: unreadable, any message
  } cases[] = {
      {withPart(serverWith(local, portable)), std::nullopt},
      {withPart(serverWith(R"({"local":{"command":"npx","args":[],"x":1},"extra":{}})",
                           R"({"portable":{},"y":2})", R"(,"unknown":true)")),
       std::nullopt},
      {withPart(
           serverWith(R"({"local":{"command":"c","args":[]},"remote":{"url":"u"}})", portable)),
       caseCount},
      {withPart(serverWith(R"({"other":{}})", portable)), caseCount},
      {withPart(serverWith(local, R"({"localOnly":{}})")), anyMessage},
      {withPart(
           serverWith(local, portable, R"(,"provenance":{"iconRef":{"url":"https://x/i.png"}})")),
       anyMessage},
      {withPart(serverWith(local, portable, R"(,"disabled":"no")")), anyMessage},
      {R"({"formatVersion":1,"createdAt":"2026-03-01T09:30:00Z","servers":[],"namespaces":[],)"
       R"("rules":[],"skills":[]})",
       anyMessage},
      {R"({"formatVersion":1,"createdAt":"2026-03-01T09:30:00.5Z","servers":[],"namespaces":[],)"
       R"("rules":[],"skills":[],"requiredSecrets":[]})",
       anyMessage},
  };
  for (const auto& c : cases) {
    try {
      setupJson::decode(parseJson(c.text));
      // Reached only when decoding succeeded, so a case that expects an error fails here if its
      // document is accepted.
      EXPECT_EQ(c.error, std::nullopt) << c.text;
    } catch (const RecordDecodeError& error) {
      // This has to be an ASSERT because the next line dereferences the optional. It ends the
      // whole test, so later cases do not run after such a failure.
      ASSERT_TRUE(c.error.has_value()) << c.text << ": " << error.what();
      if (!c.error->empty()) {
        EXPECT_EQ(error.what(), *c.error);
      }
    }
  }
}

// The agent's mark travels in setup.json as "addedByAgent": true; a file without it (an older
// one) reads unmarked, and an unmarked server writes nothing new.
TEST(SetupJsonTest, TheAgentsMarkTravelsAndAnOlderFileReadsUnmarked) {
  const std::string local = R"({"local":{"command":"npx","args":["-y","@acme/notes-mcp"]}})";
  const std::string portable = R"({"portable":{}})";
  const struct {
    std::string extra;
    std::optional<bool> marked;  // nullopt: unreadable
  } cases[] = {
      {"", false},
      {R"(,"addedByAgent":true)", true},
      {R"(,"addedByAgent":false)", false},
      {R"(,"addedByAgent":"yes")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string text = withPart(serverWith(local, portable, c.extra));
    if (!c.marked) {
      // A mark of the wrong type refuses the whole document instead of reading as unmarked.
      EXPECT_THROW(setupJson::decode(parseJson(text)), RecordDecodeError);
      continue;
    }
    const PortableSetup setup = setupJson::decode(parseJson(text));
    ASSERT_EQ(setup.servers.size(), 1u);
    EXPECT_EQ(setup.servers[0].addedByAgent, *c.marked);
    const AnyCodable written = setupJson::encode(setup)["servers"][0];
    // An explicit false is read but not written again, so the key's presence in the output equals
    // the mark itself.
    EXPECT_EQ(written.contains("addedByAgent"), *c.marked) << written.dump();
    // The round trip compares decoded setups and not text, since a document with an explicit false
    // would not come back word for word.
    EXPECT_EQ(setupJson::decode(setupJson::encode(setup)), setup);
  }
}

TEST(SetupJsonTest, FormatVersionsBelowOneStillDecode) {
  for (const int version : {0, -1}) {
    const auto setup = setupJson::decode(
        parseJson(R"({"formatVersion":)" + std::to_string(version) +
                  R"(,"createdAt":"2026-03-01T09:30:00Z","servers":[],"namespaces":[],"rules":[],)"
                  R"("skills":[],"requiredSecrets":[]})"));
    // The number is kept as read, neither raised to 1 nor refused: 0 stays 0 and -1 stays -1.
    EXPECT_EQ(setup.formatVersion, version);
  }
}

}  // namespace
}  // namespace varno::testing
