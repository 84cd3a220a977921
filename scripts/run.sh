#!/usr/bin/env bash
# Builds the shell and runs it. When no real companion service is installed
# beside it, the stand-in service from tests/standin takes its place (and we
# say so). Without a display the shell runs under Xvfb; once its window shows
# the page, a screenshot is saved and its path printed. Ctrl-C quits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
# An unchanged tree costs a no-op build: ninja runs CMake again by itself when
# a CMake file or a globbed folder changed. The stand-in is compiled while the
# shell builds, so its first start does not wait for Python to compile it.
[[ -f build/build.ninja ]] || cmake --preset default >/dev/null
/usr/bin/python3 -m compileall -q tests/standin >/dev/null 2>&1 &
compiling=$!
ninja -C build -j "$(nproc)"
wait "$compiling" || true

bin=$root/build/bin
marker="stand-in companion service"
if [[ -x binaries/tessoric-web ]]; then
    install -m 0755 binaries/tessoric-web "$bin/tessoric-web"
    [[ -e binaries/tessoric-bridge ]] && install -m 0755 binaries/tessoric-bridge "$bin/tessoric-bridge"
    echo "run: using the companion service from binaries/"
elif [[ ! -e $bin/tessoric-web ]] || grep -qs "$marker" "$bin/tessoric-web"; then
    printf '#!/bin/sh\n# %s, placed here by scripts/run.sh\nexec /usr/bin/python3 %q "$@"\n' \
        "$marker" "$root/tests/standin/tessoric_web.py" >"$bin/tessoric-web"
    chmod 0755 "$bin/tessoric-web"
    [[ -e $bin/tessoric-bridge ]] || printf '#!/bin/sh\nexit 0\n' >"$bin/tessoric-bridge"
    chmod 0755 "$bin/tessoric-bridge"
    echo "run: no real tessoric-web is installed; using the stand-in service (tests/standin)"
fi

if [[ -n ${DISPLAY:-} ]]; then
    exec "$bin/tessoric-desktop" "$@"
fi

# No display: a virtual one, a private session bus, and a screenshot.
mkdir -p artifacts
shot=$root/artifacts/run-screenshot.png
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    bash "$root/scripts/run_headless.sh" "$bin/tessoric-desktop" "$shot" "$@"
