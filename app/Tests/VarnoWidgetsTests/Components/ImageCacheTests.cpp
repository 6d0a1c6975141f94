/*
 * Tests the icon cache through its layers: an address is looked up in memory, then in a folder
 * file named by the address's SHA-256, then downloaded, and the answer arrives through the
 * dispatcher. A test either lets the loopback server reply or writes the folder file itself, then
 * fetches and checks the image, the folder listing and the number of recorded requests. Assigning
 * make() to cache_ stands for the next run, as memory is lost while the folder stays.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <fstream>

#include "Managers/Network/CurlHttpGet.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Components/Icons/CachedIconPngSource.hpp"
#include "Views/Components/Icons/ImageCache.hpp"

namespace varno::testing {
namespace {

std::string iconEncoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return bytes.toStdString();
}

QImage iconPicture(int width, int height, QColor colour = Qt::darkCyan) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A small PNG followed by zeros up to `size` bytes: decoders stop at the image's end.
std::string iconPngOfSize(std::size_t size) {
  std::string bytes = iconEncoded(iconPicture(8, 8), "PNG");
  bytes.resize(size, '\0');
  return bytes;
}

QImage iconDecoded(const std::string& bytes) {
  // No format is named, so Qt works it out from the bytes themselves.
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
}

// The file name of an address, worked out apart from the cache.
std::string iconKeyOf(const std::string& address) {
  return QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

class ImageCacheTest : public TemporaryHomeTest {
 protected:
  // Every cache made here shares the folder, the HTTP client and the dispatcher. When the result
  // is assigned to cache_, the new cache is built before the old one is destroyed.
  std::unique_ptr<ImageCache> make(const HttpRequestLimits& limits = ImageCache::downloadLimits,
                                   std::size_t memoryBudget = ImageCache::defaultMemoryBudget) {
    return std::make_unique<ImageCache>(folder_, http_, dispatcher_, limits, memoryBudget);
  }

  // One load through the dispatcher, as the views ask.
  QImage fetch(const std::string& address) {
    // Tells an answer that never came from one that came as a null image, which is how a failed
    // load is reported.
    std::optional<QImage> answer;
    auto ticket = cache_->load(address, [&](QImage image) { answer = std::move(image); });
    // The order matters: the load has to finish and queue its answer before runPending() can
    // deliver it. The other way round, the dispatcher could find nothing to run.
    cache_->waitForLoads();
    dispatcher_.runPending();
    EXPECT_TRUE(answer.has_value()) << address;
    return answer.value_or(QImage());
  }

  // Directory order is unspecified, hence the sort. The iterator throws if the folder is missing,
  // so the tests that expect an empty list also need the folder to exist.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The request is recorded before the stall, so waitForRequests() can see it while the reply is
  // still held back.
  void stallOn(const std::string& path) {
    server_.server().Get(path, [this](const httplib::Request& request, httplib::Response&) {
      server_.record(request);
      server_.stall();
    });
  }

  // Declaration order matters from here on: cache_ comes last, so the members make() uses are
  // ready when it is built, and it is destroyed before them.
  const std::filesystem::path folder_ = root_ / "data" / "Varno" / "icon-cache";
  LoopbackServer server_;
  ManualDispatcher dispatcher_;
  CurlHttpGet http_;
  std::unique_ptr<ImageCache> cache_ = make();
};

TEST_F(ImageCacheTest, KeepsTheExactBodyOfGoodRepliesOnlyUnderTheAddressKey) {
  const std::string small = iconEncoded(iconPicture(16, 16), "PNG");
  const std::string fitting = iconPngOfSize(2'097'152);
  ASSERT_FALSE(iconDecoded(fitting).isNull());
  struct Case {
    std::string path;
    int status;
    std::string body;
    bool kept;
  };
  // The size limit is inclusive: 2,097,152 bytes are kept and one byte more is refused. Status 299
  // still counts as success, while a 404 is refused even with a good image as its body. The HTML
  // page is sent as image/png, so it is the content that rules it out, not the declared type.
  const std::vector<Case> cases{
      {"/exact.png", 200, fitting, true},
      {"/over.png", 200, iconPngOfSize(2'097'153), false},
      {"/edge.png", 299, small, true},
      {"/missing.png", 404, small, false},
      {"/page.html", 200, "<html>not an image</html>", false},
  };
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    server_.reply(c.path, LoopbackServer::Reply{c.status, c.body, "image/png"});
    const std::string address = server_.url(c.path);
    const QImage image = fetch(address);
    const auto file = folder_ / iconKeyOf(address);
    EXPECT_EQ(image.isNull(), !c.kept) << c.path;
    if (c.kept) {
      EXPECT_EQ(readFile(file), c.body) << c.path;
      kept.push_back(iconKeyOf(address));
    }
  }
  std::sort(kept.begin(), kept.end());
  // Comparing the whole listing also catches stray files, not just missing ones.
  EXPECT_EQ(files(), kept) << "nothing else written, no temporaries left";
  for (const auto& name : kept) {
    EXPECT_EQ(name.size(), 64u);
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
  }
}

TEST_F(ImageCacheTest, OtherSchemesAreNeverFetchedNorFollowedTo) {
  const auto local = root_ / "local.png";
  std::ofstream(local, std::ios::binary) << iconEncoded(iconPicture(4, 4), "PNG");
  const std::string localAddress = "file://" + local.string();
  // Redirects an HTTP address to a local file that holds a good image, so a null result can only
  // mean the redirect was refused.
  server_.server().Get("/moved", [&](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    response.status = 302;
    response.set_header("Location", localAddress);
  });
  EXPECT_TRUE(fetch(server_.url("/moved")).isNull());
  EXPECT_TRUE(fetch(localAddress).isNull());
  EXPECT_TRUE(files().empty());
  // The one request is for /moved; the file address given directly never reaches the server.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The address is hashed as it is spelled, so a trailing slash makes a different key and a second
// download. Three fetches of two addresses therefore cost two requests.
TEST_F(ImageCacheTest, EachSpellingIsItsOwnFileAndAKnownAddressIsNotFetchedAgain) {
  server_.reply("/icon",
                LoopbackServer::Reply{200, iconEncoded(iconPicture(8, 8, Qt::red), "PNG")});
  server_.reply("/icon/",
                LoopbackServer::Reply{200, iconEncoded(iconPicture(8, 8, Qt::blue), "PNG")});
  const std::string bare = server_.url("/icon");
  const std::string slashed = server_.url("/icon/");
  EXPECT_EQ(fetch(bare).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(fetch(slashed).pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(fetch(bare).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_FALSE(cache_->memoryImage(bare).isNull());
  auto expected = std::vector<std::string>{iconKeyOf(bare), iconKeyOf(slashed)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(server_.requests().size(), 2u);

  // The next run starts with an empty memory and reads the folder.
  cache_ = make();
  EXPECT_TRUE(cache_->memoryImage(bare).isNull());
  EXPECT_EQ(fetch(bare).pixelColor(0, 0), QColor(Qt::red));
  // Still two requests: the image came from the folder file, not from the server.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(ImageCacheTest, GarbageInTheCacheFileIsReplacedByTheNextDownload) {
  const std::string body = iconEncoded(iconPicture(12, 10), "PNG");
  server_.reply("/icon.png", LoopbackServer::Reply{200, body, "image/png"});
  const std::string address = server_.url("/icon.png");
  // The file exists under the right key but does not decode, so the load must go on to the server
  // and then overwrite it with the good body.
  writeFileAtomically(folder_ / iconKeyOf(address), "garbage, not an image");
  EXPECT_EQ(fetch(address).size(), QSize(12, 10));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(readFile(folder_ / iconKeyOf(address)), body);
}

TEST_F(ImageCacheTest, AReplyStalledPastTheNoDataLimitGivesNoImage) {
  // The first limit, ten minutes, bounds the whole request and the second, 200 ms, the time
  // without data. Only the second can end this load in reasonable time.
  cache_ = make(HttpRequestLimits{std::chrono::minutes(10), std::chrono::milliseconds(200),
                                  ImageCache::downloadLimits.maxBodyBytes});
  stallOn("/stalled.png");
  EXPECT_TRUE(fetch(server_.url("/stalled.png")).isNull());
  EXPECT_TRUE(files().empty());
}

TEST_F(ImageCacheTest, ACancelledLoadOrAGoneCacheStopsItsDownloadAndDropsTheAnswer) {
  // Without a stop these would wait for ten minutes.
  cache_ = make(HttpRequestLimits{std::chrono::minutes(10), std::nullopt,
                                  ImageCache::downloadLimits.maxBodyBytes});
  stallOn("/stalled.png");
  int answers = 0;
  auto first = cache_->load(server_.url("/stalled.png"), [&](QImage) { ++answers; });
  // Waits until the server has the request, so that cancel() meets a running download and not one
  // still to start.
  ASSERT_TRUE(server_.waitForRequests(1));
  EXPECT_TRUE(first.pending());
  first.cancel();
  // Returns only if the cancelled download has really stopped, since the server is still holding
  // its reply.
  cache_->waitForLoads();
  auto second = cache_->load(server_.url("/stalled.png"), [&](QImage) { ++answers; });
  ASSERT_TRUE(server_.waitForRequests(2));
  // The second load is left running, so destroying the cache has to stop it. Running the
  // dispatcher afterwards would deliver any answer that had been queued in spite of that.
  cache_.reset();
  dispatcher_.runPending();
  EXPECT_EQ(answers, 0);
}

// A one-bit PNG: a few kilobytes however many pixels it claims.
std::string iconHugePng(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.fill(1);
  return iconEncoded(image, "PNG");
}

// Qt's PNG reader holds the whole source on the way to a smaller size, so the largest PNG that
// decodes is the one the decoders' allocation limit leaves room for.
TEST_F(ImageCacheTest, AHugeIconIsDecodedOnlyAtTheLargestDrawnSize) {
  const std::string body = iconHugePng(2800, 2800);
  ASSERT_LT(body.size(), 16'384u);
  server_.reply("/huge.png", LoopbackServer::Reply{200, body, "image/png"});
  const std::string address = server_.url("/huge.png");
  const QImage image = fetch(address);
  EXPECT_EQ(image.size(), QSize(160, 160));
  EXPECT_EQ(cache_->memoryImage(address).size(), QSize(160, 160));
  // The folder keeps the body as it was sent, not the reduced picture, so a later run has to apply
  // the same reduction when it reads the file.
  EXPECT_EQ(readFile(folder_ / iconKeyOf(address)), body);

  // The next run reads it from the folder the same way; a wide one keeps its shape.
  cache_ = make();
  EXPECT_EQ(fetch(address).size(), QSize(160, 160));
  writeFileAtomically(folder_ / iconKeyOf("https://icons.example/wide.png"),
                      iconHugePng(4000, 1000));
  // The longer side sets the scale: 4000 / 25 = 160 and 1000 / 25 = 40. The file was put in the
  // folder beforehand, so the request count stays at one.
  EXPECT_EQ(fetch("https://icons.example/wide.png").size(), QSize(160, 40));
  EXPECT_EQ(server_.requests().size(), 1u);
}

// Covers both ways a too large picture can arrive: a download is never written to the folder, and
// a file already there is deleted.
TEST_F(ImageCacheTest, AnIconPastTheBoundIsRefusedAndItsCachedFileRemoved) {
  const std::string body = iconHugePng(9000, 9000);
  server_.reply("/vast.png", LoopbackServer::Reply{200, body, "image/png"});
  const std::string address = server_.url("/vast.png");
  EXPECT_TRUE(fetch(address).isNull());
  EXPECT_TRUE(files().empty());

  // Kept by an earlier version: not decoded, and gone, so no later start decodes it again.
  const std::string cachedAddress = "https://icons.example/vast.png";
  writeFileAtomically(folder_ / iconKeyOf(cachedAddress), body);
  EXPECT_TRUE(fetch(cachedAddress).isNull());
  EXPECT_TRUE(files().empty());
  // Garbage is no bound failure: it stays for the next good download to replace.
  writeFileAtomically(folder_ / iconKeyOf(cachedAddress), "garbage");
  // Names under .example are reserved and do not resolve, so no download can replace the garbage
  // and the file stays as it was.
  EXPECT_TRUE(fetch(cachedAddress).isNull());
  EXPECT_EQ(files(), std::vector<std::string>{iconKeyOf(cachedAddress)});
}

// A one-bit TIFF, LZW-compressed: a few kilobytes however many pixels it claims. Qt's TIFF reader
// cannot decode at a smaller size; asked for one, it decodes the whole source first.
std::string iconTiff(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.fill(0);
  for (int y = 0; y < height; y += 64) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, 1);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  // For Qt's TIFF writer 1 means LZW. Uncompressed, 5600 × 5600 one-bit pixels would take
  // 3,920,000 bytes, far over the size the test below allows.
  writer.setCompression(1);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes.toStdString();
}

TEST_F(ImageCacheTest, AFormatThatCannotDecodeSmallerIsDecodedOnlyWhileItsSourceIsSmall) {
  struct Case {
    QSize source;
    QSize decoded;  // 0 × 0: refused before decoding
  };
  // The limit is 1024 on a side: 1025 × 64 is refused although it has few pixels, while 1024 × 512
  // is accepted and shrunk by 6.4 to 160 × 80. A picture already within 160 keeps its size and is
  // not enlarged.
  const std::vector<Case> cases{
      {{5600, 5600}, {0, 0}},
      {{1025, 64}, {0, 0}},
      {{1024, 512}, {160, 80}},
      {{100, 50}, {100, 50}},
  };
  for (const auto& testCase : cases) {
    const std::string bytes = iconTiff(testCase.source.width(), testCase.source.height());
    ASSERT_LT(bytes.size(), 131'072u) << "a small file";
    bool tooLarge = false;
    // Calls the decoder directly, without folder or server. The flag separates a refusal for size
    // from bytes that simply do not decode, and it must stay false for every accepted picture.
    const QImage image = ImageCache::decodedIcon(bytes, &tooLarge);
    EXPECT_EQ(image.size(), testCase.decoded) << testCase.source.width();
    EXPECT_EQ(tooLarge, testCase.decoded.isNull()) << testCase.source.width();
  }
  // The decoders' own limit holds for whatever header lied about its size.
  EXPECT_LE(QImageReader::allocationLimit(), ImageCache::decoderAllocationLimitMiB);
}

// A picture read outside the cache (the account picture), maybe before any icon, is held to the
// same limit once the application's start-up has set it: 6000 × 4000 pixels of 32 bits take
// 92 MiB, under Qt's own default of 128 MiB.
TEST_F(ImageCacheTest, TheDecodersLimitHoldsForEveryImageFromTheStart) {
  const auto solidPng = [](int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return iconEncoded(image, "PNG");
  };
  const std::string vast = solidPng(6000, 4000);
  const std::string portrait = solidPng(1024, 1024);
  // The limit belongs to the whole process and an earlier test may have lowered it already.
  // Raising it first makes sure that limitDecoders() is what brings it down.
  QImageReader::setAllocationLimit(128);  // as a process starts
  ImageCache::limitDecoders();            // the application's start-up, first of all
  EXPECT_EQ(QImageReader::allocationLimit(), ImageCache::decoderAllocationLimitMiB);
  // Decodes with plain QImage and not through the cache, to show that the limit reaches code that
  // knows nothing of icons.
  const auto decoded = [](const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
  };
  EXPECT_TRUE(decoded(vast).isNull());
  // A 1024 × 1024 picture of 32 bits takes 4 MiB, so ordinary pictures must still fit under the
  // lowered limit.
  EXPECT_EQ(decoded(portrait).size(), QSize(1024, 1024));
}

TEST_F(ImageCacheTest, AVastTiffInTheCacheIsRefusedAndRemovedAtTheNextStart) {
  const std::string address = "https://icons.example/vast.tiff";
  // Both sides are over the 1024 allowed for a format that cannot decode smaller. The file is
  // written before the new cache is made, as if left by a previous run.
  writeFileAtomically(folder_ / iconKeyOf(address), iconTiff(5600, 5600));
  cache_ = make();
  EXPECT_TRUE(fetch(address).isNull());
  EXPECT_TRUE(files().empty()) << "no later start reads it again";
}

TEST_F(ImageCacheTest, MemoryKeepsTheMostRecentlyUsedIconsWithinItsBudget) {
  // 64 × 64 pixels of 4 bytes are 16,384 bytes, so the budget of 32,768 holds exactly two icons
  // and a third has to push one out.
  const std::size_t oneIcon = std::size_t(iconPicture(64, 64).sizeInBytes());
  cache_ = make(ImageCache::downloadLimits, 2 * oneIcon);
  std::vector<std::string> addresses;
  for (const char* name : {"a", "b", "c"}) {
    addresses.push_back(std::string("https://icons.example/") + name);
    writeFileAtomically(folder_ / iconKeyOf(addresses.back()),
                        iconEncoded(iconPicture(64, 64), "PNG"));
  }
  EXPECT_FALSE(fetch(addresses[0]).isNull());
  EXPECT_FALSE(fetch(addresses[1]).isNull());
  // Looking an icon up in memory counts as using it. The order of use becomes b, a, so loading c
  // drops b, where dropping by age of loading would have dropped a.
  EXPECT_FALSE(cache_->memoryImage(addresses[0]).isNull());  // now used after b
  EXPECT_FALSE(fetch(addresses[2]).isNull());
  EXPECT_LE(cache_->memoryBytes(), 2 * oneIcon);
  EXPECT_FALSE(cache_->memoryImage(addresses[0]).isNull());
  EXPECT_TRUE(cache_->memoryImage(addresses[1]).isNull());
  EXPECT_FALSE(cache_->memoryImage(addresses[2]).isNull());
  // Dropped from memory only: the folder still has it.
  EXPECT_FALSE(fetch(addresses[1]).isNull());
}

TEST_F(ImageCacheTest, PackIconsAreTheCachedImagesAsPng) {
  const std::string address = "https://icons.example/logo.jpg";
  writeFileAtomically(folder_ / iconKeyOf(address), iconEncoded(iconPicture(40, 24), "JPEG"));
  CachedIconPngSource icons(*cache_);
  // The PNG comes back directly: nothing here runs the dispatcher, unlike in fetch().
  const auto png = icons.png(address);
  ASSERT_TRUE(png);
  // Checks the signature, since the cached file is a JPEG and passing its bytes on unchanged would
  // be wrong.
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  QImage image;
  EXPECT_TRUE(image.loadFromData(QByteArray::fromStdString(*png), "PNG"));
  EXPECT_EQ(image.size(), QSize(40, 24));

  server_.reply("/gone.png", LoopbackServer::Reply{404, "", "text/plain"});
  // A failed load gives no value at all, not an empty string.
  EXPECT_EQ(icons.png(server_.url("/gone.png")), std::nullopt);
}

}  // namespace
}  // namespace varno::testing
