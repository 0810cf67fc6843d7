#!/usr/bin/env bash
# Builds the benchmarks (warnings are errors) and runs the in-process benchmark once over
# a small input, so that it keeps building and running; the figures are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f /usr/include/benchmark/benchmark.h ] && command -v apt-get >/dev/null; then
  apt-get update -qq && apt-get install -y -qq libbenchmark-dev
fi
jobs=${TERVALE_JOBS:-$(nproc)}
cmake -S . -B build/ci-bench -DCMAKE_BUILD_TYPE=Release -DTERVALE_WERROR=ON -DTERVALE_BUILD_BENCH=ON \
  -DTERVALE_BUILD_TESTS=OFF
cmake --build build/ci-bench -j "$jobs"
TERVALE_BENCH_MB=2 build/ci-bench/bench/tervale-bench --benchmark_min_time=0.01 >/dev/null
