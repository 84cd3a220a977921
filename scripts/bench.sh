#!/usr/bin/env bash
# Builds the shell and the benchmark programs, then runs every benchmark under
# bench/ and prints its figures: the C++ ones (bench/*.cpp, built as
# build/bench/bench_*), the page's (bench/*.mjs, with node) and the process-level
# ones (bench/*.py). Figures only: nothing here passes or fails on a timing.
# Benchmarks that need windows run under Xvfb with a private session bus.
set -uo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${DISPLAY:-} && -z ${TESSORIC_BENCH_DISPLAY:-} ]]; then
    export TESSORIC_BENCH_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

root=$PWD
export TESSORIC_BUILD_DIR=$root/build
failed=()

run() {
    local name=$1
    shift
    echo
    echo "== $name"
    "$@" || failed+=("$name")
}

[[ -f build/build.ninja ]] || cmake --preset default >/dev/null || exit 1
bench_targets=$(ninja -C build -t targets all | sed -n 's#^\(bench_[A-Za-z0-9_]*\): phony$#\1#p' | sort -u)
# shellcheck disable=SC2086
ninja -C build -j "$(nproc)" tessoric-desktop $bench_targets || exit 1

for program in build/bench/bench_*; do
    [[ -x $program ]] && run "$(basename "$program")" "$program"
done
for script in bench/*.mjs; do
    [[ -e $script ]] && run "$script" node "$script"
done
for script in bench/*.py; do
    [[ -e $script ]] && run "$script" python3 "$script"
done

echo
if ((${#failed[@]})); then
    printf 'could not run: %s\n' "${failed[@]}"
    exit 1
fi
echo "all benchmarks ran"
