#include "Sync/VarnoPackExporter.hpp"

#include <zip.h>

#include <map>

#include "QuorlMCP/Http/EndpointURL.hpp"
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

[[noreturn]] void fail(const std::filesystem::path& destination, std::string_view reason) {
  throw PackWriteError("Could not write the pack " + destination.string() + ": " +
                       std::string(reason));
}

// An archive being written; discarded (nothing left at the destination) unless closed.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const std::filesystem::path& destination) : destination_(destination) {
    int code = 0;
    archive_ = zip_open(destination.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (archive_ == nullptr) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      const std::string reason = zip_error_strerror(&error);
      zip_error_fini(&error);
      fail(destination_, reason);
    }
  }
  ~ArchiveWriter() {
    if (archive_ != nullptr) zip_discard(archive_);
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // The bytes must stay alive until close().
  void add(const std::string& name, const std::string& bytes) {
    zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (source == nullptr) failWithArchiveError();
    if (zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      failWithArchiveError();
    }
  }

  void close() {
    if (zip_close(archive_) < 0) failWithArchiveError();
    archive_ = nullptr;
  }

 private:
  [[noreturn]] void failWithArchiveError() {
    fail(destination_, zip_error_strerror(zip_get_error(archive_)));
  }

  std::filesystem::path destination_;
  zip_t* archive_ = nullptr;
};

}  // namespace

void VarnoPackExporter::write(const PortableSetup& setup, bool bundledIcons,
                              const std::filesystem::path& destination) {
  std::map<std::string, BundledIcon> icons;
  if (bundledIcons) icons = fetchIcons(setup, icons_);
  const std::string json = setupJson::encodeText(pointingToBundled(setup, icons));

  // Whatever stands at the destination goes first (a link itself, not what it points to); a
  // path the file system cannot even look at is left for the archiver to report.
  std::error_code lookup;
  if (std::filesystem::exists(std::filesystem::symlink_status(destination, lookup))) {
    std::filesystem::remove(destination);
  }
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path());

  ArchiveWriter archive(destination);
  archive.add("setup.json", json);
  // One file per distinct name: two addresses never share a digest.
  for (const auto& [address, icon] : icons) archive.add("icons/" + icon.fileName, icon.png);
  archive.close();
}

}  // namespace varno
