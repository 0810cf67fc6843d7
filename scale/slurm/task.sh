#!/usr/bin/env bash
# One task of the job array that submit.sh queues: summarises its group of inputs, read as
# one stream, to a part of its own. On failure the part is removed and the task's inputs go
# to OUTDIR/failed.txt with the program's error line; the task then fails, so that the join
# job, which waits for every task to succeed, never runs.
# Usage (by sbatch): task.sh OUTDIR, with SLURM_ARRAY_TASK_ID set.
set -uo pipefail

outdir=$1
job=$outdir/job
index=${SLURM_ARRAY_TASK_ID:?task.sh runs as a task of a job array}
# shellcheck source=/dev/null
source "$job/settings"
: "${program:?}" "${format?}"

IFS=$'\t' read -r first count part_name < <(sed -n "$((index + 1))p" "$job/tasks.txt")
mapfile -t inputs < <(sed -n "${first},$((first + count - 1))p" "$job/inputs.txt")
part=$outdir/parts/$part_name
record=$outdir/failed.d/$(printf '%06d' "$index").txt
errors=$outdir/logs/task-$(printf '%06d' "$index").err

# Slurm sends SIGTERM at the time limit or on scancel, to the program as well: let it end,
# then record the failure.
signal=
trap 'signal=TERM' TERM
trap 'signal=INT' INT

format_args=()
[ -z "$format" ] || format_args=(--format "$format")
# As many threads as the task was given CPUs: the program's own default, one per online
# core of the node, would crowd the other tasks on it.
jobs=${SLURM_CPUS_PER_TASK:-1}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || jobs=1
rm -f -- "$part"
"$program" --jobs "$jobs" --no-header "${format_args[@]}" -o "$part" -- "${inputs[@]}" 2>"$errors"
status=$?
# The program's warnings and errors also go to the task's log.
cat -- "$errors" >&2

# failed.txt is rebuilt from the records of every failed task, in list order, under a lock:
# tasks end at the same time, and a task run again after a failure must withdraw its record.
rebuild_failed() {
  (
    flock 9
    shopt -s nullglob
    records=("$outdir"/failed.d/*.txt)
    if ((${#records[@]})); then
      cat -- "${records[@]}" >"$outdir/.failed.txt.$index" && mv -- "$outdir/.failed.txt.$index" "$outdir/failed.txt"
    else
      rm -f -- "$outdir/failed.txt"
    fi
  ) 9>"$job/lock"
}

if ((status == 0)) && [ -z "$signal" ]; then
  rm -f -- "$errors"
  if [ -e "$record" ]; then
    rm -f -- "$record"
    rebuild_failed
  fi
  exit 0
fi

rm -f -- "$part"
reason=$(grep -m 3 ': error: ' "$errors" | paste -sd ' ' -)
if [ -z "$reason" ] && [ -n "$signal" ]; then
  reason="task stopped by SIG$signal (time limit or cancelled), exit status $status"
elif [ -z "$reason" ]; then
  reason=$(tail -n 1 -- "$errors")
  reason="exit status $status${reason:+: $reason}"
fi
for input in "${inputs[@]}"; do
  printf '%s\t%s\n' "$input" "$reason"
done >"$record.tmp" && mv -- "$record.tmp" "$record"
rebuild_failed
((status != 0)) || status=1
exit "$status"
