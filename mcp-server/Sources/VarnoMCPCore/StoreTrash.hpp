#pragma once

#include <string>

#include "QuorlMCPStore/Trash/TrashedItem.hpp"

namespace varno {

class StoreManager;

// Keeps an item an agent's call replaces or deletes in the store's Trash, in the record form the
// application's Trash lists and restores, so the user can bring it back. `payload` is the
// encoded payload record of `kind`; `replaced` when the call put a new item under its name (the
// Trash then says so, and restoring it puts it back in its place). Throws when the record cannot
// be written: the caller then changes nothing.
void putInTrash(const StoreManager& store, TrashKind kind, const std::string& name,
                const std::string& payload, bool replaced = false);

}  // namespace varno
