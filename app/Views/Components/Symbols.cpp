/*
 * Turns a symbol name and a tint into a QIcon by looking the name up in a fixed table, fetching
 * the theme icon it names and recolouring it at four sizes. icon() is the way in: it resolves a
 * colour role if given one, answers from a process-wide cache when it can, and otherwise calls
 * draw(). Names without an entry, and theme icons that yield no pixmap, become a dashed outline
 * instead. installIconTheme() sets where theme icons are searched for and empties the cache, so
 * call it before asking for icons; those handed out earlier keep their old drawing.
 */
#include "Views/Components/Symbols.hpp"

#include <QPainter>
#include <QPixmap>
#include <array>
#include <map>
#include <string>
#include <utility>

namespace varno {
namespace {

// The size is deduced, so adding a symbol touches only its own line.
constexpr auto kSymbols = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"server.rack", "network-server-symbolic"},
    {"square.stack.3d.up", "view-app-grid-symbolic"},
    {"lightbulb", "emoji-objects-symbolic"},
    {"lightbulb.fill", "emoji-objects-symbolic"},
    {"square.stack.3d.up.fill", "view-app-grid-symbolic"},
    {"arrow.up.circle.fill", "software-update-available-symbolic"},
    {"chevron.backward", "go-previous-symbolic"},
    {"ellipsis.circle", "view-more-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"doc.text.fill", "x-office-document-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"square.and.arrow.up.on.square", "emblem-documents-symbolic"},
    {"key.fill", "dialog-password-symbolic"},
    {"chart.bar.xaxis", "view-continuous-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"trash.fill", "user-trash-full-symbolic"},
    {"xmark.bin", "edit-delete-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"wifi.exclamationmark", "network-wireless-no-route-symbolic"},
    {"cloud", "weather-overcast-symbolic"},
    {"sidebar.right", "sidebar-show-right-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"xmark.octagon", "dialog-error-symbolic"},
    {"plus", "list-add-symbolic"},
    {"minus", "list-remove-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"list.bullet", "view-list-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"lock.shield", "channel-secure-symbolic"},
    {"wrench.and.screwdriver", "preferences-other-symbolic"},
    {"folder", "folder-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"star", "non-starred-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"shippingbox", "package-x-generic-symbolic"},
    {"bolt", "power-profile-performance-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
    {"arrow.down.right.and.arrow.up.left", "view-restore-symbolic"},
    {"link", "insert-link-symbolic"},
    {"key", "dialog-password-symbolic"},
    {"xmark.octagon.fill", "dialog-error-symbolic"},
    {"gauge.with.dots.needle.50percent", "power-profile-balanced-symbolic"},
    {"sparkles", "starred-symbolic"},
    {"brain.head.profile", "avatar-default-symbolic"},
    {"cursorarrow.rays", "input-mouse-symbolic"},
    {"chevron.left.forwardslash.chevron.right", "utilities-terminal-symbolic"},
    {"wind", "weather-windy-symbolic"},
    {"curlybraces", "text-x-generic-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"line.3.horizontal.decrease.circle", "view-sort-descending-symbolic"},
    {"arrow.up.forward.app", "send-to-symbolic"},
    {"square.and.arrow.up", "document-send-symbolic"},
    {"chevron.up.chevron.down", "pan-up-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"exclamationmark.bubble", "chat-message-new-symbolic"},
    {"checkmark.shield.fill", "security-high-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"key.horizontal.fill", "dialog-password-symbolic"},
    {"checkmark.seal.fill", "security-high-symbolic"},
    {"paperclip", "mail-attachment-symbolic"},
    {"eye.slash.fill", "view-conceal-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"hand.raised.fill", "action-unavailable-symbolic"},
    {"questionmark.circle", "dialog-question-symbolic"},
    {"shield.slash.fill", "security-low-symbolic"},
    {"exclamationmark.shield", "security-medium-symbolic"},
    {"cloud.fill", "weather-overcast-symbolic"},
    {"shippingbox.fill", "package-x-generic-symbolic"},
    {"bolt.circle", "power-profile-performance-symbolic"},
    {"circle.dashed", "radio-symbolic"},
    {"square.on.square.dashed", "edit-copy-symbolic"},
    {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
    {"play", "media-playback-start-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"sparkle.magnifyingglass", "system-search-symbolic"},
    {"lock.shield.fill", "changes-prevent-symbolic"},
    {"lock.slash", "changes-allow-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"arrow.right", "go-next-symbolic"},
    {"lock.open.fill", "changes-allow-symbolic"},
    {"wand.and.stars", "starred-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"circle", "radio-symbolic"},
    {"gearshape.2.fill", "emblem-system-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"info.circle.fill", "dialog-information-symbolic"},
    {"doc.on.clipboard", "edit-paste-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"minus.circle", "list-remove-symbolic"},
    {"number", "accessories-calculator-symbolic"},
    {"arrow.up.circle", "software-update-available-symbolic"},
    {"slider.horizontal.3", "preferences-other-symbolic"},
    {"exclamationmark.shield.fill", "security-low-symbolic"},
    {"arrow.down.circle", "document-save-symbolic"},
    {"externaldrive", "drive-harddisk-symbolic"},
    {"externaldrive.badge.xmark", "action-unavailable-symbolic"},
    {"arrow.up.to.line", "go-top-symbolic"},
    {"tray", "folder-open-symbolic"},
    {"clock.badge.checkmark", "document-open-recent-symbolic"},
    {"shippingbox.and.arrow.backward", "document-save-as-symbolic"},
    {"shippingbox.and.arrow.forward", "document-open-symbolic"},
    {"doc.questionmark", "dialog-question-symbolic"},
    {"square.and.arrow.down.fill", "document-save-symbolic"},
    {"clock.arrow.circlepath", "document-revert-symbolic"},
});

// Recolours one rendering of an icon. The shape comes from the alpha channel alone and the colours
// the theme drew are thrown away, so this suits single-colour symbolic icons. A null pixmap is
// handed back as it is, which tells draw() to use the placeholder.
QPixmap tinted(const QIcon& source, int size, const QColor& tint) {
  QPixmap pixmap = source.pixmap(size, size);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  // SourceIn lays the tint down in proportion to the alpha already there, so an edge pixel at 0.5
  // under a tint at 0.74 ends at 0.37. The default mode would fill the whole square.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), tint);
  return pixmap;
}

QPixmap placeholder(int size, const QColor& tint) {
  QPixmap pixmap(size, size);
  // A new QPixmap has undefined contents, so it must be cleared before the outline is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(tint, 1.5, Qt::DashLine));
  // The inset leaves room for the pen: at size 16 the rectangle runs from 1.5 to 14.5, and half of
  // the 1.5 wide pen reaches to 0.75 from the edge.
  painter.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 3, 3);
  return pixmap;
}

// The icons made so far, by symbol and tint. Drawing one tints four renderings of its SVG, and a
// window asks for the same few again and again (a mark on every row, a button in every
// section); QIcon is shared, so each asker gets the same one. Main thread only, as pixmaps are.
using IconKey = std::pair<std::string, quint64>;
// The map is built on first use and shared by reference, so a change made by one caller is seen by
// the next.
std::map<IconKey, QIcon>& madeIcons() {
  static std::map<IconKey, QIcon> icons;
  return icons;
}

// Tints that change without end (a colour in an animation) would grow the cache without end.
constexpr std::size_t kMadeIconsLimit = 512;

}  // namespace

void Symbols::installIconTheme() {
  // What was made before came from the icon search as it was.
  madeIcons().clear();
  // The existing paths stay first and a folder is added only when absent, so calling this again
  // doesn't lengthen the list.
  QStringList paths = QIcon::themeSearchPaths();
  for (const auto* folder : {"/usr/share/icons", "/usr/local/share/icons"}) {
    if (!paths.contains(QString::fromLatin1(folder))) paths << QString::fromLatin1(folder);
  }
  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// Scans the table from the top and returns at the first match, so the order of entries counts if a
// name is listed twice. The scan is linear, but icon() reaches it only on a cache miss. The length
// is passed along because a string_view need not end in a null.
QString Symbols::themeName(std::string_view name) {
  for (const auto& [symbol, theme] : kSymbols) {
    if (symbol == name) return QString::fromUtf8(theme.data(), static_cast<int>(theme.size()));
  }
  return {};
}

// Tells whether the table has an entry, not whether the installed theme has that icon; a mapped
// name can still draw as a placeholder.
bool Symbols::isMapped(std::string_view name) { return !themeName(name).isEmpty(); }

// The views point at string literals, so they stay valid for the whole run.
std::vector<std::string_view> Symbols::mappedNames() {
  std::vector<std::string_view> names;
  for (const auto& entry : kSymbols) names.push_back(entry.first);
  return names;
}

// The role becomes a concrete colour at the time of the call. An icon already handed out doesn't
// follow a later Theme::apply(), so a widget that keeps one has to ask again after the appearance
// or accent changes.
QIcon Symbols::icon(std::string_view name, ColorRole role) {
  return icon(name, Theme::color(role));
}

QIcon Symbols::icon(std::string_view name, const QColor& tint) {
  auto& made = madeIcons();
  // The key holds the tint's alpha as well as its colour, so the same symbol at two opacities
  // makes two entries.
  IconKey key{std::string(name), quint64(tint.rgba64())};
  if (const auto found = made.find(key); found != made.end()) return found->second;
  // The limit is checked only after a miss, so a full cache still serves its hits. With 512
  // entries the next new icon empties the whole map and is then its only entry; icons already
  // given out live on through QIcon's shared data.
  if (made.size() >= kMadeIconsLimit) made.clear();
  const QIcon result = draw(name, tint);
  made.emplace(std::move(key), result);
  return result;
}

// An unmapped name skips the theme search and leaves the source null. Each size is then decided by
// itself, so the result always holds four pixmaps, whether tinted renderings or placeholders.
QIcon Symbols::draw(std::string_view name, const QColor& tint) {
  const QString theme = themeName(name);
  const QIcon source = theme.isEmpty() ? QIcon() : QIcon::fromTheme(theme);
  QIcon result;
  for (const int size : {16, 24, 32, 48}) {
    QPixmap pixmap = source.isNull() ? QPixmap() : tinted(source, size, tint);
    result.addPixmap(pixmap.isNull() ? placeholder(size, tint) : pixmap);
  }
  return result;
}

}  // namespace varno
