#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "ViewModels/Settings/AboutPaneModel.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

// The About pane: the brand mark, name and version; automatic checks and "Check for Updates…";
// "Send Feedback…", which runs `sendFeedback`.
class AboutPane final : public QWidget {
 public:
  AboutPane(AppContext& context, std::function<void()> sendFeedback, QWidget* parent = nullptr);
  ~AboutPane() override;

  AboutPaneModel& model() { return *model_; }

 private:
  void refresh();

  std::unique_ptr<AboutPaneModel> model_;
  std::function<void()> sendFeedback_;
  ObserverList::Token token_ = 0;
  QCheckBox* autoCheck_;
  QPushButton* check_;
};

}  // namespace varno
