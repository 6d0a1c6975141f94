#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Managers/Network/HttpGet.hpp"
#include "Managers/Support/BackgroundWork.hpp"

namespace varno {

// The application's one store of downloaded icons: decoded images in memory, the exact bytes of
// every good download in a folder (one file per address, named by its key), and the download
// itself. Every failure (an address that is not http or https, no reply, a status outside
// 200–299, a body past the limit or not an image, an unreadable cache file) ends with no image,
// silently: callers show their symbol instead.
//
// A few kilobytes of compressed image can stand for hundreds of megabytes of pixels, so an icon
// is never decoded at its full size on trust: its size is read first, whatever the format, and a
// larger one is decoded straight to the largest size any screen draws. A format whose reader can
// only decode the whole source (TIFF, BMP, GIF, ICO) is decoded only while that source is small.
// One that gives no size before decoding, or comes out past the bound, is refused, its cached
// file removed. The decoders' own allocation limit is set low enough for icons besides. The
// images kept in memory have a byte budget; the least recently used go first.
class ImageCache {
 public:
  // Icons may take 30 s in all, 15 s without data and 2 MiB.
  static inline const HttpRequestLimits downloadLimits{std::chrono::seconds(30),
                                                       std::chrono::seconds(15), 2 * 1024 * 1024};
  // The largest icon any screen draws is 40 points; at a device pixel ratio of up to 4 that is
  // 160 pixels, the largest side an icon is decoded to.
  static constexpr int largestDrawnSide = 160;
  // No decoded icon is kept with a side past this.
  static constexpr int largestKeptSide = 1024;
  // No icon whose source is larger than this on a side is decoded at all: even decoded straight
  // to a smaller size, some formats hold the whole source in memory on the way.
  static constexpr int largestSourceSide = 8192;
  // The largest side of a source whose reader cannot decode it at a smaller size: it is decoded
  // whole (4 MiB of pixels at most) and scaled afterwards.
  static constexpr int largestWholeDecodedSide = 1024;
  // What any image decoder of the application may allocate for one image, in MiB: icons need a
  // few; the account picture, the only other image read from outside, has room to spare.
  static constexpr int decoderAllocationLimitMiB = 32;
  // What the decoded images in memory may take together.
  static constexpr std::size_t defaultMemoryBudget = 8 * 1024 * 1024;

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
             HttpRequestLimits limits = downloadLimits,
             std::size_t memoryBudget = defaultMemoryBudget);
  // Stops the downloads in flight and waits for their workers.
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The SHA-256 of the address's bytes in lowercase hexadecimal: the name of its file, so no
  // address can name a path.
  static std::string key(std::string_view address);
  const std::filesystem::path& folder() const { return folder_; }

  // The image already in memory for the address; a null image when there is none. Never blocks
  // for long.
  QImage memoryImage(const std::string& address);

  // The icon the bytes hold, decoded no larger than largestDrawnSide; a null image when they
  // hold none, or one past the bounds (then `tooLarge` is set when given).
  static QImage decodedIcon(const std::string& bytes, bool* tooLarge = nullptr);

  // Sets the decoders' allocation limit (decoderAllocationLimitMiB) for the whole process. The
  // application calls it at start-up, before any image is read: the account picture is decoded
  // outside this cache, maybe before any icon.
  static void limitDecoders();

  // What the decoded images in memory take now.
  std::size_t memoryBytes() const;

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
  // The image in memory under the key, now the most recently used; a null image when none.
  QImage recalled(const std::string& key);
  void remember(const std::string& key, const QImage& image);

  const std::filesystem::path folder_;
  HttpGet& http_;
  const HttpRequestLimits limits_;
  const std::size_t memoryBudget_;
  mutable std::mutex mutex_;  // guards the three below
  // Most recently used first.
  std::list<std::pair<std::string, QImage>> recent_;
  std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> memory_;
  std::size_t memoryBytes_ = 0;
  // Main thread: the loads to stop when the cache goes away.
  std::vector<std::weak_ptr<Ticket::State>> loads_;
  // Last, so its workers are joined before anything they use goes away.
  BackgroundWork work_;
};

}  // namespace varno
