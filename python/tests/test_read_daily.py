"""tervale.read_daily: the frame equals the program's CSV read back, in its types, with
its units and provenance; failures carry the program's error line and where it was."""

import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import tervale
from conftest import (EXAMPLE, assert_same_frame, csv_frame, ctrl_c_after, program_frame, real_files,
                      run_program, station_day)


@pytest.mark.parametrize("path", real_files())
def test_every_real_file_equals_the_programs_csv(program, path):
    for strict in (False, True):
        status, out, err = run_program(program, "-q", "--format", "csv", *(["--strict"] if strict else []), path)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tervale.DataWarning)
            if status == 0:
                assert_same_frame(tervale.read_daily(path, strict=strict), csv_frame(out))
            else:  # the strict reading refuses the long lines of today's files
                with pytest.raises(tervale.Error) as raised:
                    tervale.read_daily(path, strict=strict)
                assert str(raised.value) == err.rstrip("\n")


def test_generated_input_on_every_thread_count_and_as_gzip(program, generated, gzip_of):
    expected = program_frame(program, generated)
    assert len(expected) > 1000 and expected.station.nunique() > 50
    for jobs in (1, 2, 7):
        assert_same_frame(tervale.read_daily(generated, jobs=jobs, chunk_size=1 << 18), expected)
    assert_same_frame(tervale.read_daily(gzip_of(generated)), expected)


def test_several_files_are_one_stream(program, write, gzip_of):
    # A station-day that runs on from one file into the next is summarised once.
    text = EXAMPLE.read_text()
    cut = text.index("\n", len(text) // 3 + 100) + 1
    first, second = write("first.txt", text[:cut]), write("second.txt", text[cut:])
    paths = [first, gzip_of(second)]
    expected = program_frame(program, *paths)
    assert_same_frame(expected, program_frame(program, EXAMPLE))
    for jobs in (1, 3):
        assert_same_frame(tervale.read_daily(paths, jobs=jobs), expected)
        assert_same_frame(tervale.read_daily([str(p) for p in paths], jobs=jobs), expected)


def test_the_types_of_the_columns(write):
    frame = tervale.read_daily(EXAMPLE)
    assert list(frame.columns) == list(tervale.COLUMNS)
    kinds = {name: str(t) for name, t in frame.dtypes.items()}
    assert {kinds[n] for n in ("station", "wban")} == {"object"}
    assert frame.station.iloc[0] == "725300" and frame.wban.iloc[3] == "99999"
    assert frame.station.map(len).eq(6).all() and frame.wban.map(len).eq(5).all()
    assert kinds["date"] == "datetime64[ns]"
    assert {kinds[n] for n in tervale.COLUMNS if n.endswith("_count")} == {"int32"}
    assert {kinds[n] for n in ("temp", "slp", "prcp", "sndp", "latitude", "elevation")} == {"float64"}
    assert {kinds[n] for n in ("fog", "rain", "snow", "hail", "thunder", "tornado")} == {"bool"}
    assert frame.max_flag.dtype == tervale.TEMP_FLAGS and frame.prcp_flag.dtype == tervale.PRCP_FLAGS
    # An empty input gives no row, in the same columns and types.
    empty = write("empty.txt", "")
    with pytest.warns(tervale.DataWarning, match="no station-day written"):
        none = tervale.read_daily(empty)
    assert len(none) == 0 and none.dtypes.equals(frame.dtypes)
    assert tervale.read_daily([]).dtypes.equals(frame.dtypes)


def test_each_run_of_a_stations_rows_shares_one_str_that_goes_with_the_frame(generated):
    for path in (EXAMPLE, generated):
        frame = tervale.read_daily(path)
        for name in ("station", "wban"):
            cells = frame[name].to_numpy()
            assert all(cells[i] is cells[i - 1] for i in range(1, len(cells)) if cells[i] == cells[i - 1])
            runs = np.flatnonzero(cells[1:] != cells[:-1]) + 1
            texts = list({id(t): t for t in (cells[0], cells[runs[0]], cells[-1])}.values())
            held = [sum(1 for c in cells if c is t) for t in texts]
            # Each cell holds one reference; beside them only `texts`, `t` and the call.
            assert [sys.getrefcount(t) - 3 for t in texts] == held
            del cells
        del frame
        assert [sys.getrefcount(t) - 3 for t in texts] == [0] * len(texts)


@pytest.mark.parametrize("date, read", [
    ("20160229", "2016-02-29"), ("20140229", None), ("20141301", None), ("20140100", None),
    ("16770922", "1677-09-22"), ("16770921", None), ("22620411", "2262-04-11"), ("22620412", None),
    ("00000101", None),
])
def test_a_date_that_is_no_calendar_date_in_range_reads_as_not_a_time(program, write, date, read):
    path = write("day.txt", station_day(date))
    frame = tervale.read_daily(path)
    assert len(frame) == 1
    assert frame.date.iloc[0] == (pd.Timestamp(read) if read else pd.NaT) or (read is None and pd.isna(frame.date.iloc[0]))
    assert_same_frame(frame, program_frame(program, path))


def test_attrs_hold_the_units_and_the_provenance(program):
    frame = tervale.read_daily([EXAMPLE], strict=True)
    assert set(frame.attrs["units"]) == set(tervale.COLUMNS)
    assert frame.attrs["units"]["temp"] == "degC" and frame.attrs["units"]["prcp"] == "mm"
    assert frame.attrs["units"]["slp"] == "hPa" and frame.attrs["units"]["wdsp"] == "m/s"
    assert frame.attrs["program"] == run_program(program, "--version")[1].decode().splitlines()[0]
    assert frame.attrs["inputs"] == [str(EXAMPLE)]
    assert frame.attrs["reading_rules"] == "strict"
    assert tervale.read_daily(EXAMPLE).attrs["reading_rules"] == "archive"
    assert frame.attrs["records_read"] == 216 and frame.attrs["station_days_written"] == len(frame) == 9
    assert frame.attrs["stations"] == 3


def _corrupt(text: str, line: int, column: int, character: str) -> str:
    lines = text.splitlines(keepends=True)
    lines[line - 1] = lines[line - 1][:column - 1] + character + lines[line - 1][column:]
    return "".join(lines)


def test_errors_carry_the_programs_line_and_where_it_was(program, write, tmp_path):
    text = EXAMPLE.read_text()
    good = write("good.txt", text)
    bad = write("bad.txt", _corrupt(text, 30, 90, "x"))  # in the temperature field
    cut = write("cut.txt", text.splitlines(keepends=True)[0][:60] + "\n")
    readme = write("README.md", "# Station files\n\nHourly records of 2014.\n")
    xz = write("obs.txt.xz", b"\xfd7zXZ\x00" + bytes(20))
    damaged = write("damaged.gz", b"\x1f\x8b\x08\x00" + bytes(16))
    missing = tmp_path / "missing.txt"
    cases = [  # inputs, the path named, line, columns
        ([bad], bad, 30, (88, 92)),
        ([good, bad], bad, 30, (88, 92)),
        ([cut], cut, 1, None),
        ([readme], readme, 1, None),
        ([good, missing], missing, None, None),
        ([xz], xz, None, None),
        ([damaged], damaged, None, None),
    ]
    for inputs, named, line, columns in cases:
        status, out, err = run_program(program, "-q", "-o", tmp_path / "out.txt", *inputs)
        assert status == 1 and err.count("\n") == 1, err
        with pytest.raises(tervale.Error) as raised, warnings.catch_warnings():
            warnings.simplefilter("ignore", tervale.DataWarning)  # the good file's days come back
            tervale.read_daily(inputs, jobs=2)
        failure = raised.value
        assert isinstance(failure, RuntimeError)
        assert str(failure) == err.rstrip("\n")
        assert (failure.path, failure.line, failure.columns) == (str(named), line, columns), err


def test_ctrl_c_stops_the_run_and_raises_keyboard_interrupt(endless_input):
    # Another thread of the interpreter runs meanwhile: the run does not hold its lock.
    turns = []
    counting = threading.Thread(target=lambda: [turns.append(time.sleep(0.01)) for _ in range(10)])
    began = time.monotonic()
    with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.4):
        counting.start()
        try:
            tervale.read_daily(endless_input, jobs=2)
        finally:
            during = len(turns)
    assert time.monotonic() - began < 5
    assert during == 10  # 0.1 s of turns, all taken while the run went on
    counting.join()
    assert len(tervale.read_daily(EXAMPLE)) == 9  # nothing of the stop stays behind


@pytest.mark.parametrize("given", ["725300-94846", ["725300-94846", "024130-99999"]])
def test_stations_and_dates_select_days_of_the_same_values(given):
    every = tervale.read_daily(EXAMPLE)
    kept = tervale.read_daily(EXAMPLE, stations=given, start="2014-01-15", end=pd.Timestamp("2016-01-15"))
    names = [given] if isinstance(given, str) else given
    wanted = every[(every.station + "-" + every.wban).isin(names)
                   & every.date.between("2014-01-15", "2016-01-15")].reset_index(drop=True)
    assert len(kept) == (2 if isinstance(given, str) else 4)
    assert_same_frame(kept, wanted)
    with pytest.warns(tervale.DataWarning, match="among those selected"):
        assert len(tervale.read_daily(EXAMPLE, stations=[])) == 0  # an empty list keeps no station


def test_keep_going_leaves_out_the_inputs_that_fail_as_the_program_does(program, write):
    text = EXAMPLE.read_text()
    damaged = write("damaged.gz", b"\x1f\x8b\x08\x00" + bytes(16))
    foreign = write("README.md", "# Station files\n")
    bad = write("bad.txt", _corrupt(text, 30, 90, "x"))
    inputs = [damaged, foreign, EXAMPLE, bad]
    status, out, err = run_program(program, "-q", "--keep-going", "--format", "csv", *inputs)
    assert status == 1 and err.count("\n") == 3, err
    for jobs in (1, 3):
        with pytest.warns(tervale.DataWarning) as told:
            frame = tervale.read_daily(inputs, keep_going=True, jobs=jobs)
        assert_same_frame(frame, csv_frame(out))
        assert frame.attrs["inputs_left_out"] == err.splitlines()
        assert [str(w.message) for w in told] == err.splitlines()


def test_wrong_arguments_are_refused_before_anything_runs():
    for options in ({"jobs": 0}, {"jobs": 2000}, {"chunk_size": 0}, {"stations": ["725300"]},
                    {"start": "not a date"}, {"start": "2014-02-30"}, {"start": "2014-02-01", "end": "2014-01-31"}):
        with pytest.raises(ValueError):
            tervale.read_daily(EXAMPLE, **options)
    with pytest.raises(TypeError):
        tervale.read_daily(EXAMPLE, True)  # options are named
