#include "Managers/Skills/SkillEditNotices.hpp"

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr int kNoticesFormatVersion = 1;
// Far above maxPending notices of any length: a larger file is no record of these.
constexpr long long kMaxNoticesRecordSize = 1024 * 1024;

}  // namespace

SkillEditNotices::SkillEditNotices(fs::path file) : file_(std::move(file)) {
  try {
    const auto text = readFileIfExists(file_, kMaxNoticesRecordSize);
    if (!text) return;
    const AnyCodable json = parseJson(*text);
    const auto notices = json.is_object() ? json.find("pending") : json.end();
    if (!json.is_object() || notices == json.end() || !notices->is_array()) return;
    for (const auto& notice : *notices) {
      if (notice.is_string() && isValidUtf8(notice.get<std::string>())) {
        pending_.push_back(notice.get<std::string>());
      }
    }
    if (pending_.size() > maxPending) {
      pending_.erase(pending_.begin(), pending_.end() - static_cast<long>(maxPending));
    }
  } catch (const std::exception& error) {
    appLog(std::string("[SkillsInjector] couldn't read the waiting skill notices: ") +
           error.what());
    pending_.clear();
  }
}

fs::path SkillEditNotices::fileIn(const fs::path& home) {
  return home / ".agent" / "backups" / "skill-edit-notices.json";
}

void SkillEditNotices::add(std::string notice) {
  pending_.push_back(std::move(notice));
  if (pending_.size() > maxPending) pending_.erase(pending_.begin());
  save();
}

std::vector<std::string> SkillEditNotices::take() {
  auto taken = std::exchange(pending_, {});
  if (!taken.empty()) save();
  return taken;
}

std::string SkillEditNotices::message(const std::vector<std::string>& notices) {
  std::string text;
  for (const auto& notice : notices) text += (text.empty() ? "" : "\n\n") + notice;
  return text;
}

void SkillEditNotices::save() const {
  std::error_code error;
  if (pending_.empty()) {
    fs::remove(file_, error);
    return;
  }
  if (fs::create_directories(file_.parent_path(), error)) {
    fs::permissions(file_.parent_path(), fs::perms::owner_all, error);
  }
  const nlohmann::json record = {{"pending", pending_}, {"version", kNoticesFormatVersion}};
  try {
    writeFileAtomically(file_, prettyJson(record, true),
                        fs::perms::owner_read | fs::perms::owner_write);
  } catch (const std::exception& failure) {
    appLog(std::string("[SkillsInjector] couldn't keep a skill notice for the window: ") +
           failure.what());
  }
}

}  // namespace varno
