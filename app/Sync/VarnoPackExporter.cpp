#include "Sync/VarnoPackExporter.hpp"

#include <zip.h>

#include <map>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/SetupJson.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno {
namespace {

// The PNG of each icon address that could be had, by address: its file name and bytes.
struct BundledIcon {
  std::string fileName;
  std::string png;
};

std::map<std::string, BundledIcon> fetchIcons(const PortableSetup& setup, IconPngSource& icons) {
  std::map<std::string, BundledIcon> bundled;
  std::map<std::string, bool> tried;
  for (const auto& server : setup.servers) {
    if (!server.provenance || !server.provenance->iconRef ||
        server.provenance->iconRef->kind != IconRef::Kind::url) {
      continue;
    }
    const std::string& address = server.provenance->iconRef->value;
    if (!tried.emplace(address, true).second) continue;
    if (!urlScheme(address)) continue;
    auto png = icons.png(address);
    if (!png || png->empty()) continue;
    bundled.emplace(address, BundledIcon{sha256Hex(address) + ".png", std::move(*png)});
  }
  return bundled;
}

PortableSetup pointingToBundled(PortableSetup setup,
                                const std::map<std::string, BundledIcon>& bundled) {
  for (auto& server : setup.servers) {
    if (!server.provenance || !server.provenance->iconRef) continue;
    IconRef& icon = *server.provenance->iconRef;
    if (icon.kind != IconRef::Kind::url) continue;
    if (const auto found = bundled.find(icon.value); found != bundled.end()) {
      icon = IconRef::bundled(found->second.fileName);
    }
  }
  return setup;
}

[[noreturn]] void fail(std::string_view reason) {
  throw PackWriteError("Could not make the pack: " + std::string(reason));
}

std::string errorText(zip_error_t* error) { return zip_error_strerror(error); }

// An archive made in memory: its bytes never pass through a file, so no other account can read
// them on the way.
class MemoryArchive {
 public:
  MemoryArchive() {
    zip_error_t error;
    zip_error_init(&error);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source_ == nullptr) {
      const std::string reason = errorText(&error);
      zip_error_fini(&error);
      fail(reason);
    }
    // The buffer outlives the archive's close, which is when its bytes are complete.
    zip_source_keep(source_);
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
    if (archive_ == nullptr) {
      const std::string reason = errorText(&error);
      zip_error_fini(&error);
      zip_source_free(source_);
      fail(reason);
    }
    zip_error_fini(&error);
  }
  ~MemoryArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
    zip_source_free(source_);
  }
  MemoryArchive(const MemoryArchive&) = delete;
  MemoryArchive& operator=(const MemoryArchive&) = delete;

  // The bytes must stay alive until finish().
  void add(const std::string& name, const std::string& bytes) {
    zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (source == nullptr) fail(zip_error_strerror(zip_get_error(archive_)));
    if (zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      fail(zip_error_strerror(zip_get_error(archive_)));
    }
  }

  // Closes the archive and returns the whole pack.
  std::string finish() {
    if (zip_close(archive_) < 0) fail(zip_error_strerror(zip_get_error(archive_)));
    archive_ = nullptr;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source_, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(source_) < 0) {
      fail(zip_error_strerror(zip_source_error(source_)));
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(source_, bytes.data(), bytes.size());
    zip_source_close(source_);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
      fail(zip_error_strerror(zip_source_error(source_)));
    }
    return bytes;
  }

 private:
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
};

}  // namespace

std::string VarnoPackExporter::bytes(const PortableSetup& setup, bool bundledIcons) {
  std::map<std::string, BundledIcon> icons;
  if (bundledIcons) icons = fetchIcons(setup, icons_);
  const std::string json = setupJson::encodeText(pointingToBundled(setup, icons));

  MemoryArchive archive;
  archive.add("setup.json", json);
  // One file per distinct name: two addresses never share a digest.
  for (const auto& [address, icon] : icons) archive.add("icons/" + icon.fileName, icon.png);
  return archive.finish();
}

void VarnoPackExporter::write(const PortableSetup& setup, bool bundledIcons,
                              const std::filesystem::path& destination) {
  const std::string pack = bytes(setup, bundledIcons);
  try {
    if (destination.has_parent_path()) {
      std::filesystem::create_directories(destination.parent_path());
    }
    // The temporary beside the destination is private from the start; what stood there (a link
    // itself, never what it leads to) is replaced only by the finished pack.
    writeFileAtomicallyAsNew(destination, pack, kPackMode);
  } catch (const std::exception& error) {
    throw PackWriteError("Could not write the pack " + destination.string() + ": " + error.what());
  }
}

}  // namespace varno
