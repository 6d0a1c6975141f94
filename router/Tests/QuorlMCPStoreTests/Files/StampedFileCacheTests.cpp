#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/StampedFileCache.hpp"
#include "StoreTestFixture.hpp"

namespace varno::testing {
namespace {

class StampedFileCacheTest : public StoreTest {
 protected:
  StampedFileCacheTest() { std::filesystem::create_directories(root()); }

  // The file's text with a count of the decodes it took; "bad" does not decode.
  std::shared_ptr<const std::string> read(StampedFileCache<std::string>& cache) {
    return cache.read(file_, [&](std::string&& bytes) {
      ++decodes_;
      if (bytes == "bad") throw std::runtime_error("undecodable");
      return std::move(bytes);
    });
  }
  void overwriteInPlace(const std::string& text) const {
    std::fstream(file_, std::ios::in | std::ios::out | std::ios::binary) << text;
  }

  const std::filesystem::path file_ = root() / "file.json";
  int decodes_ = 0;
};

// A clock far ahead: every stamp counts as settled, so only a changed stamp reads again.
TEST_F(StampedFileCacheTest, ASettledUnchangedFileIsDecodedOnceAndEveryChangeIsSeen) {
  StampedFileCache<std::string> cache([] { return realtimeNowNs() + 3'600'000'000'000; });
  EXPECT_EQ(read(cache), nullptr);
  writeFileAtomically(file_, "one");
  EXPECT_EQ(*read(cache), "one");
  EXPECT_EQ(*read(cache), "one");
  EXPECT_EQ(decodes_, 1);

  writeFileAtomically(file_, "two");  // another file at the path
  EXPECT_EQ(*read(cache), "two");
  writeFileAtomically(file_, "bad");
  EXPECT_THROW(read(cache), std::runtime_error);
  EXPECT_THROW(read(cache), std::runtime_error);  // failures are never kept
  writeFileAtomically(file_, "longer");
  EXPECT_EQ(*read(cache), "longer");
  std::filesystem::remove(file_);
  EXPECT_EQ(read(cache), nullptr);
  EXPECT_EQ(decodes_, 5);
}

// A listing forgets the files it did not read, so a store whose files come and go never leaves
// the cache holding the ones that went; a listing that overlaps a later one never drops what the
// later one read.
TEST_F(StampedFileCacheTest, AListingDropsTheFilesItDidNotRead) {
  StampedFileCache<std::string> cache;
  const auto decode = [](std::string&& bytes) { return std::move(bytes); };
  const std::filesystem::path other = root() / "other.json";
  writeFileAtomically(file_, "kept");
  writeFileAtomically(other, "gone");

  const auto first = cache.beginListing();
  cache.read(file_, decode, first);
  cache.read(other, decode, first);
  cache.dropUnread(first);
  EXPECT_EQ(cache.size(), 2u);

  const auto earlier = cache.beginListing();
  const auto later = cache.beginListing();
  cache.read(file_, decode, later);
  cache.read(other, decode, earlier);
  cache.dropUnread(later);
  EXPECT_EQ(cache.size(), 1u);
  cache.dropUnread(earlier);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(*cache.read(file_, decode), "kept");
}

// With the real clock a file changed just now may keep its stamp through a rewrite in the same
// tick, so it is read again each time until its stamp has settled.
TEST_F(StampedFileCacheTest, AFreshlyWrittenFileIsReadAgainUntilItsStampSettles) {
  StampedFileCache<std::string> cache;
  writeFileAtomically(file_, "aaaa");
  EXPECT_EQ(*read(cache), "aaaa");
  overwriteInPlace("bbbb");
  EXPECT_EQ(*read(cache), "bbbb");
  overwriteInPlace("cccc");
  EXPECT_EQ(*read(cache), "cccc");
  EXPECT_EQ(*read(cache), "cccc");
  EXPECT_EQ(decodes_, 4);
}

// Times in whole seconds come from a file system that keeps no finer ones, which a rewrite in
// the same second does not change: they settle a second later. Times with a fraction change
// with every tick of the kernel's clock: they settle once that tick is surely past, so a file
// just written is not read again at every look for a whole second.
TEST(FileStamp, SettlesOnceBothTimesLieFurtherBackThanTheirFileSystemsTick) {
  const std::int64_t now = 10'000'000'000;
  const std::int64_t fine = FileStamp::kFineSettleNs;
  struct Case {
    std::int64_t modified;
    std::int64_t changed;
    bool settled;
  };
  for (const Case& c : {Case{now - 2'000'000'000, now - 2'000'000'000, true},
                        Case{now - 2'000'000'000, now - 10'000'000, false},
                        Case{now + 5'000'000'000, now - 2'000'000'000, false},
                        // Whole seconds: a second back, not less.
                        Case{now - 1'000'000'000, now - 1'000'000'000, false},
                        Case{now - 2'000'000'000, now - 1'000'000'000, false},
                        // A fraction: the fine tick back, not less.
                        Case{now - fine - 1'001, now - fine - 7, true},
                        Case{now - fine - 1'001, now - fine + 7, false},
                        Case{now - 999'999'999, now - 999'999'999, true}}) {
    FileStamp stamp;
    stamp.modifiedNs = c.modified;
    stamp.changedNs = c.changed;
    EXPECT_EQ(stamp.settledAt(now), c.settled) << c.modified << " " << c.changed;
  }
}

// A burst of looks at a file just written reads it while its stamp may still hide a change,
// and once more when it has settled; never again at every look. A change made meanwhile, in
// the same second, is seen at the next look.
TEST_F(StampedFileCacheTest, AFreshFileIsReadAgainOnceWhenItSettlesAndAChangeInTheSameSecondShows) {
  std::int64_t now = 0;
  StampedFileCache<std::string> cache([&now] { return now; });
  writeFileAtomically(file_, "aaaa");
  const FileStamp written = *FileStamp::ofPath(file_);
  ASSERT_NE(written.changedNs % 1'000'000'000, 0) << "the test's folder keeps fractions";
  now = written.changedNs;
  EXPECT_EQ(*read(cache), "aaaa");
  EXPECT_EQ(*read(cache), "aaaa");
  EXPECT_EQ(decodes_, 2) << "not settled: read at each look";

  overwriteInPlace("bbbb");  // within the same second, the same size
  EXPECT_EQ(*read(cache), "bbbb");
  const FileStamp changed = *FileStamp::ofPath(file_);
  now = std::max(changed.changedNs, changed.modifiedNs) + FileStamp::kFineSettleNs + 1;
  for (int look = 0; look < 10; ++look) EXPECT_EQ(*read(cache), "bbbb");
  EXPECT_EQ(decodes_, 4) << "once more when settled, then never";
}

}  // namespace
}  // namespace varno::testing
