#include "Views/Components/Icons/ImageCache.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <system_error>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno {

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
                       HttpRequestLimits limits, std::size_t memoryBudget)
    : folder_(std::move(folder)),
      http_(http),
      limits_(limits),
      memoryBudget_(memoryBudget),
      work_(dispatcher) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
}

ImageCache::~ImageCache() {
  for (const auto& load : loads_) {
    if (const auto state = load.lock()) state->stop.request_stop();
  }
}

std::string ImageCache::key(std::string_view address) { return sha256Hex(address); }

QImage ImageCache::memoryImage(const std::string& address) { return recalled(key(address)); }

void ImageCache::limitDecoders() {
  // Process-wide in Qt; a decoder that would allocate more for one image gives none.
  QImageReader::setAllocationLimit(decoderAllocationLimitMiB);
}

QImage ImageCache::decodedIcon(const std::string& bytes, bool* tooLarge) {
  // Also here, for a program that decodes icons without the application's start-up.
  [[maybe_unused]] static const bool limited = [] {
    limitDecoders();
    return true;
  }();
  if (tooLarge) *tooLarge = false;
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!reader.canRead()) return {};
  const auto refused = [&] {
    if (tooLarge) *tooLarge = true;
    return QImage();
  };
  // Read from the header, before a single pixel is decoded.
  const QSize source = reader.size();
  if (!source.isValid() || source.isEmpty()) return refused();
  if (source.width() > largestSourceSide || source.height() > largestSourceSide) return refused();
  const QSize drawn(largestDrawnSide, largestDrawnSide);
  if (source.width() > drawn.width() || source.height() > drawn.height()) {
    // Asked for a smaller size, a reader that cannot decode at one decodes the whole source and
    // scales it afterwards: a few kilobytes of TIFF would take hundreds of megabytes.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) &&
        (source.width() > largestWholeDecodedSide || source.height() > largestWholeDecodedSide)) {
      return refused();
    }
    reader.setScaledSize(source.scaled(drawn, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // A header that told less than the pixels hold is not trusted either.
  if (image.width() > largestKeptSide || image.height() > largestKeptSide) return refused();
  return image;
}

std::size_t ImageCache::memoryBytes() const {
  std::lock_guard lock(mutex_);
  return memoryBytes_;
}

QImage ImageCache::recalled(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto found = memory_.find(name);
  if (found == memory_.end()) return {};
  recent_.splice(recent_.begin(), recent_, found->second);
  return found->second->second;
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
  if (QImage known = recalled(name); !known.isNull()) return known;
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
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const std::exception&) {
    return {};
  }
  bool tooLarge = false;
  QImage image = decodedIcon(bytes, &tooLarge);
  // Otherwise it would be decoded again at every start; garbage stays for the next download to
  // replace.
  if (tooLarge) std::filesystem::remove(file, error);
  return image;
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
  QImage image = decodedIcon(reply.body);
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
  const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
  std::lock_guard lock(mutex_);
  if (const auto found = memory_.find(name); found != memory_.end()) {
    memoryBytes_ -= static_cast<std::size_t>(found->second->second.sizeInBytes());
    recent_.erase(found->second);
    memory_.erase(found);
  }
  if (bytes > memoryBudget_) return;
  recent_.emplace_front(name, image);
  memory_[name] = recent_.begin();
  memoryBytes_ += bytes;
  while (memoryBytes_ > memoryBudget_) {
    const auto& [oldest, oldImage] = recent_.back();
    memoryBytes_ -= static_cast<std::size_t>(oldImage.sizeInBytes());
    memory_.erase(oldest);
    recent_.pop_back();
  }
}

}  // namespace varno
