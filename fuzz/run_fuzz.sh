#!/usr/bin/env bash
# Builds the record fuzzer (clang++, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs it for SECONDS seconds (default 60) from the seed corpus. New inputs are kept
# in build/fuzz/corpus, a crashing input in build/fuzz/artifacts.
#   fuzz/run_fuzz.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${TERVALE_JOBS:-$(nproc)}
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTERVALE_BUILD_FUZZ=ON -DTERVALE_SANITIZE=ON -DTERVALE_WERROR=ON \
      -DTERVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target record_fuzzer -j "$jobs"
mkdir -p "$build/corpus" "$build/artifacts"
# New inputs go to the first corpus directory; the seeds in fuzz/corpus stay as they are.
"$build/fuzz/record_fuzzer" "$build/corpus" fuzz/corpus \
    -dict=fuzz/record.dict -max_len=12288 -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$@"
