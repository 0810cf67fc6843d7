"""What the tests of the Python package share: the program to compare with, inputs
(the bundled example, generated records, the real files when ../shared is there) and the
CSV read back with the frame's types."""

import contextlib
import errno
import faulthandler
import glob
import io
import os
import select
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import tervale

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "hourly-sample.txt"
REAL = ROOT.parent / "shared" / "data" / "real"

#: A test that has not ended after this long is stuck (a run that does not stop, a
#: thread that is never joined): the watchdog prints every thread's stack and ends the
#: session with a failure, rather than leaving it hanging.
WATCHDOG_SECONDS = 120
#: The longest an endless input is fed: a run that misses its Ctrl-C then meets the end
#: of its input, and its test fails with the frame it made instead of growing it for ever.
FEED_SECONDS = 20

_watchdog_file = None


def pytest_configure(config):
    # The watchdog writes to the session's own standard error, which pytest has given
    # back by now, not to the capture of the test it stops.
    global _watchdog_file
    _watchdog_file = os.fdopen(os.dup(sys.stderr.fileno()), "w")


def pytest_unconfigure(config):
    if _watchdog_file is not None:
        _watchdog_file.close()


@pytest.fixture(autouse=True)
def watchdog():
    faulthandler.dump_traceback_later(WATCHDOG_SECONDS, exit=True, file=_watchdog_file or sys.stderr)
    yield
    faulthandler.cancel_dump_traceback_later()


def _built(env: str, pattern: str):
    """A program of the build: from the environment, else the newest one under build/."""
    if os.environ.get(env):
        return os.environ[env]
    found = sorted(glob.glob(str(ROOT / "build" / pattern)), key=os.path.getmtime)
    return found[-1] if found else None


@pytest.fixture(scope="session")
def program():
    path = _built("TERVALE_DAILY", "*/tervale-daily")
    if path is None:
        pytest.skip("no tervale-daily to compare with: set TERVALE_DAILY or build it under build/")
    return path


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """About 20 MB of generated records, many stations."""
    generate = _built("TERVALE_GENERATE", "*/bench/tervale-generate")
    if generate is None:
        pytest.skip("no tervale-generate: set TERVALE_GENERATE or build with -DTERVALE_BUILD_BENCH=ON")
    path = tmp_path_factory.mktemp("generated") / "generated.txt"
    subprocess.run([generate, "--megabytes", "20", "-o", str(path)], check=True)
    return path


def real_files():
    """The bundled example and the real station files the clone carries (gzip), then the
    real station files and the teaching files of ../shared (skipped when it is absent)."""
    files = [pytest.param(f, id=f.name) for f in [EXAMPLE] + sorted(EXAMPLE.parent.glob("*.gz"))]
    real = sorted(REAL.glob("*.txt")) + sorted((REAL / "teaching").glob("*.txt"))
    files += [pytest.param(f, id=f.name) for f in real]
    if not real:
        files.append(pytest.param(None, marks=pytest.mark.skip(reason=f"{REAL} is absent: real files not tested")))
    return files


def run_program(program, *arguments):
    """The program's run: (exit status, standard output, standard error)."""
    done = subprocess.run([program, *map(str, arguments)], capture_output=True)
    return done.returncode, done.stdout, done.stderr.decode()


def csv_frame(text: bytes) -> pd.DataFrame:
    """The program's CSV read with pandas, in the types read_daily gives."""
    types = {"station": str, "wban": str, "max_flag": str, "min_flag": str, "prcp_flag": tervale.PRCP_FLAGS}
    types.update({c: np.int32 for c in tervale.COLUMNS if c.endswith("_count")})
    types.update({c: np.float64 for c in ("latitude", "longitude", "elevation", "temp", "dewp", "slp", "stp",
                                          "visib", "wdsp", "mxspd", "gust", "max", "min", "prcp", "sndp")})
    frame = pd.read_csv(io.BytesIO(text), dtype=types)
    frame["date"] = pd.to_datetime(frame["date"], format="%Y-%m-%d", errors="coerce")
    for name in ("max_flag", "min_flag"):
        frame[name] = frame[name].astype(tervale.TEMP_FLAGS)
    for name in ("fog", "rain", "snow", "hail", "thunder", "tornado"):
        frame[name] = frame[name].astype(bool)
    return frame.reset_index(drop=True)


def program_frame(program, *arguments) -> pd.DataFrame:
    status, out, err = run_program(program, "-q", "--format", "csv", *arguments)
    assert status == 0, err
    return csv_frame(out)


def assert_same_frame(got: pd.DataFrame, expected: pd.DataFrame):
    """Equal column by column in the same types, the floats bit for bit (the sign of a
    zero, and NaN where the CSV cell is empty)."""
    pd.testing.assert_frame_equal(got, expected, check_exact=True)
    for name in got.columns:
        if got[name].dtype == np.float64:
            bits, wanted = got[name].to_numpy().view(np.int64), expected[name].to_numpy().view(np.int64)
            assert np.array_equal(bits, wanted), f"{name}: rows {np.flatnonzero(bits != wanted)[:5]}"


def station_day(date: str, station: str = "72530094846") -> str:
    """The example's first station-day (24 records), moved to another date
    (yyyymmdd) and station (USAF and WBAN digits)."""
    lines = EXAMPLE.read_text().splitlines(keepends=True)[:24]
    return "".join(line[:4] + station + date + line[23:] for line in lines)


@pytest.fixture
def write(tmp_path):
    """Writes a file under the test's folder and returns its path."""
    def write(name, content):
        path = tmp_path / name
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        return path
    return write


@pytest.fixture
def gzip_of(tmp_path):
    def gzip_of(path):
        target = tmp_path / (Path(path).name + ".gz")
        with open(path, "rb") as source, open(target, "wb") as out:
            subprocess.run(["gzip", "-c"], stdin=source, stdout=out, check=True)
        return target
    return gzip_of


@pytest.fixture
def endless_input(tmp_path, generated):
    """A pipe that a writer keeps feeding with records until the test ends (FEED_SECONDS
    at most): a run over it cannot end before it is stopped. The writer never blocks: it
    waits for the reader to open the pipe, and for room in it, in short slices, so that
    it ends when told even when the run never opens the pipe or has stopped reading."""
    fifo = tmp_path / "endless"
    os.mkfifo(fifo)
    block = Path(generated).read_bytes()[: 1 << 20]
    block = memoryview(block[: block.rindex(b"\n") + 1])
    over = threading.Event()
    deadline = time.monotonic() + FEED_SECONDS

    def fed() -> bool:
        return not over.is_set() and time.monotonic() < deadline

    def feed():
        fd = None
        try:
            while fd is None and fed():
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError as e:
                    if e.errno != errno.ENXIO:  # ENXIO: no reader yet
                        raise
                    time.sleep(0.005)
            at = 0
            while fd is not None and fed():
                if not select.select([], [fd], [], 0.05)[1]:
                    continue
                try:
                    at = (at + os.write(fd, block[at:])) % len(block)
                except BlockingIOError:  # filled meanwhile
                    pass
        except BrokenPipeError:  # the reader has gone
            pass
        finally:
            if fd is not None:
                os.close(fd)

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    yield fifo
    over.set()
    writer.join(5)
    assert not writer.is_alive(), "the writer of the endless input did not end"


@contextlib.contextmanager
def ctrl_c_after(seconds: float):
    """Sends this process SIGINT, as Ctrl-C does, `seconds` into the block, with the
    interpreter's own handler in place for the block: a session started in the background
    of a shell inherits SIGINT ignored, and would never see it. An early KeyboardInterrupt
    may come as the block is entered: `pytest.raises` goes first in the `with`."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    try:
        timer.start()
        yield
    finally:
        timer.cancel()
        timer.join()
        try:
            signal.signal(signal.SIGINT, before)
        except KeyboardInterrupt:  # raised as the handler was being put back, which it then is
            signal.signal(signal.SIGINT, before)
            raise


def threads_of_this_process() -> set:
    """The ids of every thread of the process, the engine's included."""
    return set(os.listdir("/proc/self/task"))


def threads_started_since(before: set) -> set:
    """The threads of the process that `before` did not hold, once those that have just
    been joined are gone."""
    deadline = time.monotonic() + 0.5
    while threads_of_this_process() - before and time.monotonic() < deadline:
        time.sleep(0.01)
    return threads_of_this_process() - before
