/*
 * Holds the router's built-in tool table to what agents rely on: its order, the shape of its
 * schemas, the length of its texts and their exact wording. The tests only read the table and
 * start no process. Several of them pick tools by position, such as 10 for vault_inject, so they
 * depend on the order that the first test fixes. A tool inserted anywhere but at the end means
 * changing those positions as well.
 */
#include <gtest/gtest.h>

#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "VarnoTestSupport/OtherPlatformWords.hpp"

namespace varno {
namespace {

TEST(RouterToolTable, ElevenToolsInTheirFixedOrder) {
  std::vector<std::string> names;
  for (const ClientTool& tool : routerTools()) names.push_back(tool.name);
  // The comparison covers order and number together, so an added, missing or moved tool fails
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"search_tools", "execute_tool", "list_servers",
                                             "use_server", "release_server", "list_skills",
                                             "read_skill", "search_skills", "list_rules",
                                             "read_rules", "vault_inject"}));
  EXPECT_TRUE(isRouterTool("vault_inject"));
  // Names are matched with case: a capital S is enough to make it another tool.
  EXPECT_FALSE(isRouterTool("Search_tools"));
}

// Every agent reads the descriptions: they speak of this platform's keyring and tools.
TEST(RouterToolTable, DescriptionsSayEverythingTheLinuxWay) {
  for (const ClientTool& tool : routerTools()) {
    // The tool's description and those of its properties are joined into one text, so a single
    // check covers all of them. The newline keeps the last word of one from running into the first
    // of the next.
    std::string text = tool.description.value_or("");
    for (const auto& [property, body] : (*tool.inputSchema)["properties"].items()) {
      text += "\n" + body.value("description", std::string());
    }
    EXPECT_EQ(testing::otherPlatformWordsIn(text), std::vector<std::string>{}) << tool.name;
  }
}

// The schemas hold only type, properties (each with type and description) and, when something
// is required, required: agents read these, so nothing else may creep in.
TEST(RouterToolTable, SchemasHaveOnlyTheirMembers) {
  // Tools that are absent from this map must have no required member at all: list_servers,
  // list_skills, list_rules and read_rules. A new tool with required arguments needs a row here.
  const std::map<std::string, std::vector<std::string>> required = {
      {"search_tools", {"query"}},  {"execute_tool", {"name", "arguments"}},
      {"use_server", {"name"}},     {"release_server", {"name"}},
      {"read_skill", {"slug"}},     {"search_skills", {"query"}},
      {"vault_inject", {"command"}}};
  for (const ClientTool& tool : routerTools()) {
    ASSERT_TRUE(tool.inputSchema) << tool.name;
    const AnyCodable& schema = *tool.inputSchema;
    EXPECT_EQ(schema["type"], "object") << tool.name;
    ASSERT_TRUE(schema["properties"].is_object()) << tool.name;
    for (const auto& [property, body] : schema["properties"].items()) {
      // Exactly two members, which the next line names, so an added enum or default would fail
      // here.
      EXPECT_EQ(body.size(), 2u) << tool.name << "." << property;
      EXPECT_TRUE(body["type"].is_string() && body["description"].is_string());
    }
    const auto expected = required.find(tool.name);
    if (expected == required.end()) {
      // The two are type and properties; required makes the third below. An empty required array
      // would count as a member too and is refused here.
      EXPECT_EQ(schema.size(), 2u) << tool.name << " has no required member";
    } else {
      EXPECT_EQ(schema.size(), 3u) << tool.name;
      // Arrays compare in order, so execute_tool must list name before arguments.
      EXPECT_EQ(schema["required"], AnyCodable(expected->second)) << tool.name;
    }
  }
  const AnyCodable noArguments = {{"type", "object"}, {"properties", AnyCodable::object()}};
  // Positions 2, 5 and 8 are list_servers, list_skills and list_rules. Their properties must be an
  // empty object, not null or left out.
  EXPECT_EQ(*routerTools()[2].inputSchema, noArguments);
  EXPECT_EQ(*routerTools()[5].inputSchema, noArguments);
  EXPECT_EQ(*routerTools()[8].inputSchema, noArguments);
}

// Claude Code hands a tool's description to the model only up to 2,048 characters and drops
// the rest without a word: every text an agent reads here reaches it whole.
constexpr std::size_t kDescriptionCharactersAClientKeeps = 2048;

std::size_t characterCount(const std::string& utf8) {
  std::size_t count = 0;
  for (const unsigned char byte : utf8) count += (byte & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

TEST(RouterToolTable, EveryDescriptionReachesTheModelWhole) {
  for (const ClientTool& tool : routerTools()) {
    // Each text is measured by itself because the limit holds for one description, not for their
    // sum. A tool without a description enters as an empty string and fails the emptiness check
    // below.
    std::vector<std::pair<std::string, std::string>> texts = {
        {tool.name, tool.description.value_or("")}};
    for (const auto& [property, body] : (*tool.inputSchema)["properties"].items()) {
      texts.emplace_back(tool.name + "." + property, body.value("description", std::string()));
    }
    for (const auto& [where, text] : texts) {
      EXPECT_FALSE(text.empty()) << where;
      EXPECT_LE(characterCount(text), kDescriptionCharactersAClientKeeps) << where;
    }
  }
}

TEST(RouterToolTable, ExactTexts) {
  const auto& tools = routerTools();
  // Position 10 is vault_inject. Where rfind is given position 0 it can match only at the very
  // start, so a result of 0 means the text begins with those words; find accepts them anywhere.
  const std::string& inject = *tools[10].description;
  // The Part's own opening, word for word, up to where the hiding is told.
  EXPECT_EQ(inject.rfind("Run a command that USES a secret from the Varno Vault without ever "
                         "exposing the secret to you. Put `${vault:NAME}` references in `command` "
                         "and/or `env_vars`; the router resolves them through the Vault broker, "
                         "which shows the user the exact command and asks for command-scoped "
                         "consent. ",
                         0),
            0u)
      << inject;
  EXPECT_NE(inject.find("redacted to [REDACTED]"), std::string::npos) << inject;
  // It runs nothing that does not use the vault, and says so.
  EXPECT_NE(inject.find("It runs ONLY a command that uses the Vault: a `command` whose text and "
                        "`env_vars` hold no `${vault:NAME}` reference is refused and nothing runs "
                        "\u2014 run other commands in your own shell."),
            std::string::npos)
      << inject;
  // Positions 1 and 3 are execute_tool and use_server.
  for (const std::size_t index : {std::size_t{1}, std::size_t{3}}) {
    EXPECT_NE(tools[index].description->find("A local server an agent added or changed starts "
                                             "only once the user has switched it on or edited it "
                                             "in Varno."),
              std::string::npos)
        << tools[index].name;
  }
  // The shell it names is the one the command's own description names.
  const std::string& command = (*tools[10].inputSchema)["properties"]["command"]["description"]
                                   .get_ref<const std::string&>();
  EXPECT_NE(inject.find("runs via /bin/zsh -c"), std::string::npos) << inject;
  EXPECT_EQ(command.rfind("Shell command to run (via /bin/zsh -c).", 0), 0u) << command;
  EXPECT_NE(inject.find("NEVER use `secret-tool` or read the system keyring to get a secret "
                        "\u2014 that bypasses consent."),
            std::string::npos);
  // It says plainly what hiding cannot catch, and promises nothing beyond.
  EXPECT_NE(inject.find("A value the command transforms otherwise (`base64` "
                        "wrapping lines, `fold`, `rev`, `xxd`, a part of it, a "
                        "secret of fewer than six characters in the `Basic` "
                        "header `curl -v -u` prints) cannot be recognised and "
                        "comes back as written"),
            std::string::npos);
  // Here npos is the wanted result: this phrase must not appear in the description.
  EXPECT_EQ(inject.find("is NEVER returned"), std::string::npos);
  // These texts are compared whole, so any change of wording in the table has to be made here too.
  EXPECT_EQ(*tools[0].description,
            "Search the catalog of available child tools by natural-language intent. Served "
            "entirely from cache \u2014 no child servers spawn. Returns matched tool names, "
            "descriptions, and parameter schemas. Use this first, then execute_tool to run one.");
  EXPECT_EQ(*tools[4].description,
            "Drop a child server from this session: removes it from the active set (this process "
            "only - the shared config is untouched) and reaps its warm child. Its tools stop "
            "appearing in search and can't be executed until use_server re-adds it.");
  EXPECT_EQ((*tools[10].inputSchema)["properties"]["env_vars"]["description"],
            "Optional environment variables merged into the command's process environment. "
            "Values may contain ${vault:NAME} references (the usual way to pass a secret, e.g. "
            "{\"CLOUDFLARE_API_TOKEN\": \"${vault:CF_TOKEN}\"}).");
  // The types matter to a client that builds the call: arguments is an object of its own, not a
  // string holding JSON, and limit is a number.
  EXPECT_EQ((*tools[1].inputSchema)["properties"]["arguments"]["type"], "object");
  EXPECT_EQ((*tools[0].inputSchema)["properties"]["limit"]["type"], "number");
}

}  // namespace
}  // namespace varno
