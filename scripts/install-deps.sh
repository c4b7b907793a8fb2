#!/usr/bin/env bash
# Installs the Debian packages that building and running (`install-deps.sh run`) or also testing (no
# argument) need, but only those missing, so a second run costs one dpkg query.
set -euo pipefail

# What building and running the program needs.
packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libzip-dev libbrotli-dev libre2-dev libicu-dev libfmt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-wqy-microhei xterm
)
# What the tests add: their libraries, the sanitizer tree's compiler, the browser and the display they
# drive, and the programs they start. `install-deps.sh run` leaves these out.
if [ "${1:-test}" != run ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libtomlplusplus-dev
    clang libclang-rt-14-dev
    xvfb xauth xdotool chromium
    python3 python3-yaml zip unzip sqlite3 openssl
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
