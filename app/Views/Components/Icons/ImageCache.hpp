#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Network/HttpGet.hpp"
#include "Managers/Support/BackgroundWork.hpp"

namespace varno {

// The application's one store of downloaded icons: decoded images in memory, the exact bytes of
// every good download in a folder (one file per address, named by its key), and the download
// itself. Memory and folder are never pruned. Every failure (an address that is not http or
// https, no reply, a status outside 200–299, a body past the limit or not an image, an
// unreadable cache file) ends with no image, silently: callers show their symbol instead.
class ImageCache {
 public:
  // Icons may take 30 s in all, 15 s without data and 2 MiB.
  static inline const HttpRequestLimits downloadLimits{std::chrono::seconds(30),
                                                       std::chrono::seconds(15), 2 * 1024 * 1024};

  // A load started by load(): going away (or cancel()) drops its answer and stops its download.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { cancel(); }

    void cancel();
    // Whether its answer is still to come.
    bool pending() const;

   private:
    friend class ImageCache;
    struct State {
      std::stop_source stop;
      bool ended = false;  // main thread only
    };
    explicit Ticket(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // `folder` is made (with its parents) now; when it cannot be, the cache works from memory and
  // the network. Made and destroyed on the dispatcher's thread.
  ImageCache(std::filesystem::path folder, HttpGet& http, Dispatcher& dispatcher,
             HttpRequestLimits limits = downloadLimits);
  // Stops the downloads in flight and waits for their workers.
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The SHA-256 of the address's bytes in lowercase hexadecimal: the name of its file, so no
  // address can name a path.
  static std::string key(std::string_view address);
  const std::filesystem::path& folder() const { return folder_; }

  // The image already in memory for the address; a null image when there is none. Never blocks.
  QImage memoryImage(const std::string& address) const;

  // Dispatcher's thread: memory, then the folder and the network on a worker. `done` gets the
  // image (a null one when none came) on the dispatcher's thread, unless the ticket went away
  // first.
  [[nodiscard]] Ticket load(const std::string& address, std::function<void(QImage)> done);

  // Any thread: memory, folder, then one download, blocking until the answer. A null image when
  // none came. The cache must outlive the call.
  QImage image(const std::string& address, std::stop_token stop = {});

  // Blocks until every load started so far has handed its answer to the dispatcher; whether a
  // load is on its way.
  void waitForLoads() { work_.waitForWorkers(); }
  bool isLoading() const { return work_.busy(); }

 private:
  QImage fromFolder(const std::string& key);
  QImage download(const std::string& address, const std::string& key, std::stop_token stop);
  void remember(const std::string& key, const QImage& image);

  const std::filesystem::path folder_;
  HttpGet& http_;
  const HttpRequestLimits limits_;
  mutable std::mutex mutex_;  // guards memory_
  std::map<std::string, QImage> memory_;
  // Main thread: the loads to stop when the cache goes away.
  std::vector<std::weak_ptr<Ticket::State>> loads_;
  // Last, so its workers are joined before anything they use goes away.
  BackgroundWork work_;
};

}  // namespace varno
