#!/usr/bin/env bash
# Installs what building and testing Varno needs on Debian 12, and only what is missing, so it
# can run before every build: when everything is present it does nothing and returns at once.
#   - Debian packages through apt-get (as root, or through sudo);
#   - the pinned test peers in tests/peers (npm ci), when node_modules is missing or stale.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
peers_dir="$repo_root/tests/peers"

# Packages checked by their dpkg status.
packages=(
  g++
  cmake
  ninja-build
  pkg-config
  nlohmann-json3-dev
  libcurl4-openssl-dev
  libssl-dev
  libicu-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libcpp-httplib-dev
  zsh
  python3
  ccache
  lld
  # The desktop application (Qt 6 Widgets), its icons and fonts.
  qt6-base-dev
  qt6-svg-dev
  # The keyboard's state for the approval panel (X11), on the toolkit's connection.
  libxcb1-dev
  adwaita-icon-theme
  # Server icons in WebP and the other formats Qt's base image readers lack.
  qt6-image-formats-plugins
  fonts-dejavu-core
  # Packs (ZIP), the vault (Secret Service; tests run a private keyring), TOML client files.
  libzip-dev
  libsecret-1-dev
  gnome-keyring
  libsecret-tools
  dbus-daemon
  dbus-bin
  libtomlplusplus-dev
)

is_installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == "installed" ]]
}

missing=()
for package in "${packages[@]}"; do
  is_installed "$package" || missing+=("$package")
done
# Node.js and npm may come from elsewhere than Debian (npm is bundled with some Node.js
# builds, and Debian's npm package would conflict with those), so their commands decide.
if ! is_installed nodejs && ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}" >&2
  if [[ "$(id -u)" -eq 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "setup: need root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# npm writes node_modules/.package-lock.json last, so it is missing after an install that
# did not finish; test -nt is also true when the second file does not exist.
installed_lock="$peers_dir/node_modules/.package-lock.json"
if [[ "$peers_dir/package-lock.json" -nt "$installed_lock" ||
  "$peers_dir/package.json" -nt "$installed_lock" ]]; then
  echo "setup: installing the test peers (npm ci in tests/peers)" >&2
  (cd "$peers_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
