#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "QuorlMCPStore/Files/FdIO.hpp"

class QSocketNotifier;

namespace varno {

// One Varno per user: the first start holds a lock file in `folder` and listens on a socket of
// its own beside it; a later start finds the lock held, asks the first to show its window
// through that socket, and ends. A first start that quits stops listening at once and holds the
// lock until its process ends: a start made meanwhile finds nobody to ask, waits for that end
// and is then the one (it shows its window). The lock goes with the process however it ends, so
// a crashed run never keeps the next one out.
class SingleInstance final : public QObject {
 public:
  explicit SingleInstance(std::filesystem::path folder);
  ~SingleInstance() override;

  enum class Outcome {
    // This process is now the one: it holds the lock and listens for later starts.
    acquired,
    // Another process holds it; that one has been asked to show its window (when it answers).
    // One that takes no request within two seconds is not waited for longer, nor one that quits
    // and does not end within quitWait.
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

  // How long a later start waits for a first one that quits to end.
  static constexpr std::chrono::seconds quitWait{10};

  // Runs on the main thread each time a later start asks for the window. Call once the
  // QApplication exists.
  void setOnRaise(std::function<void()> onRaise);
  // This run quits: it takes no more requests (a later start then waits for it to end). The lock
  // stays held until this object or the process goes.
  void stopListening();

  std::filesystem::path lockFile() const { return folder_ / "instance.lock"; }
  std::filesystem::path socketFile() const { return folder_ / "instance.sock"; }

 private:
  void acceptRequests();
  Outcome refuse(std::string problem);
  // Takes the lock once the run that holds it ends, within quitWait.
  bool lockOnceFreed();
  // Makes this run the one: listens for later starts. The lock is held.
  Outcome listen();

  std::filesystem::path folder_;
  std::string problem_;
  UniqueFd lock_;
  UniqueFd listener_;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onRaise_;
};

}  // namespace varno
