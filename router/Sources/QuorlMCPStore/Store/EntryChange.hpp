#pragma once

namespace varno {

// What a change asked of one stored server entry did: the name was not there, the entry already
// was as asked (nothing was written), or the entry was written differently. Who asked for a
// change is recorded only when it changed something.
enum class EntryChange { notFound, unchanged, changed };

}  // namespace varno
