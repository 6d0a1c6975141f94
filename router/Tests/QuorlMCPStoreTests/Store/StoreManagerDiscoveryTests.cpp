#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/FileStamp.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "StoreTestFixture.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

class StoreManagerDiscoveryTest : public StoreTest {
 protected:
  static ServerEntry local(const std::string& command) {
    ServerEntry entry;
    entry.command = command;
    return entry;
  }

  // The server is stored, its tools cached and a failure recorded, as after a session.
  void learnedServer(const std::string& name, const ServerEntry& entry) const {
    store_.addServer(name, entry);
    store_.writeToolSchemas(name, {ToolDefinition{"echo", "Echoes.", std::nullopt}});
    store_.recordDiscoveryFailure(name, failure);
  }

  std::vector<std::string> cachedServers() const {
    std::vector<std::string> names;
    for (const auto& tool : store_.listIndexableTools()) names.push_back(tool.serverName);
    return names;
  }

  const DiscoveryRecord failure{DiscoveryState::needsAuth, "secret absent", {"MISSING_TOKEN"}};
};

TEST_F(StoreManagerDiscoveryTest, ARecordIsKeptUntilTheServerAnswersOrGoes) {
  store_.recordDiscoveryFailure("a", failure);
  store_.recordDiscoveryFailure("b", DiscoveryRecord{DiscoveryState::failed, "refused", {}});
  EXPECT_EQ(store_.readDiscoveryFailures().at("a"), failure);
  EXPECT_EQ(store_.readDiscoveryFailures().at("b").state, DiscoveryState::failed);

  store_.writeToolSchemas("a", {});  // a harvest that listed the server's tools
  EXPECT_FALSE(store_.readDiscoveryFailures().contains("a"));

  store_.addServer("b", local("x"));
  EXPECT_TRUE(store_.removeServer("b"));
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
}

TEST_F(StoreManagerDiscoveryTest, ARecordFileThatDoesNotDecodeIsReadAsNoneAndLearnedAnew) {
  fs::create_directories(store_.discoveryStateURL().parent_path());
  writeFileAtomically(store_.discoveryStateURL(),
                      R"({"a": {"state": "NOPE", "reason": "x"}, "b": 3})");
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
  writeFileAtomically(store_.discoveryStateURL(), "[1");
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
  store_.recordDiscoveryFailure("a", failure);
  EXPECT_EQ(store_.readDiscoveryFailures().at("a"), failure);
}

// A record an older version wrote has no "credentialRefused": its NEEDS_AUTH was a guess from
// the reason's words (a port such as 34011 was enough), so only its missing secrets still say
// so. A record without this version's mark may hold a value that was filled in: its reason is
// never shown. A record of this version keeps its state, its fact and its reason.
TEST_F(StoreManagerDiscoveryTest, AnOlderRecordIsNeedsAuthOnlyForMissingSecrets) {
  const std::string older = DiscoveryRecord::kOlderReason;
  struct Case {
    const char* what;
    AnyCodable stored;
    DiscoveryState state;
    bool credentialRefused;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"older, a port holding 401",
       {{"state", "NEEDS_AUTH"},
        {"reason",
         "MCP connection failed: notes closed its event stream "
         "(http://127.0.0.1:34011/sse)"}},
       DiscoveryState::failed,
       false,
       older},
      {"older, a 403 in its words",
       {{"state", "NEEDS_AUTH"}, {"reason", "MCP connection failed: HTTP 403 from notes (x)"}},
       DiscoveryState::failed,
       false,
       older},
      {"older, missing secrets",
       {{"state", "NEEDS_AUTH"}, {"reason", "secret absent"}, {"missingSecrets", {"TOKEN"}}},
       DiscoveryState::needsAuth,
       false,
       older},
      {"older, failed",
       {{"state", "FAILED"}, {"reason", "refused"}},
       DiscoveryState::failed,
       false,
       older},
      {"older, refused, naming a filled url",
       {{"state", "NEEDS_AUTH"},
        {"reason", "HTTP 401 from notes (http://h/mcp?api_key=s3cr3t)"},
        {"credentialRefused", true}},
       DiscoveryState::needsAuth,
       true,
       older},
      {"this version, refused",
       {{"state", "NEEDS_AUTH"},
        {"reason", "HTTP 401 from notes (x)"},
        {"credentialRefused", true},
        {"version", 2}},
       DiscoveryState::needsAuth,
       true,
       "HTTP 401 from notes (x)"},
      {"this version, failed at port 34011",
       {{"state", "FAILED"},
        {"reason", "closed (http://127.0.0.1:34011/sse)"},
        {"credentialRefused", false},
        {"version", 2}},
       DiscoveryState::failed,
       false,
       "closed (http://127.0.0.1:34011/sse)"},
      {"a mark that is no number",
       {{"state", "FAILED"},
        {"reason", "HTTP 500 (http://h/mcp?api_key=s3cr3t)"},
        {"credentialRefused", false},
        {"version", "2"}},
       DiscoveryState::failed,
       false,
       older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(store_.discoveryStateURL().parent_path());
    writeFileAtomically(store_.discoveryStateURL(), compactJson({{"notes", c.stored}}));
    const DiscoveryRecord read = store_.readDiscoveryFailures().at("notes");
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.credentialRefused, c.credentialRefused);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(store_.readDiscoveryFailures().at("notes"), read) << "read again, as rewritten";
  }
  // What this version writes says which it is, and why the vault gave no secret.
  DiscoveryRecord refused{DiscoveryState::needsAuth, "HTTP 401 from notes (x)", {}};
  refused.credentialRefused = true;
  store_.recordDiscoveryFailure("notes", refused);
  EXPECT_EQ(store_.readDiscoveryFailures().at("notes"), refused);
  EXPECT_EQ(parseJson(readText(store_.discoveryStateURL()))["notes"]["credentialRefused"], true);
  DiscoveryRecord locked{DiscoveryState::needsAuth, "aborted", {"A", "B"}};
  locked.secretCauses = {{"A", "the Vault is switched off in Varno"}, {"C", "not named"}};
  store_.recordDiscoveryFailure("locked", locked);
  locked.secretCauses.erase("C");
  EXPECT_EQ(store_.readDiscoveryFailures().at("locked"), locked);
}

// A file an older version left readable by all, with whole reasons (a url as it was filled in),
// is made the user's alone at the first read, its records written as this version reads them:
// no reason of theirs is kept, and what cannot be read goes. A newer version's record stays as
// it is, a record of this version keeps its reason cut to its excerpt, and a tidy file is not
// written.
TEST_F(StoreManagerDiscoveryTest, TheFirstReadTidiesAFileAnOlderVersionWrote) {
  const std::string filledURL = "http://127.0.0.1:9/mcp?api_key=s3cr3t-filled";
  const std::string longReason =
      std::string(3000, 'w') + " HTTP 500 from notes (" + filledURL + ")";
  const AnyCodable newer{{"state", "FAILED"}, {"reason", "x"}, {"version", 3}, {"new", {1, 2}}};
  fs::create_directories(store_.discoveryStateURL().parent_path());
  writeFileAtomically(
      store_.discoveryStateURL(),
      compactJson({{"notes", {{"state", "FAILED"}, {"reason", longReason}}},
                   {"short", {{"state", "FAILED"}, {"reason", "HTTP 500 (" + filledURL + ")"}}},
                   {"current",
                    {{"state", "FAILED"},
                     {"reason", longReason},
                     {"credentialRefused", false},
                     {"version", 2}}},
                   {"newer", newer},
                   {"odd", filledURL}}),
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
          fs::perms::others_read);
  ASSERT_NE(fs::status(store_.discoveryStateURL()).permissions() & fs::perms::others_read,
            fs::perms::none);

  const auto read = store_.readDiscoveryFailures();
  EXPECT_EQ(read.at("notes").reason, DiscoveryRecord::kOlderReason);
  EXPECT_EQ(read.at("short").reason, DiscoveryRecord::kOlderReason);
  EXPECT_EQ(read.at("current").reason, DiscoveryRecord::shownReason(longReason));
  EXPECT_EQ(fs::status(store_.discoveryStateURL()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = readText(store_.discoveryStateURL());
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text.substr(0, 400);
  const AnyCodable stored = parseJson(text);
  EXPECT_EQ(stored["notes"], (AnyCodable{{"state", "FAILED"},
                                         {"reason", DiscoveryRecord::kOlderReason},
                                         {"credentialRefused", false},
                                         {"version", DiscoveryRecord::kVersion}}));
  EXPECT_EQ(stored["current"]["reason"], DiscoveryRecord::shownReason(longReason));
  EXPECT_EQ(stored["newer"], newer);
  EXPECT_FALSE(stored.contains("odd"));

  const auto written = fs::last_write_time(store_.discoveryStateURL());
  EXPECT_EQ(store_.readDiscoveryFailures(), read);
  EXPECT_EQ(fs::last_write_time(store_.discoveryStateURL()), written);
}

TEST_F(StoreManagerDiscoveryTest, AReplaceByAnotherServerForgetsWhatWasLearnedOfTheFormerOne) {
  ServerEntry remote;
  remote.url = "http://127.0.0.1:9/mcp";
  ServerEntry otherArgs = local("notes");
  otherArgs.args = std::vector<std::string>{"--other"};
  ServerEntry otherEnv = local("notes");
  otherEnv.env = std::map<std::string, std::string>{{"MODE", "b"}};
  ServerEntry switchedOff = local("notes");
  switchedOff.disabled = true;
  ServerEntry emptyLists = local("notes");
  emptyLists.args = std::vector<std::string>{};
  emptyLists.env = std::map<std::string, std::string>{};
  ServerEntry direct = local("notes");
  direct.exposure = ExposureMode::direct;

  struct Case {
    const char* what;
    ServerEntry replacement;
    bool forgets;
  };
  const std::vector<Case> cases = {
      {"a remote", remote, true},
      {"other arguments", otherArgs, true},
      {"another environment", otherEnv, true},
      {"the same program", local("notes"), false},
      {"the same program, switched off", switchedOff, false},
      {"the same program, with empty lists written out", emptyLists, false},
      {"the same program, shown directly", direct, false},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.what);
    learnedServer("notes", local("notes"));
    fs::create_directories(store_.schemaDirURL("notes") / "keep");
    store_.addServer("notes", change.replacement);
    EXPECT_EQ(cachedServers().empty(), change.forgets);
    EXPECT_EQ(store_.readDiscoveryFailures().contains("notes"), !change.forgets);
    EXPECT_TRUE(fs::is_directory(store_.schemaDirURL("notes") / "keep"))
        << "only the cache's own files go";
    EXPECT_TRUE(store_.removeServer("notes"));
  }
}

// The application lists the servers at every reload and the management server at every call;
// each shows the records, which are read whole again only once the file changed, by any road.
TEST_F(StoreManagerDiscoveryTest, TheRecordsAreReadWholeOncePerChangeOfTheFile) {
  const fs::path file = store_.discoveryStateURL();
  // As the programs write it, in one go.
  AnyCodable records = AnyCodable::object();
  for (int i = 0; i < 200; ++i) {
    records["server-" + std::to_string(i)] =
        DiscoveryRecord{DiscoveryState::failed, "refused " + std::string(1500, 'x'), {}}.toJson();
  }
  store_.recordDiscoveryFailure("first", failure);
  writeFileAtomically(file, compactJson(records));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const auto settle = [&] {
    while (!FileStamp::ofPath(file)->settledAt(realtimeNowNs())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  const auto readsDuring = [&](const std::function<void()>& work) {
    const auto before = WorkCounters::now();
    work();
    return WorkCounters::now().since(before).discoveryRecordsReads;
  };
  settle();
  EXPECT_EQ(readsDuring([&] {
              for (int i = 0; i < 6; ++i) EXPECT_EQ(store_.readDiscoveryFailures().size(), 200u);
            }),
            1u);

  // Another program's record, a hand edit in place, a removal: each is seen at the next read.
  std::map<std::string, DiscoveryRecord> shown;
  StoreManager(store_.rootURL()).recordDiscoveryFailure("another", failure);
  settle();
  EXPECT_EQ(readsDuring([&] {
              for (int i = 0; i < 3; ++i) shown = store_.readDiscoveryFailures();
            }),
            1u);
  EXPECT_EQ(shown.at("another"), failure);

  std::string text = readText(file);
  const auto at = text.find("refused xxx");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 7, "REFUSED");
  {
    std::ofstream inPlace(file, std::ios::in | std::ios::out);
    inPlace << text;
  }
  shown = store_.readDiscoveryFailures();
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const auto& record) {
                            return record.second.reason.starts_with("REFUSED");
                          }),
            1);

  fs::remove(file);
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
  // A link in its place is none of the file's records, whatever it leads to.
  writeFileAtomically(home_ / "elsewhere.json", text);
  fs::create_symlink(home_ / "elsewhere.json", file);
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
}

}  // namespace
}  // namespace varno::testing
