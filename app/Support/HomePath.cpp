#include "Support/HomePath.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

std::string tildePath(const std::filesystem::path& path) {
  std::string home = homeFolder().string();
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  const std::string text = path.string();
  // Only a whole leading folder name counts: /home/ann must not shorten /home/anna/x.
  if (text == home) return "~";
  if (home != "/" && text.starts_with(home + "/")) return "~" + text.substr(home.size());
  return text;
}

}  // namespace varno
