/*
 * Checks the audit log against a real file below a temporary home: what record appends, what
 * loading accepts, and what stays in memory. The tests put lines in the file or record through a
 * log, then compare events(), which lists the newest first although the file grows at its end. A
 * second log opened on the same path shows what reached the disk, not what the first object
 * remembers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Managers/Vault/VaultAuditLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Equal arguments give equal events, so a test can rebuild an expected event instead of keeping
// it.
VaultAccessEvent event(int n, std::string secret = "A",
                       VaultAccessDecision decision = VaultAccessDecision::allowed) {
  VaultAccessEvent e;
  // The large base keeps the last group at twelve digits: n = 7 gives 100000000007.
  e.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
  // Encoded time counts from Unix second 978307200, so event(1) is written as 1.5. A half is exact
  // in binary, so the round trip compares equal.
  e.time = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + n)) +
           std::chrono::milliseconds(500);
  e.secret = std::move(secret);
  e.callerPID = 4242;
  e.trusted = true;
  e.decision = decision;
  if (decision == VaultAccessDecision::allowed) e.grant = "existing";
  return e;
}

class VaultAuditLogTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override { fs::create_directories(file_.parent_path()); }
  std::string fileText() const { return readFile(file_); }
  // Puts the oldest event first, the order in which recording would have appended them.
  void writeLines(int count) {
    std::string text;
    for (int n = 1; n <= count; ++n) text += event(n).encode() + "\n";
    writeFileAtomically(file_, text);
  }
  // Must equal the path a log built without arguments picks; the first test relies on it.
  fs::path file_ = home_ / ".local/share/Varno/vault-audit.jsonl";
};

TEST_F(VaultAuditLogTest, EventsAreWrittenCompactlyAndTheFirstMadePrivate) {
  VaultAuditLog log;
  EXPECT_EQ(log.fileURL(), file_);
  VaultAccessEvent absent = event(1, "A", VaultAccessDecision::absent);
  absent.id = "ID";
  log.record(absent);
  VaultAccessEvent granted = event(2);
  granted.id = "ID2";
  granted.server = "weather";
  log.record(granted);
  // Unset fields leave out their key: the absent event has neither server nor grant.
  EXPECT_EQ(
      fileText(),
      "{\"id\":\"ID\",\"time\":1.5,\"secret\":\"A\",\"callerPID\":4242,\"trusted\":true,"
      "\"decision\":\"absent\"}\n"
      "{\"id\":\"ID2\",\"time\":2.5,\"secret\":\"A\",\"server\":\"weather\",\"callerPID\":4242,"
      "\"trusted\":true,\"decision\":\"allowed\",\"grant\":\"existing\"}\n");
  EXPECT_EQ(fs::status(file_).permissions(), static_cast<fs::perms>(0600));
  EXPECT_EQ(VaultAuditLog(file_).events(), (std::vector<VaultAccessEvent>{granted, absent}));

  // An injected command is recorded as written, with the folder it ran in.
  VaultAccessEvent injected = event(3);
  injected.id = "ID3";
  injected.server = "vault_inject";
  injected.destinationKind = "command";
  injected.destination = "/w/report.sh";
  injected.command = "./report.sh ${vault:A}";
  injected.cwd = "/w";
  // Slashes are escaped in the encoded text, so /w is written as \/w, and decoding must undo that.
  EXPECT_EQ(injected.encode(),
            "{\"id\":\"ID3\",\"time\":3.5,\"secret\":\"A\",\"server\":\"vault_inject\","
            "\"callerPID\":4242,\"trusted\":true,\"decision\":\"allowed\",\"grant\":\"existing\","
            "\"destination_kind\":\"command\",\"destination\":\"\\/w\\/report.sh\","
            "\"command\":\".\\/report.sh ${vault:A}\",\"cwd\":\"\\/w\"}");
  EXPECT_EQ(VaultAccessEvent::decode(injected.encode()), injected);
}

TEST_F(VaultAuditLogTest, LoadsTheNewest500AndKeepsEveryLineInTheFile) {
  writeLines(1000);
  VaultAuditLog log(file_);
  ASSERT_EQ(log.events().size(), 500u);
  EXPECT_EQ(log.events().front(), event(1000));
  EXPECT_EQ(log.events().back(), event(501));
  // Loading kept 501 to 1000; adding 1001 pushes out 501, leaving 502 as the oldest.
  log.record(event(1001));
  EXPECT_EQ(log.events().size(), 500u);
  EXPECT_EQ(log.events().back(), event(502));
  EXPECT_EQ(VaultAuditLog(file_).events().front(), event(1001));
}

TEST_F(VaultAuditLogTest, BadLinesAreSkippedAndACutLastLineDoesNotSwallowTheNext) {
  const std::string good = event(1).encode();
  std::string unknownDecision = event(2).encode();
  unknownDecision.replace(unknownDecision.find("allowed"), 7, "granted");
  const std::string textTime =
      R"({"id":"X","time":"soon","secret":"A","callerPID":1,"trusted":true,"decision":"denied"})";
  // The last line is cut inside its id and has no newline.
  writeFileAtomically(file_, good + "\n\nnot json\n" + unknownDecision + "\n" + textTime + "\n" +
                                 event(3).encode().substr(0, 30));
  VaultAuditLog log(file_);
  EXPECT_EQ(log.events(), std::vector<VaultAccessEvent>{event(1)});
  // Joined to the cut line, this event would be unreadable to the next log, so recording has to
  // begin a new line first.
  log.record(event(4));
  EXPECT_EQ(VaultAuditLog(file_).events(), (std::vector<VaultAccessEvent>{event(4), event(1)}));
}

TEST_F(VaultAuditLogTest, APathThatCannotBeOpenedIsLeftAloneAndTheEventKeptInMemory) {
  // A folder at the log's own path makes opening it for writing fail.
  fs::create_directories(file_ / "inside");
  VaultAuditLog log(file_);
  log.record(event(3));
  EXPECT_EQ(log.events(), std::vector<VaultAccessEvent>{event(3)});
  EXPECT_TRUE(fs::is_directory(file_ / "inside"));
}

TEST_F(VaultAuditLogTest, EventsOfOneSecretKeepTheirOrder) {
  VaultAuditLog log(file_);
  log.record(event(1, "A"));
  log.record(event(2, "B"));
  log.record(event(3, "A"));
  // The event of B recorded in between is left out, and the newest still comes first.
  EXPECT_EQ(log.events(std::string("A")),
            (std::vector<VaultAccessEvent>{event(3, "A"), event(1, "A")}));
  EXPECT_TRUE(log.events(std::string("C")).empty());
}

}  // namespace
}  // namespace varno
