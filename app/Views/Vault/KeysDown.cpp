#include "Views/Vault/KeysDown.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace varno {

std::vector<int> keysDownNow() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return {};
  const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> reply(
      xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
  if (!reply) return {};
  // One bit per key code, the lowest bit of the first byte for code 0.
  std::vector<int> codes;
  for (int byte = 0; byte < 32; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      if (reply->keys[byte] & (1u << bit)) codes.push_back(byte * 8 + bit);
    }
  }
  return codes;
}

}  // namespace varno
