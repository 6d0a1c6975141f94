/*
 * Covers picking the newest crash report in a folder, building a feedback config from user
 * defaults and endpoints, and turning a kernel release into a version. Most tests share a fixture
 * that plants dated files below a temporary home, so a report's age is set rather than waited for.
 * The last test lets a separate program crash and then finds its report with the same picker,
 * which ties the file names the crash handler writes to the names the picker accepts.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>

#include "Managers/Feedback/CrashReportHandler.hpp"
#include "Managers/Feedback/FeedbackHost.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"

namespace fs = std::filesystem;

namespace varno::testing {
namespace {

class FeedbackHostTest : public TemporaryHomeTest {
 protected:
  FeedbackHostTest() {
    // This variable overrides the address in the endpoints file, so a value inherited from the
    // shell would change what the address tests read.
    environment_.unset("VARNO_FEEDBACK_URL");
    fs::create_directories(reports_);
  }

  // A file written now, then dated `age` seconds into the past.
  fs::path report(const std::string& name, int age, const std::string& text = "report") {
    const fs::path path = reports_ / name;
    // The unnamed stream closes at the end of this statement. A later flush would update the
    // modification time and undo the date set next.
    std::ofstream(path) << text;
    fs::last_write_time(path, base_ - std::chrono::seconds(age));
    return path;
  }

  // Once XDG_STATE_HOME is set to root_/state, this is the folder the crash provider searches.
  fs::path reports_ = root_ / "state" / "Varno" / "CrashReports";
  // One base for the whole test keeps ages exact: a report of age 20 is 10 seconds newer than one
  // of age 30, however long the writes take.
  fs::file_time_type base_ = fs::file_time_type::clock::now();
};

TEST_F(FeedbackHostTest, TakesTheNewestReportOfThisProgramOnly) {
  report("Varno-a.crash", 30, "older");
  // The upper-case extension is accepted, while the decoy "varno-1.crash" shows that the case of
  // the program name does matter.
  report("Varno-b.CRASH", 20, "newer");
  // Newer still, but none of them is a report of "Varno".
  for (const char* decoy : {"Varno.crash", "VarnoHelper-1.crash", "varno-1.crash", "Varno-1.ips",
                            ".Varno-1.crash", "Varno-1.crash.txt"}) {
    // Age 0 makes the decoys newer than both real reports, so one accepted by mistake would win.
    report(decoy, 0);
  }
  fs::create_directories(reports_ / "Varno-sub" / "Varno-c.crash");

  EXPECT_EQ(FeedbackHost::newestCrashReport(reports_, "Varno"),
            (FeedbackAttachment{"newer", "application/octet-stream", AttachmentKind::crash,
                                "Varno-b.CRASH"}));
}

TEST_F(FeedbackHostTest, EqualDatesGoToTheFirstListedAndNoDateLoses) {
  // Each file holds its own name, so the data and the filename can be checked to come from the
  // same file.
  for (const char* name : {"Varno-1.crash", "Varno-2.crash", "Varno-3.crash"})
    report(name, 5, name);
  std::string firstListed;
  // Directory order is unspecified, so the expected winner is read from the folder instead of
  // being assumed to be Varno-1.crash.
  for (const auto& entry : fs::directory_iterator(reports_)) {
    if (firstListed.empty()) firstListed = entry.path().filename().string();
  }
  // A link to nothing is no candidate, wherever it is listed.
  fs::create_symlink(root_ / "gone", reports_ / "Varno-0.crash");

  const auto chosen = FeedbackHost::newestCrashReport(reports_, "Varno");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->filename, firstListed);
  EXPECT_EQ(chosen->data, firstListed);
}

TEST_F(FeedbackHostTest, NoReportWhenNoneCanBeRead) {
  // A missing folder gives an empty result, not an exception.
  EXPECT_EQ(FeedbackHost::newestCrashReport(root_ / "missing", "Varno"), std::nullopt);
  report("Other-1.crash", 0);
  EXPECT_EQ(FeedbackHost::newestCrashReport(reports_, "Varno"), std::nullopt);
  // The chosen one cannot be read (it is over the bound of every read) and no other is tried.
  report("Varno-1.crash", 60, "readable but older");
  const fs::path huge = report("Varno-2.crash", 0);
  fs::resize_file(huge, kMaxReadableFileSize + 1);
  // Resizing changes the modification time, so the date is put back to a known value, 60 seconds
  // newer than the readable report.
  fs::last_write_time(huge, base_);
  EXPECT_EQ(FeedbackHost::newestCrashReport(reports_, "Varno"), std::nullopt);
}

// A link planted among the reports is never attached, whatever it leads to and however new it
// is, and nor is anything else that is no regular file; the newest regular report is.
TEST_F(FeedbackHostTest, OnlyRegularFilesAreCandidates) {
  report("Varno-1.crash", 60, "the real report");
  const fs::path secret = root_ / "id_ed25519";
  std::ofstream(secret) << "PRIVATE KEY";
  fs::create_symlink(secret, reports_ / "Varno-2.crash");
  fs::create_symlink(reports_ / "Varno-2.crash", reports_ / "Varno-3.crash");  // a chain
  fs::create_directories(reports_ / "Varno-4.crash");
  ASSERT_EQ(::mkfifo((reports_ / "Varno-5.crash").c_str(), 0600), 0);  // would block a read
  for (const char* name : {"Varno-2.crash", "Varno-3.crash", "Varno-4.crash", "Varno-5.crash"}) {
    const fs::path path = reports_ / name;
    ::timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    // The nofollow flag dates the link itself. Without it the call would follow the link, and the
    // planted link could stay older than its target suggests.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  EXPECT_EQ(FeedbackHost::newestCrashReport(reports_, "Varno"),
            (FeedbackAttachment{"the real report", "application/octet-stream",
                                AttachmentKind::crash, "Varno-1.crash"}));
}

TEST_F(FeedbackHostTest, ConfigurationOnlyWithAServiceAddress) {
  InMemoryUserDefaults defaults;
  Endpoints endpoints;
  EXPECT_EQ(FeedbackHost::makeConfig(defaults, endpoints), std::nullopt);
  endpoints.feedbackBaseURL = "feedback.example.test";
  EXPECT_EQ(FeedbackHost::makeConfig(defaults, endpoints), std::nullopt) << "no absolute URL";
  // The machine id is stored only once there is a usable address, so the two refused calls above
  // must leave the defaults untouched.
  EXPECT_EQ(defaults.value(FeedbackHost::machineIdKey), std::nullopt) << "nothing made for none";

  endpoints.feedbackBaseURL = "http://127.0.0.1:9/feedback/";
  const auto config = FeedbackHost::makeConfig(defaults, endpoints);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->baseURL, "http://127.0.0.1:9/feedback/");
  EXPECT_EQ(config->appVersion, "1.0.0");
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  // The expected value is derived from the running kernel, so the check holds on any machine.
  EXPECT_EQ(config->osVersion, FeedbackHost::osVersionFromRelease(names.release));

  // One identity, made once and kept; never a token on this system.
  const auto identity = config->identityProvider();
  ASSERT_TRUE(identity);
  EXPECT_TRUE(isUuidText(identity->machineId));
  EXPECT_EQ(identity->token, std::nullopt);
  EXPECT_EQ(defaults.string(FeedbackHost::machineIdKey), identity->machineId);
  // A second config built from the same defaults finds the stored id and returns an equal
  // identity.
  EXPECT_EQ(FeedbackHost::makeConfig(defaults, endpoints)->identityProvider(), identity);

  // The crash provider looks in the state folder when it is called, not before.
  environment_.set("XDG_STATE_HOME", (root_ / "state").string());
  const auto later = FeedbackHost::makeConfig(defaults, endpoints);
  ASSERT_TRUE(later->crashReportProvider);
  // The folder exists but is still empty. The report written next is found by this same provider,
  // which proves that it searches on each call.
  EXPECT_EQ(later->crashReportProvider(), std::nullopt);
  report(FeedbackHost::crashProcessName() + "-1.crash", 0, "boom");
  EXPECT_EQ(later->crashReportProvider()->data, "boom");
}

TEST_F(FeedbackHostTest, ServiceAddressComesFromTheEnvironmentOrTheFileButIsNotShipped) {
  const Endpoints shipped =
      Endpoints::load(fs::path(VARNO_SOURCE_DIR) / "app/Resources/endpoints.json");
  // The fixture has unset the environment override, so this reads what the file itself carries.
  EXPECT_EQ(shipped.feedbackBaseURL, std::nullopt);
  const auto file = root_ / "endpoints.json";
  std::ofstream(file) << R"({"feedbackBaseURL": "https://feedback.example.test/v1"})";
  EXPECT_EQ(Endpoints::load(file).feedbackBaseURL, "https://feedback.example.test/v1");
  // With both set, the environment wins over the file.
  environment_.set("VARNO_FEEDBACK_URL", "http://127.0.0.1:9");
  EXPECT_EQ(Endpoints::load(file).feedbackBaseURL, "http://127.0.0.1:9");
}

TEST(FeedbackHostVersions, KernelReleaseGivesThreeNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"6.1.0-18-amd64", "6.1.0"}, {"6.1.55+rpt-rpi-v8", "6.1.55"},
      {"5.10", "5.10.0"},          {"6.1.0.1", "6.1.0"},
      {"6.5-rc2", "6.5.0"},        {"", "0.0.0"},
  };
  for (const auto& [release, expected] : cases) {
    EXPECT_EQ(FeedbackHost::osVersionFromRelease(release), expected) << release;
  }
}

TEST_F(FeedbackHostTest, ACrashingProgramLeavesOneReport) {
  const fs::path state = root_ / "crashing-state";
  // The crash needs a process of its own, since it would end the test run. The state folder is
  // passed explicitly so that the report lands below the temporary root.
  const auto run = runToCompletion(testpaths::testsProgram("varno-crash-probe"), {},
                                   {{"HOME", home_.string()}, {"XDG_STATE_HOME", state.string()}});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.status, 3) << "the handler was not installed";

  const fs::path folder = state / "Varno" / "CrashReports";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 1u);
  // MatchesRegex must match the whole name: program, date, then six digits of time, as in
  // varno-crash-probe-2026-01-01-093000.crash.
  EXPECT_THAT(names[0], ::testing::MatchesRegex(
                            R"(varno-crash-probe-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.crash)"));
  const auto report = FeedbackHost::newestCrashReport(folder, "varno-crash-probe");
  ASSERT_TRUE(report);
  EXPECT_THAT(report->data,
              ::testing::HasSubstr("varno-crash-probe crashed: SIGSEGV (signal 11)\n"));
  EXPECT_THAT(report->data, ::testing::HasSubstr("Version: 1.0.0\n"));
  EXPECT_THAT(report->data, ::testing::HasSubstr("\nBacktrace:\n"));
  // The class [[(] accepts either a square bracket or a parenthesis right after the program's
  // path.
  EXPECT_THAT(report->data, ::testing::ContainsRegex("/varno-crash-probe[[(]"))
      << "a frame of the program itself";
  EXPECT_THAT(report->data, ::testing::Not(::testing::HasSubstr("Address:")))
      << "a raised signal has no fault address";
}

}  // namespace
}  // namespace varno::testing
