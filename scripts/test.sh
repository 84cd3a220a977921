#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit tests, the page's tests and
# the process-level and GUI checks (under Xvfb with a private session bus).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"

echo "== page: type check and unit tests"
(cd web && npx tsc --noEmit && npx vitest run)

echo "== shell: unit, process and GUI tests"
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    ctest --test-dir build --output-on-failure -j "$jobs"
