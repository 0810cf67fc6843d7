#!/usr/bin/env bash
# Throughput benchmark of tervale-daily: builds the optimised binary, generates (or
# takes) an input file, warms the page cache, and prints the median wall time over
# several runs, MB/s, records/s and peak resident memory, next to the time of `wc -l`
# on the same file in the same run and the ratio of the two throughputs.
#
#   bench/run_bench.sh [--megabytes N] [--seed S] [--runs R] [--input FILE] [--gzip] [--jobs N]
#   bench/run_bench.sh --real [DIR] [--runs R]
#
# --megabytes N   size of the generated input in millions of bytes (default 1000)
# --seed S        seed of the generator (default: its fixed seed)
# --input FILE    benchmark FILE instead of a generated input
# --runs R        timed runs per program (default 5); the median is reported
# --archive       run tervale-daily --archive (command-line form) instead of the
#                 parameter-file form
# --jobs N        run the command-line form with --jobs N (--jobs 1: one record loop,
#                 the figure compared with wc -l for one core)
# --gzip          also time a gzip copy of the input (tervale-daily FILE.gz), beside
#                 reading and inflating it alone through the same input layer
# --real [DIR]    run over each real hourly file in DIR (default ../shared/data/real
#                 beside the repository, with its teaching/ folder) and report per file
#
# MB means 10^6 bytes. Generated inputs are kept in $TERVALE_BENCH_DIR (default
# /tmp/tervale-bench) and made again when the generator is newer. Build jobs:
# $TERVALE_BENCH_JOBS (default 4). Benchmarks print figures; nothing here fails on a time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
work="${TERVALE_BENCH_DIR:-/tmp/tervale-bench}"
jobs="${TERVALE_BENCH_JOBS:-4}"

megabytes=1000
seed=""
runs=5
input=""
real=""
gzip_too=""
archive=""
daily_jobs=""

while [ $# -gt 0 ]; do
  case "$1" in
    --megabytes) megabytes="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --input) input="$2"; shift 2 ;;
    --gzip) gzip_too=1; shift ;;
    --archive) archive=1; shift ;;
    --jobs) daily_jobs="$2"; shift 2 ;;
    --real)
      real="$root/../shared/data/real"
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then real="$2"; shift; fi
      shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ ! -x /usr/bin/time ]; then
  echo "run_bench.sh: /usr/bin/time is needed for the peak resident memory (apt-get install time)" >&2
  exit 2
fi

mkdir -p "$work"
scratch=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "building Release binaries in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVALE_BUILD_BENCH=ON \
  -DTERVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tervale-daily tervale-generate tervale-inflate >/dev/null
daily="$build/tervale-daily"
generate="$build/bench/tervale-generate"
inflate="$build/bench/tervale-inflate"

# The program reads Tervale/Param.txt under its working directory: line 1 the input,
# line 2 the daily file.
mkdir -p "$scratch/Tervale"

# time_run CMD...: runs CMD once; sets wall (seconds), rss (peak resident kB) and status.
time_run() {
  local start end
  start=$EPOCHREALTIME
  set +e
  /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >"$scratch/stdout" 2>"$scratch/stderr"
  status=$?
  set -e
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  rss=$(tail -n 1 "$scratch/rss")
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_daily() {  # run_daily INPUT: one run of tervale-daily on INPUT (an absolute path)
  printf '%s\n%s\n' "$1" "$scratch/daily.txt" >"$scratch/Tervale/Param.txt"
  cd "$scratch"
  if [ -n "$daily_jobs" ]; then
    time_run "$daily" ${archive:+--archive} --jobs "$daily_jobs" -o "$scratch/daily.txt" "$1"
  elif [ -n "$archive" ]; then
    time_run "$daily" --archive -o "$scratch/daily.txt" "$1"
  else
    time_run "$daily"
  fi
  cd "$root"
  cp "$scratch/stderr" "$scratch/daily.stderr"
}

# measure INPUT: median times of tervale-daily and wc -l over $runs runs each, taken
# alternately so that both see the same state of the machine.
measure() {
  local file=$1 i daily_walls="" wc_walls="" peak=0
  pair_ratios=""
  cat "$file" >/dev/null  # into the page cache
  run_daily "$file"       # warm-up run, not counted
  for ((i = 0; i < runs; i++)); do
    run_daily "$file"
    daily_walls+="$wall "
    [ "$rss" -gt "$peak" ] && peak=$rss
    daily_status=$status
    local daily_one=${daily_walls% }; daily_one=${daily_one##* }
    time_run wc -l "$file"
    wc_walls+="$wall "
    pair_ratios+="$(awk -v w="$wall" -v d="$daily_one" 'BEGIN { printf "%.6f", w / d }') "
  done
  lines=$(awk '{ print $1 }' "$scratch/stdout")
  bytes=$(stat -c %s "$file")
  daily_wall=$(echo "$daily_walls" | median)
  wc_wall=$(echo "$wc_walls" | median)
  daily_peak=$peak
  pair_ratio=$(echo "$pair_ratios" | median)
}

machine() {
  local cpu compiler
  cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo "machine: $cpu, $(nproc) cores; $("$compiler" --version | head -n 1), Release"
}

if [ -n "$real" ]; then
  [ -d "$real" ] || { echo "run_bench.sh: no real files at $real"; exit 0; }
  machine
  echo "runs: $runs per file (median); MB = 10^6 bytes"
  printf '%-38s %8s %8s %9s %9s %8s %6s  %s\n' file lines MB 'time s' 'MB/s' 'RSS MB' exit result
  shopt -s nullglob
  real=$(realpath "$real")
  for file in "$real"/*.txt "$real"/teaching/*.txt; do
    measure "$file"
    name=${file#"$real"/}
    if [ "$daily_status" -eq 0 ]; then
      result="$(($(wc -l <"$scratch/daily.txt") - 1)) daily lines"
    else
      result=$(head -n 1 "$scratch/daily.stderr" | sed 's/^tervale-daily: error: //; s|^[^:]*: ||')
    fi
    awk -v n="$name" -v l="$lines" -v b="$bytes" -v t="$daily_wall" -v r="$daily_peak" \
        -v s="$daily_status" -v res="$result" 'BEGIN {
      rate = s == 0 ? sprintf("%9.1f", b / 1e6 / t) : sprintf("%9s", "-")  # a stopped run read only part
      printf "%-38s %8d %8.2f %9.4f %s %8.1f %6d  %s\n", n, l, b / 1e6, t, rate, r / 1024, s, res }'
  done
  exit 0
fi

if [ -z "$input" ]; then
  input="$work/hourly-${megabytes}mb${seed:+-seed$seed}.txt"
  if [ ! -s "$input" ] || [ "$generate" -nt "$input" ]; then
    echo "generating $input ..." >&2
    "$generate" --megabytes "$megabytes" ${seed:+--seed "$seed"} -o "$input"
  fi
fi
[ -r "$input" ] || { echo "run_bench.sh: cannot read $input" >&2; exit 2; }
input=$(realpath "$input")

measure "$input"
machine
if [ "$daily_status" -ne 0 ]; then
  echo "tervale-daily failed (exit $daily_status): $(head -n 1 "$scratch/daily.stderr")"
fi
awk -v f="$input" -v b="$bytes" -v l="$lines" -v r="$runs" -v td="$daily_wall" -v tw="$wc_wall" \
    -v rss="$daily_peak" -v pr="$pair_ratio" -v out="$(($(wc -l <"$scratch/daily.txt") - 1))" 'BEGIN {
  printf "input: %s, %.1f MB, %d records\n", f, b / 1e6, l
  printf "runs: %d each, alternating; median wall time; MB = 10^6 bytes\n", r
  printf "tervale-daily  %8.3f s  %8.1f MB/s  %6.2f M records/s  peak RSS %.1f MB  (%d daily lines)\n",
         td, b / 1e6 / td, l / 1e6 / td, rss / 1024, out
  printf "wc -l          %8.3f s  %8.1f MB/s\n", tw, b / 1e6 / tw
  printf "ratio          %.1f%% of the throughput of wc -l; run by run, median %.3f x wc -l\n", 100 * tw / td, pr
}'

if [ -n "$gzip_too" ]; then
  packed="$work/$(basename "$input").gz"
  if [ ! -s "$packed" ] || [ "$input" -nt "$packed" ]; then
    echo "compressing $packed ..." >&2
    gzip -c "$input" >"$packed"
  fi
  cat "$packed" >/dev/null
  time_run "$daily" -o "$scratch/daily-gz.txt" "$packed"  # warm-up
  gz_walls="" inflate_walls=""
  for ((i = 0; i < runs; i++)); do
    time_run "$daily" -o "$scratch/daily-gz.txt" "$packed"
    gz_walls+="$wall "
    time_run "$inflate" "$packed"
    inflate_walls+="$wall "
  done
  same=$(cmp -s "$scratch/daily.txt" "$scratch/daily-gz.txt" && echo "same daily file" || echo "DIFFERENT daily file")
  awk -v b="$bytes" -v p="$(stat -c %s "$packed")" -v tg="$(echo "$gz_walls" | median)" \
      -v ti="$(echo "$inflate_walls" | median)" -v same="$same" 'BEGIN {
    printf "gzip input: %.1f MB compressed (%s as from the plain file)\n", p / 1e6, same
    printf "tervale-daily  %8.3f s  %8.1f MB/s of hourly records\n", tg, b / 1e6 / tg
    printf "inflate only   %8.3f s  %8.1f MB/s  (zlib through the same input layer)\n", ti, b / 1e6 / ti
    printf "ratio          %.0f%% of the time is inflating\n", 100 * ti / tg
  }'
fi
