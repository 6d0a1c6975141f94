/*
 * Builds the bulleted texts of the onboarding screens; both functions return an empty string for
 * an empty list.
 */
#include "ViewModels/Onboarding/OnboardingTexts.hpp"

namespace varno::OnboardingTexts {
namespace {

constexpr std::string_view bullet = "\u2022  ";

}  // namespace

std::string skippedAgentsMessage(const std::vector<SkippedAgent>& skipped) {
  std::string message;
  for (const auto& agent : skipped) {
    // Each entry starts with a bullet, so the message is empty only before the first one and no
    // line feed leads or trails.
    if (!message.empty()) message += "\n";
    message += bullet;
    message += agent.displayName + ": " + agent.reason + "\n   " +
               (agent.path.empty() ? agent.fileName : agent.path);
  }
  return message;
}

std::string bulleted(const std::vector<std::string>& lines) {
  std::string message;
  for (const auto& line : lines) {
    if (!message.empty()) message += "\n";
    message += bullet;
    message += line;
  }
  return message;
}

}  // namespace varno::OnboardingTexts
