/*
 * Checks CloudSyncEngine against a scripted record store, with no network and no real waiting.
 * push() turns a setup into records and saves them in chunks; the store logs each call and then
 * answers from a queue, so a test lays out the answers first and reads the log for what the engine
 * did and in which order. pull() reads the changes the test prepared and moves the stored change
 * token on. Waits go into the same log as the store's calls, which shows whether a retry slept
 * first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "Sync/CloudSyncEngine.hpp"
#include "Sync/SetupRecordSchema.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Error = CloudRecordStoreError;

// A record store that records every call and answers from a script.
class ScriptedStore final : public CloudRecordStore {
 public:
  std::vector<std::string> calls;
  std::vector<std::vector<CloudRecord>> saves;
  // Each save uses up one answer, and with the queue empty a save succeeds. Answers for several
  // pushes must therefore be queued in the order the saves will happen.
  std::deque<std::optional<Error>> saveAnswers;  // nullopt: success
  std::optional<Error> zoneFailure;
  CloudRecordChanges changes;
  std::optional<std::string> fetchedSince;

  void ensureZone(const std::string& zone) override {
    calls.push_back("ensureZone " + zone);
    // Stays in force until the test resets it. The call is logged before the throw, so failed
    // attempts count too.
    if (zoneFailure) throw *zoneFailure;
  }
  CloudRecordChanges fetchChanges(const std::string& zone,
                                  const std::optional<std::string>& since) override {
    calls.push_back("fetch " + zone);
    fetchedSince = since;
    return changes;
  }
  void saveRecords(const std::vector<CloudRecord>& records) override {
    calls.push_back("save " + std::to_string(records.size()));
    // Kept before the answer is given, so rejected attempts are included: after one retry,
    // saves[0] is the refused chunk and saves[1] what was sent instead.
    saves.push_back(records);
    if (saveAnswers.empty()) return;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    if (answer) throw *answer;
  }
};

class CloudSyncEngineTest : public TemporaryHomeTest {
 protected:
  CloudSyncEngine makeEngine() {
    CloudSyncEngine::Options options;
    // Replaces the real wait: the length goes to sleeps_, and the entry in calls gives its place
    // among the saves.
    options.sleep = [this](std::chrono::duration<double> wait) {
      sleeps_.push_back(wait.count());
      store_.calls.push_back("sleep");
    };
    return CloudSyncEngine(store_, tokens_, defaults_, "device-A", options);
  }

  static PortableSetup withRules(std::size_t count) {
    PortableSetup setup;
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      // Four digits with leading zeros make name order and number order agree, so index 1 is
      // r0001.md in either.
      std::snprintf(name, sizeof name, "r%04zu.md", i);
      setup.rules.push_back({name, "# rule", true, false});
    }
    return setup;
  }

  // The server's copy travels inside the error, which lets the engine resolve the conflict without
  // a fetch.
  static Error changed(const CloudRecord& server) {
    Error error(Error::Code::serverRecordChanged, "changed");
    error.serverRecord = server;
    return error;
  }

  ScriptedStore store_;
  InMemoryUserDefaults defaults_;
  UserDefaultsTokenStore tokens_{defaults_, CloudSyncEngine::kChangeTokenKey};
  std::vector<double> sleeps_;
};

TEST_F(CloudSyncEngineTest, PushesInChunksOf200WithMetaLastAndTheOriginStamped) {
  auto engine = makeEngine();
  // 449 rules and the "Meta" record make 450 records, sent as 200, 200 and 50.
  PortableSetup setup = withRules(449);
  setup.origin = Origin{"1.0.0", "someone else"};
  engine.push(setup);
  EXPECT_THAT(store_.calls, ElementsAre("ensureZone setup", "save 200", "save 200", "save 50"));
  const CloudRecord& meta = store_.saves[2].back();
  EXPECT_EQ(meta.recordName, "meta:setup");
  // The writer given in the setup's origin is replaced by the engine's own device, while the app
  // version is kept. As "Meta" is in the last chunk, a push that stops at an earlier one does not
  // send it.
  EXPECT_EQ(*meta.string("deviceLastWriter"), "device-A");
  EXPECT_EQ(*meta.string("appVersion"), "1.0.0");

  // The zone is made once per engine; an empty setup still pushes its "Meta".
  store_.calls.clear();
  engine.push(PortableSetup{});
  EXPECT_THAT(store_.calls, ElementsAre("save 1"));
}

TEST_F(CloudSyncEngineTest, ResolvesChangedRecordsOnceBeforeAnyRetry) {
  auto engine = makeEngine();
  const auto records = SetupRecordSchema::records(withRules(3), CloudSyncEngine::kZone);
  CloudRecord server1 = records[0];
  server1.modified = CloudRecord::Date(std::chrono::seconds(100));
  server1.fields["markdown"] = std::string("# theirs");
  CloudRecord server2 = records[2];
  server2.modified = CloudRecord::Date(std::chrono::seconds(100));
  Error partial(Error::Code::partialFailure, "partial");
  // A wait is on offer but must not be used: changed records are resolved and saved at once, so
  // sleeps_ stays empty.
  partial.retryAfterSeconds = 30;
  partial.perRecord = {{"rule:r0000.md", changed(server1)},
                       {"rule:r0001.md", Error(Error::Code::other, "other")},
                       {"rule:r0002.md", changed(server2)}};
  store_.saveAnswers = {partial, std::nullopt};
  engine.push(withRules(3));
  EXPECT_THAT(store_.calls, ElementsAre("ensureZone setup", "save 4", "save 4"));
  // The server's records (with a date) win over the pushed ones, which have none.
  EXPECT_EQ(store_.saves[1][0], server1);
  // The rule that failed for another reason is sent again unchanged. The whole chunk of three
  // rules and "Meta" is repeated, not just the two conflicts.
  EXPECT_EQ(store_.saves[1][1], records[1]);
  EXPECT_EQ(store_.saves[1][2], server2);
  EXPECT_THAT(sleeps_, IsEmpty());

  // A changed record as the whole error, and a failing resolved save that is thrown.
  store_.calls.clear();
  // The first answer names its one record through serverRecord, with no perRecord entries. The
  // second ends the push, as a resolved save gets no further try.
  store_.saveAnswers = {changed(server1), Error(Error::Code::other, "still failing")};
  EXPECT_THROW(engine.push(withRules(3)), Error);
  EXPECT_THAT(store_.calls, ElementsAre("save 4", "save 4"));
}

TEST_F(CloudSyncEngineTest, WaitsOutOneRetryAfterThenGivesUp) {
  auto engine = makeEngine();
  Error throttled(Error::Code::other, "busy");
  throttled.retryAfterSeconds = 3;
  Error negative(Error::Code::partialFailure, "busy");
  Error item(Error::Code::other, "item");
  item.retryAfterSeconds = -2;
  negative.perRecord = {{"rule:x", Error(Error::Code::other, "none")}, {"rule:y", item}};
  // Two answers for each of three pushes. The first waits 3 seconds and succeeds. The second has
  // no wait of its own, so the one from rule:y is used, with -2 raised to 0. The third is still
  // busy after its single wait and throws.
  store_.saveAnswers = {throttled, std::nullopt, negative, std::nullopt, throttled, throttled};
  engine.push(withRules(1));
  engine.push(withRules(1));
  EXPECT_THAT(sleeps_, ElementsAre(3.0, 0.0));
  store_.calls.clear();
  EXPECT_THROW(engine.push(withRules(1)), Error);
  EXPECT_THAT(store_.calls, ElementsAre("save 2", "sleep", "save 2"));
  // Another error without a wait ends the push at its chunk.
  store_.calls.clear();
  store_.saveAnswers = {Error(Error::Code::other, "down")};
  // 450 rules and "Meta" are 451 records, or three chunks; the first one fails and the other two
  // are not sent.
  EXPECT_THROW(engine.push(withRules(450)), Error);
  EXPECT_THAT(store_.calls, ElementsAre("save 200"));
}

TEST_F(CloudSyncEngineTest, LastWriterWinsByDateThenWriter) {
  CloudRecord local{"Rule", "rule:a", "setup", {{"markdown", std::string("mine")}}, {}, {}};
  CloudRecord server{"Rule",
                     "rule:a",
                     "setup",
                     {{"markdown", std::string("theirs")}, {"isActive", std::int64_t{1}}},
                     CloudRecord::Date(std::chrono::seconds(50)),
                     "tag"};
  const auto at = [](int seconds) { return CloudRecord::Date(std::chrono::seconds(seconds)); };
  const auto withWriter = [](CloudRecord record, const std::string& writer) {
    record.fields["deviceLastWriter"] = writer;
    return record;
  };
  // The result when the local record wins: its fields are laid over the server's record. The
  // markdown becomes "mine", while isActive, the date and "tag", which the local record lacks,
  // stay as the server has them.
  CloudRecord merged = server;
  merged.fields["markdown"] = std::string("mine");
  // The server's date is 50. A local record with no date or with 40 loses, and one with 60 wins.
  // At 50 the greater writer wins, B over A, and equal writers go to the local record.
  const struct {
    std::optional<CloudRecord::Date> localDate;
    std::string localWriter;
    std::string serverWriter;
    bool localWins;
  } cases[] = {
      {std::nullopt, "", "", false}, {at(40), "", "", false},  {at(60), "", "", true},
      {at(50), "B", "A", true},      {at(50), "A", "A", true}, {at(50), "A", "B", false},
  };
  for (const auto& c : cases) {
    CloudRecord l = withWriter(local, c.localWriter);
    l.modified = c.localDate;
    const CloudRecord s = withWriter(server, c.serverWriter);
    CloudRecord expected = c.localWins ? withWriter(merged, c.localWriter) : s;
    EXPECT_EQ(CloudSyncEngine::lastWriterWins(l, s), expected) << c.localWriter;
  }
}

// One record that does not read used to fail the whole pull after the token had moved past it,
// so the batch's good records were never fetched again.
TEST_F(CloudSyncEngineTest, PullSkipsAndNamesUnreadableRecordsAndKeepsTheRest) {
  auto engine = makeEngine();
  store_.changes.records = SetupRecordSchema::records(withRules(2), CloudSyncEngine::kZone);
  store_.changes.token = "t1";
  EXPECT_EQ(engine.pull().rules.size(), 2U);
  EXPECT_EQ(store_.fetchedSince, std::nullopt);
  EXPECT_EQ(tokens_.load(), "t1");

  auto records = SetupRecordSchema::records(withRules(3), CloudSyncEngine::kZone);
  // The order is now r0000, Widget, r0001, r0002, "Meta", which is why the next line finds the
  // second rule at index 2.
  records.insert(records.begin() + 1, CloudRecord{"Widget", "w:1", "setup", {}, {}, {}});
  records[2].fields.erase("markdown");  // the second rule
  store_.changes.records = records;
  store_.changes.token = "t2";
  const auto pulled = engine.pull();
  ASSERT_EQ(pulled.rules.size(), 2U);
  EXPECT_EQ(pulled.rules[0].filename, "r0000.md");
  EXPECT_EQ(pulled.rules[1].filename, "r0002.md");
  EXPECT_THAT(pulled.unreadableRecords, ElementsAre("w:1: unknown record type Widget",
                                                    "rule:r0001.md: Rule record without markdown"));
  EXPECT_EQ(store_.fetchedSince, "t1");
  // The token moves on even though two records were skipped. The next pull starts after them, so
  // unreadableRecords is where the caller learns of them.
  EXPECT_EQ(tokens_.load(), "t2");
  EXPECT_THAT(store_.calls, ElementsAre("ensureZone setup", "fetch setup", "fetch setup"));
}

TEST_F(CloudSyncEngineTest, OffPushesNothingAndRefusesToPull) {
  auto engine = makeEngine();
  EXPECT_TRUE(engine.isEnabled());
  // Sync is on with nothing stored, and a stored string such as this one does not turn it off.
  defaults_.setString(CloudSyncEngine::kEnabledKey, "no");
  EXPECT_TRUE(engine.isEnabled());
  tokens_.save("kept");
  engine.setEnabled(false);
  EXPECT_FALSE(engine.isEnabled());
  // While off, push() returns quietly and pull() throws; neither reaches the store, not even to
  // make the zone.
  engine.push(withRules(3));
  EXPECT_THROW(engine.pull(), SyncEngineError);
  EXPECT_THAT(store_.calls, IsEmpty());
  engine.setEnabled(true);
  EXPECT_EQ(tokens_.load(), "kept");

  // A zone that cannot be made is tried again at the next call.
  store_.zoneFailure = Error(Error::Code::other, "offline");
  // The failure ends the pull before its fetch. The zone counts as made only after a success, so
  // the log has two ensureZone entries but one fetch.
  EXPECT_THROW(engine.pull(), Error);
  store_.zoneFailure.reset();
  engine.pull();
  EXPECT_THAT(store_.calls, ElementsAre("ensureZone setup", "ensureZone setup", "fetch setup"));
}

TEST_F(CloudSyncEngineTest, DeviceIDIsMadeOnce) {
  const std::string id = CloudSyncEngine::defaultDeviceID(defaults_);
  EXPECT_EQ(id.size(), 36U);
  // The second call returns the stored value. A new one each time would make the same device look
  // like another writer when dates tie.
  EXPECT_EQ(CloudSyncEngine::defaultDeviceID(defaults_), id);
  EXPECT_EQ(defaults_.string(CloudSyncEngine::kDeviceIDKey), id);
}

}  // namespace
}  // namespace varno::testing
