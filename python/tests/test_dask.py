"""tervale.dask.read_daily on a local cluster of several worker processes: the computed
frame is read_daily of each group of files, concatenated in list order, and with
whole_stations what one run over the whole list gives."""

import shutil

import pandas as pd
import pytest

import tervale
from conftest import EXAMPLE, ROOT, assert_same_frame

dask = pytest.importorskip("dask", reason="Debian's python3-dask is not installed")
distributed = pytest.importorskip("distributed", reason="Debian's python3-distributed is not installed")
import tervale.dask  # noqa: E402

TWO_YEARS = ROOT / "scale" / "slurm" / "testdata"  # Dec 31 and Jan 1 of one station, a file each


@pytest.mark.parametrize("names, k, whole, groups", [
    (["a", "b", "c"], 2, False, [["a", "b"], ["c"]]),
    (["a", "b", "c"], 5, True, [["a", "b", "c"]]),
    (["725300-94846-2013.gz", "725300-94846-2014.gz", "725300-94846-2015.gz", "x/011490-99999-1986.gz"],
     2, True, [["725300-94846-2013.gz", "725300-94846-2014.gz", "725300-94846-2015.gz"], ["x/011490-99999-1986.gz"]]),
    (["725300-94846-2013.gz", "725300-94846-2014.gz", "725300-94846-2015.gz"], 2, False,
     [["725300-94846-2013.gz", "725300-94846-2014.gz"], ["725300-94846-2015.gz"]]),
    (["notes-a.txt", "notes-b.txt", "c.txt"], 1, True, [["notes-a.txt"], ["notes-b.txt"], ["c.txt"]]),
])
def test_partitions_are_groups_of_files_in_list_order(names, k, whole, groups):
    assert tervale.dask.partition_files(names, k, whole) == groups


@pytest.fixture
def station_files(tmp_path):
    """The example's three stations in a file each, named as archive files, with the
    two-year station's files between them."""
    lines = EXAMPLE.read_text().splitlines(keepends=True)
    files = []
    for first in range(0, len(lines), 72):
        name = f"{lines[first][4:10]}-{lines[first][10:15]}-{lines[first][15:19]}.txt"
        files.append(tmp_path / name)
        files[-1].write_text("".join(lines[first:first + 72]))
    for gz in sorted(TWO_YEARS.glob("*.gz")):
        shutil.copy(gz, tmp_path / gz.name)
    return [files[0], tmp_path / "912489-41845-2019.gz", tmp_path / "912489-41845-2020.gz", files[1], files[2]]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


def test_on_a_local_cluster_equals_read_daily_per_partition(client, station_files):
    frame = tervale.dask.read_daily(station_files, files_per_partition=2)
    assert frame.npartitions == 3
    got = frame.compute().reset_index(drop=True)
    parts = [tervale.read_daily(group) for group in tervale.dask.partition_files(station_files, 2)]
    assert_same_frame(got, pd.concat(parts, ignore_index=True))
    # Whole stations: one run over the list, which differs on the new year's day.
    whole = tervale.dask.read_daily(station_files, files_per_partition=2, whole_stations=True)
    assert whole.npartitions == 2
    one_run = tervale.read_daily(station_files)
    assert_same_frame(whole.compute().reset_index(drop=True), one_run)
    assert not got.equals(one_run)


def test_each_partition_runs_on_the_workers_threads(client):
    assert client.submit(tervale.dask._worker_threads, pure=False).result() == 2
    assert tervale.dask._worker_threads() == 1  # outside a worker


def test_the_frame_has_the_types_of_read_daily(station_files):
    frame = tervale.dask.read_daily(station_files, files_per_partition=4)
    assert frame.dtypes.equals(tervale.read_daily(EXAMPLE).dtypes)
    assert list(frame.columns) == list(tervale.COLUMNS)
    with pytest.raises(ValueError):
        tervale.dask.read_daily(station_files, files_per_partition=0)
