#pragma once

#include "Sync/IconPngSource.hpp"
#include "Sync/SetupExporter.hpp"

namespace varno {

// Writes a `.varnopack`: a ZIP archive whose root holds setup.json and, when icons are bundled
// and at least one could be had, icons/<hex>.png per distinct icon address (<hex>: the
// lowercase SHA-256 of the address's UTF-8 bytes). Nothing else, no folder entries. The archive
// is made in memory and written whole, owner-only, in place of what stood at the destination.
class VarnoPackExporter final : public SetupExporter {
 public:
  explicit VarnoPackExporter(IconPngSource& icons) : icons_(icons) {}

  static constexpr std::filesystem::perms kPackMode =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

  std::string bytes(const PortableSetup& setup, bool bundledIcons) override;
  void write(const PortableSetup& setup, bool bundledIcons,
             const std::filesystem::path& destination) override;

 private:
  IconPngSource& icons_;
};

}  // namespace varno
