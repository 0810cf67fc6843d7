#!/usr/bin/env bash
# Tests that submit.sh refuses to submit into a folder whose previous run is still queued
# or running, against stand-in sbatch, squeue and scontrol commands on the PATH: no
# cluster is needed. A refused submission must leave the folder as it was and queue
# nothing; an accepted one records the new job ids. Two submissions into one folder at
# the same moment take turns: the second finds the first one's run queued.
#
#   test-resubmit.sh PROGRAM      (PROGRAM: the tervale-daily binary)
set -euo pipefail

(($# == 1)) || { echo "usage: $0 PROGRAM" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath -- "$1")
scratch=$(mktemp -d)
background=()  # submissions started in the background, ended with the test
cleanup() {
  rm -f -- "$scratch/hold"
  ((${#background[@]} == 0)) || kill "${background[@]}" 2>/dev/null || true
  wait || true
  rm -rf -- "$scratch"
}
trap cleanup EXIT
fail() { echo "test-resubmit: FAILED: $*" >&2; exit 1; }
# Waits up to 10 s for FILE to hold TEXT.
wait_for() {
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# sbatch hands out ids 101, 102, ... and logs each call; while the file `hold` is there it
# says so in `in-sbatch` and waits, as a slow controller keeps a submission waiting.
# squeue prints the file `queue` ("ARRAY-JOB-ID STATE" lines) and exits with the status
# in `squeue-status`.
stubs=$scratch/bin
mkdir -p -- "$stubs"
cat >"$stubs/sbatch" <<'EOF'
#!/usr/bin/env bash
next=$(($(cat "$STUB_STATE/next-id" 2>/dev/null || echo 101)))
echo $((next + 1)) >"$STUB_STATE/next-id"
echo "$next $*" >>"$STUB_STATE/sbatch.log"
if [ -e "$STUB_STATE/hold" ]; then
  echo "$next" >>"$STUB_STATE/in-sbatch"
  while [ -e "$STUB_STATE/hold" ]; do sleep 0.05; done
fi
echo "$next"
EOF
cat >"$stubs/squeue" <<'EOF'
#!/usr/bin/env bash
[ "$*" = "--noheader --all --format=%F %T" ] || { echo "squeue stub: unexpected arguments: $*" >&2; exit 3; }
cat -- "$STUB_STATE/queue"
exit "$(cat "$STUB_STATE/squeue-status")"
EOF
printf '#!/bin/sh\nexit 1\n' >"$stubs/scontrol"
chmod +x "$stubs"/*
export PATH=$stubs:$PATH STUB_STATE=$scratch

printf '%s\n' "$here/testdata/912489-41845-2019.gz" "$here/testdata/912489-41845-2020.gz" >"$scratch/list"
out=$scratch/out
submit() { "$here/submit.sh" --program "$program" "$scratch/list" "$out" >"$scratch/stdout" 2>"$scratch/stderr"; }

# A first run records its two job ids; a result of it stands in for what a resubmission
# must not remove while the run is queued.
: >"$scratch/queue"
echo 0 >"$scratch/squeue-status"
submit || fail "first submission: $(cat "$scratch/stderr")"
[ "$(cat "$out/job/job-ids")" = $'array 101\njoin 102' ] || fail "job ids recorded: $(cat "$out/job/job-ids")"
echo "a result of the first run" >"$out/daily.txt"

# QUEUE | SQUEUE STATUS | what stderr must say
refusals=(
  $'101 RUNNING\n101 PENDING\n102 PENDING|0|still queued or running: array job 101 (PENDING,RUNNING), join job 102 (PENDING); let it end, or cancel it with scancel 101 102,'
  $'7 RUNNING\n102 PENDING|0|still queued or running: join job 102 (PENDING); let it end, or cancel it with scancel 102,'
  $'101 SUSPENDED|0|array job 101 (SUSPENDED);'
  '|1|Slurm does not answer whether the previous run here (job/job-ids) is still queued: nothing submitted'
)
for case in "${refusals[@]}"; do
  IFS='|' read -r -d '' queue status message <<<"$case" || true
  message=${message%$'\n'}
  printf '%s' "$queue" >"$scratch/queue"
  echo "$status" >"$scratch/squeue-status"
  status=0
  submit || status=$?
  [ "$status" = 2 ] || fail "queue '$queue': exit status $status, not 2 (stderr: $(cat "$scratch/stderr"))"
  { grep -qF -- "submit.sh: $out: " "$scratch/stderr" && grep -qF -- "$message" "$scratch/stderr"; } ||
    fail "queue '$queue': stderr does not say '$message': $(cat "$scratch/stderr")"
  [ "$(wc -l <"$scratch/sbatch.log")" = 2 ] || fail "queue '$queue': a refused submission queued a job"
  { [ -f "$out/daily.txt" ] && [ -f "$out/job/settings" ] && [ -d "$out/parts" ]; } ||
    fail "queue '$queue': a refused submission removed the previous run's files"
done

# Other jobs, of ids that hold the recorded ones as a part, and the run gone from the
# queue: the folder is cleared and the new run's ids recorded.
printf '1011 RUNNING\n10 PENDING\n1101 RUNNING\n' >"$scratch/queue"
echo 0 >"$scratch/squeue-status"
submit || fail "submission after the previous run ended: $(cat "$scratch/stderr")"
[ ! -e "$out/daily.txt" ] || fail "the previous run's daily.txt was kept"
[ "$(cat "$out/job/job-ids")" = $'array 103\njoin 104' ] || fail "new job ids: $(cat "$out/job/job-ids")"

# A job folder without recorded ids (an older submit.sh made it): submitted, with a warning.
rm -- "$out/job/job-ids"
submit || fail "submission over a job folder without ids: $(cat "$scratch/stderr")"
grep -qF "warning: $out/job records no job ids" "$scratch/stderr" ||
  fail "no warning that the previous run could not be asked about: $(cat "$scratch/stderr")"
# Two submissions at the same moment: the first is kept waiting in sbatch, the second
# waits for it instead of finding no run queued, then finds the first one's run queued
# and is refused; only the first one's two jobs are queued.
: >"$scratch/queue"
: >"$scratch/hold"
calls=$(wc -l <"$scratch/sbatch.log")
"$here/submit.sh" --program "$program" "$scratch/list" "$out" >"$scratch/first.out" 2>"$scratch/first.err" &
background+=($!)
wait_for "$scratch/in-sbatch" "$((calls + 101))" || fail "the first submission did not reach sbatch: $(cat "$scratch/first.err")"
"$here/submit.sh" --program "$program" "$scratch/list" "$out" >"$scratch/second.out" 2>"$scratch/second.err" &
background+=($!)
wait_for "$scratch/second.err" "another submission into $out is under way: waiting for it to end" ||
  fail "the second submission did not wait for the first: $(cat "$scratch/second.err")"
printf '%s PENDING\n%s PENDING\n' "$((calls + 101))" "$((calls + 102))" >"$scratch/queue"
rm -- "$scratch/hold"
status=0
wait "${background[0]}" || status=$?
[ "$status" = 0 ] || fail "the first submission: exit status $status: $(cat "$scratch/first.err")"
status=0
wait "${background[1]}" || status=$?
background=()
[ "$status" = 2 ] || fail "the second submission: exit status $status, not 2: $(cat "$scratch/second.err")"
grep -qF "still queued or running: array job $((calls + 101)) (PENDING), join job $((calls + 102)) (PENDING)" \
  "$scratch/second.err" || fail "the second submission does not name the first one's run: $(cat "$scratch/second.err")"
[ "$(wc -l <"$scratch/sbatch.log")" = $((calls + 2)) ] || fail "both submissions queued jobs"
[ "$(cat "$out/job/job-ids")" = "array $((calls + 101))"$'\n'"join $((calls + 102))" ] ||
  fail "job ids after the two submissions: $(cat "$out/job/job-ids")"
echo "test-resubmit: passed"
