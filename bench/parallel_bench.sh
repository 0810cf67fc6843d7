#!/usr/bin/env bash
# All cores on one stream: wall times of tervale-daily on a generated input, taken in
# turn with the reference tools on the same file in the same run, and the peak resident
# memory. Prints medians and ratios:
#   - the plain file with the default jobs and with 1, 2, 4, 8 and 15 jobs, beside `wc -l`;
#   - a single-member gzip copy with the default jobs, beside `igzip -dc` (Debian: isal);
#   - the same records as 15 gzip files cut at changes of station, all jobs beside --jobs 1;
#   - peak resident memory at 15 jobs on the plain file (and on --rss-megabytes too).
#
#   bench/parallel_bench.sh [--megabytes N] [--runs R] [--rss-megabytes M]
#
# Inputs go to $TERVALE_BENCH_DIR (default /tmp/tervale-bench). MB means 10^6 bytes.
# Benchmarks print figures; nothing here fails on a time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
work="${TERVALE_BENCH_DIR:-/tmp/tervale-bench}"
megabytes=1000
runs=5
rss_megabytes=100
while [ $# -gt 0 ]; do
  case "$1" in
    --megabytes) megabytes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --rss-megabytes) rss_megabytes="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in igzip gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "parallel_bench: $tool is needed" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVALE_BUILD_BENCH=ON -DTERVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${TERVALE_BENCH_JOBS:-4}" --target tervale-daily tervale-generate >/dev/null
program="$build/tervale-daily"
generate=$(find "$build" -name tervale-generate -type f -perm -u+x | head -1)

mkdir -p "$work"
plain="$work/hourly-${megabytes}mb.txt"
[ -s "$plain" ] || "$generate" --megabytes "$megabytes" -o "$plain" >/dev/null
single="$plain.gz"
[ -s "$single" ] || gzip -c "$plain" >"$single"
parts="$work/parts-${megabytes}mb"
if [ ! -s "$parts/15.gz" ]; then
  # Fifteen files of about the same size, each beginning where the station changes.
  rm -rf "$parts" && mkdir -p "$parts"
  size=$(stat -c %s "$plain")
  awk -v size="$size" -v dir="$parts" '
    BEGIN { part = 1; target = size / 15; file = dir "/" part ".txt" }
    { id = substr($0, 5, 11)
      if (bytes >= part * target && id != last && part < 15) { close(file); part++; file = dir "/" part ".txt" }
      print > file; bytes += length($0) + 1; last = id }' "$plain"
  for f in "$parts"/*.txt; do gzip "$f"; done
fi
mapfile -t partFiles < <(printf '%s\n' "$parts"/*.gz | sort -V)
cat "$plain" "$single" "${partFiles[@]}" >/dev/null  # into the page cache

# Wall seconds of one run of the command line "$@", output to /dev/null.
seconds() { /usr/bin/time -f %e -o "$work/time.out" "$@" >/dev/null 2>&1; cat "$work/time.out"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak() { /usr/bin/time -f %M -o "$work/time.out" "$@" >/dev/null 2>&1; echo "$(( $(cat "$work/time.out") / 1024 )) MB"; }

# Each label's command runs once per round, the labels in turn, $runs rounds.
declare -A times
run_in_turn() {
  local label
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086  # each command is a command line, split into its words here
    for label in "${labels[@]}"; do times[$label]+="$(seconds ${commands[$label]}) "; done
  done
}
report() {  # report REFERENCE: median of each label, and the ratio of speeds to REFERENCE
  local reference=$1 label ref med
  ref=$(echo "${times[$reference]}" | tr ' ' '\n' | grep . | median)
  for label in "${labels[@]}"; do
    med=$(echo "${times[$label]}" | tr ' ' '\n' | grep . | median)
    printf '  %-28s median %6.3f s   speed %.2f x %s\n' "$label" "$med" "$(echo "$ref / $med" | bc -l)" "$reference"
  done
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds, medians"
echo "plain, $(( $(stat -c %s "$plain") / 1000000 )) MB:"
labels=("wc -l" "default jobs" "--jobs 1" "--jobs 2" "--jobs 4" "--jobs 8" "--jobs 15")
declare -A commands=(
  ["wc -l"]="wc -l $plain" ["default jobs"]="$program $plain"
  ["--jobs 1"]="$program --jobs 1 $plain" ["--jobs 2"]="$program --jobs 2 $plain"
  ["--jobs 4"]="$program --jobs 4 $plain" ["--jobs 8"]="$program --jobs 8 $plain"
  ["--jobs 15"]="$program --jobs 15 $plain")
run_in_turn && report "wc -l"

echo "one gzip member, $(( $(stat -c %s "$single") / 1000000 )) MB:"
times=()
labels=("igzip -dc" "default jobs")
commands=(["igzip -dc"]="igzip -dc $single" ["default jobs"]="$program $single")
run_in_turn && report "igzip -dc"

echo "15 gzip files:"
times=()
labels=("--jobs 1" "all jobs")
commands=(["--jobs 1"]="$program --jobs 1 ${partFiles[*]}" ["all jobs"]="$program ${partFiles[*]}")
run_in_turn && report "--jobs 1"

small="$work/hourly-${rss_megabytes}mb.txt"
[ -s "$small" ] || "$generate" --megabytes "$rss_megabytes" -o "$small" >/dev/null
echo "peak resident memory, --jobs 15: $(peak "$program" --jobs 15 "$small") on $rss_megabytes MB," \
     "$(peak "$program" --jobs 15 "$plain") on $megabytes MB," \
     "$(peak "$program" --jobs 15 "$single") on its gzip copy," \
     "$(peak "$program" --jobs 15 "${partFiles[@]}") on the 15 gzip files"
