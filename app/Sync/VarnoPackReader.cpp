/*
 * Turns a pack file into a PortableSetup in steps: check the file's kind and size, open it as a
 * ZIP, pull setup.json into memory, parse it, look at its version, decode it. Each step runs only
 * once the one before has passed, and the failures of libzip, the parser and the decoder leave as
 * SyncError.
 */
#include "Sync/VarnoPackReader.hpp"

#include <zip.h>

#include <memory>
#include <system_error>

#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "Sync/SetupJson.hpp"
#include "Sync/SyncError.hpp"

namespace varno {
namespace {

struct ArchiveClose {
  // Discarding closes without writing anything back, which suits an archive opened only to be
  // read.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// setup.json's bytes, at most one past the limit.
std::string readSetupEntry(zip_t* archive) {
  // With no flags the whole name must match, case included: "Setup.json" or "x/setup.json" is not
  // found.
  const zip_int64_t index = zip_name_locate(archive, "setup.json", 0);
  if (index < 0) throw SyncError::notAPack();
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The declared size only allows an early refusal. When it is absent or too small, the loop below
  // still counts the real bytes.
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > VarnoPackReader::kSetupLimit) {
    throw SyncError::tooLarge();
  }
  const std::unique_ptr<zip_file_t, EntryClose> entry(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!entry) throw SyncError::notAPack();
  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() <= VarnoPackReader::kSetupLimit) {
    // Leaves room for one byte past the limit, to tell a full entry from an oversized one: after
    // 10,485,760 bytes room is 1, and reading 0 accepts the entry while reading 1 refuses it.
    const zip_uint64_t room = VarnoPackReader::kSetupLimit + 1 - bytes.size();
    const zip_int64_t count =
        zip_fread(entry.get(), buffer, std::min<zip_uint64_t>(sizeof buffer, room));
    if (count < 0) throw SyncError::notAPack();
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  if (bytes.size() > VarnoPackReader::kSetupLimit) throw SyncError::tooLarge();
  return bytes;
}

}  // namespace

PortableSetup VarnoPackReader::read(const std::filesystem::path& pack) {
  std::error_code error;
  // The error_code overload makes a missing path answer false instead of throwing a filesystem
  // error.
  if (!std::filesystem::is_regular_file(pack, error)) throw SyncError::notAPack();
  const auto size = std::filesystem::file_size(pack, error);
  if (error) throw SyncError::notAPack();
  if (size > kPackLimit) throw SyncError::tooLarge();

  int code = 0;
  const std::unique_ptr<zip_t, ArchiveClose> archive(zip_open(pack.c_str(), ZIP_RDONLY, &code));
  if (!archive) throw SyncError::notAPack();
  const std::string bytes = readSetupEntry(archive.get());

  AnyCodable json;
  try {
    json = parseJson(bytes);
  } catch (const JsonParseError& problem) {
    throw SyncError::malformed(problem.what());
  }
  // A newer format is refused before decoding, whatever the rest holds.
  if (json.is_object()) {
    const auto version = json.find("formatVersion");
    // A version that is absent, not an integer or below 2 is left for the decoder to judge.
    if (version != json.end() && version->is_number_integer() &&
        version->get<std::int64_t>() >= 2) {
      throw SyncError::unsupportedVersion(version->get<std::int64_t>());
    }
  }
  try {
    return setupJson::decode(json);
  } catch (const RecordDecodeError& problem) {
    throw SyncError::malformed(problem.what());
  }
}

}  // namespace varno
