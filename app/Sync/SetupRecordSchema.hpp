#pragma once

#include <string>
#include <vector>

#include "Sync/CloudRecord.hpp"
#include "Sync/PortableSetup.hpp"
#include "Sync/SetupRecordSchemaError.hpp"

namespace varno {

// A portable setup as records of one zone and back. Each item is one record named by a prefix
// and its natural key ("srv:", "ns:", "rule:", "skill:", "secreq:"), so an item maps to the same
// record on every computer; "meta:setup" holds the setup's own fields. Secret values never
// appear: a vault reference travels as the secret's name.
namespace SetupRecordSchema {

// Servers, namespaces, rules, skills and required secrets, each sorted by name (code points of
// the composed form), then the "Meta" record. Never fails.
std::vector<CloudRecord> records(const PortableSetup& setup, const std::string& zone);
// The same, moving the texts of the rules and skills into the records instead of copying them.
std::vector<CloudRecord> records(PortableSetup&& setup, const std::string& zone);

// The setup the records describe, each list sorted as above; createdAt is 1970-01-01T00:00:00Z.
// Skills come back as single files without assets. Throws SetupRecordSchemaError at the first
// record that does not read.
PortableSetup setup(const std::vector<CloudRecord>& records);

// The same, except that a record that does not read is left out and named in the setup's
// unreadableRecords, so the others still arrive. Never fails.
PortableSetup setupSkippingUnreadable(const std::vector<CloudRecord>& records);

// setupSkippingUnreadable one record at a time, so the records need not be held together: start
// from emptySetup(), add each record, then sortLists().
PortableSetup emptySetup();
void addSkippingUnreadable(const CloudRecord& record, PortableSetup& setup);
// The same, taking the record's texts instead of copying them.
void addSkippingUnreadable(CloudRecord&& record, PortableSetup& setup);
void sortLists(PortableSetup& setup);

}  // namespace SetupRecordSchema
}  // namespace varno
