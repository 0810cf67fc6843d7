"""Ctrl-C at any moment of a run, and while it waits for its input or its output, stops
it: every thread it started has ended when KeyboardInterrupt is raised, an earlier daily
file is left as it was, and the next run goes normally."""

import fcntl
import os
import time

import pytest

import tervale
from conftest import (EXAMPLE, assert_same_frame, ctrl_c_after, program_frame, threads_of_this_process,
                      threads_started_since)


# As the call begins, while the run opens its input and starts its threads, while it runs.
@pytest.mark.parametrize("seconds", [0, 0.001, 0.01, 0.1])
@pytest.mark.parametrize("jobs", [1, 2, 7])
def test_ctrl_c_at_any_moment_ends_every_thread_of_the_run(endless_input, seconds, jobs):
    threads = threads_of_this_process()
    with pytest.raises(KeyboardInterrupt), ctrl_c_after(seconds):
        tervale.read_daily(endless_input, jobs=jobs)
    assert threads_started_since(threads) == set()
    assert len(tervale.read_daily(EXAMPLE, jobs=jobs)) == 9


def _fifo(tmp_path, name="fifo"):
    path = tmp_path / name
    os.mkfifo(path)
    return path


def _nobody_writes(tmp_path, jobs):
    fifo = _fifo(tmp_path)
    return lambda: tervale.read_daily(fifo, jobs=jobs)


def _writer_silent(tmp_path, jobs):
    fifo = _fifo(tmp_path)
    writer = os.open(fifo, os.O_RDWR)  # a writer that sends nothing and does not go
    def call():
        try:
            tervale.read_daily(fifo, jobs=jobs)
        finally:
            os.close(writer)
    return call


def _nobody_reads(tmp_path, jobs):
    fifo = _fifo(tmp_path, "daily.txt")
    return lambda: tervale.summarise(EXAMPLE, fifo, jobs=jobs)


def _locked_by_another_run(tmp_path, jobs):
    output = tmp_path / "daily.txt"
    tervale.summarise(EXAMPLE, output)
    before = output.read_bytes()
    lock = os.open(output, os.O_RDONLY)
    fcntl.flock(lock, fcntl.LOCK_EX)  # as a run appending to it holds it
    def call():
        try:
            tervale.summarise(EXAMPLE, output, append=True, jobs=jobs)
        finally:
            os.close(lock)
            assert output.read_bytes() == before
    return call


@pytest.mark.parametrize("waiting", [_nobody_writes, _writer_silent, _nobody_reads, _locked_by_another_run],
                         ids=["input-nobody-writes", "input-writer-silent", "output-nobody-reads",
                              "output-locked-by-another-run"])
@pytest.mark.parametrize("jobs", [1, 2])
def test_ctrl_c_stops_a_run_that_waits(tmp_path, waiting, jobs):
    call = waiting(tmp_path, jobs)
    names = sorted(p.name for p in tmp_path.iterdir())
    threads = threads_of_this_process()
    began = time.monotonic()
    with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.2):
        call()
    assert time.monotonic() - began < 5
    assert threads_started_since(threads) == set()
    assert sorted(p.name for p in tmp_path.iterdir()) == names  # no temporary file left
    assert len(tervale.read_daily(EXAMPLE)) == 9


# Before, during and after the run, which takes a few milliseconds.
@pytest.mark.parametrize("seconds", [0.001, 0.003, 0.006, 0.01, 0.03])
def test_ctrl_c_as_the_run_ends_gives_all_or_nothing(program, generated, tmp_path, seconds):
    expected = program_frame(program, generated)
    output = tmp_path / "daily.csv"
    whole = tmp_path / "whole.csv"
    tervale.summarise(generated, whole)
    for call in ("read_daily", "summarise"):
        output.write_bytes(b"kept\n")
        got = None
        try:
            with ctrl_c_after(seconds):
                got = tervale.read_daily(generated) if call == "read_daily" else tervale.summarise(generated, output)
                returned = True
        except KeyboardInterrupt:
            returned = False
        if call == "read_daily":
            if returned:
                assert_same_frame(got, expected)
        else:
            assert output.read_bytes() in ((whole.read_bytes(),) if returned else (b"kept\n", whole.read_bytes()))
        assert sorted(p.name for p in tmp_path.iterdir()) == ["daily.csv", "whole.csv"]
