#!/usr/bin/env bash
# The join job that submit.sh queues after the job array: once every task has succeeded,
# writes OUTDIR/daily.txt, the program's header and then the parts in list order. The file
# appears whole or not at all: it is written beside and renamed into place.
# Usage (by sbatch): join.sh OUTDIR
set -euo pipefail

outdir=$1
job=$outdir/job
parts=()
missing=()
while IFS=$'\t' read -r first count part; do
  parts+=("$part")
  [ -f "$outdir/parts/$part" ] || missing+=("$first $count $part")
done <"$job/tasks.txt"
shopt -s nullglob
records=("$outdir"/failed.d/*.txt)
if ((${#missing[@]} || ${#records[@]})); then
  # Only a task that died without a word (killed, node lost) can leave a part missing here.
  for task in "${missing[@]}"; do
    read -r first count part <<<"$task"
    while IFS= read -r input; do
      printf '%s\tno %s written (see logs/)\n' "$input" "$part"
    done < <(sed -n "${first},$((first + count - 1))p" "$job/inputs.txt")
  done >>"$outdir/failed.txt"
  echo "join.sh: ${#missing[@]} parts missing, ${#records[@]} tasks failed: daily.txt not written" >&2
  exit 1
fi

partial=$outdir/.daily.txt.${SLURM_JOB_ID:-$$}
trap 'rm -f -- "$partial"' EXIT
{
  cat -- "$job/header"
  cd -- "$outdir/parts" && printf '%s\0' "${parts[@]}" | xargs -0 cat --
} >"$partial"
mv -- "$partial" "$outdir/daily.txt"
trap - EXIT
