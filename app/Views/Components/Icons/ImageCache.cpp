#include "Views/Components/Icons/ImageCache.hpp"

#include <QByteArray>
#include <algorithm>
#include <system_error>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno {
namespace {

QImage imageCacheDecoded(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
}

}  // namespace

ImageCache::Ticket& ImageCache::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ImageCache::Ticket::cancel() {
  if (!state_) return;
  state_->ended = true;
  state_->stop.request_stop();
  state_.reset();
}

bool ImageCache::Ticket::pending() const { return state_ && !state_->ended; }

ImageCache::ImageCache(std::filesystem::path folder, HttpGet& http, Dispatcher& dispatcher,
                       HttpRequestLimits limits)
    : folder_(std::move(folder)), http_(http), limits_(limits), work_(dispatcher) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
}

ImageCache::~ImageCache() {
  for (const auto& load : loads_) {
    if (const auto state = load.lock()) state->stop.request_stop();
  }
}

std::string ImageCache::key(std::string_view address) { return sha256Hex(address); }

QImage ImageCache::memoryImage(const std::string& address) const {
  const std::string name = key(address);
  std::lock_guard lock(mutex_);
  const auto found = memory_.find(name);
  return found == memory_.end() ? QImage() : found->second;
}

ImageCache::Ticket ImageCache::load(const std::string& address, std::function<void(QImage)> done) {
  auto state = std::make_shared<Ticket::State>();
  std::erase_if(loads_, [](const auto& load) { return load.expired(); });
  loads_.push_back(state);
  auto answer = [state = std::weak_ptr(state), done = std::move(done)](QImage image) {
    const auto alive = state.lock();
    if (!alive || alive->ended) return;
    alive->ended = true;
    done(std::move(image));
  };
  if (QImage known = memoryImage(address); !known.isNull()) {
    work_.later([answer = std::move(answer), known = std::move(known)]() mutable {
      answer(std::move(known));
    });
  } else {
    work_.run(
        [this, address, stop = state->stop.get_token()] {
          try {
            return image(address, stop);
          } catch (...) {  // memory ran out; a worker must not throw
            return QImage();
          }
        },
        std::move(answer));
  }
  return Ticket(std::move(state));
}

QImage ImageCache::image(const std::string& address, std::stop_token stop) {
  const std::string name = key(address);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = memory_.find(name); found != memory_.end()) return found->second;
  }
  if (QImage cached = fromFolder(name); !cached.isNull()) {
    remember(name, cached);
    return cached;
  }
  return download(address, name, std::move(stop));
}

QImage ImageCache::fromFolder(const std::string& name) {
  const auto file = folder_ / name;
  std::error_code error;
  // Nothing past the download limit was ever written here, so a larger file is not ours.
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > limits_.maxBodyBytes) return {};
  try {
    return imageCacheDecoded(readFile(file));
  } catch (const std::exception&) {
    return {};
  }
}

QImage ImageCache::download(const std::string& address, const std::string& name,
                            std::stop_token stop) {
  if (!isHTTPURL(address) || stop.stop_requested()) return {};
  HttpReply reply;
  try {
    reply = http_.get(address, limits_, std::move(stop));
  } catch (const std::exception&) {
    return {};
  }
  if (reply.status < 200 || reply.status > 299) return {};
  if (reply.body.size() > limits_.maxBodyBytes) return {};
  QImage image = imageCacheDecoded(reply.body);
  if (image.isNull()) return {};
  try {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    writeFileAtomically(folder_ / name, reply.body);
  } catch (const std::exception&) {
    // Still shown: it is then only in memory for this run.
  }
  remember(name, image);
  return image;
}

void ImageCache::remember(const std::string& name, const QImage& image) {
  std::lock_guard lock(mutex_);
  memory_[name] = image;
}

}  // namespace varno
