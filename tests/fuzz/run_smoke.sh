#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for a few
# seconds from its seed corpus. Exits non-zero when a target crashes.
#   tests/fuzz/run_smoke.sh [seconds per target, default 5]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}

# The standard library's std::expected needs a clang that implements C++20
# concepts in full; Debian's default clang 14 does not.
cxx=""
for candidate in clang++-19 clang++-20 clang++-18 clang++-17 clang++; do
    if command -v "$candidate" >/dev/null; then
        if printf '#include <expected>\nint main(){std::expected<int,int> e{1};return *e-1;}\n' |
            "$candidate" -std=c++23 -x c++ - -o /dev/null 2>/dev/null; then
            cxx=$candidate
            break
        fi
    fi
done
if [[ -z $cxx ]]; then
    echo "fuzz: no clang with C++23 std::expected found (install clang-19 and libclang-rt-19-dev)" >&2
    exit 1
fi
cc=${cxx/clang++/clang}

cmake --preset fuzz -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
ninja -C build-fuzz fuzz_targets >/dev/null

status=0
for target in anchor ready build_identity status upload_reply url ready_file; do
    seeds=tests/fuzz/corpus/$target
    work=build-fuzz/fuzz/corpus-$target
    mkdir -p "$work"
    log=build-fuzz/fuzz/$target.log
    if build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=70000 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="build-fuzz/fuzz/$target-" "$work" "$seeds" >"$log" 2>&1; then
        echo "fuzz: $target ok ($(grep -Eo 'Done [0-9]+ runs' "$log" | head -1 || true))"
    else
        echo "fuzz: $target CRASHED; see $log" >&2
        tail -40 "$log" >&2
        status=1
    fi
done
exit $status
