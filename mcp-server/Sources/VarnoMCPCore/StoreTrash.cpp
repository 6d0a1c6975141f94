#include "VarnoMCPCore/StoreTrash.hpp"

#include <chrono>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashFolder.hpp"

namespace varno {

void putInTrash(const StoreManager& store, TrashKind kind, const std::string& name,
                const std::string& payload, bool replaced) {
  TrashedItem item;
  item.id = makeUuidText();
  item.kind = kind;
  item.name = name;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  item.payload = payload;
  item.replaced = replaced;
  // The folder is the store's own: a link planted in its place is replaced, never written
  // through, and the record (a whole server entry, env values included) is the user's alone.
  TrashFolder(store.trashDirURL()).write(item);
}

}  // namespace varno
