#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "VaultBroker/ExeHashCallerVerifier.hpp"
#include "VaultBroker/RouterHashRecord.hpp"

namespace fs = std::filesystem;

extern char** environ;

namespace varno {
namespace {

// A copy of cat at `path`, run until the test closes its input, started with `environment` over
// the test's own less the variables that choose code (a developer's PYENV_ROOT, say). Once
// constructed it runs the copy: it has echoed a line, so no check meets it inside execve.
class RunningCopy {
 public:
  explicit RunningCopy(const fs::path& path, const testing::EnvironmentChanges& environment = {}) {
    fs::create_directories(path.parent_path());
    // Renamed into place: the path may name a program that still runs.
    fs::copy_file("/bin/cat", path.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(path.string() + ".new", path);
    pid_ = testing::spawnWithPipes(path, {}, testing::withoutCodeChoosingVariables(environment),
                                   input_, output_, errors_);
    char echoed = 0;
    if (!writeAll(input_.get(), "\n") || ::read(output_.get(), &echoed, 1) != 1) {
      ADD_FAILURE() << "the copy at " << path << " did not start";
    }
  }
  ~RunningCopy() { end(); }
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    input_.reset();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -pid_;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd input_, output_, errors_;
};

// Every variable of this process's environment removed: the copy starts with none at all.
testing::EnvironmentChanges noEnvironment() {
  testing::EnvironmentChanges changes;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    changes[std::string(text.substr(0, text.find('=')))] = std::nullopt;
  }
  return changes;
}

class ExeHashCallerVerifierTest : public testing::TemporaryHomeTest {
 protected:
  fs::path router_ = home_ / ".agent/bin/quorl-mcp-router";
  RouterHashRecord record_{root_ / "data/router-hashes.json"};
  ExeHashCallerVerifier verifier_{router_, record_.file()};
  std::uint32_t uid_ = static_cast<std::uint32_t>(::geteuid());
};

TEST_F(ExeHashCallerVerifierTest, TrustsTheRecordedRouterAtItsPathAlsoAfterAnUpdate) {
  RunningCopy router(router_);
  record_.record(*sha256HexOfFile(router_));
  EXPECT_EQ(verifier_.verify(router.pid(), uid_),
            (CallerIdentity{router.pid(), uid_, true, "quorl-mcp-router"}));

  // An update renames a new program over the path while the old one still runs.
  fs::copy_file("/bin/true", router_.string() + ".new");
  fs::rename(router_.string() + ".new", router_);
  EXPECT_TRUE(verifier_.verify(router.pid(), uid_).trusted);

  // Another user, or the hash no longer recorded, is not trusted.
  EXPECT_FALSE(verifier_.verify(router.pid(), uid_ + 1).trusted);
  record_.record(std::string(64, '0'));
  record_.record(std::string(64, '1'));
  record_.record(std::string(64, '2'));
  const CallerIdentity forgotten = verifier_.verify(router.pid(), uid_);
  EXPECT_FALSE(forgotten.trusted);
  EXPECT_EQ(forgotten.signingID, "quorl-mcp-router");
}

TEST_F(ExeHashCallerVerifierTest, DistrustsOtherPathsMissingRecordsAndEndedProcesses) {
  RunningCopy elsewhere(root_ / "elsewhere/quorl-mcp-router");
  record_.record(*sha256HexOfFile(root_ / "elsewhere/quorl-mcp-router"));
  EXPECT_EQ(verifier_.verify(elsewhere.pid(), uid_),
            (CallerIdentity{elsewhere.pid(), uid_, false, "quorl-mcp-router"}));

  fs::remove(record_.file());
  RunningCopy unrecorded(router_);
  EXPECT_FALSE(verifier_.verify(unrecorded.pid(), uid_).trusted);

  RunningCopy ended(router_);
  record_.record(*sha256HexOfFile(router_));
  const pid_t pid = ended.pid();
  ended.end();
  EXPECT_EQ(verifier_.verify(pid, uid_), (CallerIdentity{pid, uid_, false, std::nullopt}));
  EXPECT_EQ(verifier_.verify(-1, 0), (CallerIdentity{-1, 0, false, std::nullopt}));
}

// The installed router started with a variable that changes its own code (the loader's,
// OpenSSL's, glibc's converters, a TLS key log) is not the installed router, and its identity
// names the variable and what to do; nor is one whose environment reads empty, as inside execve.
// What a developer's shell sets for the programs the router's children run (pyenv's, pip's, uv's,
// npm's, the interpreters') changes nothing of the router: it stays verified.
TEST_F(ExeHashCallerVerifierTest, OnlyVariablesThatChangeTheRouterItselfMakeItUnverified) {
  // Every copy below is cat's bytes.
  record_.record(*sha256HexOfFile("/bin/cat"));
  struct Row {
    testing::EnvironmentChanges environment;
    // The variable the refusal names; none for a router that stays verified.
    std::optional<std::string> refusedFor;
  };
  const std::vector<Row> rows{
      {{{"PYENV_ROOT", "/home/u/.pyenv"}, {"PYENV_SHELL", "bash"}}, std::nullopt},
      {{{"PIP_CERT", "/etc/ssl/certs/ca-certificates.crt"}}, std::nullopt},
      {{{"PIP_INDEX_URL", "https://pypi.example.com/simple"}}, std::nullopt},
      {{{"NODE_OPTIONS", "--max-old-space-size=4096"}}, std::nullopt},
      {{{"npm_config_user_agent", "npm/10.8.2 node/v22.9.0 linux x64"}}, std::nullopt},
      {{{"NPM_CONFIG_PREFIX", "/home/u/.npm-global"}}, std::nullopt},
      {{{"UV_CACHE_DIR", "/tmp/uv"}}, std::nullopt},
      {{{"PYTHONPATH", "/home/u/lib"}}, std::nullopt},
      {{{"JAVA_TOOL_OPTIONS", "-Xmx1g"}, {"PERL5LIB", "/p"}, {"ZDOTDIR", "/z"}}, std::nullopt},
      {{{"NOT_LD_PRELOAD", "x"}, {"pyenv_root", "/tmp/agent"}}, std::nullopt},
      {{{"LD_PRELOAD", ""}}, "LD_PRELOAD"},
      {{{"OPENSSL_CONF", "/tmp/agent/openssl.cnf"}}, "OPENSSL_CONF"},
      {{{"GCONV_PATH", "/tmp/agent"}}, "GCONV_PATH"},
      {{{"LD_LIBRARY_PATH", ""}}, "LD_LIBRARY_PATH"},
      {{{"LD_AUDIT", ""}}, "LD_AUDIT"},
      {{{"OPENSSL_MODULES", "/tmp/agent"}}, "OPENSSL_MODULES"},
      {{{"SSLKEYLOGFILE", "/tmp/agent/keys"}}, "SSLKEYLOGFILE"},
      // A shell's usual variables beside one that changes the router: still refused for it.
      {{{"PIP_CERT", "/c"}, {"LD_PRELOAD", ""}, {"UV_CACHE_DIR", "/u"}},
       "LD_PRELOAD"},
  };
  for (const Row& row : rows) {
    const std::string shown = row.environment.begin()->first;
    SCOPED_TRACE(shown);
    RunningCopy copy(router_, row.environment);
    const CallerIdentity identity = verifier_.verify(copy.pid(), uid_);
    EXPECT_EQ(identity.signingID, "quorl-mcp-router");
    EXPECT_EQ(identity.trusted, !row.refusedFor.has_value());
    EXPECT_EQ(identity.startedWith, row.refusedFor);
    if (row.refusedFor) {
      EXPECT_EQ(identity.distrustCause(),
                "started with " + *row.refusedFor + ": start the client without it");
    } else {
      EXPECT_EQ(identity.distrustCause(), std::nullopt);
    }
  }
  RunningCopy bare(router_, noEnvironment());
  const CallerIdentity identity = verifier_.verify(bare.pid(), uid_);
  EXPECT_FALSE(identity.trusted) << "an environment that reads empty";
  EXPECT_EQ(identity.signingID, "quorl-mcp-router");
  EXPECT_EQ(identity.startedWith, std::nullopt);
}

TEST_F(ExeHashCallerVerifierTest, ThisProcessIsTrusted) {
  const CallerIdentity self = verifier_.verify(::getpid(), uid_);
  EXPECT_TRUE(self.trusted);
  EXPECT_EQ(self.signingID, fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(UntrustedCallerVerifierTest, PassesPidAndUidThrough) {
  EXPECT_EQ(UntrustedCallerVerifier().verify(42, 7), (CallerIdentity{42, 7, false, std::nullopt}));
}

TEST_F(ExeHashCallerVerifierTest, RecordKeepsTheThreeNewestAndIgnoresJunk) {
  for (const char digit : {'a', 'b', 'c', 'd', 'b'}) record_.record(std::string(64, digit));
  EXPECT_EQ(record_.hashes(), (std::vector<std::string>{std::string(64, 'b'), std::string(64, 'd'),
                                                        std::string(64, 'c')}));
  EXPECT_EQ(fs::status(record_.file()).permissions(), static_cast<fs::perms>(0600));
  writeFileAtomically(record_.file(),
                      "{\"sha256\":[\"short\",5,\"" + std::string(64, 'e') + "\"]}");
  EXPECT_EQ(record_.hashes(), std::vector<std::string>{std::string(64, 'e')});
  writeFileAtomically(record_.file(), "not json");
  EXPECT_TRUE(record_.hashes().empty());
}

}  // namespace
}  // namespace varno
