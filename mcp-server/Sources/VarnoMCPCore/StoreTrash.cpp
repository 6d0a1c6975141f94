#include "VarnoMCPCore/StoreTrash.hpp"

#include <chrono>
#include <filesystem>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

void putInTrash(const StoreManager& store, TrashKind kind, const std::string& name,
                const std::string& payload) {
  TrashedItem item;
  item.id = makeUuidText();
  item.kind = kind;
  item.name = name;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  item.payload = payload;
  std::filesystem::create_directories(store.trashDirURL());
  writeFileAtomically(store.trashDirURL() / (item.id + ".json"), item.encoded());
}

}  // namespace varno
