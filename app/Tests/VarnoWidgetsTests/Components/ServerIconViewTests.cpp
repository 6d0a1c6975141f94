/*
 * Checks when a server icon view asks the image cache for its picture and what it shows before,
 * during and after the load. The fixture writes small PNG files into the cache's folder under the
 * keys of their addresses, so a load finds them on disk. Answers arrive through a manual
 * dispatcher, so nothing lands until drain() is called, and a test can look at the waiting state
 * first.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "Managers/Network/CurlHttpGet.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Components/Icons/ImageCache.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorHeaders.hpp"

namespace varno::testing {
namespace {

// Icons that are already in the cache's folder, so nothing goes to the network.
class ServerIconViewTest : public TemporaryHomeTest {
 protected:
  std::string cachedIcon(const std::string& address, QColor colour) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Written past the cache, straight to disk: the cache object has not seen the image yet, so a
    // view showing it still has to go through a load.
    writeFileAtomically(cache_.folder() / ImageCache::key(address), bytes.toStdString());
    return address;
  }

  void drain() {
    // The loads have to finish first, because their answers are what runPending then delivers. The
    // other way round, a late answer would stay in the queue.
    cache_.waitForLoads();
    dispatcher_.runPending();
  }

  ManualDispatcher dispatcher_;
  CurlHttpGet http_;
  // Declared last because it is built from the dispatcher and the HTTP getter. Members are
  // destroyed in reverse order, so both outlive the cache.
  ImageCache cache_{root_ / "icon-cache", http_, dispatcher_};
};

TEST_F(ServerIconViewTest, WithoutAnAddressItNeverAsksAndShowsTheFullSymbol) {
  // Covers no address with a cache, and no cache at all. Both count as resolved from the start.
  for (ImageCache* cache : {&cache_, static_cast<ImageCache*>(nullptr)}) {
    ServerIconView view(cache, std::nullopt, "server.rack", 28);
    view.show();
    EXPECT_FALSE(cache_.isLoading());
    EXPECT_TRUE(view.resolved());
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(view.symbolOpacity(), 1.0);
    EXPECT_EQ(view.size(), QSize(28, 28));
  }
}

TEST_F(ServerIconViewTest, LoadsWhenShownAndAChangedAddressDropsTheOldImageAtOnce) {
  const auto red = cachedIcon("https://icons.example/red.png", Qt::red);
  const auto blue = cachedIcon("https://icons.example/blue.png", Qt::blue);
  ServerIconView view(&cache_, red, "server.rack", 32);
  EXPECT_FALSE(cache_.isLoading()) << "nothing loads before the view is shown";
  view.show();
  EXPECT_EQ(view.symbolOpacity(), ServerIconView::fadedOpacity);
  drain();
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::red));

  view.setUrl(blue);
  // Checked before drain(): the red image must not stand in for the new address while blue is
  // loading.
  EXPECT_TRUE(view.image().isNull());
  EXPECT_FALSE(view.resolved());
  EXPECT_EQ(view.symbolOpacity(), ServerIconView::fadedOpacity);
  drain();
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));

  // An address nothing can be had for ends on the full symbol.
  view.setUrl("file:///nowhere.png");
  drain();
  // Resolved means that the answer is in, not that there is an image. This is what turns the faded
  // symbol into the full one.
  EXPECT_TRUE(view.resolved());
  EXPECT_TRUE(view.image().isNull());
  EXPECT_EQ(view.symbolOpacity(), 1.0);
}

TEST_F(ServerIconViewTest, AnAnswerForAnEarlierAddressNeverLands) {
  const auto red = cachedIcon("https://icons.example/red.png", Qt::red);
  const auto blue = cachedIcon("https://icons.example/blue.png", Qt::blue);
  ASSERT_FALSE(cache_.image(blue).isNull());  // in memory: shown without waiting
  ServerIconView view(&cache_, red, "server.rack", 32);
  view.show();
  // The load for red is already under way, while blue comes from memory and shows at once. The
  // drain then delivers the answer for red, which the view must drop because its address has
  // changed.
  view.setUrl(blue);
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));
  drain();
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(ServerIconViewTest, TheIconHeaderShowsTheImageOnceTheDispatcherDrains) {
  const auto red = cachedIcon("https://icons.example/red.png", Qt::red);
  InspectorIconHeader header(&cache_, red, "server.rack", QStringLiteral("Filesystem"),
                             std::nullopt, 32);
  header.show();
  // The header passes its cache and address to its icon view, so here too the image waits for the
  // dispatcher.
  EXPECT_TRUE(header.iconView()->image().isNull());
  drain();
  EXPECT_EQ(header.iconView()->image().pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(header.iconView()->size(), QSize(32, 32));
}

}  // namespace
}  // namespace varno::testing
