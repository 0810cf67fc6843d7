#!/usr/bin/env bash
# All cores whatever the shape of the input: wall times of tervale-daily on the shapes of
# input that users meet, each beside a reference command timed in turn with it in the
# same round, and the peak resident memory. Prints the machine's load, medians, ratios,
# and the scaling with 1, 2, 4, 8 and 15 jobs for each shape:
#   - one station's decades as one plain stream (generated), beside `wc -l`;
#   - the same station's years as gzip files, one a year, beside --jobs 1 and beside
#     inflating them on all cores (`xargs -P $(nproc) igzip -dc`);
#   - a year of the archive: the real files of ../shared/data/real gzipped, 110 copies
#     each, in name order (2 200 files), beside inflating them on all cores;
#   - many stations in one plain stream (generated, 1 000 MB), beside `wc -l`, and its
#     single-member gzip copy, beside `igzip -dc`;
#   - the same records cut at line ends into 15 gzip files (about 67 MB of records
#     each), beside --jobs 1 and beside inflating them on all cores.
#
#   bench/shapes.sh [--runs R] [--copies C] [--megabytes N] [--only SHAPE]
#
# SHAPE: station, years, archive, many, large. Inputs go to $TERVALE_BENCH_DIR (default
# /tmp/tervale-bench); MB means 10^6 bytes. Benchmarks print figures; nothing here fails
# on a time. Needs igzip (Debian: isal), gzip and GNU time (/usr/bin/time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
work="${TERVALE_BENCH_DIR:-/tmp/tervale-bench}"
runs=5
copies=110
megabytes=1000
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --copies) copies="$2"; shift 2 ;;
    --megabytes) megabytes="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in igzip gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "shapes: $tool is needed" >&2; exit 1; }
done
cores=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVALE_BUILD_BENCH=ON -DTERVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${TERVALE_BENCH_JOBS:-4}" --target tervale-daily tervale-generate >/dev/null
program="$build/tervale-daily"
generate=$(find "$build" -name tervale-generate -type f -perm -u+x | head -1)
mkdir -p "$work"

# Wall seconds of one run of the command line "$@", its output thrown away.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak() { /usr/bin/time -f %M -o "$work/time.out" "$@" >/dev/null 2>&1 || true; echo "$(( $(cat "$work/time.out") / 1024 )) MB"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Each label's command runs once per round, the labels in turn, $runs rounds; then the
# median of each and the ratio of times against the reference (the first label).
declare -A times commands
labels=()
run_in_turn() {
  local label
  times=()
  echo "  load before: $(load)"
  for _ in $(seq "$runs"); do
    for label in "${labels[@]}"; do times[$label]+="$(seconds bash -c "${commands[$label]}") "; done
  done
  local reference=${labels[0]} ref med
  ref=$(echo "${times[$reference]}" | tr ' ' '\n' | grep . | median)
  for label in "${labels[@]}"; do
    med=$(echo "${times[$label]}" | tr ' ' '\n' | grep . | median)
    printf '  %-34s median %7.3f s   %6.2f x the time of %s\n' "$label" "$med" "$(echo "$med / $ref" | bc -l)" "$reference"
  done
  echo "  load after: $(load)"
}
# The scaling with 1, 2, 4, 8 and 15 jobs: scaling LABEL REFERENCE COMMAND, where each
# JOBS in COMMAND stands for the number of jobs; beside the command REFERENCE.
scaling() {
  local reference=$1 jobs
  labels=("$reference")
  commands=(["$reference"]="$2")
  for jobs in 1 2 4 8 15; do
    labels+=("--jobs $jobs")
    commands["--jobs $jobs"]="${3//JOBS/$jobs}"
  done
  run_in_turn
}

echo "machine: $cores cores; $runs rounds of each, medians"

if [ -z "$only" ] || [ "$only" = station ] || [ "$only" = years ]; then
  station="$work/one-station.txt"
  # One airport station from 1969 on, 186 MB: decades of one station.
  [ -s "$station" ] || "$generate" --one-station 1969 --megabytes 186 -o "$station" >/dev/null
  years="$work/one-station-years"
  if [ ! -s "$years/done" ]; then
    rm -rf "$years" && mkdir -p "$years"
    awk -v dir="$years" '{ f = dir "/" substr($0, 16, 4) ".txt"; if (f != last) { if (last != "") close(last); last = f } print > f }' "$station"
    for f in "$years"/*.txt; do gzip -6 "$f"; done
    touch "$years/done"
  fi
  yearFiles=("$years"/*.gz)  # in name order
  cat "$station" "${yearFiles[@]}" >/dev/null
fi

if [ -z "$only" ] || [ "$only" = station ]; then
  echo "one station's decades, one plain stream, $(( $(stat -c %s "$station") / 1000000 )) MB:"
  labels=("wc -l" "default jobs" "--jobs 1")
  commands=(["wc -l"]="wc -l $station" ["default jobs"]="$program $station" ["--jobs 1"]="$program --jobs 1 $station")
  run_in_turn
  echo "  scaling:"
  scaling "wc -l" "wc -l $station" "$program --jobs JOBS $station"
  echo "  peak resident memory: default jobs $(peak "$program" "$station"), --jobs 1 $(peak "$program" --jobs 1 "$station")"
fi

if [ -z "$only" ] || [ "$only" = years ]; then
  echo "its years as ${#yearFiles[@]} gzip files:"
  labels=("--jobs 1" "default jobs" "inflate on all cores")
  commands=(["--jobs 1"]="$program --jobs 1 ${yearFiles[*]}" ["default jobs"]="$program ${yearFiles[*]}"
            ["inflate on all cores"]="printf '%s\n' ${yearFiles[*]} | xargs -P $cores -n 4 igzip -dc")
  run_in_turn
  echo "  scaling:"
  scaling "inflate on all cores" "printf '%s\n' ${yearFiles[*]} | xargs -P $cores -n 4 igzip -dc" "$program --jobs JOBS ${yearFiles[*]}"
  echo "  peak resident memory: default jobs $(peak "$program" "${yearFiles[@]}"), --jobs 1 $(peak "$program" --jobs 1 "${yearFiles[@]}")"
fi

if [ -z "$only" ] || [ "$only" = archive ]; then
  real="$root/../shared/data/real"
  archive="$work/archive-year-$copies"
  if [ ! -s "$archive/done" ]; then
    [ -d "$real" ] || { echo "shapes: $real is needed for the archive year" >&2; exit 1; }
    rm -rf "$archive" && mkdir -p "$archive"
    for f in "$real"/*.txt; do
      base=$(basename "$f" .txt)
      gzip -6 -c "$f" >"$archive/$base-000.gz"
      for i in $(seq 1 $(( copies - 1 ))); do cp "$archive/$base-000.gz" "$archive/$base-$(printf %03d "$i").gz"; done
    done
    touch "$archive/done"
  fi
  ( cd "$archive" && printf '%s\n' ./*.gz >files.txt && cat ./*.gz >/dev/null )
  count=$(wc -l <"$archive/files.txt")
  echo "a year of the archive, $count gzip files ($(du -sm "$archive" | cut -f1) MiB compressed):"
  inflate="cd $archive && xargs -P $cores -n 50 igzip -dc <files.txt"
  labels=("inflate on all cores" "default jobs" "--jobs 1")
  commands=(["inflate on all cores"]="$inflate" ["default jobs"]="cd $archive && xargs -a files.txt $program -q"
            ["--jobs 1"]="cd $archive && xargs -a files.txt $program -q --jobs 1")
  run_in_turn
  echo "  scaling:"
  scaling "inflate on all cores" "$inflate" "cd $archive && xargs -a files.txt $program -q --jobs JOBS"
  echo "  peak resident memory: default jobs $(cd "$archive" && peak xargs -a files.txt "$program" -q)," \
       "--jobs 1 $(cd "$archive" && peak xargs -a files.txt "$program" -q --jobs 1)"
fi

plain="$work/hourly-${megabytes}mb.txt"
if [ -z "$only" ] || [ "$only" = many ] || [ "$only" = large ]; then
  [ -s "$plain" ] || "$generate" --megabytes "$megabytes" -o "$plain" >/dev/null
fi

if [ -z "$only" ] || [ "$only" = many ]; then
  single="$plain.gz"
  [ -s "$single" ] || gzip -c "$plain" >"$single"
  cat "$plain" "$single" >/dev/null
  echo "many stations, one plain stream, $(( $(stat -c %s "$plain") / 1000000 )) MB:"
  scaling "wc -l" "wc -l $plain" "$program --jobs JOBS $plain"
  echo "its single gzip member, $(( $(stat -c %s "$single") / 1000000 )) MB:"
  labels=("igzip -dc" "default jobs")
  commands=(["igzip -dc"]="igzip -dc $single" ["default jobs"]="$program $single")
  run_in_turn
  echo "  peak resident memory: default jobs $(peak "$program" "$plain") plain, $(peak "$program" "$single") gzip;" \
       "--jobs 1 $(peak "$program" --jobs 1 "$plain") plain"
fi

if [ -z "$only" ] || [ "$only" = large ]; then
  large="$work/hourly-${megabytes}mb-15-gz"
  if [ ! -s "$large/done" ]; then
    rm -rf "$large" && mkdir -p "$large"
    (cd "$large" && split -n l/15 -d -a 2 "$plain" part- && printf '%s\0' part-* | xargs -0 -P "$cores" -n 1 gzip -6)
    touch "$large/done"
  fi
  largeFiles=("$large"/*.gz)  # in name order
  cat "${largeFiles[@]}" >/dev/null
  echo "the same records as ${#largeFiles[@]} gzip files ($(du -sm "$large" | cut -f1) MiB compressed):"
  inflate="printf '%s\n' ${largeFiles[*]} | xargs -P $cores -n 1 igzip -dc"
  labels=("--jobs 1" "default jobs" "inflate on all cores")
  commands=(["--jobs 1"]="$program --jobs 1 ${largeFiles[*]}" ["default jobs"]="$program ${largeFiles[*]}"
            ["inflate on all cores"]="$inflate")
  run_in_turn
  echo "  scaling:"
  scaling "inflate on all cores" "$inflate" "$program --jobs JOBS ${largeFiles[*]}"
  echo "  peak resident memory: default jobs $(peak "$program" "${largeFiles[@]}"), --jobs 1 $(peak "$program" --jobs 1 "${largeFiles[@]}")"
fi
