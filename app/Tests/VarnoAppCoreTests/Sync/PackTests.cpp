/*
 * Checks that a setup survives being turned into setup.json, packed as a zip archive and read
 * back, and that bad or oversized packs are refused with the right kind of error. One sample setup
 * feeds most tests: it is encoded, compared with a fixed text, or written by the exporter and read
 * again by the reader. Archives the exporter would not make are built directly with libzip. The
 * fixture points TMPDIR at an empty folder of its own, so several tests can end by checking that
 * nothing was left there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/SetupJson.hpp"
#include "Sync/SyncError.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One of every case: local and remote, reference and literal, both icon forms, both
// portabilities, an origin with a note, a folder skill with an asset.
PortableSetup everyCase() {
  PortableSetup setup;
  // The extra 750 ms is there to be lost: the text holds whole seconds, so this comes out as
  // 2026-03-01T09:30:00Z and the tests floor their expected value to match.
  setup.createdAt =
      PortableSetup::Date(std::chrono::seconds(1'772'357'400)) + std::chrono::milliseconds(750);
  setup.origin = Origin{"1.0.0", "device-1"};
  PortableServer local;
  local.name = "weather";
  local.transport = Transport::local("npx", {"-y", "@acme/weather-mcp"});
  local.env = {{"API_KEY", ConfigValue::secretRef("WEATHER_KEY")},
               {"MODE", ConfigValue::literal("fast")}};
  local.provenance =
      Provenance{"com.acme/weather", "Acme", "1.2.0", IconRef::url("https://example.com/icon.png")};
  PortableServer remote;
  remote.name = "docs";
  remote.transport = Transport::remote("https://docs.example.com/mcp");
  // A vault reference with an empty name. It stays a plain literal in the text and adds nothing to
  // requiredSecrets, which lists WEATHER_KEY alone.
  remote.headers = {{"Authorization", ConfigValue::literal("Bearer ${vault:}")}};
  remote.exposure = "direct";
  remote.disabled = true;
  // The three unset fields are left out of the JSON altogether rather than written as null; only
  // iconRef appears for this server.
  remote.provenance =
      Provenance{std::nullopt, std::nullopt, std::nullopt, IconRef::bundled("abc.png")};
  remote.portability = Portability::localOnly("No resolvable package identifier");
  setup.servers = {local, remote};
  // The second namespace has neither servers nor a description. The empty list is still written,
  // while the absent description has no key.
  setup.namespaces = {{"work", {"weather", "docs"}, "Work servers"}, {"empty", {}, std::nullopt}};
  setup.rules = {{"style.md", "# Style\n", true, false}};
  // The asset holds a NUL and a byte that is not valid UTF-8, so it can only travel encoded: the
  // four bytes 23 21 00 ff become IyEA/w== in base64. The explicit length 4 is needed because a
  // string built from the bare literal would stop at the NUL. The single-file skill has no asset
  // list, and its assets key is absent.
  setup.skills = {
      {"notes.md", "# Notes\n", true, false, std::nullopt},
      {"deploy", "---\nname: deploy\n---\n", false, true,
       std::vector<PortableSkillAsset>{{"scripts/run.sh", std::string("#!\0\xff", 4), 0755}}}};
  // Derived from the servers so that the list agrees with them. The empty second argument supplies
  // no descriptions, which is why WEATHER_KEY has an empty one in the text.
  setup.requiredSecrets = PortableSetup::requiredSecretsIn(setup.servers, {});
  return setup;
}

// setup.json of everyCase(), byte for byte.
constexpr const char* kGolden = R"json({
  "createdAt" : "2026-03-01T09:30:00Z",
  "formatVersion" : 1,
  "namespaces" : [
    {
      "description" : "Work servers",
      "name" : "work",
      "servers" : [
        "weather",
        "docs"
      ]
    },
    {
      "name" : "empty",
      "servers" : [

      ]
    }
  ],
  "origin" : {
    "appVersion" : "1.0.0",
    "note" : "device-1"
  },
  "requiredSecrets" : [
    {
      "description" : "",
      "name" : "WEATHER_KEY",
      "usedBy" : [
        "weather"
      ]
    }
  ],
  "rules" : [
    {
      "filename" : "style.md",
      "isActive" : true,
      "isGlobal" : false,
      "markdown" : "# Style\n"
    }
  ],
  "servers" : [
    {
      "disabled" : false,
      "env" : {
        "API_KEY" : "${vault:WEATHER_KEY}",
        "MODE" : "fast"
      },
      "exposure" : "routed",
      "headers" : {

      },
      "name" : "weather",
      "portability" : {
        "portable" : {

        }
      },
      "provenance" : {
        "author" : "Acme",
        "iconRef" : {
          "url" : {
            "_0" : "https:\/\/example.com\/icon.png"
          }
        },
        "registryName" : "com.acme\/weather",
        "version" : "1.2.0"
      },
      "transport" : {
        "local" : {
          "args" : [
            "-y",
            "@acme\/weather-mcp"
          ],
          "command" : "npx"
        }
      }
    },
    {
      "disabled" : true,
      "env" : {

      },
      "exposure" : "direct",
      "headers" : {
        "Authorization" : "Bearer ${vault:}"
      },
      "name" : "docs",
      "portability" : {
        "localOnly" : {
          "reason" : "No resolvable package identifier"
        }
      },
      "provenance" : {
        "iconRef" : {
          "bundled" : {
            "_0" : "abc.png"
          }
        }
      },
      "transport" : {
        "remote" : {
          "url" : "https:\/\/docs.example.com\/mcp"
        }
      }
    }
  ],
  "skills" : [
    {
      "active" : true,
      "filename" : "notes.md",
      "isDirectory" : false,
      "markdown" : "# Notes\n"
    },
    {
      "active" : false,
      "assets" : [
        {
          "data" : "IyEA\/w==",
          "mode" : "0755",
          "relativePath" : "scripts\/run.sh"
        }
      ],
      "filename" : "deploy",
      "isDirectory" : true,
      "markdown" : "---\nname: deploy\n---\n"
    }
  ]
})json";

// Serves icons from a map the test fills and notes the addresses it was asked for, so a test can
// tell which lookups the exporter made as well as what it did with the results.
class FakeIcons final : public IconPngSource {
 public:
  std::map<std::string, std::string> icons;
  // Requests in the order they came, repeats and failed lookups included, so a second lookup of
  // the same address would show up here.
  std::vector<std::string> asked;
  std::optional<std::string> png(std::string_view address) override {
    asked.emplace_back(address);
    const auto found = icons.find(std::string(address));
    // An address without an entry stands for an icon that could not be fetched.
    if (found == icons.end()) return std::nullopt;
    return found->second;
  }
};

// Gives the tests an exporter with fake icons, a reader, and helpers to inspect or build archives
// by other means than the code under test.
class PackTest : public TemporaryHomeTest {
 protected:
  PackTest() {
    // The member initialisers have run by now, so temporary_ is set. The folder starts empty,
    // which gives the later is_empty checks their meaning.
    std::filesystem::create_directories(temporary_);
    environment_.set("TMPDIR", temporary_.string());
  }

  // The entries of an archive as Python's zipfile lists them.
  std::vector<std::string> listed(const std::filesystem::path& pack) {
    // A second zip implementation does the listing, so the archive is shown to be readable by more
    // than the reader under test.
    const auto run = runToCompletion("/usr/bin/python3",
                                     {"-c",
                                      "import sys, zipfile\n"
                                      "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)",
                                      pack.string()},
                                     {});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> names;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    // Sorted so that the expectations don't depend on the order in which entries were written.
    std::sort(names.begin(), names.end());
    return names;
  }

  // An archive holding these entries, stored as they are.
  void writeZip(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
      // With the last argument 0 libzip neither copies nor frees the bytes. They are read when the
      // archive is closed, so the entries must stay alive until then.
      zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
      const auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      ASSERT_GE(index, 0);
      // Storing without compression makes the file grow by exactly one byte for each byte of an
      // entry, which the pack limit test counts on.
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The file is only written here, so a reader must not open the path before this has succeeded.
    ASSERT_EQ(zip_close(archive), 0);
  }

  // Reads a pack that should be refused and gives back the kind of the refusal. An exception of
  // another type is not caught and fails the test by itself.
  SyncError::Kind failureOf(const std::filesystem::path& pack) {
    try {
      reader_.read(pack);
    } catch (const SyncError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "read " << pack << " without an error";
    // Reached only after the failure above has been recorded; the value just satisfies the return
    // type.
    return SyncError::Kind::malformed;
  }

  // Members are initialised in the order of declaration, so icons_ has to stay above exporter_,
  // which is built from it.
  std::filesystem::path temporary_ = root_ / "tmp";
  FakeIcons icons_;
  VarnoPackExporter exporter_{icons_};
  VarnoPackReader reader_;
};

TEST_F(PackTest, SetupJsonHasTheStoresFormAndReadsBackEqual) {
  const PortableSetup setup = everyCase();
  const std::string text = setupJson::encodeText(setup);
  // Compared as text and not as parsed JSON, so key order, spacing, escaped slashes and the form
  // of empty objects and lists are all fixed by this line.
  EXPECT_EQ(text, kGolden);
  PortableSetup expected = setup;
  // The encoder drops the fraction, so 09:30:00.750 can only come back as 09:30:00.
  expected.createdAt = std::chrono::floor<std::chrono::seconds>(setup.createdAt);
  EXPECT_EQ(setupJson::decode(parseJson(text)), expected);

  // A setup written before modes travelled gives its files the ordinary mode.
  std::string older = text;
  // The length 27 is the whole line: ten spaces, sixteen characters from the quoted key to the
  // comma, and the line break. A change of indentation or of the mode text in the golden string
  // must change this number as well.
  older.erase(older.find("          \"mode\" : \"0755\",\n"), 27);
  // Makes sure the edited text really has no mode left, as otherwise the default below would not
  // be put to use.
  ASSERT_EQ(older.find("\"mode\""), std::string::npos);
  (*expected.skills[1].assets)[0].mode = 0644;
  EXPECT_EQ(setupJson::decode(parseJson(older)), expected);
}

// Exports one setup twice, first without icons and then with them. The servers end up as 0
// weather, 1 docs with a bundled icon, 2 weather-2 sharing the address of 0, 3 odd with an address
// that is no URL, and 4 missing with an address that yields no image.
TEST_F(PackTest, RoundTripsWithoutIconsAndWithThem) {
  PortableSetup setup = everyCase();
  PortableServer second = setup.servers[0];
  second.name = "weather-2";
  setup.servers.push_back(second);
  PortableServer notAUrl = setup.servers[0];
  notAUrl.name = "odd";
  notAUrl.provenance->iconRef = IconRef::url("not a url");
  setup.servers.push_back(notAUrl);
  PortableServer missing = setup.servers[0];
  missing.name = "missing";
  missing.provenance->iconRef = IconRef::url("https://example.com/gone.png");
  setup.servers.push_back(missing);
  icons_.icons["https://example.com/icon.png"] = "\x89PNG fake";
  PortableSetup expected = setup;
  expected.createdAt = std::chrono::floor<std::chrono::seconds>(setup.createdAt);

  // The test does not create the out folder itself, so the export has to cope with a destination
  // whose parent it must make.
  const auto plain = home_ / "out" / "plain.varnopack";
  exporter_.write(setup, false, plain);
  EXPECT_THAT(listed(plain), ElementsAre("setup.json"));
  EXPECT_EQ(reader_.read(plain), expected);
  // With icons off the source is not consulted at all, and the addresses travel unchanged.
  EXPECT_THAT(icons_.asked, IsEmpty());

  const auto withIcons = home_ / "out" / "icons.varnopack";
  // Puts a file at the destination first, so the export has to replace it and not fail or append.
  std::ofstream(withIcons) << "an older file";
  exporter_.write(setup, true, withIcons);
  // An icon's entry is named by the SHA-256 of its address, which gives servers with the same
  // address the same file.
  const std::string file = sha256Hex("https://example.com/icon.png") + ".png";
  // Ties sha256Hex to the well-known digest of abc; without it the expected file name would be
  // checked only against the same function.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two servers share the address yet there is a single icon entry. The abc.png that docs refers
  // to is not in the archive, as the exporter has no address to get it from.
  EXPECT_THAT(listed(withIcons), ElementsAre("icons/" + file, "setup.json"));
  const PortableSetup read = reader_.read(withIcons);
  EXPECT_EQ(read.servers[0].provenance->iconRef, IconRef::bundled(file));
  EXPECT_EQ(read.servers[2].provenance->iconRef, IconRef::bundled(file));
  // An address that gave no image, for either reason, stays in the setup as it was instead of
  // pointing at an entry that does not exist.
  EXPECT_EQ(read.servers[3].provenance->iconRef, IconRef::url("not a url"));
  EXPECT_EQ(read.servers[4].provenance->iconRef, IconRef::url("https://example.com/gone.png"));
  EXPECT_EQ(read.servers[1].provenance->iconRef, IconRef::bundled("abc.png"));
  // Five servers lead to two lookups: the shared address is asked for once, and the text that is
  // no URL is not asked for.
  EXPECT_THAT(icons_.asked,
              ElementsAre("https://example.com/icon.png", "https://example.com/gone.png"));
  EXPECT_TRUE(std::filesystem::is_empty(temporary_));
}

// Once the first server's icon is cleared, the only icon left is the bundled one of docs, so
// turning icons on has nothing to look up and must add no entry.
TEST_F(PackTest, IconsOnWithoutAddressesWritesTheSetupOnly) {
  PortableSetup setup = everyCase();
  setup.servers[0].provenance->iconRef.reset();
  const auto pack = home_ / "p.varnopack";
  exporter_.write(setup, true, pack);
  EXPECT_THAT(listed(pack), ElementsAre("setup.json"));
  // Only the servers are compared, because createdAt comes back without its fraction and the whole
  // setups would differ.
  EXPECT_EQ(reader_.read(pack).servers, setup.servers);
}

// A text file, a path with nothing there, a folder and a zip without setup.json at its top level
// all give the same kind, so callers need not tell them apart.
TEST_F(PackTest, RefusesWhatIsNoPack) {
  const auto text = home_ / "notes.varnopack";
  writeText(text, "just text");
  EXPECT_EQ(failureOf(text), SyncError::Kind::notAPack);
  EXPECT_EQ(failureOf(home_ / "missing.varnopack"), SyncError::Kind::notAPack);
  EXPECT_EQ(failureOf(home_), SyncError::Kind::notAPack);
  const auto nested = home_ / "nested.varnopack";
  // The content is a valid setup; only the folder in front of the name makes this no pack.
  writeZip(nested, {{"folder/setup.json", setupJson::encodeText(everyCase())}});
  EXPECT_EQ(failureOf(nested), SyncError::Kind::notAPack);
  EXPECT_TRUE(std::filesystem::is_empty(temporary_));
}

// In the first case both the version and the servers are wrong. Getting unsupportedVersion shows
// that the version is judged before the rest, so a newer format is reported as newer and not as
// damaged.
TEST_F(PackTest, LooksAtTheVersionBeforeDecoding) {
  const auto pack = home_ / "v.varnopack";
  const struct {
    std::string json;
    SyncError expected;
  } cases[] = {
      {R"({"formatVersion":2,"servers":"nonsense"})", SyncError::unsupportedVersion(2)},
      {R"({"formatVersion":"1"})", SyncError::malformed("")},
      {R"({"createdAt":"2026-03-01T09:30:00Z"})", SyncError::malformed("")},
      {"not json", SyncError::malformed("")},
  };
  for (const auto& c : cases) {
    // The same path is reused; opening with ZIP_TRUNCATE discards the archive of the previous
    // case.
    writeZip(pack, {{"setup.json", c.json}});
    try {
      reader_.read(pack);
      ADD_FAILURE() << c.json;
    } catch (const SyncError& error) {
      EXPECT_EQ(error.kind(), c.expected.kind()) << c.json;
      EXPECT_EQ(error.version(), c.expected.version());
      if (error.kind() == SyncError::Kind::malformed) {
        // The wording is left open: the expected errors carry an empty message, and the real one
        // merely has to say something.
        EXPECT_FALSE(error.message().empty());
      }
    }
  }
}

// Brings setup.json to exactly kSetupLimit bytes, which must be accepted, and then one byte
// beyond, which must not.
TEST_F(PackTest, SetupJsonLimitIsInclusive) {
  PortableSetup setup = everyCase();
  const std::size_t base = setupJson::encodeText(setup).size();
  // An x needs no escaping, so each one added to the markdown adds one byte to the text. A text of
  // base bytes therefore reaches the limit with kSetupLimit - base of them.
  setup.rules[0].markdown += std::string(VarnoPackReader::kSetupLimit - base, 'x');
  ASSERT_EQ(setupJson::encodeText(setup).size(), VarnoPackReader::kSetupLimit);
  const auto pack = home_ / "limit.varnopack";
  exporter_.write(setup, false, pack);
  EXPECT_EQ(reader_.read(pack).rules[0].markdown.size(), setup.rules[0].markdown.size());

  // The exporter applies no limit of its own here: the write succeeds and the reader is what
  // refuses the result.
  setup.rules[0].markdown += "x";
  exporter_.write(setup, false, pack);
  EXPECT_EQ(failureOf(pack), SyncError::Kind::tooLarge);
}

TEST_F(PackTest, PackLimitIsInclusive) {
  const auto pack = home_ / "big.varnopack";
  const std::string json = setupJson::encodeText(everyCase());
  // A stored padding entry makes the archive exactly as large as the limit.
  std::string padding(VarnoPackReader::kPackLimit - 4096, '\0');
  // A trial archive that measures the overhead. The 4096 bytes held back must cover the setup text
  // and the zip records, or the unsigned subtraction on the next line would wrap round.
  writeZip(pack, {{"setup.json", json}, {"padding", padding}});
  // Adds what is still lacking. If, say, the setup text and zip records took 3000 bytes, the trial
  // file would be 1096 bytes short and the padding would grow by 1096.
  padding.resize(padding.size() + (VarnoPackReader::kPackLimit - std::filesystem::file_size(pack)));
  writeZip(pack, {{"setup.json", json}, {"padding", padding}});
  ASSERT_EQ(std::filesystem::file_size(pack), VarnoPackReader::kPackLimit);
  // The reader also has to put up with an entry it does not know.
  EXPECT_EQ(reader_.read(pack).servers.size(), 2U);

  padding.push_back('\0');
  writeZip(pack, {{"setup.json", json}, {"padding", padding}});
  EXPECT_EQ(failureOf(pack), SyncError::Kind::tooLarge);
}

// A pack holds the whole setup, every value the store holds literally included: it is made in
// memory and lands readable by the user alone, whatever the umask lets new files be, in place of
// what stood at the destination (a link itself, never what it led to).
TEST_F(PackTest, AnExportedPackIsTheUsersAloneAndPassesNoSharedFolder) {
  // Under 022 a file created in the ordinary way would be readable by group and others, so finding
  // 0600 below means the exporter chose the mode itself. The umask belongs to the whole process
  // and is put back after the loop.
  const mode_t umaskBefore = ::umask(022);
  const auto folder = home_ / "Exports";
  const auto theirs = home_ / "notes.txt";
  writeText(theirs, "my notes\n");
  std::filesystem::create_directories(folder);
  // The second export goes to a name that is a link to the user's notes, which would be
  // overwritten if the write followed it.
  std::filesystem::create_symlink(theirs, folder / "linked.varnopack");
  for (const auto& name : {"setup.varnopack", "linked.varnopack"}) {
    SCOPED_TRACE(name);
    exporter_.write(everyCase(), false, folder / name);
    // symlink_status looks at the name itself. Had the link been left in place, this would report
    // the link's own permissions and not those of a pack behind it.
    EXPECT_EQ(
        std::filesystem::symlink_status(folder / name).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(reader_.read(folder / name).servers, everyCase().servers);
  }
  ::umask(umaskBefore);
  EXPECT_EQ(readFile(theirs), "my notes\n");
  EXPECT_TRUE(std::filesystem::is_empty(temporary_));
  // Exactly the two packs may be in the folder, so a temporary file left beside the destination
  // would fail the test.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("setup.varnopack", "linked.varnopack"));
}

// Covers two ways a write can fail: the parent of the destination is a file, and the file name is
// longer than file systems commonly allow (300 letters and the ten of the extension, where 255
// bytes is the usual limit).
TEST_F(PackTest, AFailedWriteLeavesNothingAtTheDestination) {
  const auto blocked = home_ / "file";
  writeText(blocked, "a file where a folder should be");
  EXPECT_ANY_THROW(exporter_.write(everyCase(), false, blocked / "p.varnopack"));
  // A name the file system refuses fails the write, and nothing is left there.
  const auto old = home_ / (std::string(300, 'p') + ".varnopack");
  try {
    exporter_.write(everyCase(), false, old);
    ADD_FAILURE() << "wrote a pack under a name that is too long";
  } catch (const PackWriteError& error) {
    // This text reaches the user, so its beginning is fixed; the reason after it depends on the
    // system.
    EXPECT_THAT(error.what(), ::testing::HasSubstr("Could not write the pack "));
  }
  // Asking about a name this long is itself an error, and the overload without an error code would
  // throw instead of answering false.
  std::error_code error;
  EXPECT_FALSE(std::filesystem::exists(old, error));
}

}  // namespace
}  // namespace varno::testing
