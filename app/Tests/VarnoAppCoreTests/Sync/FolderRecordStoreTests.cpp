/*
 * Runs the sync engines of several computers over one shared folder and checks what a push writes
 * and what a pull gives back. A push turns a setup into records, each a JSON file under
 * Records/setup named by the SHA-256 of its record name. A pull returns what other devices changed
 * since the change token kept in that computer's own defaults. Entries that cannot be taken are
 * left out, and links and oversized files are named in unreadableRecords. The memory tests start
 * the heap meter right before the measured call, so that setups built earlier are not counted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/CloudSyncEngine.hpp"
#include "Sync/FolderRecordStore.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/HeapPeakMeter.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One computer: its defaults, its store over the shared folder, its engine.
struct Computer {
  // The same device ID goes to the store and the engine. It appears as the origin in what other
  // computers pull, and it separates a computer's own records from theirs.
  Computer(const std::filesystem::path& folder, const std::string& deviceID)
      : store(folder, deviceID), engine(store, tokens, defaults, deviceID, {}) {}

  // The order matters: tokens refers to defaults, and engine refers to store, tokens and defaults,
  // so engine has to be constructed last and destroyed first.
  InMemoryUserDefaults defaults;
  UserDefaultsTokenStore tokens{defaults, CloudSyncEngine::kChangeTokenKey};
  FolderRecordStore store;
  CloudSyncEngine engine;
};

// Builds equal setups for equal names, so a repeated push differs only where a test changed
// something.
PortableSetup setupWith(std::vector<std::string> servers) {
  PortableSetup setup;
  setup.origin = Origin{"1.0.0", std::nullopt};
  for (auto& name : servers) {
    PortableServer server;
    server.name = std::move(name);
    // name has already been moved from, so the argument is built from server.name: "one" gives
    // "pkg-one".
    server.transport = Transport::local("npx", {"-y", "pkg-" + server.name});
    setup.servers.push_back(server);
  }
  setup.rules = {{"style.md", "# Style", true, false}};
  return setup;
}

std::vector<std::string> serverNames(const PortableSetup& setup) {
  std::vector<std::string> names;
  for (const auto& server : setup.servers) names.push_back(server.name);
  return names;
}

// The shared folder is not created here; the first push creates it along with Records and the
// zone.
class FolderSyncTest : public TemporaryHomeTest {
 protected:
  std::filesystem::path folder_ = root_ / "cloud";
  Computer a_{folder_, "device-A"};
  Computer b_{folder_, "device-B"};
};

TEST_F(FolderSyncTest, EachComputerGetsOnlyWhatTheOtherChanged) {
  a_.engine.push(setupWith({"one", "two"}));
  // A's own records never come back to A.
  EXPECT_EQ(a_.engine.pull(), PortableSetup{});

  const PortableSetup first = b_.engine.pull();
  EXPECT_THAT(serverNames(first), ElementsAre("one", "two"));
  EXPECT_EQ(first.rules.size(), 1U);
  // The device ID was absent in the pushed setup; the push filled it in.
  EXPECT_EQ(first.origin, (Origin{"1.0.0", "device-A"}));

  // B pushes the same setup: only its "Meta" (now naming B) changes.
  b_.engine.push(setupWith({"one", "two"}));
  const PortableSetup second = a_.engine.pull();
  EXPECT_THAT(second.servers, IsEmpty());
  EXPECT_THAT(second.rules, IsEmpty());
  EXPECT_EQ(second.origin, (Origin{"1.0.0", "device-B"}));

  // B changes one server: A gets just that one.
  PortableSetup changed = setupWith({"one", "two"});
  changed.servers[1].disabled = true;
  b_.engine.push(changed);
  const PortableSetup third = a_.engine.pull();
  EXPECT_THAT(serverNames(third), ElementsAre("two"));
  EXPECT_TRUE(third.servers[0].disabled);
  // "Meta" already named B after the previous push, so this one left it alone and the pull brings
  // no origin.
  EXPECT_EQ(third.origin, std::nullopt);
  // The previous pull moved A's token forward, so nothing is delivered twice.
  EXPECT_EQ(a_.engine.pull(), PortableSetup{});
}

TEST_F(FolderSyncTest, FilesThatAreNoRecordsAreSkipped) {
  a_.engine.push(setupWith({"one"}));
  const auto zone = folder_ / "Records" / "setup";
  const std::string name = sha256Hex("srv:one");
  // The content is a valid record, but the name is no longer the plain hash, as happens when a
  // sync service keeps both sides of a conflict.
  std::filesystem::copy_file(zone / (name + ".json"), zone / (name + " (conflicted copy).json"));
  // Here the name is a well-formed hash, but of srv:other, while the content is still the record
  // srv:one; name and content have to agree.
  std::filesystem::copy_file(zone / (name + ".json"), zone / (sha256Hex("srv:other") + ".json"));
  writeText(zone / ".hidden.json", "{}");
  writeText(zone / (sha256Hex("broken") + ".json"), "{not json");
  const PortableSetup pulled = b_.engine.pull();
  EXPECT_THAT(serverNames(pulled), ElementsAre("one"));
}

TEST_F(FolderSyncTest, SavesMergeOntoTheFileAndTellWhatFailed) {
  const auto at = CloudRecord::Date(std::chrono::milliseconds(1'700'000'000'123));
  // A fixed clock makes the modified time predictable, and its odd 123 ms show that milliseconds
  // survive the trip through the file.
  FolderRecordStore store(folder_, "device-C", [&] { return at; });
  store.ensureZone("setup");
  CloudRecord record{
      "Namespace",
      "ns:work",
      "setup",
      {{"servers", std::vector<std::string>{"one"}}, {"nsDescription", std::string("Work")}},
      {},
      {}};
  store.saveRecords({record});
  // Leaving a field out of a save does not delete it: the save merges onto the file, so "Work" is
  // still there for B although the second save never mentioned it.
  record.fields.erase("nsDescription");
  record.fields["servers"] = std::vector<std::string>{"one", "two"};
  store.saveRecords({record});
  const auto changes = store.fetchChanges("setup", std::nullopt);
  EXPECT_THAT(changes.records, IsEmpty());  // its own writes
  const auto seen = b_.store.fetchChanges("setup", std::nullopt);
  ASSERT_EQ(seen.records.size(), 1U);
  EXPECT_EQ(*seen.records[0].strings("servers"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(*seen.records[0].string("nsDescription"), "Work");
  EXPECT_EQ(seen.records[0].modified, at);

  // Unchanged fields write nothing; a token that does not parse means from the beginning.
  const auto before = readText(folder_ / "Records" / "setup" / (sha256Hex("ns:work") + ".json"));
  store.saveRecords({record});
  EXPECT_EQ(readText(folder_ / "Records" / "setup" / (sha256Hex("ns:work") + ".json")), before);
  // B's token already covers both saves, so had the unchanged save touched the record, it would
  // appear here.
  EXPECT_THAT(b_.store.fetchChanges("setup", seen.token).records, IsEmpty());
  EXPECT_EQ(b_.store.fetchChanges("setup", std::string("garbage")).records.size(), 1U);

  // A record that cannot be written fails alone.
  CloudRecord elsewhere{"Rule", "rule:x", "missing-zone", {{"markdown", std::string("m")}}, {}, {}};
  // A regular file sits where the zone's directory belongs, so no record of that zone can be
  // stored.
  writeText(folder_ / "Records" / "missing-zone", "a file where the zone should be");
  try {
    // The failing record comes first, yet the error lists it alone: the save goes on to the others
    // and throws at the end.
    store.saveRecords({elsewhere, record});
    ADD_FAILURE() << "saved into a file";
  } catch (const CloudRecordStoreError& error) {
    EXPECT_EQ(error.code, CloudRecordStoreError::Code::partialFailure);
    ASSERT_EQ(error.perRecord.size(), 1U);
    EXPECT_EQ(error.perRecord[0].first, "rule:x");
  }
}

TEST_F(FolderSyncTest, ALinkInARecordsPlaceIsSkippedByAPullAndReplacedByAPush) {
  const auto dotfile = root_ / "home" / ".bashrc";
  writeText(dotfile, "export KEEP=1\n");
  a_.engine.push(setupWith({"one"}));
  const auto zone = folder_ / "Records" / "setup";
  const auto recordFile = zone / (sha256Hex("srv:one") + ".json");
  std::filesystem::remove(recordFile);
  // The link takes the exact file name of a real record, so only the check for links can keep it
  // out.
  std::filesystem::create_symlink(dotfile, recordFile);

  // B reads nothing through the link and is told which entry it left out.
  const PortableSetup pulled = b_.engine.pull();
  // The only server's record is behind the link, so the list is empty and the entry is reported
  // instead of failing the whole pull.
  EXPECT_THAT(serverNames(pulled), IsEmpty());
  ASSERT_EQ(pulled.unreadableRecords.size(), 1U);
  EXPECT_THAT(pulled.unreadableRecords[0], HasSubstr(recordFile.filename().string() + ": a link"));

  // A push replaces the link itself; the file it led to keeps its text.
  PortableSetup changed = setupWith({"one"});
  changed.servers[0].disabled = true;
  a_.engine.push(changed);
  EXPECT_EQ(readText(dotfile), "export KEEP=1\n");
  EXPECT_FALSE(std::filesystem::is_symlink(recordFile));
  // B's earlier pull skipped the entry but did not mark it as seen, so the record arrives once it
  // is a regular file again.
  EXPECT_THAT(serverNames(b_.engine.pull()), ElementsAre("one"));
}

// One small server and `count` skills of `bytes` each.
PortableSetup setupWithSkills(std::size_t count, std::size_t bytes) {
  PortableSetup setup = setupWith({"one"});
  for (std::size_t i = 0; i < count; ++i) {
    // The index gives each skill a name of its own and thus a record file of its own.
    setup.skills.push_back(
        {"skill-" + std::to_string(i) + ".md", std::string(bytes, 'x'), true, false, {}});
  }
  return setup;
}

constexpr std::size_t kMiB = 1024 * 1024;

// A computer whose store takes records of at most 1 MiB.
struct BoundedComputer {
  // The limit comes after the clock in the parameter list, so the real clock has to be spelled out
  // to reach it.
  BoundedComputer(const std::filesystem::path& folder, const std::string& deviceID)
      : store(
            folder, deviceID, [] { return std::chrono::system_clock::now(); }, kMiB),
        engine(store, tokens, defaults, deviceID, {}) {}

  InMemoryUserDefaults defaults;
  UserDefaultsTokenStore tokens{defaults, CloudSyncEngine::kChangeTokenKey};
  FolderRecordStore store;
  CloudSyncEngine engine;
};

TEST_F(FolderSyncTest, ARecordPastTheLimitIsSkippedUnreadAndNamed) {
  // A's store has no such limit, so the 2 MiB records do get written; only B's 1 MiB store refuses
  // them.
  a_.engine.push(setupWithSkills(6, 2 * kMiB));
  BoundedComputer b(folder_, "device-B");
  // Without a counting heap the peak means nothing, so only the last check depends on it and the
  // rest runs in each build.
  const bool metered = HeapPeakMeter::available();
  HeapPeakMeter::start();
  const PortableSetup pulled = b.engine.pull();
  const long long peak = HeapPeakMeter::peak();

  EXPECT_THAT(serverNames(pulled), ElementsAre("one"));
  EXPECT_THAT(pulled.skills, IsEmpty());
  ASSERT_EQ(pulled.unreadableRecords.size(), 6U);
  for (const auto& named : pulled.unreadableRecords) {
    // The file name has to stand in for the skill's name, which is inside the unread content.
    EXPECT_THAT(named,
                ::testing::MatchesRegex(
                    "[0-9a-f]{64}\\.json: larger than 1 MiB, more than any setup item holds"));
  }
  // None of the 12 MiB was read.
  if (metered) {
    // One of these files alone is 2 MiB, so reading even a single one would break this bound.
    EXPECT_LT(peak, static_cast<long long>(kMiB)) << "peak " << peak;
  }
}

TEST_F(FolderSyncTest, APullHoldsOneRecordAtATimeBesideTheSetupItBuilds) {
  if (!HeapPeakMeter::available()) GTEST_SKIP() << "counting the heap needs the sanitizer build";
  // 700 KiB of text stays under the 1 MiB limit with its JSON around it, so all ten records are
  // taken.
  a_.engine.push(setupWithSkills(10, 700 * 1024));
  BoundedComputer b(folder_, "device-B");
  HeapPeakMeter::start();
  const PortableSetup pulled = b.engine.pull();
  const long long peak = HeapPeakMeter::peak();
  // Measured while pulled is still alive, so held includes the returned setup, and peak minus held
  // is what the pull needed only in passing.
  const long long held = HeapPeakMeter::held();

  ASSERT_EQ(pulled.skills.size(), 10U);
  EXPECT_THAT(pulled.unreadableRecords, IsEmpty());
  // Beyond the setup it returns (7 MiB of skills), the pull needed only a few times one record:
  // its file, its parse and the record.
  EXPECT_GE(held, static_cast<long long>(10 * 700 * 1024));
  // Loading all ten files before parsing would add about 7 MiB and fail.
  EXPECT_LT(peak - held, static_cast<long long>(4 * kMiB)) << "peak " << peak << ", held " << held;
}

TEST_F(FolderSyncTest, APushHoldsTheSetupItIsGivenAndAboutOneRecordBeside) {
  if (!HeapPeakMeter::available()) GTEST_SKIP() << "counting the heap needs the sanitizer build";
  // Uses A and not a BoundedComputer, because 1 MiB of text plus its JSON would not fit in a 1 MiB
  // record.
  a_.engine.push(setupWithSkills(10, kMiB));
  // Every skill changed, so each record is read, merged onto and written again.
  PortableSetup changed = setupWithSkills(10, kMiB);
  for (auto& skill : changed.skills) skill.markdown.back() = 'y';
  HeapPeakMeter::start();
  // Moved in, so the call itself makes no copy. The setup was built before the meter started and
  // is not part of the peak.
  a_.engine.push(std::move(changed));
  const long long peak = HeapPeakMeter::peak();

  const PortableSetup pulled = b_.engine.pull();
  ASSERT_EQ(pulled.skills.size(), 10U);
  for (const auto& skill : pulled.skills) EXPECT_EQ(skill.markdown.back(), 'y');
  // The 10 MiB of skills were held once, by the caller: the push added a few times one record,
  // not copies of the whole setup.
  EXPECT_LT(peak, static_cast<long long>(5 * kMiB)) << "peak " << peak;
}

TEST_F(FolderSyncTest, APushNeverReadsTheFileItMergesOntoPastTheLimit) {
  BoundedComputer b(folder_, "device-B");
  b.engine.push(setupWith({"one"}));
  const auto recordFile = folder_ / "Records" / "setup" / (sha256Hex("srv:one") + ".json");
  // Planted in the record's place, far past what a record holds.
  writeText(recordFile, "{\"recordType\":\"" + std::string(6 * kMiB, 'x') + "\"}");

  // The change gives the push a reason to write this record, and so to look at the file in its
  // place.
  PortableSetup changed = setupWith({"one"});
  changed.servers[0].disabled = true;
  const bool metered = HeapPeakMeter::available();
  HeapPeakMeter::start();
  b.engine.push(changed);
  const long long peak = HeapPeakMeter::peak();

  // Replaced like any file that is none of this store's records, and read by no one.
  EXPECT_LT(std::filesystem::file_size(recordFile), kMiB);
  const PortableSetup pulled = a_.engine.pull();
  // The value comes from the new push alone, which shows that the planted file was replaced and
  // not merged.
  ASSERT_THAT(serverNames(pulled), ElementsAre("one"));
  EXPECT_TRUE(pulled.servers[0].disabled);
  if (metered) {
    // Reading the planted file would have taken at least 6 MiB.
    EXPECT_LT(peak, static_cast<long long>(kMiB)) << "peak " << peak;
  }
}

TEST_F(FolderSyncTest, AZoneFolderThatIsALinkIsNeverWrittenOrRead) {
  const auto elsewhere = root_ / "home" / ".config";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(folder_ / "Records");
  std::filesystem::create_symlink(elsewhere, folder_ / "Records" / "setup");

  EXPECT_THROW(a_.engine.push(setupWith({"one"})), std::exception);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  // Places a file with a record's name behind the link, so a pull that followed the link would
  // find something to read.
  writeText(elsewhere / (sha256Hex("srv:one") + ".json"), "{}");
  try {
    // Asks the store directly, so the test sees its own error type and text.
    a_.store.fetchChanges("setup", std::nullopt);
    ADD_FAILURE() << "the pull went through the link";
  } catch (const CloudRecordStoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr("is a link"));
  }

  // The shared folder itself is the user's to place anywhere, a link included.
  std::filesystem::remove(folder_ / "Records" / "setup");
  const auto drive = root_ / "drive";
  std::filesystem::create_directories(drive);
  std::filesystem::create_symlink(drive, root_ / "linked-cloud");
  // A store keeps the folder it was constructed with, so another folder takes another computer.
  Computer c(root_ / "linked-cloud", "device-C");
  c.engine.push(setupWith({"one"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(drive / "Records" / "setup" /
                                               (sha256Hex("srv:one") + ".json")));
}

TEST_F(FolderSyncTest, TheFolderMustBeAnAbsoluteExistingFolder) {
  InMemoryUserDefaults defaults;
  CloudFolder cloud(defaults);
  // No folder has been set at all. The next two cases are a relative path and an absolute one with
  // nothing there.
  EXPECT_FALSE(cloud.isAvailable());
  defaults.setString(CloudFolder::kFolderKey, "relative/path");
  EXPECT_FALSE(cloud.isAvailable());
  defaults.setString(CloudFolder::kFolderKey, (root_ / "nowhere").string());
  EXPECT_FALSE(cloud.isAvailable());
  std::filesystem::create_directories(folder_);
  defaults.setString(CloudFolder::kFolderKey, folder_.string());
  // The same CloudFolder now answers differently, because it reads the defaults on each call.
  EXPECT_EQ(cloud.folder(), folder_);
}

}  // namespace
}  // namespace varno::testing
