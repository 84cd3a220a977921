#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit tests, the page's tests,
# the process-level and GUI checks (under Xvfb with a private session bus), the
# page in headless Chromium, the unit tests again under ASan+UBSan, and a short
# fuzzing smoke run. Every stage runs; the summary names the ones that failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

root=$PWD
jobs=$(nproc)
mkdir -p artifacts
export TESSORIC_ARTIFACTS=$root/artifacts
failed=()
failed_logs=()

# Each stage's output goes to the terminal and to artifacts/logs/; the lines
# that tell why a failed stage failed are printed again at the very end, where
# a reader of only the last page of output will see them.
mkdir -p artifacts/logs
rm -f artifacts/logs/*.log

stage() {
    local name=$1
    shift
    local log
    log=artifacts/logs/$(tr -c 'a-zA-Z0-9\n' '-' <<<"$name" | tr -s '-' | sed 's/-$//').log
    echo
    echo "== $name"
    local started=$SECONDS
    if "$@" 2>&1 | tee "$log"; then
        echo "== $name: passed ($((SECONDS - started)) s)"
    else
        echo "== $name: FAILED ($((SECONDS - started)) s)"
        failed+=("$name")
        failed_logs+=("$log")
    fi
}

# The telling lines of a failed stage's log: ctest's failures and their
# output, pytest's short summary, assertion messages, compiler errors.
why_failed() {
    local log=$1
    grep -n -E -i '(\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Failed +[0-9.]+ sec|FAILED|^E +|AssertionError|Failure$|error:|Error:|assert|Expected|Which is|Value of|Actual)' "$log" |
        grep -v -E '^[0-9]+:== ' | tail -n 60
    echo "-- last lines of $log:"
    tail -n 25 "$log"
}

build_main() {
    cmake --preset default >/dev/null && ninja -C build -j "$jobs"
}

page_unit() {
    (cd web && npx tsc --noEmit && npx vitest run)
}

# Here every desktop check must run: one that skips (no display, bus or
# binary) fails the stage instead of reading as passed.
shell_tests() {
    TESSORIC_REQUIRE_DESKTOP=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
        ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs"
}

browser_checks() {
    local status=0 script
    for script in web/e2e/*.mjs; do
        [[ -e $script ]] || continue
        echo "-- $script"
        (cd web && TESSORIC_BUILD_DIR=$root/build node "e2e/$(basename "$script")") || status=1
    done
    return $status
}

sanitized_unit() {
    cmake --preset asan >/dev/null || return 1
    local targets
    targets=$(ninja -C build-asan -t targets all | sed -n 's#^\([a-z_]*_tests\): phony$#\1#p' | grep -v '^cmake_' | sort -u)
    [[ -n $targets ]] || return 0
    # shellcheck disable=SC2086
    ninja -C build-asan -j "$jobs" $targets &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan -L unit --output-on-failure --timeout 600 -j "$jobs"
}

fuzz_smoke() {
    [[ -x tests/fuzz/run_smoke.sh ]] || { echo "no fuzz targets"; return 0; }
    tests/fuzz/run_smoke.sh
}

stage "build" build_main
if ((${#failed[@]})); then
    echo "the build failed; nothing else can run"
    exit 1
fi
stage "page: type check and unit tests" page_unit
stage "shell: unit, process and GUI tests" shell_tests
stage "page in headless Chromium" browser_checks
stage "unit tests under ASan+UBSan" sanitized_unit
stage "fuzzing smoke" fuzz_smoke

echo
if ((${#failed[@]})); then
    for log in "${failed_logs[@]}"; do
        echo "== why $log failed"
        why_failed "$log"
    done
    echo
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "all tests passed (artefacts in artifacts/)"
