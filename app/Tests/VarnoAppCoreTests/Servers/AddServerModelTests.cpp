/*
 * Drives the add-server form from typed or pasted input to the stored result. The fixture puts a
 * form over the real server manager and a vault with an in-memory store, and the tests fill its
 * public fields and rows, read back what it derives from them, and call add. A successful add
 * stores typed secrets first, writes an entry that holds only references to them, hands the secret
 * names over and then lets the harvest run. For that reason many tests look at the config text,
 * the keychain and the list of harvests together.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Servers/AddServerFixture.hpp"
#include "ViewModels/Servers/AddServerModel.hpp"
#include "ViewModels/Servers/ServersListModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace varno {
namespace {

using Mode = AddServerModel::Mode;
using Vars = std::map<std::string, std::string>;

// A form row without its id. Ids are generated per row and cannot be written into an expected
// value, so comparisons go through this type. The stream operator lets a failed check print rows
// readably.
struct Row {
  std::string name;
  std::string value;
  bool isSecret = false;

  bool operator==(const Row&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name << "=" << row.value << (row.isSecret ? " (secret)" : "");
  }
};

std::vector<Row> rowsOf(const std::vector<AddServerModel::VarField>& fields) {
  std::vector<Row> result;
  for (const auto& field : fields) result.push_back({field.name, field.value, field.isSecret});
  return result;
}

class AddServerModelTest : public testing::AddServerTest {
 protected:
  void SetUp() override {
    AddServerTest::SetUp();
    model_ = std::make_unique<AddServerModel>(*manager_, vaultManager_);
  }

  // Replaces all rows through the same calls that typing uses, so the rule that marks
  // secret-looking names takes part. The row just added is the last one, which is why back() is
  // the right row to look at.
  void setRows(const std::vector<Row>& rows) {
    model_->fields.clear();
    for (const auto& row : rows) {
      const std::string id = model_->addRow().id;
      model_->setRowName(id, row.name);
      model_->setRowValue(id, row.value);
      // The name may have marked the row already; the key button sets what the case asks.
      if (model_->fields.back().isSecret != row.isSecret) model_->toggleSecret(id);
    }
  }

  // Reads the file again on each call and throws if the server has no entry, which ends the test
  // at once.
  nlohmann::json storedEntry(const std::string& name) const {
    return nlohmann::json::parse(configText()).at("mcpServers").at(name);
  }

  std::unique_ptr<AddServerModel> model_;
};

TEST_F(AddServerModelTest, ArgumentsSplitOnlyAtSpacesAndCommas) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a, b  c,,d", {"a", "b", "c", "d"}},
      {"", {}},
      {" , ,", {}},
      {"-y @scope/pkg --port=8080", {"-y", "@scope/pkg", "--port=8080"}},
      {"\"a b\"", {"\"a", "b\""}},  // quotes mean nothing
      {"x\ty", {"x\ty"}},           // a tab is no separator
      {"\tx ", {"x"}},              // but pieces are trimmed
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The same form serves all cases, so arguments() has to follow the current text and not keep
    // an earlier split.
    model_->argsText = text;
    EXPECT_EQ(model_->arguments(), expected);
  }
}

TEST_F(AddServerModelTest, RowsBecomeStoreValuesAndSecretsToWrite) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    Vars values;
    std::vector<newServerInputs::TypedSecret> secrets;
  };
  // Rows are taken in order and keyed by trimmed name, so a later row replaces an earlier one. An
  // empty plain row is dropped before that and so cannot erase an earlier value. A secret row puts
  // a reference among the values and lists what was typed as a write: " API_KEY " with " sk 1 "
  // gives the reference under API_KEY and the secret " sk 1 " with its spaces kept.
  const Case cases[] = {
      {"an empty plain row is dropped", {{"DEBUG", ""}, {"LEVEL", " 2 "}}, {{"LEVEL", " 2 "}}, {}},
      {"an empty secret row is a reference without a write",
       {{"TOKEN", "", true}},
       {{"TOKEN", "${vault:TOKEN}"}},
       {}},
      {"a typed secret is written as typed",
       {{" API_KEY ", " sk 1 ", true}},
       {{"API_KEY", "${vault:API_KEY}"}},
       {{"API_KEY", " sk 1 "}}},
      {"the later row wins", {{"A", "1"}, {"A", "2"}}, {{"A", "2"}}, {}},
      {"a later secret replaces a plain value",
       {{"A", "1"}, {"A", "s", true}},
       {{"A", "${vault:A}"}},
       {{"A", "s"}}},
      {"a later empty plain row leaves the earlier value",
       {{"A", "1"}, {"A", ""}},
       {{"A", "1"}},
       {}},
      {"a row without a name is skipped", {{"  ", "x"}, {"", "y", true}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setRows(c.rows);
    const auto resolved = model_->resolvedVars();
    EXPECT_EQ(resolved.values, c.values);
    EXPECT_EQ(resolved.secrets, c.secrets);
  }
  EXPECT_EQ(store_.count(), 0u);  // resolving writes nothing
}

TEST_F(AddServerModelTest, NameAndEndpointDecideWhetherAddIsPossible) {
  struct Case {
    Mode mode;
    std::string name;
    std::string target;  // command or URL
    bool canAdd;
    std::optional<std::string> warning;
  };
  // "Foo" may stand beside the existing "foo" because names are compared case-sensitively, while "
  // foo " is trimmed first and clashes. A trailing line break is not trimmed away and makes the
  // name unusable. A blank name blocks adding but gives no warning, since nothing has been typed
  // yet. A URL needs a scheme, but it may be any scheme.
  const Case cases[] = {
      {Mode::local, "bar", "npx", true, std::nullopt},
      {Mode::local, "Foo", "npx", true, std::nullopt},
      {Mode::local, " foo ", "npx", false, "A server named \u201Cfoo\u201D already exists."},
      {Mode::local, "../x", "npx", false, "\u201C../x\u201D can't be used as a server name."},
      {Mode::local, "x\n", "npx", false, "\u201Cx\n\u201D can't be used as a server name."},
      {Mode::local, "  ", "npx", false, std::nullopt},
      {Mode::local, "bar", " \t ", false, std::nullopt},
      {Mode::remote, "bar", "https://example.com/mcp", true, std::nullopt},
      {Mode::remote, "bar", "  http://127.0.0.1:8080  ", true, std::nullopt},
      {Mode::remote, "bar", "custom://host/path", true, std::nullopt},  // any scheme
      {Mode::remote, "bar", "example.com/mcp", false, std::nullopt},
      {Mode::remote, "bar", "not a url", false, std::nullopt},
      {Mode::remote, "bar", "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.target);
    AddServerModel model(*manager_, vaultManager_);
    model.mode = c.mode;
    model.name = c.name;
    (c.mode == Mode::local ? model.command : model.url) = c.target;
    EXPECT_EQ(model.canAdd(), c.canAdd);
    EXPECT_EQ(model.nameWarning(), c.warning);
    // Of the names that bring a warning only " foo " is taken; the others are refused for their
    // form, and nameTaken() must stay false for them.
    EXPECT_EQ(model.nameTaken(), c.warning && c.name == " foo ");
  }
}

TEST_F(AddServerModelTest, ANameTakenElsewhereShowsAfterTheListReloads) {
  int changes = 0;
  // Counts the form's own notifications. The form has to pass on a reload of the server list, or a
  // screen showing it would keep offering an Add that is no longer possible.
  model_->observers.add([&] { ++changes; });
  model_->name = "late";
  model_->command = "npx";
  EXPECT_TRUE(model_->canAdd());
  writeConfig(R"({"mcpServers": {"foo": {"command": "node"}, "late": {"command": "node"}}})");
  manager_->loadServers();
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(model_->nameTaken());
  EXPECT_FALSE(model_->canAdd());
}

TEST_F(AddServerModelTest, AddingALocalServerStoresSecretsFirstAndOnlyReferencesThem) {
  model_->name = " weather ";
  model_->command = " npx ";
  model_->argsText = "-y, @acme/weather";
  // Three kinds of row: a secret typed now, a plain value, and a secret left empty that refers to
  // something the vault is expected to hold.
  setRows({{"API_KEY", "sk-typed-secret", true}, {"REGION", "eu"}, {"SHARED", "", true}});
  // The secrets typed here are handed over once the server is in the store, before its harvest
  // asks for them, for the definition this form wrote; a secret the vault already held was not
  // handed over now.
  std::vector<std::pair<std::string, std::vector<std::string>>> handed;
  model_->handOver = [&](const ServerInfo& written, const std::vector<std::string>& names) {
    // Looking the entry up inside the callback proves the order: the server must already be in the
    // file when its secrets are handed over.
    EXPECT_TRUE(storedEntry(written.name).is_object());
    EXPECT_EQ(written.command, "npx");
    EXPECT_EQ(written.args, (std::vector<std::string>{"-y", "@acme/weather"}));
    EXPECT_EQ(written.env.at("API_KEY"), "${vault:API_KEY}");
    handed.emplace_back(written.name, names);
  };
  ASSERT_TRUE(model_->add());
  EXPECT_EQ(
      handed,
      (std::vector<std::pair<std::string, std::vector<std::string>>>{{"weather", {"API_KEY"}}}));

  // Searches the whole file and not just the new entry, so a secret leaking anywhere in it is
  // caught.
  EXPECT_THAT(configText(), Not(HasSubstr("sk-typed-secret")));
  EXPECT_EQ(storedEntry("weather"), nlohmann::json::parse(R"({
      "command": "npx", "args": ["-y", "@acme/weather"],
      "env": {"API_KEY": "${vault:API_KEY}", "REGION": "eu", "SHARED": "${vault:SHARED}"}})"));
  EXPECT_EQ(keychain_.value("API_KEY", VaultKeychain::Sync::local), "sk-typed-secret");
  EXPECT_TRUE(vaultManager_.exists("API_KEY"));
  // The empty row writes a reference into the entry but creates nothing in the vault.
  EXPECT_FALSE(keychain_.exists("SHARED"));
  EXPECT_EQ(harvested(), std::vector<std::string>{"weather"});
  EXPECT_EQ(model_->errorText(), std::nullopt);
}

TEST_F(AddServerModelTest, AddingARemoteServerStoresItsHeaders) {
  model_->mode = Mode::remote;
  model_->name = "docs";
  model_->url = " https://example.com/mcp ";
  // Left from local mode; the stored entry must not contain it, because the mode alone decides
  // which fields are used.
  model_->command = "left over";
  setRows({{"Authorization", "Bearer abc", true}, {"X-Team", "core"}});
  ASSERT_TRUE(model_->add());
  EXPECT_EQ(storedEntry("docs"), nlohmann::json::parse(R"({
      "url": "https://example.com/mcp",
      "headers": {"Authorization": "${vault:Authorization}", "X-Team": "core"}})"));
  EXPECT_THAT(configText(), Not(HasSubstr("Bearer abc")));
  std::string comment;
  // Keeps the comment of the last record. One secret was typed, so there is a single record, and
  // its comment must name the server that uses it.
  for (const auto& record : keychain_.list(VaultKeychain::Sync::local)) comment = record.comment;
  EXPECT_EQ(comment, "Used by docs");
}

TEST_F(AddServerModelTest, ASecretTheVaultRefusesInstallsNothingAndKeepsTheForm) {
  const std::string before = configText();
  // Secrets are stored before the config is written, so this refusal must stop the add while the
  // file is still untouched. In the opposite order a server would remain that refers to a secret
  // nobody has.
  store_.failWrites(SecretForm::local);
  model_->name = "weather";
  model_->command = "npx";
  setRows({{"PLAIN", "1"}, {"API_KEY", "sk-1", true}});
  EXPECT_FALSE(model_->add());
  EXPECT_EQ(model_->errorText(), "Couldn't store secret \u201CAPI_KEY\u201D in the Vault.");
  EXPECT_EQ(configText(), before);
  EXPECT_THAT(names(), ElementsAre("foo"));
  EXPECT_EQ(harvested(), std::vector<std::string>{});
  EXPECT_EQ(model_->name, "weather");
  EXPECT_EQ(model_->fields.size(), 2u);
}

TEST_F(AddServerModelTest, AddDoesNothingWhileItCannotAdd) {
  const std::string before = configText();
  // The name is invalid but the secret is ready to store. The empty store afterwards shows that
  // the name is checked before anything is written to the vault.
  model_->name = "../x";
  model_->command = "npx";
  setRows({{"API_KEY", "sk", true}});
  EXPECT_FALSE(model_->add());
  EXPECT_EQ(configText(), before);
  EXPECT_EQ(store_.count(), 0u);
}

TEST_F(AddServerModelTest, PastesFillTheForm) {
  // typedName is what the form holds before the paste, and the later fields are what it must hold
  // afterwards.
  struct Case {
    const char* what;
    std::string typedName;
    std::string paste;
    std::string name;
    Mode mode;
    std::string command, argsText, url;
    std::vector<Row> rows;
    std::optional<std::string> error;
  };
  // A single key around an object is read as the server's name, which is how an empty mcpServers
  // becomes a name itself. Servers are taken in the order written, so zeta comes before alpha.
  // Arguments and values that are not strings turn into their JSON text: 8080 becomes "8080" and
  // null becomes "null". Rows are sorted by byte value, upper case first, which gives B, N, a, b.
  // PATH is marked secret because it contains "PAT".
  const Case cases[] = {
      {"a named remote under mcpServers",
       "",
       R"({"mcpServers":{"x":{"url":"https://h.example/mcp","headers":{"Authorization":"Bearer t"}}}})",
       "x",
       Mode::remote,
       "",
       "",
       "https://h.example/mcp",
       {{"Authorization", "Bearer t", true}},
       std::nullopt},
      {"a bare local configuration",
       "",
       R"({"command":"npx","args":["-y","pkg"],"env":{"PATH":"/bin","DEBUG":"1"}})",
       "",
       Mode::local,
       "npx",
       "-y pkg",
       "",
       {{"DEBUG", "1", false}, {"PATH", "/bin", true}},
       std::nullopt},
      {"an empty mcpServers names the form, then finds nothing",
       "",
       R"({"mcpServers":{}})",
       "mcpServers",
       Mode::local,
       "",
       "",
       "",
       {},
       "No \"command\" or \"url\" found in that config."},
      {"one named configuration; a typed name stays",
       "mine",
       R"({"git":{"command":"uvx","args":["mcp-git",8080,true,1.5,null]}})",
       "mine",
       Mode::local,
       "uvx",
       "mcp-git 8080 true 1.5 null",
       "",
       {},
       std::nullopt},
      {"the first server written is taken",
       "",
       R"({"mcpServers":{"zeta":{"command":"z"},"alpha":{"command":"a"}}})",
       "zeta",
       Mode::local,
       "z",
       "",
       "",
       {},
       std::nullopt},
      {"url wins over command",
       "",
       R"({"command":"npx","url":"http://h/mcp"})",
       "",
       Mode::remote,
       "",
       "",
       "http://h/mcp",
       {},
       std::nullopt},
      {"a server entry that is no object",
       "",
       R"({"mcpServers":{"odd":[1]}})",
       "odd",
       Mode::local,
       "",
       "",
       "",
       {},
       "No \"command\" or \"url\" found in that config."},
      {"values in their plain forms, names sorted case-sensitively",
       "",
       R"({"command":"c","env":{"b":1,"B":false,"a":{"k":[1,"2"]},"N":-2.5}})",
       "",
       Mode::local,
       "c",
       "",
       "",
       {{"B", "false", false},
        {"N", "-2.5", false},
        {"a", R"({"k":[1,"2"]})", false},
        {"b", "1", false}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new form per case, since a paste leaves some fields as they were and one case could colour
    // the next.
    AddServerModel model(*manager_, vaultManager_);
    model.name = c.typedName;
    model.pasteText = c.paste;
    model.parsePaste();
    EXPECT_EQ(model.pasteError, c.error);
    EXPECT_EQ(model.name, c.name);
    EXPECT_EQ(model.mode, c.mode);
    EXPECT_EQ(model.command, c.command);
    EXPECT_EQ(model.argsText, c.argsText);
    EXPECT_EQ(model.url, c.url);
    EXPECT_EQ(rowsOf(model.fields), c.rows);
    EXPECT_EQ(model.pasteText, c.paste);  // a parse never clears the paste
  }
}

TEST_F(AddServerModelTest, PastedArgumentsAreStoredAsGivenUntilTheUserTypesOthers) {
  model_->pasteText =
      R"({"mcpServers":{"docs":{"command":"npx","args":["/home/me/My Documents","--allow=a,b",""]}}})";
  model_->parsePaste();
  // The arguments are joined with single spaces for display. The third one is empty, so the text
  // ends in a space that belongs to the paste.
  EXPECT_EQ(model_->argsText, "/home/me/My Documents --allow=a,b ");
  const std::vector<std::string> pasted{"/home/me/My Documents", "--allow=a,b", ""};
  // Splitting the shown text would break the path at its space, break "a,b" at its comma and lose
  // the empty argument. The pasted list is therefore used as long as the text still equals the
  // joined form.
  EXPECT_EQ(model_->arguments(), pasted);
  ASSERT_TRUE(model_->add());
  EXPECT_EQ(storedEntry("docs"), nlohmann::json::parse(R"({
      "command": "npx", "args": ["/home/me/My Documents", "--allow=a,b", ""]})"));

  // Typed text is split as the field's placeholder says, even where it began as a paste.
  model_->argsText += "--verbose";
  EXPECT_EQ(model_->arguments(),
            (std::vector<std::string>{"/home/me/My", "Documents", "--allow=a", "b", "--verbose"}));
  // Typing the joined text back brings the pasted list back as well, so what counts is whether the
  // text is equal and not whether it was ever edited.
  model_->argsText = "/home/me/My Documents --allow=a,b ";
  EXPECT_EQ(model_->arguments(), pasted);
}

TEST_F(AddServerModelTest, APasteThatIsNoObjectChangesNothing) {
  // The brackets balance and the JSON is well formed, so it is the depth of 600 nested arrays that
  // gets this paste refused.
  const std::string deep = R"({"a":)" + std::string(600, '[') + std::string(600, ']') + "}";
  for (const std::string& paste :
       std::vector<std::string>{"[1]", "[]", "\"text\"", "42", "{\"command\":", "not json", deep,
                                std::string("{\"command\":\"\xff\"}")}) {
    SCOPED_TRACE(paste.substr(0, 40));
    AddServerModel model(*manager_, vaultManager_);
    model.command = "kept";
    // The row and the command are there to show that a refused paste leaves earlier input alone.
    model.addRow();
    model.pasteText = paste;
    model.parsePaste();
    EXPECT_EQ(model.pasteError, "Couldn't read that as JSON.");
    EXPECT_EQ(model.command, "kept");
    EXPECT_EQ(model.fields.size(), 1u);
  }
}

TEST_F(AddServerModelTest, ARemotePasteKeepsTheCommandForLocalMode) {
  model_->command = "node";
  model_->argsText = "server.js";
  // A row typed before the paste, to show that rows are replaced and not merged.
  setRows({{"OLD", "1"}});
  model_->pasteText = R"({"url":"https://h/mcp"})";
  model_->parsePaste();
  EXPECT_EQ(model_->mode, Mode::remote);
  EXPECT_TRUE(model_->fields.empty());  // no headers: the rows are replaced by none
  model_->mode = Mode::local;
  EXPECT_EQ(model_->command, "node");
  EXPECT_EQ(model_->argsText, "server.js");

  // A pasted name that is no path component can be shown but never added.
  AddServerModel pasted(*manager_, vaultManager_);
  pasted.pasteText = R"({"mcpServers":{"../x":{"command":"npx"}}})";
  pasted.parsePaste();
  EXPECT_EQ(pasted.name, "../x");
  EXPECT_FALSE(pasted.canAdd());
  EXPECT_EQ(pasted.nameWarning(), "\u201C../x\u201D can't be used as a server name.");
}

TEST_F(AddServerModelTest, SecretGuessIsASubstringTestOfEightWords) {
  // The test ignores case and word borders, so ordinary names are caught too: PATH contains "PAT",
  // MONKEY contains "KEY" and AUTHOR contains "AUTH". The price of a wrong guess is a value kept
  // in the vault that could have stayed in the file.
  for (const char* name : {"API_KEY", "github_token", "ClientSecret", "DB_PASSWORD", "passwd",
                           "GH_PAT", "Authorization", "CREDENTIALS", "PATH", "MONKEY", "AUTHOR"}) {
    EXPECT_TRUE(AddServerModel::looksSecret(name)) << name;
  }
  // "PAS" and "TOKE" are beginnings of listed words and must not count until the word is complete.
  for (const char* name : {"HOME", "DEBUG", "REGION", "", "PAS", "TOKE"}) {
    EXPECT_FALSE(AddServerModel::looksSecret(name)) << name;
  }
}

TEST_F(AddServerModelTest, RowsAreEditedByTheirOwnIds) {
  const std::string first = model_->addRow().id;
  const std::string second = model_->addRow().id;
  EXPECT_NE(first, second);
  EXPECT_FALSE(model_->fields[0].isSecret);  // a new row starts plain
  model_->toggleSecret(second);
  model_->setRowName(second, "K");
  // The second row moves to the front here, but its id stays valid because rows are found by id
  // and not by position. Removing an unknown id does nothing.
  model_->removeRow(first);
  model_->removeRow("no such row");
  EXPECT_THAT(rowsOf(model_->fields), ElementsAre(Row{"K", "", true}));
}

TEST_F(AddServerModelTest, ATypedNameTheRuleCallsSecretMarksItsRowUntilTheUserDecides) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // typed one after the other into one row
    bool pressKeyAfter = false;      // the key button pressed after the last name
    std::string renamed;             // then typed over, when not empty
    bool isSecret;
  };
  // Until the key button is pressed, the mark is worked out again from each name: API_KEY sets it,
  // and going back to API_ clears it. After a press the user's choice holds, so a rename to
  // OTHER_TOKEN stays plain and a rename to DEBUG stays secret.
  const Case cases[] = {
      {"a token typed letter by letter", {"D", "DEMO_API_T", "DEMO_API_TOKEN"}, false, "", true},
      {"a plain name", {"DEBUG"}, false, "", false},
      {"a name typed back to a plain one", {"API_KEY", "API_"}, false, "", false},
      {"spaces around the name", {" GH_PAT "}, false, "", true},
      {"unmarked by hand", {"API_KEY"}, true, "", false},
      {"unmarked by hand stays so when renamed", {"API_KEY"}, true, "OTHER_TOKEN", false},
      {"marked by hand stays so when renamed", {"LEVEL"}, true, "DEBUG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_->fields.clear();
    const std::string id = model_->addRow().id;
    for (const auto& name : c.names) model_->setRowName(id, name);
    // The press comes between the typed names and the rename, because the cases differ in what a
    // later name may still change.
    if (c.pressKeyAfter) model_->toggleSecret(id);
    if (!c.renamed.empty()) model_->setRowName(id, c.renamed);
    EXPECT_EQ(model_->fields.front().isSecret, c.isSecret);
  }
}

TEST_F(AddServerModelTest, ATokenTypedRowByRowGoesToTheVaultAndNotTheFile) {
  model_->name = "demo";
  model_->command = "npx";
  const std::string id = model_->addRow().id;
  // Types through the row calls without touching the key button, so the mark that keeps the value
  // out of the file comes from the name alone.
  for (const char* typed : {"D", "DEMO", "DEMO_API_TOKEN"}) model_->setRowName(id, typed);
  model_->setRowValue(id, "demo-secret-value");
  ASSERT_TRUE(model_->add());
  EXPECT_THAT(configText(), Not(HasSubstr("demo-secret-value")));
  EXPECT_EQ(storedEntry("demo").at("env"),
            nlohmann::json::parse(R"({"DEMO_API_TOKEN": "${vault:DEMO_API_TOKEN}"})"));
  EXPECT_EQ(keychain_.value("DEMO_API_TOKEN", VaultKeychain::Sync::local), "demo-secret-value");
}

TEST_F(AddServerModelTest, TheFooterNamesTheValuesThatStayInTheFile) {
  struct Case {
    Mode mode;
    std::vector<Row> rows;
    std::string footer;
  };
  // The footer names the plain rows whose value would really be written: an empty one is left out,
  // and so is A once a later secret row replaces it. Names are sorted, and the verb changes from
  // "stays" to "stay" for more than one. API_KEY with the mark taken off is listed like any other
  // plain value.
  const Case cases[] = {
      {Mode::local, {}, "Secret env values are stored in your Vault."},
      {Mode::local,
       {{"API_KEY", "sk", true}, {"EMPTY", ""}},
       "Secret env values are stored in your Vault."},
      {Mode::local,
       {{"DEBUG", "1"}},
       "Secret env values are stored in your Vault. DEBUG stays in router_config.json as typed."},
      {Mode::local,
       {{"REGION", "eu"}, {"API_KEY", "sk", false}, {"DEBUG", "1"}},
       "Secret env values are stored in your Vault. API_KEY, DEBUG and REGION stay in "
       "router_config.json as typed."},
      {Mode::local, {{"A", "1"}, {"A", "s", true}}, "Secret env values are stored in your Vault."},
      {Mode::remote,
       {{"X-Team", "core"}, {"Authorization", "Bearer t", true}},
       "Secret headers are stored in your Vault. X-Team stays in router_config.json as typed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.footer);
    model_->mode = c.mode;
    setRows(c.rows);
    EXPECT_EQ(model_->footerHint(), c.footer);
  }
}

// A server added while the list shows a namespace joins it, so it never vanishes behind the
// "hidden by the namespace" line; with no namespace, or one the list no longer knows, the
// namespaces stay as they were.
TEST_F(AddServerModelTest, AServerAddedUnderANamespaceJoinsItAndStaysInSight) {
  struct Case {
    const char* selected;
    bool remote;
    std::optional<std::string> note;
    std::vector<std::string> workMembers;
  };
  // The last two cases are an empty selection and a namespace missing from the config. Both give
  // no note and leave "work" with foo alone, yet the new server must still be visible.
  const Case cases[] = {
      {"work", false, "The server joins the namespace \u201cwork\u201d.", {"foo", "added"}},
      {"work", true, "The server joins the namespace \u201cwork\u201d.", {"foo", "added"}},
      {"", false, std::nullopt, {"foo"}},
      {"gone", false, std::nullopt, {"foo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selected) + (c.remote ? " remote" : " local"));
    // Written anew for each case, so the server and the membership added by the previous round are
    // gone before the name "added" is used again.
    writeConfig(R"({"mcpServers": {"foo": {"command": "node"}, "bar": {"command": "node"}},
        "namespaces": {"work": {"servers": ["foo"]}}})");
    manager_->loadServers();
    // Stored before the list and the form are built, since both are given these defaults and have
    // to agree on the selected namespace.
    defaults_.setString(ServersListModel::selectedNamespaceKey, c.selected);
    AppModel app(defaults_);
    ServersListModel list(*manager_, defaults_, app, [](const auto&, bool) {});
    // The form needs the defaults to learn which namespace is selected; the fixture's own model_
    // is built without them.
    AddServerModel form(*manager_, vaultManager_, &defaults_);
    EXPECT_EQ(form.namespaceNote(), c.note);
    form.name = "added";
    // Set in the remote cases as well, where it has no effect on the entry.
    form.command = "npx";
    if (c.remote) {
      form.mode = Mode::remote;
      form.url = "https://example.com/mcp";
    }
    ASSERT_TRUE(form.add());
    EXPECT_EQ(nlohmann::json::parse(configText()).at("namespaces").at("work").at("servers"),
              nlohmann::json(c.workMembers));
    std::vector<std::string> shown;
    for (const auto& server : list.visibleServers()) shown.push_back(server.name);
    EXPECT_THAT(shown, ::testing::Contains("added"));
    // Called before the next round rewrites the config, so that work begun by this add does not
    // run into it.
    settle();
  }
}

TEST_F(AddServerModelTest, ParseNeedsMoreThanWhiteSpace) {
  // The last text is the Unicode line separator, which has to count as white space although it is
  // not an ASCII character.
  for (const char* text : {"", " \n\t", "\u2028"}) {
    model_->pasteText = text;
    EXPECT_FALSE(model_->canParse()) << text;
  }
  // Not valid JSON, yet parsing may be tried: this check looks for something to read, and
  // parsePaste() reports whether it can be read.
  model_->pasteText = " {";
  EXPECT_TRUE(model_->canParse());
}

}  // namespace
}  // namespace varno
