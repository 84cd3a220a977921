#!/usr/bin/env bash
# Installs what building, running and testing the shell need on Debian 12,
# skipping what is already there. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build pkg-config g++ git
    libgtest-dev libgmock-dev nlohmann-json3-dev libcurl4-openssl-dev libbrotli-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
    xvfb xauth x11-utils dbus dbus-x11 imagemagick fonts-noto-cjk
    xdotool python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 at-spi2-core systemd
    python3 python3-pytest nodejs npm chromium clang-19 libclang-rt-19-dev
)

# One query for all of them: on an unchanged machine this is the whole cost.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}')
missing=()
for package in "${packages[@]}"; do
    grep -qxF "$package" <<<"$installed" || missing+=("$package")
done
# node and npm may come from elsewhere than Debian's packages; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
    filtered=()
    for package in "${missing[@]}"; do
        [[ $package == nodejs || $package == npm ]] || filtered+=("$package")
    done
    missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's packages, installed again only when the lock file's content changed
# (its timestamp says nothing in a fresh checkout).
lock_sum=$(sha256sum web/package-lock.json | cut -d' ' -f1)
stamp=web/node_modules/.tessoric-lock-sha256
if [[ ! -f $stamp ]] || [[ $(cat "$stamp") != "$lock_sum" ]]; then
    echo "setup: installing the page's npm packages"
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" >"$stamp"
fi
