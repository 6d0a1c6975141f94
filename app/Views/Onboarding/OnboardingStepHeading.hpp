#pragma once

#include <QWidget>
#include <optional>

namespace varno {

// The title block at the top of a step: the title in the second-level title font, bold, and
// under it, when given, the subtitle in the callout font and the secondary colour, wrapping.
class OnboardingStepHeading final : public QWidget {
 public:
  OnboardingStepHeading(const QString& title, std::optional<QString> subtitle,
                        QWidget* parent = nullptr);
};

}  // namespace varno
