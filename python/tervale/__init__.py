"""Daily station summaries of hourly surface weather observations, as pandas frames.

The engine of the ``tervale-daily`` program, in the interpreter: the same rules, the same
days and the same values, without the round trip through a CSV file.

    import tervale
    df = tervale.read_daily(["725300-94846-2014.gz", "724930-23230-2010.txt"])
    tervale.summarise("725300-94846-2014.gz", "daily.csv", format="csv")

``tervale.dask.read_daily`` spreads many files over a Dask cluster.
"""

from __future__ import annotations

import os
import re
import warnings
from typing import Iterable, Optional, Sequence, Union

import numpy as np
import pandas as pd

from . import _engine

__all__ = ["read_daily", "summarise", "Error", "DataWarning", "COLUMNS", "UNITS", "__version__"]

__version__ = _engine.version

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: The columns of a daily frame, in order: those of the program's CSV format.
COLUMNS = (
    "station", "wban", "date", "latitude", "longitude", "elevation",
    "temp", "temp_count", "dewp", "dewp_count", "slp", "slp_count", "stp", "stp_count",
    "visib", "visib_count", "wdsp", "wdsp_count", "mxspd", "gust",
    "max", "max_flag", "min", "min_flag", "prcp", "prcp_flag", "sndp",
    "fog", "rain", "snow", "hail", "thunder", "tornado",
)

_COUNT = "hours"
#: The unit of every column ("" where a column has none); also in ``df.attrs["units"]``.
UNITS = {
    "station": "", "wban": "", "date": "",
    "latitude": "degrees_north", "longitude": "degrees_east", "elevation": "m",
    "temp": "degC", "temp_count": _COUNT, "dewp": "degC", "dewp_count": _COUNT,
    "slp": "hPa", "slp_count": _COUNT, "stp": "hPa", "stp_count": _COUNT,
    "visib": "km", "visib_count": _COUNT, "wdsp": "m/s", "wdsp_count": _COUNT,
    "mxspd": "m/s", "gust": "m/s", "max": "degC", "max_flag": "", "min": "degC", "min_flag": "",
    "prcp": "mm", "prcp_flag": "", "sndp": "cm",
    "fog": "", "rain": "", "snow": "", "hail": "", "thunder": "", "tornado": "",
}

#: The categories of the flag columns: 1 when the extreme came from the hourly
#: temperatures, and the letters of what a precipitation total was formed from.
TEMP_FLAGS = pd.CategoricalDtype(["0", "1"])
PRCP_FLAGS = pd.CategoricalDtype(list("ABCDEFGHI"))


class Error(RuntimeError):
    """A failure of the file layer: ``str(error)`` is the program's error line.

    ``path`` is the input or output it names (a ``str``, or ``bytes`` when given so),
    ``line`` the line number of a bad record and ``columns`` its first and last column,
    each ``None`` when the failure has none.
    """

    def __init__(self, message: str, path=None, line: Optional[int] = None, columns=None):
        super().__init__(message)
        self.path = path
        self.line = line
        self.columns = columns


class DataWarning(UserWarning):
    """What the program warns of: records of a station-day that are not together, dates
    that go backwards, a run that wrote no station-day."""


def read_daily(
    paths: Union[PathLike, Sequence[PathLike]],
    *,
    strict: bool = False,
    jobs: Optional[int] = None,
    chunk_size: Optional[int] = None,
    keep_going: bool = False,
    stations: Optional[Iterable[str]] = None,
    start=None,
    end=None,
) -> pd.DataFrame:
    """Summarise hourly observation files into a frame of daily summaries.

    ``paths`` is one path or a list of them (``str`` or path-like, plain or gzip; ``"-"``
    is standard input), read one after another as one stream, as the program reads its
    inputs. One row per station-day written, in stream order, with the columns of the
    program's CSV format (``COLUMNS``): ``station`` and ``wban`` as strings with their
    leading zeros, ``date`` as ``datetime64[ns]``, the values as floats with NaN where
    missing, the counts as ``int32``, ``max_flag``, ``min_flag`` and ``prcp_flag`` as
    categoricals, the six weather indicators as booleans. The values are exactly those
    that ``pandas.read_csv`` reads from ``tervale-daily --format csv``.

    ``strict`` reads by the parameter file's rules instead of today's archive files;
    ``jobs`` is the number of threads (default: every core this process may use);
    ``chunk_size`` the bytes of the chunks the stream is cut into (speed only).
    ``keep_going`` leaves out whole an input that fails (cannot be read, damaged, a bad
    record, no hourly record file), as if it had not been named, and goes on; each such
    input's error line is issued as a ``DataWarning`` and listed in
    ``df.attrs["inputs_left_out"]``. ``stations`` keeps the days of the stations named
    ``USAF-WBAN`` (as in the archive's file names), ``start`` and ``end`` those from and to
    these dates (included, ``"YYYY-MM-DD"`` or a date); the values of the days kept are
    those of the run without selection.

    ``df.attrs`` holds the unit of every column (``"units"``) and the run's provenance.
    A failure raises ``Error``; Ctrl-C stops the run wherever it is (also waiting for
    input) and raises ``KeyboardInterrupt`` once all its threads have ended, and a run
    of another thread going on then stops with it; the program's warnings are issued as
    ``DataWarning``.
    """
    given = _paths(paths)
    options = _options(strict, jobs, chunk_size, keep_going, stations, start, end)
    if not given:
        return _frame(None, given, strict, None)
    try:
        columns, report = _engine.read_daily([os.fsencode(p) for p in given], **options)
    except _engine.EngineError as failure:
        raise _error(failure, given) from None
    _warn(report)
    return _frame(columns, given, strict, report)


def summarise(
    paths: Union[PathLike, Sequence[PathLike]],
    output: PathLike,
    *,
    format: Optional[str] = None,
    append: bool = False,
    header: bool = True,
    strict: bool = False,
    jobs: Optional[int] = None,
    chunk_size: Optional[int] = None,
    keep_going: bool = False,
    stations: Optional[Iterable[str]] = None,
    start=None,
    end=None,
) -> None:
    """Write the daily file ``output`` exactly as ``tervale-daily -o OUTPUT PATHS`` does.

    ``format`` is ``"fixed"`` or ``"csv"``; by default, as the program, an output named
    ``*.csv`` or ``*.csv.gz`` is CSV and any other fixed-column lines, and an output named
    ``*.gz`` is written gzip-compressed. ``append`` keeps what ``output`` holds and writes
    after it (the header only when it was missing or empty); ``header=False`` leaves the
    header out (``--no-header``); the other options as in ``read_daily``. All or nothing:
    after a failure or Ctrl-C an earlier ``output`` is left as it was. A failure raises
    ``Error``; the program's warnings, and with ``keep_going`` the error line of each input
    left out, are issued as ``DataWarning``.
    """
    given = _paths(paths)
    target = os.fspath(output)
    if not given:
        raise ValueError("summarise needs at least one input path")
    if format not in (None, "fixed", "csv"):
        raise ValueError(f"format must be 'fixed' or 'csv', not {format!r}")
    options = _options(strict, jobs, chunk_size, keep_going, stations, start, end)
    try:
        report = _engine.summarise([os.fsencode(p) for p in given], os.fsencode(target), format=format,
                                   append=append, header=header, **options)
    except _engine.EngineError as failure:
        raise _error(failure, given + [target]) from None
    _warn(report)


def __getattr__(name: str):
    # tervale.dask needs dask: it is imported when first asked for.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


# --- helpers ------------------------------------------------------------------------------

def _paths(paths) -> list:
    if isinstance(paths, (str, bytes, os.PathLike)):
        return [os.fspath(paths)]
    return [os.fspath(p) for p in paths]


def _jobs(jobs: Optional[int]) -> int:
    if jobs is None:
        return 0
    if isinstance(jobs, bool) or not isinstance(jobs, (int, np.integer)) or not 1 <= jobs <= 1024:
        raise ValueError(f"jobs must be a whole number from 1 to 1024, not {jobs!r}")
    return int(jobs)


def _chunk_size(chunk_size: Optional[int]) -> int:
    if chunk_size is None:
        return 0
    if isinstance(chunk_size, bool) or not isinstance(chunk_size, (int, np.integer)) or chunk_size < 1:
        raise ValueError(f"chunk_size must be a positive number of bytes, not {chunk_size!r}")
    return int(chunk_size)


def _options(strict, jobs, chunk_size, keep_going, stations, start, end) -> dict:
    """The options of a run, checked, as the engine takes them."""
    if isinstance(stations, str):
        stations = [stations]
    return {"strict": bool(strict), "jobs": _jobs(jobs), "chunk_size": _chunk_size(chunk_size),
            "keep_going": bool(keep_going), "stations": None if stations is None else [str(s) for s in stations],
            "start": _iso_date(start, "start"), "end": _iso_date(end, "end")}


def _iso_date(value, name: str) -> Optional[str]:
    """A date as YYYY-MM-DD: a string as it stands (the engine checks it), a date,
    datetime, Timestamp or datetime64 by its day."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, np.datetime64):
        return str(np.datetime_as_string(value, unit="D"))
    if hasattr(value, "strftime") and hasattr(value, "year"):
        return f"{value.year:04d}-{value.month:02d}-{value.day:02d}"
    raise ValueError(f"{name} must be a date, not {value!r}")


_PLACE = re.compile(rb"line ([0-9]+)(?:, columns? ([0-9]+)(?:-([0-9]+))?)?: ")


def _error(failure: Exception, candidates: list) -> Error:
    """The package's Error for the engine's, with the file, line and columns it names."""
    message, text, told = failure.args
    _warn({"warnings": told}, stacklevel=4)
    path = line = columns = None
    named = [(os.fsencode(c), c) for c in candidates]
    for raw, given in sorted(named, key=lambda pair: -len(pair[0])):
        if text.startswith(raw + b": "):
            path = given
            place = _PLACE.match(text, len(raw) + 2)
            if place is not None:
                line = int(place.group(1))
                if place.group(2) is not None:
                    first = int(place.group(2))
                    columns = (first, int(place.group(3) or first))
            break
    return Error(message, path=path, line=line, columns=columns)


def _warn(report: dict, stacklevel: int = 3) -> None:
    for text in report["warnings"] + report.get("inputs_left_out", []):
        warnings.warn(text, DataWarning, stacklevel=stacklevel)


def _frame(columns: Optional[dict], given: list, strict: bool, report: Optional[dict]) -> pd.DataFrame:
    if columns is None:
        columns = _empty_columns()
    data = {}
    for name in COLUMNS:
        column = columns[name]
        if name in ("max_flag", "min_flag"):
            column = pd.Categorical.from_codes(column, dtype=TEMP_FLAGS)
        elif name == "prcp_flag":
            column = pd.Categorical.from_codes(column, dtype=PRCP_FLAGS)
        data[name] = column
    frame = pd.DataFrame(data, copy=False)  # no columns=: that would copy the categoricals into objects
    frame.attrs["units"] = dict(UNITS)
    frame.attrs["program"] = f"tervale-daily {__version__}"
    frame.attrs["inputs"] = [os.fsdecode(p) for p in given]
    frame.attrs["reading_rules"] = "strict" if strict else "archive"
    counts = report or {"records": 0, "days_written": 0, "days_not_written": 0, "stations": 0, "summary_records": 0,
                        "inputs_left_out": []}
    frame.attrs["records_read"] = counts["records"]
    frame.attrs["summary_records_skipped"] = counts["summary_records"]
    frame.attrs["station_days_written"] = counts["days_written"]
    frame.attrs["station_days_not_written"] = counts["days_not_written"]
    frame.attrs["stations"] = counts["stations"]
    frame.attrs["inputs_left_out"] = list(counts["inputs_left_out"])
    return frame


def _empty_columns() -> dict:
    types = {"station": object, "wban": object, "date": "datetime64[ns]", "max_flag": np.int8,
             "min_flag": np.int8, "prcp_flag": np.int8}
    for name in ("fog", "rain", "snow", "hail", "thunder", "tornado"):
        types[name] = bool
    for name in COLUMNS:
        if name.endswith("_count"):
            types[name] = np.int32
    return {name: np.empty(0, dtype=types.get(name, np.float64)) for name in COLUMNS}
