#!/usr/bin/python3
"""Times tervale.read_daily against the round trip it replaces and against the program.

    bench/python_bench.py [--megabytes N] [--input FILE] [--runs R] [--jobs N]
    bench/python_bench.py --real [DIR] [--runs R]

For each input, in R rounds of one of each, on the same file in the page cache (the
program with its default warnings, as read_daily has them):

  program    tervale-daily --format csv -o /dev/null FILE    (the whole process)
  round trip tervale-daily --format csv -o x.csv FILE, then pandas.read_csv(x.csv)
             with the dtype= that gives read_daily's types (the process, then the read)
  read_daily tervale.read_daily(FILE), in a fresh interpreter (the call alone), and a
             second call in the same interpreter
  in-process tervale.summarise(FILE, "/dev/null", format="csv"), in a fresh interpreter
             (the call alone): the same engine writing CSV, without the program's
             process, so that read_daily / in-process is what the frame costs

and, from the read_daily runs, the peak resident memory of the interpreter above what it
held before the call, beside the frame's own size (DataFrame.memory_usage(): the
station and WBAN strings are shared by the rows of a station, so the object columns are
counted as their pointers). The machine may be shared: the ratios are taken within each
round, where the load is the same for all, and their medians printed with the medians of
the times and the range of the load average over the rounds.
Builds build/bench-python (-DTERVALE_PYTHON=ON -DTERVALE_BUILD_BENCH=ON) first; the
generated input (default 1000 MB, the generator's fixed seed) is kept in
$TERVALE_BENCH_DIR (default /tmp/tervale-bench). Prints figures; fails on no time.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "bench-python"
PYTHON = "/usr/bin/python3"

# Run in a fresh interpreter: the time of the first read_daily call, the peak resident
# memory (ru_maxrss, KiB) above what was resident at its start, the frame's size and its
# rows; then the time of a second call in the same interpreter.
READ_DAILY = r"""
import json, resource, sys, time
import tervale
path, jobs = sys.argv[1], (int(sys.argv[2]) or None)
with open("/proc/self/statm") as statm:
    resident = int(statm.read().split()[1]) * 4
began = time.perf_counter()
frame = tervale.read_daily(path, jobs=jobs)
seconds = time.perf_counter() - began
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
rows, size = len(frame), int(frame.memory_usage(deep=False).sum())
del frame
began = time.perf_counter()
tervale.read_daily(path, jobs=jobs)
again = time.perf_counter() - began
print(json.dumps({"seconds": seconds, "again": again, "peak_kib": peak - resident, "rows": rows,
                  "frame_bytes": size}))
"""

# Run in a fresh interpreter: the time of pandas.read_csv of the program's CSV, in the
# frame's types.
READ_CSV = r"""
import json, sys, time
import numpy as np, pandas as pd
import tervale
types = {"station": str, "wban": str, "max_flag": tervale.TEMP_FLAGS, "min_flag": tervale.TEMP_FLAGS,
         "prcp_flag": tervale.PRCP_FLAGS, "fog": bool, "rain": bool, "snow": bool, "hail": bool,
         "thunder": bool, "tornado": bool}
types.update({c: np.int32 for c in tervale.COLUMNS if c.endswith("_count")})
began = time.perf_counter()
frame = pd.read_csv(sys.argv[1], dtype=types, parse_dates=["date"])
print(json.dumps({"seconds": time.perf_counter() - began, "rows": len(frame)}))
"""


# Run in a fresh interpreter: the time of the engine writing the CSV rows to /dev/null in
# the interpreter, as read_daily runs it.
SUMMARISE = r"""
import json, sys, time, warnings
import tervale
path, jobs = sys.argv[1], (int(sys.argv[2]) or None)
warnings.simplefilter("ignore", tervale.DataWarning)
began = time.perf_counter()
tervale.summarise(path, "/dev/null", format="csv", jobs=jobs)
print(json.dumps({"seconds": time.perf_counter() - began}))
"""


def build(jobs: str) -> None:
    print(f"building in {BUILD} ...", file=sys.stderr)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release",
                    "-DTERVALE_PYTHON=ON", "-DTERVALE_BUILD_BENCH=ON", "-DTERVALE_BUILD_TESTS=OFF",
                    f"-DPython_EXECUTABLE={PYTHON}"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "-j", jobs, "--target", "tervale-daily", "tervale_engine",
                    "tervale-generate"], check=True, stdout=subprocess.DEVNULL)


def in_python(script: str, *arguments) -> dict:
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    done = subprocess.run([PYTHON, "-c", script, *map(str, arguments)], env=env, check=True, capture_output=True,
                          text=True)
    return json.loads(done.stdout.splitlines()[-1])


def timed(command) -> float:
    """The wall time of `command`; its warnings (the program's default) are not shown."""
    began = time.perf_counter()
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - began


def measure(path: Path, runs: int, jobs: int, scratch: Path) -> dict:
    program = str(BUILD / "tervale-daily")
    jobs_option = ["-j", str(jobs)] if jobs else []
    csv = scratch / "x.csv"
    with open(path, "rb") as warm:  # into the page cache
        while warm.read(1 << 24):
            pass
    in_python(READ_DAILY, path, jobs)  # a warm-up of each
    times = {"program": [], "write_csv": [], "read_csv": [], "read_daily": [], "again": [], "in_process": []}
    memory = None
    loads = []
    for _ in range(runs):
        loads.append(os.getloadavg()[0])
        times["program"].append(timed([program, "--format", "csv", *jobs_option, "-o", "/dev/null", str(path)]))
        times["write_csv"].append(timed([program, "--format", "csv", *jobs_option, "-o", str(csv), str(path)]))
        times["read_csv"].append(in_python(READ_CSV, csv)["seconds"])
        memory = in_python(READ_DAILY, path, jobs)
        times["read_daily"].append(memory["seconds"])
        times["again"].append(memory["again"])
        times["in_process"].append(in_python(SUMMARISE, path, jobs)["seconds"])
    loads.append(os.getloadavg()[0])
    median = {name: statistics.median(values) for name, values in times.items()}
    trips = [w + r for w, r in zip(times["write_csv"], times["read_csv"])]
    median["round_trip"] = statistics.median(trips)
    median["faster"] = statistics.median(t / d for t, d in zip(trips, times["read_daily"]))
    median["of_program"] = statistics.median(d / p for d, p in zip(times["read_daily"], times["program"]))
    median["of_engine"] = statistics.median(d / e for d, e in zip(times["read_daily"], times["in_process"]))
    median.update(rows=memory["rows"], frame_mb=memory["frame_bytes"] / 1e6, peak_mb=memory["peak_kib"] * 1024 / 1e6,
                  loads=(min(loads), max(loads)))
    return median


def report(name: str, size: int, m: dict) -> None:
    print(f"{name}: {size / 1e6:.1f} MB, {m['rows']} station-days | program {m['program']:.3f} s | round trip "
          f"{m['round_trip']:.3f} s (write {m['write_csv']:.3f} + read_csv {m['read_csv']:.3f}) | read_daily "
          f"{m['read_daily']:.3f} s (a second call {m['again']:.3f} s) | round trip / read_daily {m['faster']:.1f} x | "
          f"read_daily / program {m['of_program']:.2f} | in-process CSV {m['in_process']:.3f} s, read_daily / "
          f"in-process {m['of_engine']:.2f} | peak {m['peak_mb']:.1f} MB above the "
          f"start of the call, frame {m['frame_mb']:.1f} MB | load {m['loads'][0]:.1f}-{m['loads'][1]:.1f}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--megabytes", type=int, default=1000)
    parser.add_argument("--input", type=Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=0, help="threads of every run (default: all cores)")
    parser.add_argument("--real", nargs="?", const=ROOT.parent / "shared" / "data" / "real", type=Path)
    options = parser.parse_args()
    build(os.environ.get("TERVALE_BENCH_JOBS", "4"))
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", file=sys.stderr)
    with tempfile.TemporaryDirectory() as scratch:
        if options.real:
            for path in sorted(options.real.glob("*.txt")):
                report(path.name, path.stat().st_size, measure(path, options.runs, options.jobs, Path(scratch)))
            return
        path = options.input
        if path is None:
            work = Path(os.environ.get("TERVALE_BENCH_DIR", "/tmp/tervale-bench"))
            work.mkdir(parents=True, exist_ok=True)
            path = work / f"hourly-{options.megabytes}mb.txt"
            generator = BUILD / "bench" / "tervale-generate"
            if not path.exists() or path.stat().st_mtime < generator.stat().st_mtime:
                subprocess.run([str(generator), "--megabytes", str(options.megabytes), "-o", str(path)], check=True)
        report(path.name, path.stat().st_size, measure(path, options.runs, options.jobs, Path(scratch)))
    print(f"load average {os.getloadavg()[0]:.1f} at the end", file=sys.stderr)


if __name__ == "__main__":
    main()
