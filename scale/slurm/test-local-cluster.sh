#!/usr/bin/env bash
# Tests submit.sh on a one-node Slurm cluster that this script sets up under WORKDIR,
# starts, and stops again whatever happens. Needs root (the daemons run as root, and
# slurm-wlm and munge are installed from the distribution's packages when missing).
#
#   test-local-cluster.sh [--skip-unavailable] WORKDIR
#
# 1. Summarises the gzip files of the real-data folder through submit.sh and checks that
#    WORKDIR/daily.txt is the program's header and then the lines of one direct run per
#    file, in list order; then the same in CSV, two files per task; then, with a station's
#    years kept in one task, that it is what one run over all the files gives.
# 2. Gives a task a damaged input and checks that failed.txt names it with the program's
#    error line, and that no daily.txt is written.
# 3. Submits again into a folder whose run is still queued, and checks that submit.sh
#    refuses, naming the jobs, until that run is cancelled.
# Leaves WORKDIR/daily.txt; the cluster's configuration, state and logs stay in
# WORKDIR/cluster for a look after a failure.
#
# With --skip-unavailable, a machine where Slurm cannot be installed or run as root, or a
# clone without the real-data folder, skips the test with a loud message and exit status
# 0; without it, that is a failure.
# TERVALE_DAILY names the binary to test; by default the repository's CI build when it
# exists, else a Release build made here. TERVALE_JOBS (default: nproc) bounds the build's
# jobs and the CPUs the cluster offers its tasks.
set -euo pipefail

skip_unavailable=0
if [ "${1:-}" = --skip-unavailable ]; then
  skip_unavailable=1
  shift
fi
if (($# != 1)); then
  echo "usage: $0 [--skip-unavailable] WORKDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
data=$repo/../shared/data/real/gz
[ -d "$data" ] || data=$repo/examples   # a clone on its own: the bundled real files
mkdir -p -- "$1"
workdir=$(cd -- "$1" && pwd)
cluster=$workdir/cluster

say() { echo "test-local-cluster: $*" >&2; }
die() {
  say "FAILED: $*"
  exit 1
}
unavailable() {
  if ((skip_unavailable)); then
    {
      echo "########################################################################"
      echo "## SLURM TEST SKIPPED: $*"
      echo "########################################################################"
    } >&2
    exit 0
  fi
  die "$*"
}
# The real gzip files are the runs' inputs: a clone without the real-data folder beside it
# has nothing to run.
[ -d "$data" ] || unavailable "no real-data folder: ../shared/data/real/gz beside the repository"

# --- Slurm and munge -------------------------------------------------------------------
[ "$(id -u)" = 0 ] || unavailable "needs root to install and run the Slurm daemons"
commands=(sbatch squeue sinfo scancel scontrol slurmctld slurmd munged mungekey)
missing=0
for command in "${commands[@]}"; do
  command -v "$command" >/dev/null || missing=1
done
if ((missing)); then
  command -v apt-get >/dev/null || unavailable "slurm-wlm is not installed and there is no apt-get"
  say "installing slurm-wlm and munge"
  if ! { timeout 300 apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq --no-install-recommends slurm-wlm munge; } >"$workdir/apt.log" 2>&1; then
    tail -n 20 "$workdir/apt.log" >&2
    unavailable "slurm-wlm and munge could not be installed (apt-get failed: $workdir/apt.log)"
  fi
  for command in "${commands[@]}"; do
    command -v "$command" >/dev/null || unavailable "slurm-wlm installed, yet $command is missing"
  done
fi

# --- The program -----------------------------------------------------------------------
program=${TERVALE_DAILY:-}
if [ -z "$program" ]; then
  if [ -x "$repo/build/ci/tervale-daily" ]; then
    program=$repo/build/ci/tervale-daily
  else
    say "building tervale-daily"
    if ! { cmake -S "$repo" -B "$repo/build/slurm-test" -DCMAKE_BUILD_TYPE=Release &&
      cmake --build "$repo/build/slurm-test" -j "${TERVALE_JOBS:-8}" --target tervale-daily; } >"$workdir/build.log" 2>&1; then
      die "build failed: $workdir/build.log"
    fi
    program=$repo/build/slurm-test/tervale-daily
  fi
fi
program=$(realpath -- "$program")
[ -x "$program" ] || die "$program: no such program"

# --- The cluster -----------------------------------------------------------------------
# Daemons are stopped by the pids this script recorded, in reverse order of start.
pids=()
names=()
stop_daemons() {
  local i pid waited
  # Jobs still queued or running are cancelled first, so that no job step outlives the
  # node daemon.
  if ((${#pids[@]} >= 3)) && [ -n "${SLURM_CONF:-}" ]; then
    scancel --quiet --user=root >/dev/null 2>&1 || true
    for ((waited = 0; waited < 20; waited++)); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.5
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for ((waited = 0; waited < 50; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      say "${names[i]} (pid $pid) did not stop on SIGTERM: killed"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap stop_daemons EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A run of this test that was killed outright can have left its daemons behind: stop those,
# and only those, found by their pid files here and the configuration they were given.
for pidfile in "$cluster"/run/*.pid; do
  [ -f "$pidfile" ] || continue
  pid=$(cat -- "$pidfile")
  if [[ $pid =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$cluster/"; then
    say "stopping a daemon left by an earlier run (pid $pid)"
    kill -TERM "$pid" 2>/dev/null || true
    sleep 1
    kill -KILL "$pid" 2>/dev/null || true
  fi
done
rm -rf -- "$cluster"
mkdir -p -- "$cluster"/{munge,run,log,state,spool}
chmod 700 "$cluster/munge"

# Two free TCP ports, for the controller and the node daemon.
used=" "
while read -r hex; do
  used+="$((16#$hex)) "
done < <(awk 'FNR > 1 && $4 == "0A" { sub(/.*:/, "", $2); print $2 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
free_ports=()
for ((port = 20000 + RANDOM % 30000; ${#free_ports[@]} < 2; port++)); do
  [[ $used == *" $port "* ]] || free_ports+=("$port")
done

node=localnode
host=$(hostname -s)
cpus=${TERVALE_JOBS:-$(nproc)}   # the tasks that run at once
cat >"$cluster/slurm.conf" <<EOF
ClusterName=tervale-local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${free_ports[0]}
SlurmdPort=${free_ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster/munge/munge.socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/run/slurmctld.pid
SlurmdPidFile=$cluster/run/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
ReturnToService=2
MailProg=/bin/true
KillWait=5
MinJobAge=300
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$host CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$cluster/slurm.conf

# Every wait is bounded: a step that does not come gives up with the daemons' logs.
wait_for() { # SECONDS WHAT COMMAND...
  local seconds=$1 what=$2 tries
  shift 2
  for ((tries = 0; tries < seconds * 5; tries++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  for log in "$cluster"/log/*.log; do
    echo "--- $log" >&2
    tail -n 20 -- "$log" >&2
  done
  die "timed out after ${seconds}s waiting for $what"
}

start() { # NAME COMMAND...
  local name=$1
  shift
  "$@" >>"$cluster/log/$name.out" 2>&1 &
  pids+=("$!")
  names+=("$name")
}

mungekey --create --keyfile="$cluster/munge/munge.key" >/dev/null
start munged munged --foreground --force --socket="$cluster/munge/munge.socket" \
  --key-file="$cluster/munge/munge.key" --pid-file="$cluster/run/munged.pid" \
  --log-file="$cluster/log/munged.log" --seed-file="$cluster/munge/munged.seed"
wait_for 10 "munged" test -S "$cluster/munge/munge.socket"
start slurmctld slurmctld -D -i -f "$SLURM_CONF"
wait_for 20 "slurmctld" scontrol ping
start slurmd slurmd -D -f "$SLURM_CONF" -N "$node"
node_idle() { [[ $(sinfo -h -n "$node" -o %t) == idle* ]]; }
wait_for 30 "the node to come up idle" node_idle
say "one-node cluster up: $cpus CPUs, controller port ${free_ports[0]}"

# --- The runs --------------------------------------------------------------------------
# Submits LIST to OUTDIR and waits until both jobs have left the queue.
# SUBMIT-OPTIONs after a "--" are given after OUTDIR, among the sbatch options.
submit_and_wait() { # OUTDIR LIST SUBMIT-OPTION... [-- SUBMIT-OPTION...]
  local outdir=$1 list=$2 submitted array join before=() after=()
  shift 2
  while (($#)) && [ "$1" != -- ]; do
    before+=("$1")
    shift
  done
  (($# == 0)) || { shift; after=("$@"); }
  submitted=$("$here/submit.sh" --program "$program" "${before[@]}" "$list" "$outdir" --time=5 "${after[@]}") ||
    die "submit.sh failed"
  echo "$submitted" >&2
  array=$(awk '$1 == "array" { print $3 }' <<<"$submitted")
  join=$(awk '$1 == "join" { print $3 }' <<<"$submitted")
  [[ $array =~ ^[0-9]+$ && $join =~ ^[0-9]+$ ]] || die "submit.sh did not print the two job ids"
  jobs_gone() { [ -z "$(squeue -h -o %i)" ]; }
  wait_for 60 "jobs $array and $join to end" jobs_gone
}

# The real gzip files, then two consecutive years of one station (two days of generated
# records, Dec 31 and Jan 1) whose precipitation carries over the new year.
mapfile -t files < <(find "$data" -maxdepth 1 -name '*.gz' | sort)
((${#files[@]} > 0)) || die "no gzip files in $data"
files+=("$here/testdata/912489-41845-2019.gz" "$here/testdata/912489-41845-2020.gz")
printf '%s\n' "${files[@]}" >"$workdir/inputs.txt"

# The expected file: the header of a direct run, then one direct run per task as the
# tasks make them, over K consecutive files of the list.
expect() { # FILE K FORMAT-OPTION...
  local out=$1 k=$2 first
  shift 2
  "$program" -q "$@" -o "$out.first" "${files[0]}" || die "direct run on ${files[0]} failed"
  head -n 1 -- "$out.first" >"$out"
  rm -f -- "$out.first"
  for ((first = 0; first < ${#files[@]}; first += k)); do
    "$program" -q --no-header "$@" "${files[@]:first:k}" >>"$out" || die "direct run on ${files[first]} failed"
  done
}

# 1. Every file, one per task.
submit_and_wait "$workdir" "$workdir/inputs.txt"
[ -f "$workdir/daily.txt" ] || die "no daily.txt (failed.txt: $(cat "$workdir/failed.txt" 2>/dev/null))"
[ ! -e "$workdir/failed.txt" ] || die "failed.txt written by a run without failures"
expect "$workdir/expected.txt" 1
cmp -- "$workdir/expected.txt" "$workdir/daily.txt" || die "daily.txt differs from the direct runs"
lines=$(($(wc -l <"$workdir/daily.txt") - 1))
((lines > 1000)) || die "daily.txt holds only $lines day lines"
say "fixed format: ${#files[@]} files, $lines day lines, as the direct runs"

# The same in CSV, two files per task, the last task with one (the count given after
# OUTDIR, among the sbatch options).
submit_and_wait "$workdir/csv" "$workdir/inputs.txt" --format csv -- --files-per-task 2
[ -f "$workdir/csv/daily.txt" ] || die "no csv/daily.txt (failed.txt: $(cat "$workdir/csv/failed.txt" 2>/dev/null))"
grep -qx "tasks=$(((${#files[@]} + 1) / 2))" "$workdir/csv/job/settings" ||
  die "two files per task should make $(((${#files[@]} + 1) / 2)) tasks: $(grep tasks= "$workdir/csv/job/settings")"
expect "$workdir/csv/expected.txt" 2 --format csv
cmp -- "$workdir/csv/expected.txt" "$workdir/csv/daily.txt" || die "csv/daily.txt differs from the direct runs"
say "csv format, 2 files per task: as the direct runs"

# A station's years kept in one task give what one run over the whole list gives, which
# differs from the run above on the new year's day of the two-year station.
submit_and_wait "$workdir/stations" "$workdir/inputs.txt" --whole-stations
[ -f "$workdir/stations/daily.txt" ] || die "no stations/daily.txt"
"$program" -q -o "$workdir/stations/expected.txt" "${files[@]}" || die "direct run over all files failed"
cmp -- "$workdir/stations/expected.txt" "$workdir/stations/daily.txt" ||
  die "with --whole-stations, daily.txt differs from one run over all files"
! cmp -s -- "$workdir/daily.txt" "$workdir/stations/daily.txt" ||
  die "the two-year station carries nothing over the new year: the test shows nothing"
say "whole stations: as one run over all files"

# 2. A damaged input among good ones: a letter in the temperature field of one record.
damaged=$workdir/damaged
mkdir -p -- "$damaged"
gzip -dc -- "${files[0]}" | sed '100s/^\(.\{87\}\)./\1x/' | gzip >"$damaged/damaged.gz"
printf '%s\n' "${files[1]}" "$damaged/damaged.gz" "${files[2]}" >"$damaged/inputs.txt"
submit_and_wait "$damaged" "$damaged/inputs.txt"
[ ! -e "$damaged/daily.txt" ] || die "daily.txt written although a task failed"
[ -f "$damaged/failed.txt" ] || die "no failed.txt although a task failed"
[ "$(wc -l <"$damaged/failed.txt")" = 1 ] || die "failed.txt should name one input: $(cat "$damaged/failed.txt")"
grep -q "^$damaged/damaged.gz	tervale-daily: error: .*damaged.gz: line 100" "$damaged/failed.txt" ||
  die "failed.txt does not give the input and its error line: $(cat "$damaged/failed.txt")"
[ ! -e "$damaged/parts/000001-damaged.txt" ] || die "the failed task left its part"
parts=("$damaged"/parts/*.txt)
[ "${#parts[@]}" = 2 ] || die "the two good tasks should leave their parts: ${parts[*]}"
say "damaged input: failed.txt names it, no daily.txt"

# 3. A resubmission into a folder whose previous run is still queued (held here): refused,
# naming the job, with the folder left as it was; once that run is cancelled, accepted.
queued=$workdir/queued
mkdir -p -- "$queued"
printf '%s\n' "${files[@]: -2}" >"$queued/inputs.txt"
held=$("$here/submit.sh" --program "$program" "$queued/inputs.txt" "$queued" --time=5 --hold) ||
  die "submit.sh --hold failed"
array=$(awk '$1 == "array" { print $3 }' <<<"$held")
join=$(awk '$1 == "join" { print $3 }' <<<"$held")
if "$here/submit.sh" --program "$program" "$queued/inputs.txt" "$queued" --time=5 2>"$queued/refused.err"; then
  die "submit.sh submitted again while array job $array was queued"
fi
grep -qF "array job $array (PENDING), join job $join (PENDING)" "$queued/refused.err" ||
  die "the refusal does not name array job $array and join job $join: $(cat "$queued/refused.err")"
{ [ -f "$queued/job/tasks.txt" ] && [ -d "$queued/parts" ]; } || die "the refused submission removed the queued run's files"
scancel "$array" "$join"
wait_for 60 "jobs $array and $join to leave the queue" jobs_gone
submit_and_wait "$queued" "$queued/inputs.txt"
[ -f "$queued/daily.txt" ] || die "no queued/daily.txt after the resubmission"
say "resubmission: refused while array job $array was queued, accepted once it was cancelled"
say "passed"
