#pragma once

#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "Sync/PortableSetup.hpp"

// The JSON form of a portable setup (setup.json and the JSON fields of sync records). Optional
// fields are left out when absent, every other field is always written; an enumeration is an
// object with exactly one case key whose value holds the case's fields (`_0` for an unlabelled
// one); unknown keys are ignored everywhere. Decoding throws RecordDecodeError, whose message
// describes the first problem; an enumeration without exactly one known case says "Invalid
// number of keys found, expected one.".
namespace varno::setupJson {

AnyCodable encode(const PortableSetup& setup);
PortableSetup decode(const AnyCodable& json);

// setup.json's text: the store's pretty form with sorted keys, no final line feed.
std::string encodeText(const PortableSetup& setup);

AnyCodable encode(const Provenance& provenance);
Provenance decodeProvenance(const AnyCodable& json);
AnyCodable encode(const Portability& portability);
Portability decodePortability(const AnyCodable& json);

}  // namespace varno::setupJson
