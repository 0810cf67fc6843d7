#!/usr/bin/env bash
# Summarises many station files on a Slurm cluster: one job array whose tasks each turn a
# group of files into a part of their own, then a join job that writes OUTDIR/daily.txt,
# one header and then the parts in list order, once every task has succeeded. A task that
# fails lists its inputs and error lines in OUTDIR/failed.txt, and daily.txt stays absent.
#
# The records of a station-day stand together within one station file, so cutting the list
# between files never cuts a day: each part holds exactly the lines that its files give in a
# run of their own, and the parts join without a day summarised twice or split.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: submit.sh [OPTION...] LIST OUTDIR [SBATCH-OPTION...]
       (the OPTIONs below may also stand among the SBATCH-OPTIONs)

LIST is a file of input paths, one per line (blank lines are skipped). Writes, in OUTDIR:
  daily.txt    one header, then the day lines of every input in LIST order (after the join)
  failed.txt   only when a task failed: one line per input it could not summarise,
               the path, a tab, and the program's error line
  parts/       one part per task; logs/ the task logs; job/ the settings of the run
               and its job ids
Prints the job id of the array, then that of the join job. The SBATCH-OPTIONs
(--partition, --account, --time, ...) are given to both jobs. A submission into an
OUTDIR whose previous run is still queued or running is refused; two submissions into
the same OUTDIR take turns (a lock on OUTDIR/.submit.lock, which needs flock).

Options:
  --files-per-task K   inputs summarised by one task, read as one stream (default 1)
  --whole-stations     never part a station's consecutive files (named USAF-WBAN-...):
                       a task takes K files or more, so that what a station carries
                       from one day to the next (precipitation, snow depth) passes
                       from one year's file to the next as in one long run
  --format FMT         output format given to the program (fixed, the default, or csv)
  --program PATH       the tervale-daily binary, reachable at that path on every node
                       (default: $TERVALE_DAILY, else tervale-daily on the PATH)
  -h, --help           print this text
EOF
}

fail() { echo "submit.sh: $*" >&2; exit 2; }

files_per_task=1
whole_stations=0
format=
program=${TERVALE_DAILY:-}
# Takes this script's own option at the head of the arguments, if it is one: sets `taken`
# to the number of arguments it used, 0 when the first one is not such an option.
take_option() {
  taken=1
  case $1 in
    --files-per-task | --format | --program)
      (($# >= 2)) || fail "$1 needs a value"
      taken=2
      set -- "${1%%=*}=$2" ;;
  esac
  case $1 in
    --files-per-task=*) files_per_task=${1#*=} ;;
    --format=*) format=${1#*=} ;;
    --program=*) program=${1#*=} ;;
    --whole-stations) whole_stations=1 ;;
    *) taken=0 ;;
  esac
}
while (($#)); do
  take_option "$@"
  if ((taken)); then
    shift "$taken"
    continue
  fi
  case $1 in
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) fail "unknown option '$1' (try --help)" ;;
    *) break ;;
  esac
done
(($# >= 2)) || { usage >&2; exit 2; }
list=$1
outdir=$2
shift 2
# This script's own options are also taken after OUTDIR, among the sbatch options (sbatch
# has none of these names), so that they may be written in either place.
sbatch_options=()
while (($#)); do
  take_option "$@"
  if ((taken)); then
    shift "$taken"
  else
    sbatch_options+=("$1")
    shift
  fi
done
set -- "${sbatch_options[@]}"
[[ $files_per_task =~ ^[1-9][0-9]*$ ]] || fail "--files-per-task: not a positive whole number: '$files_per_task'"
[ -f "$list" ] || fail "$list: no such list file"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "$program" ]; then
  program=$(command -v tervale-daily) || fail "tervale-daily is not on the PATH: give --program PATH"
fi
[[ $program == */* ]] || program=$(command -v -- "$program") || fail "$program: not found"
program=$(realpath -- "$program")
[ -x "$program" ] || fail "$program: not an executable file"

mkdir -p -- "$outdir"
outdir=$(cd -- "$outdir" && pwd)
job=$outdir/job

# One submission into a folder at a time: from asking whether the previous run is still
# queued to recording this run's job ids, another submission into the same folder waits
# on this lock (a file of the folder: it stays when the folder is cleared). Without it,
# two submissions at the same moment would both find no run queued, and both clear the
# folder and queue a run into it. The second then finds the first's run queued.
command -v flock >/dev/null || fail "flock (util-linux) is needed to lock $outdir for the submission"
exec {lock}>>"$outdir/.submit.lock" || fail "$outdir: cannot open its lock file .submit.lock"
if ! flock -n "$lock"; then
  echo "submit.sh: another submission into $outdir is under way: waiting for it to end" >&2
  flock "$lock" || fail "$outdir: cannot lock .submit.lock"
fi

# This run removes the previous run's job/ and parts/ below: while that run's jobs are still
# in the queue, its tasks would read this run's settings and write among its parts. Its job
# ids, in job/job-ids, are looked for among all jobs Slurm holds (asking for one id fails
# once Slurm has forgotten the job). When Slurm does not answer, the folder is not cleared
# on a guess: sbatch could not queue this run either.
if [ -f "$job/job-ids" ]; then
  queue=$(squeue --noheader --all --format='%F %T') ||
    fail "$outdir: Slurm does not answer whether the previous run here (job/job-ids) is still queued: nothing submitted"
  still='' queued=''
  while read -r kind id; do
    states=$(awk -v id="$id" '$1 == id { print $2 }' <<<"$queue" | sort -u | paste -sd , -)
    [ -n "$states" ] || continue
    still+="${still:+, }$kind job $id ($states)"
    queued+="${queued:+ }$id"
  done <"$job/job-ids"
  [ -z "$still" ] ||
    fail "$outdir: the previous run here is still queued or running: $still; let it end, or cancel it with scancel $queued, before submitting into this folder again"
elif [ -d "$job" ]; then
  echo "submit.sh: warning: $job records no job ids (a run by an older submit.sh, or one whose submission failed): not asked whether that run is still queued" >&2
fi

staged=$(mktemp -d "$outdir/.submit.XXXXXX")
trap 'rm -rf -- "$staged"' EXIT

# Inputs as absolute paths, so that the tasks do not depend on their working folder.
while IFS= read -r path || [ -n "$path" ]; do
  path=${path%$'\r'}
  [ -n "$path" ] || continue
  [[ $path == /* ]] || path=$PWD/$path
  printf '%s\n' "$path"
done <"$list" >"$staged/inputs.txt"
inputs=$(wc -l <"$staged/inputs.txt")
((inputs > 0)) || fail "$list: no input paths"

# One task per group of inputs, one line each in job/tasks.txt: the line number of its
# first input, how many, and the name of its part (its place and its first input).
awk -v k="$files_per_task" -v whole="$whole_stations" '
  function station(path) {
    sub(/.*\//, "", path)
    return path ~ /^[0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9]-/ ? substr(path, 1, 12) : ""
  }
  function close_task(name) {
    name = first_path; sub(/.*\//, "", name); sub(/\.gz$/, "", name)
    printf "%d\t%d\t%06d-%s.txt\n", first, count, tasks++, name
  }
  {
    s = station($0)
    if (count == 0 || (count >= k && !(whole && s != "" && s == last))) {
      if (count) close_task()
      first = NR; first_path = $0; count = 0
    }
    count++; last = s
  }
  END { if (count) close_task() }
' "$staged/inputs.txt" >"$staged/tasks.txt"
tasks=$(wc -l <"$staged/tasks.txt")
max_array=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" { print $3 }') || true
if [[ $max_array =~ ^[0-9]+$ ]] && ((tasks > max_array - 1)); then
  fail "$tasks tasks exceed this cluster's MaxArraySize ($max_array): give --files-per-task $(((inputs + max_array - 2) / (max_array - 1))) or more"
fi

# The header comes from the program itself, run on an empty input with the same format;
# this also proves, before anything is queued, that the program runs and takes the format.
format_args=()
[ -z "$format" ] || format_args=(--format "$format")
if ! "$program" "${format_args[@]}" -o "$staged/header" /dev/null 2>"$staged/header.err"; then
  cat "$staged/header.err" >&2
  fail "$program ${format_args[*]} does not run on an empty input: nothing submitted"
fi
rm -f -- "$staged/header.err"

# The previous run's results in this folder are no longer true once this one starts.
rm -rf -- "$outdir/daily.txt" "$outdir/failed.txt" "$outdir/failed.d" "$outdir/parts" "$job"
mv -- "$staged" "$job"
trap - EXIT
mkdir -p -- "$outdir/parts" "$outdir/failed.d" "$outdir/logs"

{
  printf 'program=%q\n' "$program"
  printf 'format=%q\n' "$format"
  printf 'tasks=%d\n' "$tasks"
} >"$job/settings"

# User options come between the defaults they may change and the layout of the run,
# which they may not: the array, the dependency and the log paths.
array_id=$(sbatch --parsable --job-name=tervale-daily --ntasks=1 --cpus-per-task=1 "$@" \
  --array="0-$((tasks - 1))" --output="$outdir/logs/task-%A_%a.log" \
  "$here/task.sh" "$outdir")
array_id=${array_id%%;*}
printf 'array %s\n' "$array_id" >"$job/job-ids"
join_id=$(sbatch --parsable --job-name=tervale-daily-join --ntasks=1 --cpus-per-task=1 "$@" \
  --dependency="afterok:$array_id" --kill-on-invalid-dep=yes \
  --output="$outdir/logs/join-%j.log" \
  "$here/join.sh" "$outdir") || {
  scancel "$array_id" || true
  fail "the join job could not be submitted: array job $array_id cancelled"
}
join_id=${join_id%%;*}
printf 'join %s\n' "$join_id" >>"$job/job-ids"
echo "array job $array_id ($tasks tasks)"
echo "join job $join_id"
