#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "VarnoControlPlane/Dispatcher.hpp"

class QLabel;
class QPushButton;

namespace varno {

// What a landing page shows while its first load runs: a spinner and what is being fetched.
// Eight seconds after it first shows, "Taking longer than expected." and a "Retry" button join
// them and stay; a view made anew starts without them.
class DiscoverLoadingView final : public QWidget {
 public:
  static constexpr std::chrono::seconds stuckAfter{8};
  static constexpr std::string_view stuckText = "Taking longer than expected.";
  static constexpr std::string_view retryTitle = "Retry";

  DiscoverLoadingView(const std::string& context, std::function<void()> retry,
                      Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~DiscoverLoadingView() override;

  bool looksStuck() const { return looksStuck_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void becomeStuck();

  Dispatcher& dispatcher_;
  std::function<void()> retry_;
  DispatchToken timer_;
  bool started_ = false;
  bool looksStuck_ = false;
  QWidget* stuck_;
};

}  // namespace varno
