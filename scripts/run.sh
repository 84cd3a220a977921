#!/usr/bin/env bash
# Builds the shell and runs it. Without a display it runs under Xvfb, takes a
# screenshot once the page is ready and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$(nproc)"
exec build/bin/tessoric-desktop "$@"
