#!/usr/bin/env bash
# The Python package: built with the program (-DTERVALE_PYTHON=ON, warnings are errors),
# its pytest tests run against that build and the program itself, then installed as a
# user installs it, by `cmake --install` into a scratch prefix and by pip into a virtual
# environment that reaches no package index, and imported and run from each place.
# Everything runs on Debian's interpreter, /usr/bin/python3, whose packages it uses.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-python.sh
if [ ! -f /usr/include/benchmark/benchmark.h ] && command -v apt-get >/dev/null; then
  apt-get update -qq && apt-get install -y -qq libbenchmark-dev   # the input generator is built with the benchmarks
fi
python=/usr/bin/python3
jobs=${TERVALE_JOBS:-$(nproc)}
fail() { echo "python-check: $*" >&2; exit 1; }

build=build/ci-python
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVALE_WERROR=ON -DTERVALE_PYTHON=ON \
  -DPython_EXECUTABLE="$python" -DTERVALE_BUILD_TESTS=OFF -DTERVALE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tervale-daily tervale_engine tervale-generate

# The tests; pytest fails when it collects none. A session that runs away cannot hang
# CI nor take the machine: it is ended after ten minutes (the tests take seconds), and
# each of its processes may map 8 GiB at most (they need under 2).
test_minutes=10
test_address_space_kib=$((8 * 1024 * 1024))
status=0
(
  ulimit -v "$test_address_space_kib"
  TERVALE_DAILY=$PWD/$build/tervale-daily TERVALE_GENERATE=$PWD/$build/bench/tervale-generate \
    PYTHONPATH=$PWD/$build/python timeout --kill-after=30 "${test_minutes}m" \
    "$python" -m pytest -p no:cacheprovider -q -rs python/tests
) || status=$?
case $status in
  0) ;;
  124 | 137) fail "the tests did not end within $test_minutes minutes" ;;
  *) fail "the tests failed (exit status $status)" ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expected=$scratch/expected.csv
"$build/tervale-daily" -q --format csv examples/hourly-sample.txt >"$expected"
# Imports tervale with the interpreter $1 from outside the clone, checks that it comes
# from $2, and compares its frame of the bundled example with the program's CSV.
example=$PWD/examples/hourly-sample.txt
check_import() {
  (cd "$scratch" && "$1" - "$2" "$example" "$expected" <<'PY'
import sys
import pandas as pd
import tervale
where, example, expected = sys.argv[1:]
assert tervale.__file__.startswith(where), f"tervale imported from {tervale.__file__}, not {where}"
frame = tervale.read_daily(example)
csv = pd.read_csv(expected, dtype={"station": str, "wban": str}, parse_dates=["date"])
assert len(frame) == len(csv) == 9 and (frame.station == csv.station).all() and (frame.temp == csv.temp).all()
print("python-check:", tervale.__version__, "from", tervale.__file__)
PY
  ) || fail "the package installed into $2 does not work"
}
PYTHONPATH=$PWD/$build/python check_import "$python" "$PWD/$build/python"

# cmake --install: into the interpreter's site-packages under the prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
site=$(find "$scratch/prefix" -name __init__.py -path '*/tervale/*' -printf '%h\n')
[ -n "$site" ] || fail "cmake --install put no package tervale under the prefix"
PYTHONPATH=$(dirname "$site") check_import "$python" "$site"

# pip, in a virtual environment that sees Debian's packages, with no index.
"$python" -m venv --system-site-packages "$scratch/venv"
TERVALE_JOBS=$jobs "$scratch/venv/bin/pip" install -q --no-index --no-build-isolation . ||
  fail "pip could not build and install the package"
check_import "$scratch/venv/bin/python" "$scratch/venv/lib"
echo "python-check: passed"
