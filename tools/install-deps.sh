#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then the front end's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libxcb1-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev brotli nlohmann-json3-dev
  libgtest-dev libgmock-dev
  xvfb xauth openbox webkit2gtk-driver xdotool wmctrl x11-utils
  chromium fonts-dejavu-core
  openssl ca-certificates
  libicu-dev minisign desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools (Vite 8) need Node.js ^20.19.0 or >=22.12.0; Debian 12's own nodejs is 18. When the node
# on the path is too old, a pinned Node.js and npm come from the npm registry (node-linux-<arch> carries the
# official binary) into .tools/node, which the Makefile puts first on the path.
source tools/node-env.sh
ensure_node

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.lock-stamp
if [ -f package-lock.json ]; then
  sum=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    npm ci --no-audit --no-fund
    echo "$sum" >"$stamp"
  fi
fi
