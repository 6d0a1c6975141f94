#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The short reason shown beside a ranked item: "intent match: <clusters>" for the shared intents
// (given sorted), "name contains '<a>', '<b>'" for up to three query tokens found inside the
// lower-cased name, "description mentions '<c>'" for up to three more found only inside the
// lower-cased description, joined with "; ". With none of them: "weak lexical overlap" when the
// raw score is positive, else "no strong signal (fallback)".
std::string buildReason(const std::vector<std::string_view>& sharedClusters,
                        const std::vector<std::string>& queryTokens, std::string_view nameLower,
                        std::string_view descLower, double raw);

}  // namespace varno
