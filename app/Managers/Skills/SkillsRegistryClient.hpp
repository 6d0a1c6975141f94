#pragma once

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Endpoints.hpp"
#include "Managers/Network/HttpGet.hpp"
#include "Models/SkillsModels.hpp"

namespace varno {

// The client of the public skills search service and of the code-hosting service (its REST API
// for branches, trees and repositories, its raw-file host for SKILL.md files). Stateless and
// blocking: every call goes to the network, and calls are safe from any thread. Only search()
// throws; for every other call a failed request (no reply, a status other than 200, a body that
// does not decode or is not UTF-8, an empty file) means "not here".
class SkillsRegistryClient {
 public:
  // The error of search(); what() names the search service's host.
  class SkillsError : public std::runtime_error {
   public:
    enum class Kind { badStatus, badURL };
    static SkillsError badStatus(std::string_view host, long status);
    static SkillsError badURL(std::string_view host);
    Kind kind() const { return kind_; }
    long status() const { return status_; }

   private:
    SkillsError(Kind kind, long status, const std::string& message);
    Kind kind_;
    long status_;
  };

  // Where a skill's SKILL.md may stand in its repository, "%@" standing for its id.
  static constexpr std::array<std::string_view, 4> pathPatterns{
      "skills/%@/SKILL.md", "%@/SKILL.md", ".skills/%@/SKILL.md", "agent-skills/%@/SKILL.md"};
  // At most this many requests of fetchDetails() are under way at once.
  static constexpr std::size_t maxConcurrentRequests = 8;

  // The services' addresses come from `endpoints` (the skills search base, the code host's REST,
  // raw-file and web roots); a service without an address is never asked: search() throws
  // badURL and every other request counts as "not here".
  SkillsRegistryClient(const Endpoints& endpoints, HttpGet& http);

  // The application's client, over the shared endpoints and requester.
  static SkillsRegistryClient& shared();

  // The name the texts give the search service: the host of its address.
  std::string searchHost() const;

  // The listings of the search, in the service's order; nothing is sent for a query under two
  // characters. Throws SkillsError, the transport's error or the reply's decoding error.
  std::vector<SkillListing> search(std::string_view query) const;
  // The skill's SKILL.md: the path patterns at HEAD, then HEAD's tree, then the patterns at each
  // of the first 20 other branches; one request after another.
  std::optional<SkillDetail> fetchDetail(const SkillListing& listing) const;
  // The SKILL.md of each id found, keyed by the requested id: the patterns at HEAD for all ids
  // at once, then each ref's tree (HEAD's, then the branches') for the misses.
  std::map<std::string, SkillDetail> fetchDetails(const std::string& owner,
                                                  const std::string& repo,
                                                  const std::vector<std::string>& skillIds) const;
  // The repository's description, trimmed and never empty.
  std::optional<std::string> repoDescription(const std::string& owner,
                                             const std::string& repo) const;

  // The id itself, then the text after its first "-" when that differs.
  static std::vector<std::string> idCandidates(std::string_view skillId);

  // A fetched SKILL.md split into its lower-cased header entries and its body.
  struct Frontmatter {
    std::map<std::string, std::string> meta;
    std::string body;
    friend bool operator==(const Frontmatter&, const Frontmatter&) = default;
  };
  static Frontmatter parseFrontmatter(std::string_view text);

  std::optional<SkillDetail> fetchRaw(const std::string& owner, const std::string& repo,
                                      const std::string& path, const std::string& ref) const;
  std::optional<SkillDetail> fetchFromPatterns(const std::string& owner, const std::string& repo,
                                               const std::string& skillId,
                                               const std::string& ref) const;
  // Folder name to the path of the SKILL.md it holds, at one ref (the first listed wins).
  std::map<std::string, std::string> skillPathMap(const std::string& owner,
                                                  const std::string& repo,
                                                  const std::string& ref) const;
  // The first page of branch names, without "main" and "master".
  std::vector<std::string> branches(const std::string& owner, const std::string& repo) const;

 private:
  // The body of a 200 reply; nullopt for any failure, an address that is no URL included.
  std::optional<std::string> fetchOK(const std::string& url) const;
  // "<REST root>/repos/<owner>/<repo><rest>".
  std::string repositoryAddress(const std::string& owner, const std::string& repo,
                                const std::string& rest = "") const;
  void resolveMisses(std::map<std::string, SkillDetail>& results, const std::string& owner,
                     const std::string& repo, const std::vector<std::string>& misses,
                     const std::string& ref) const;

  // The search endpoint: the search base followed by "/api/search"; empty without a base.
  std::string searchBase_;
  std::string restBase_;
  // The raw-file and web roots, each ending in "/"; empty without an address.
  std::string rawBase_;
  std::string webBase_;
  HttpGet& http_;
};

}  // namespace varno
