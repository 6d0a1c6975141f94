#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

#include "QuorlMCPStore/Files/FdIO.hpp"

class QSocketNotifier;

namespace varno {

// One Varno per user: the first start holds a lock file in `folder` and listens on a socket of
// its own beside it; a later start finds the lock held, asks the first to show its window
// through that socket, and ends. The lock goes with the process however it ends, so a crashed
// run never keeps the next one out.
class SingleInstance final : public QObject {
 public:
  explicit SingleInstance(std::filesystem::path folder);
  ~SingleInstance() override;

  enum class Outcome {
    // This process is now the one: it holds the lock and listens for later starts.
    acquired,
    // Another process holds it; that one has been asked to show its window (when it answers).
    // One that takes no request within two seconds is not waited for longer.
    anotherRuns,
    // The lock file cannot be used (problem() says why): not knowing whether another Varno runs,
    // this one must not start a second session.
    refused,
  };

  // Opens the lock file without following a link, and takes only a regular file of the user's.
  // Needs no QApplication, so a later start ends before it connects to the display; requests
  // wait until onRaise is set.
  Outcome acquire();
  // Why acquire() refused, for the user: what is wrong and what to do.
  const std::string& problem() const { return problem_; }

  // Runs on the main thread each time a later start asks for the window. Call once the
  // QApplication exists.
  void setOnRaise(std::function<void()> onRaise);

  std::filesystem::path lockFile() const { return folder_ / "instance.lock"; }
  std::filesystem::path socketFile() const { return folder_ / "instance.sock"; }

 private:
  void acceptRequests();
  Outcome refuse(std::string problem);

  std::filesystem::path folder_;
  std::string problem_;
  UniqueFd lock_;
  UniqueFd listener_;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onRaise_;
};

}  // namespace varno
