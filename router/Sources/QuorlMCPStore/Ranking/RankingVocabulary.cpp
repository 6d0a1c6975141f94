/*
 * Holds the fixed word tables behind ranking and answers two lookups: whether a word is a stop
 * word, and which synonym cluster a token belongs to. The map in synonymClusters is the source of
 * all cluster numbers: clusterNames and the table inside clusterOfToken both walk it in key order,
 * so a number means the same cluster in both. The tables hold views of string literals and own no
 * text. Lookups compare exact bytes and expect lower-case words.
 */
#include "QuorlMCPStore/Ranking/RankingVocabulary.hpp"

#include <string>
#include <unordered_map>

#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"

namespace varno {

const std::unordered_set<std::string_view>& stopWords() {
  static const std::unordered_set<std::string_view> words{
      "a",          "about",   "above",    "after",      "again",   "against", "all",
      "am",         "an",      "and",      "any",        "are",     "arent",   "as",
      "at",         "be",      "because",  "been",       "before",  "being",   "below",
      "between",    "both",    "but",      "by",         "cant",    "cannot",  "could",
      "couldnt",    "did",     "didnt",    "do",         "does",    "doesnt",  "doing",
      "dont",       "down",    "during",   "each",       "few",     "for",     "from",
      "further",    "had",     "hadnt",    "has",        "hasnt",   "have",    "havent",
      "having",     "he",      "hed",      "hell",       "hes",     "her",     "here",
      "heres",      "hers",    "herself",  "him",        "himself", "his",     "how",
      "hows",       "i",       "id",       "ill",        "im",      "ive",     "if",
      "in",         "into",    "is",       "isnt",       "it",      "its",     "itself",
      "lets",       "me",      "more",     "most",       "mustnt",  "my",      "myself",
      "no",         "nor",     "not",      "of",         "off",     "on",      "once",
      "only",       "or",      "other",    "ought",      "our",     "ours",    "ourselves",
      "out",        "over",    "own",      "same",       "shant",   "she",     "shed",
      "shell",      "shes",    "should",   "shouldnt",   "so",      "some",    "such",
      "than",       "that",    "thats",    "the",        "their",   "theirs",  "them",
      "themselves", "then",    "there",    "theres",     "these",   "they",    "theyd",
      "theyll",     "theyre",  "theyve",   "this",       "those",   "through", "to",
      "too",        "under",   "until",    "up",         "very",    "was",     "wasnt",
      "we",         "wed",     "well",     "were",       "weve",    "werent",  "what",
      "whats",      "when",    "whens",    "where",      "wheres",  "which",   "while",
      "who",        "whos",    "whom",     "why",        "whys",    "with",    "wont",
      "would",      "wouldnt", "you",      "youd",       "youll",   "youre",   "youve",
      "your",       "yours",   "yourself", "yourselves",
  };
  return words;
}

// Matches whole words only and is case-sensitive: "the" is found, "The" is not.
bool isStopWord(std::string_view word) { return stopWords().contains(word); }

// An ordered map on purpose: its ascending keys number the clusters, whatever order they are
// written in here. "bucket" is 0, "create" 1, "read" 9 and "worker" 17. A new name shifts the
// number of every cluster sorted after it, and kClusterCount has to grow with the table.
const std::map<std::string_view, std::vector<std::string_view>>& synonymClusters() {
  static const std::map<std::string_view, std::vector<std::string_view>> clusters{
      {"read",
       {"list", "get", "fetch", "find", "search", "show", "read", "query", "lookup", "view",
        "describe", "inspect"}},
      {"create", {"create", "add", "new", "insert", "make", "register", "provision", "init"}},
      {"update",
       {"update", "edit", "modify", "set", "change", "patch", "rename", "configure", "config"}},
      {"delete", {"delete", "remove", "destroy", "drop", "wipe", "purge", "clear", "rm"}},
      {"deploy", {"deploy", "publish", "ship", "release", "rollout"}},
      {"run", {"run", "execute", "invoke", "call", "exec", "trigger"}},
      {"scaledown", {"scaledown", "downscale", "shrink", "spindown", "stop", "pause", "suspend"}},
      {"scaleup", {"scaleup", "upscale", "grow", "spinup", "start", "boot", "resume"}},
      {"repository", {"repo", "repository", "repositories", "project"}},
      {"database", {"db", "database", "datastore", "sql"}},
      {"directory", {"dir", "directory", "folder"}},
      {"kubernetes", {"k8s", "kubernetes", "kube", "cluster"}},
      {"file", {"file", "document", "doc"}},
      {"bucket", {"bucket", "buckets", "storage", "blob"}},
      {"secret", {"secret", "secrets", "credential", "credentials", "key", "token"}},
      {"worker", {"worker", "workers", "function", "lambda", "serverless"}},
      {"issue", {"issue", "issues", "ticket", "bug"}},
      {"user", {"user", "users", "account", "member"}},
  };
  return clusters;
}

const std::array<std::string_view, kClusterCount>& clusterNames() {
  static const std::array<std::string_view, kClusterCount> names = [] {
    std::array<std::string_view, kClusterCount> sorted{};
    int i = 0;
    // Nothing here checks i against the array, so the map must not hold more than kClusterCount
    // names; with fewer, the last slots would stay empty views.
    for (const auto& [name, words] : synonymClusters()) sorted[i++] = name;  // map order
    return sorted;
  }();
  return names;
}

// Looks the token up in a flat table built on the first call from the cluster map. The token
// "list" gives 9, the place of "read" among the sorted names, and a word of no cluster gives
// nullopt.
std::optional<int> clusterOfToken(std::string_view token) {
  static const std::unordered_map<std::string_view, int> tokenToCluster = [] {
    std::unordered_map<std::string_view, int> table;
    int cluster = 0;
    for (const auto& [name, words] : synonymClusters()) {
      // emplace keeps the first entry for a key, so repeats within a cluster, such as the name
      // "read" and its word "read", do no harm. A word put into two clusters would silently stay
      // with the one sorted first.
      table.emplace(name, cluster);
      for (const std::string_view word : words) {
        // Both forms are needed because tokens arrive stemmed: the tokenizer turns "kubernetes"
        // into "kubernete", which would miss a table holding only the written word.
        table.emplace(word, cluster);
        // The stem is a prefix of the word, so the view stays inside the static literal.
        table.emplace(stemPlural(word), cluster);
      }
      // Advances once per map entry, in step with the index used by clusterNames.
      ++cluster;
    }
    return table;
  }();
  const auto found = tokenToCluster.find(token);
  if (found == tokenToCluster.end()) return std::nullopt;
  return found->second;
}

}  // namespace varno
