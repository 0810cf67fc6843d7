#!/usr/bin/env bash
# Compressed-input benchmark of tervale-daily: the same records as one single-member gzip
# file, timed beside `igzip -dc FILE > /dev/null` in the same run, and cut into several
# gzip files read in one call, with all jobs and with --jobs 1. Runs are taken in turn,
# so that every command sees the same state of the machine; medians are printed, with
# the peak resident memory and a check that every run wrote the same daily file.
#
#   bench/gzip_bench.sh [--megabytes N] [--seed S] [--input FILE] [--runs R] [--parts "15 300"]
#
# --megabytes N   size of the generated records in millions of bytes (default 1000)
# --seed S        seed of the generator (default 1)
# --input FILE    plain hourly records of your own instead of generated ones
# --runs R        timed runs per command (default 5)
# --parts LIST    the numbers of files the records are cut into (default 15), at line ends
#
# Needs igzip (Debian package isal) and /usr/bin/time (package time). The files are made
# in $TERVALE_BENCH_DIR (default /tmp/tervale-bench) and kept. Build jobs:
# $TERVALE_BENCH_JOBS (default 4). Benchmarks print figures; nothing here fails on a time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
work="${TERVALE_BENCH_DIR:-/tmp/tervale-bench}"
jobs="${TERVALE_BENCH_JOBS:-4}"
megabytes=1000
seed=1
input=""
runs=5
part_counts=15

while [ $# -gt 0 ]; do
  case "$1" in
    --megabytes) megabytes="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --input) input="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --parts) part_counts="$2"; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "gzip_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in igzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "gzip_bench.sh: $tool is needed (apt-get install isal time)" >&2; exit 2; }
done

echo "building Release binaries in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVALE_BUILD_BENCH=ON -DTERVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tervale-daily tervale-generate tervale-inflate >/dev/null
daily="$build/tervale-daily"
mkdir -p "$work"
scratch=$(mktemp -d "$work/gzip-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ -z "$input" ]; then
  input="$work/hourly-${megabytes}mb-seed$seed.txt"
  if [ ! -s "$input" ] || [ "$build/bench/tervale-generate" -nt "$input" ]; then
    echo "generating $input ..." >&2
    "$build/bench/tervale-generate" --megabytes "$megabytes" --seed "$seed" -o "$input"
  fi
fi
input=$(realpath "$input")
packed="$input.gz"
if [ ! -s "$packed" ] || [ "$input" -nt "$packed" ]; then
  echo "compressing $packed ..." >&2
  gzip -c "$input" >"$packed"
fi
for count in $part_counts; do
  dir="$input.$count-parts"
  if [ ! -d "$dir" ] || [ "$input" -nt "$dir" ]; then
    echo "cutting $input into $count gzip files ..." >&2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && split -n "l/$count" -d -a 4 "$input" part- && printf '%s\0' part-* | xargs -0 -P "$(nproc)" -n 1 gzip)
  fi
done

# timed NAME CMD...: one run of CMD, its wall time and peak resident memory added to NAME's.
declare -A walls peaks
timed() {
  local name=$1 start end rss
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >/dev/null 2>"$scratch/stderr" ||
    { echo "gzip_bench.sh: $name failed: $(head -n 1 "$scratch/stderr")" >&2; exit 1; }
  end=$EPOCHREALTIME
  walls[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
  rss=$(tail -n 1 "$scratch/rss")
  [ "${peaks[$name]:-0}" -gt "$rss" ] || peaks[$name]=$rss
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=(igzip single)
for count in $part_counts; do names+=("parts$count" "parts$count-j1"); done
run_all() {
  timed igzip igzip -dc "$packed"
  timed single "$daily" -q -o "$scratch/single.txt" "$packed"
  for count in $part_counts; do
    timed "parts$count" "$daily" -q -o "$scratch/parts$count.txt" "$input.$count-parts"/part-*.gz
    timed "parts$count-j1" "$daily" -q -j 1 -o "$scratch/parts$count-j1.txt" "$input.$count-parts"/part-*.gz
  done
}
cat "$packed" "$input".*-parts/* >/dev/null  # into the page cache
run_all  # warm-up, not counted
walls=() peaks=()
for ((i = 0; i < runs; i++)); do run_all; done

same="same daily file from every run"
for count in $part_counts; do
  for file in "parts$count" "parts$count-j1"; do
    cmp -s "$scratch/single.txt" "$scratch/$file.txt" || same="DIFFERENT daily files ($file)"
  done
done
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo "machine: $cpu, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input: $input, $(stat -c %s "$input") bytes of records, $(stat -c %s "$packed") compressed"
echo "runs: $runs of each, in turn; median wall time; $same"
bytes=$(stat -c %s "$input")
declare -A median_of
for name in "${names[@]}"; do
  median_of[$name]=$(echo "${walls[$name]}" | median)
  awk -v n="$name" -v t="${median_of[$name]}" -v b="$bytes" -v r="${peaks[$name]}" \
    'BEGIN { printf "%-16s %8.3f s  %8.1f MB/s of records  peak RSS %6.1f MB\n", n, t, b / 1e6 / t, r / 1024 }'
done
awk -v a="${median_of[single]}" -v b="${median_of[igzip]}" \
  'BEGIN { printf "single member: %.2f x the time of igzip -dc\n", a / b }'
for count in $part_counts; do
  awk -v n="$count" -v a="${median_of[parts$count-j1]}" -v b="${median_of[parts$count]}" \
    'BEGIN { printf "%d files: all jobs %.2f x faster than --jobs 1\n", n, a / b }'
done
