"""tervale.summarise writes the daily file exactly as `tervale-daily -o OUTPUT` does,
all or nothing."""

import gzip
import warnings

import pytest

import tervale
from conftest import EXAMPLE, ctrl_c_after, run_program, station_day


@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"format": "csv"}, ["--format", "csv"]),
    ({"header": False, "strict": True}, ["--no-header", "--strict"]),
    ({"append": True}, ["--append"]),
    ({"append": True, "format": "csv", "jobs": 3}, ["--append", "--format", "csv", "-j", "3"]),
])
def test_the_file_is_the_programs_byte_for_byte(program, tmp_path, write, options, arguments):
    text = EXAMPLE.read_text()
    cut = text.index("\n", len(text) // 2) + 1
    inputs = [write("a.txt", text[:cut]), write("b.txt", text[cut:])]
    ours, theirs = tmp_path / "ours.out", tmp_path / "theirs.out"
    # An earlier daily file of the same format, of another station.
    earlier = write("earlier.txt", station_day("20130101", "01023099999"))
    as_csv = ["--format", "csv"] if "csv" in arguments else []
    status, before, err = run_program(program, "-q", *as_csv, earlier)
    assert status == 0, err
    for output in (ours, theirs):
        output.write_bytes(before)
    tervale.summarise(inputs, ours, **options)
    status, _, err = run_program(program, "-q", "-o", theirs, *arguments, *inputs)
    assert status == 0, err
    assert ours.read_bytes() == theirs.read_bytes()
    assert ours.read_bytes().startswith(before) == bool(options.get("append"))


@pytest.mark.parametrize("name", ["daily.txt", "daily.csv", "daily.CSV.gz", "daily.txt.gz"])
@pytest.mark.parametrize("format", [None, "fixed", "csv"])
def test_the_output_name_chooses_format_and_compression_as_for_the_program(program, tmp_path, name, format):
    ours, theirs = tmp_path / "ours" / name, tmp_path / "theirs" / name
    ours.parent.mkdir()
    theirs.parent.mkdir()
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        tervale.summarise(EXAMPLE, ours, format=format)
    status, _, err = run_program(program, "-o", theirs, *(["--format", format] if format else []), EXAMPLE)
    assert status == 0
    assert len(told) == err.count("warning:")  # --format fixed into a file named as CSV
    read = (lambda p: gzip.decompress(p.read_bytes())) if name.endswith(".gz") else (lambda p: p.read_bytes())
    assert read(ours) == read(theirs)
    assert read(ours).startswith(b"station,") == (format == "csv" or (format is None and ".csv" in name.lower()))


def test_a_failure_leaves_the_earlier_file_as_it_was(tmp_path, write):
    lines = EXAMPLE.read_text().splitlines(keepends=True)
    lines[100] = lines[100][:89] + "x" + lines[100][90:]
    bad = write("bad.txt", "".join(lines))
    output = tmp_path / "daily.txt"
    tervale.summarise(write("earlier.txt", station_day("20130101", "01023099999")), output)
    kept = output.read_bytes()
    for append in (False, True):
        with pytest.raises(tervale.Error) as raised:
            tervale.summarise(bad, output, append=append)
        assert (raised.value.path, raised.value.line, raised.value.columns) == (str(bad), 101, (88, 92))
        assert output.read_bytes() == kept
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.txt", "daily.txt", "earlier.txt"]
    nowhere = tmp_path / "no such folder" / "daily.txt"
    with pytest.raises(tervale.Error, match="cannot open output file") as raised:
        tervale.summarise(EXAMPLE, nowhere)
    assert raised.value.path == str(nowhere) and raised.value.line is None


def test_ctrl_c_leaves_the_earlier_file_as_it_was(tmp_path, endless_input):
    output = tmp_path / "daily.txt"
    output.write_text("kept\n")
    with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.3):
        tervale.summarise(endless_input, output)
    assert output.read_text() == "kept\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["daily.txt", "endless"]


def test_an_unknown_format_or_no_input_is_refused(tmp_path):
    with pytest.raises(ValueError, match="fixed"):
        tervale.summarise(EXAMPLE, tmp_path / "x", format="parquet")
    with pytest.raises(ValueError, match="input"):
        tervale.summarise([], tmp_path / "x")  # not standard input, as the program would read
    assert not (tmp_path / "x").exists()
