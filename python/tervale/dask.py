"""The daily frame of many files as a Dask dataframe, its partitions read on a cluster.

    import tervale.dask
    ddf = tervale.dask.read_daily(sorted(glob.glob("2014/*.gz")), files_per_partition=12)
    ddf.groupby("station").prcp.sum().compute()

Each partition is a group of consecutive files of the list, read by ``tervale.read_daily``
on a worker as one stream, on as many threads as the worker has. A station-day never
spans two files of the archive (one station-year each, sorted by date and time), so the
partitions hold every day of one run over the list, but what a station carries from one
day to the next (the precipitation total and reporting hours, the snow depth) passes
from one file to the next only within a partition: ``whole_stations=True`` keeps a
station's consecutive files in one partition, so that the result is that of one run
over the whole list.
"""

from __future__ import annotations

import os
import re
from typing import List, Optional, Sequence

import dask
import dask.dataframe as dd

import tervale

__all__ = ["read_daily", "partition_files"]

# An archive file is named after its station: USAF-WBAN-... (725300-94846-2014.gz).
_STATION_FILE = re.compile(r"([0-9]{6}-[0-9]{5})-")


def _station_of(path) -> Optional[str]:
    match = _STATION_FILE.match(os.path.basename(os.fsdecode(os.fspath(path))))
    return match.group(1) if match else None


def partition_files(paths: Sequence, files_per_partition: int = 12, whole_stations: bool = False) -> List[list]:
    """The groups of files the partitions read, in list order: ``files_per_partition``
    each (the last may hold fewer); with ``whole_stations``, a group goes on past that
    while the next file is of the same station as the one before it."""
    if isinstance(files_per_partition, bool) or not isinstance(files_per_partition, int) or files_per_partition < 1:
        raise ValueError(f"files_per_partition must be a positive whole number, not {files_per_partition!r}")
    groups: List[list] = []
    last = None
    for path in paths:
        station = _station_of(path)
        if not groups or (len(groups[-1]) >= files_per_partition
                          and not (whole_stations and station is not None and station == last)):
            groups.append([])
        groups[-1].append(path)
        last = station
    return groups


def _worker_threads() -> int:
    """The threads of the Dask worker running the task; 1 outside a distributed worker,
    whose local schedulers run partitions side by side on every core."""
    try:
        from distributed import get_worker

        worker = get_worker()
    except (ImportError, ValueError):
        return 1
    threads = getattr(worker, "nthreads", None)
    if threads is None:
        threads = getattr(getattr(worker, "state", None), "nthreads", 1)
    return max(1, int(threads))


def _read_partition(paths: list, options: dict):
    return tervale.read_daily(paths, jobs=_worker_threads(), **options)


def read_daily(
    paths: Sequence,
    *,
    files_per_partition: int = 12,
    whole_stations: bool = False,
    strict: bool = False,
    keep_going: bool = False,
    stations=None,
    start=None,
    end=None,
) -> "dd.DataFrame":
    """A Dask dataframe of the daily summaries of ``paths``: one partition per group of
    files (``partition_files``), each read by ``tervale.read_daily`` on a worker, with
    ``jobs`` set to the worker's threads. Computed, it equals ``tervale.read_daily`` of
    each group, concatenated in list order. ``strict``, ``keep_going``, ``stations``,
    ``start`` and ``end`` as in ``tervale.read_daily``. The divisions are unknown."""
    given = tervale._paths(paths)
    if not given:
        raise ValueError("read_daily needs at least one path")
    groups = partition_files(given, files_per_partition, whole_stations)
    options = {"strict": strict, "keep_going": keep_going, "stations": stations, "start": start, "end": end}
    meta = tervale.read_daily([])
    parts = [dask.delayed(_read_partition)(group, options) for group in groups]
    return dd.from_delayed(parts, meta=meta)
