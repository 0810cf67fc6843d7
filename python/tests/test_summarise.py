"""tervale.summarise writes the daily file exactly as `tervale-daily -o OUTPUT` does,
all or nothing."""

import pytest

import tervale
from conftest import EXAMPLE, ctrl_c_after, run_program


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
    for output in (ours, theirs):
        output.write_text("an earlier line\n")
    tervale.summarise(inputs, ours, **options)
    status, _, err = run_program(program, "-q", "-o", theirs, *arguments, *inputs)
    assert status == 0, err
    assert ours.read_bytes() == theirs.read_bytes()
    assert ours.read_bytes().startswith(b"an earlier line\n") == bool(options.get("append"))


def test_a_failure_leaves_the_earlier_file_as_it_was(tmp_path, write):
    lines = EXAMPLE.read_text().splitlines(keepends=True)
    lines[100] = lines[100][:89] + "x" + lines[100][90:]
    bad = write("bad.txt", "".join(lines))
    output = tmp_path / "daily.txt"
    output.write_text("kept\n")
    for append in (False, True):
        with pytest.raises(tervale.Error) as raised:
            tervale.summarise(bad, output, append=append)
        assert (raised.value.path, raised.value.line, raised.value.columns) == (str(bad), 101, (88, 92))
        assert output.read_text() == "kept\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.txt", "daily.txt"]
    nowhere = tmp_path / "no such folder" / "daily.txt"
    with pytest.raises(tervale.Error, match="cannot open output file") as raised:
        tervale.summarise(EXAMPLE, nowhere)
    assert raised.value.path == str(nowhere) and raised.value.line is None


def test_ctrl_c_leaves_the_earlier_file_as_it_was(tmp_path, endless_input):
    output = tmp_path / "daily.txt"
    output.write_text("kept\n")
    with ctrl_c_after(0.3), pytest.raises(KeyboardInterrupt):
        tervale.summarise(endless_input, output)
    assert output.read_text() == "kept\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["daily.txt", "endless"]


def test_an_unknown_format_or_no_input_is_refused(tmp_path):
    with pytest.raises(ValueError, match="fixed"):
        tervale.summarise(EXAMPLE, tmp_path / "x", format="parquet")
    with pytest.raises(ValueError, match="input"):
        tervale.summarise([], tmp_path / "x")  # not standard input, as the program would read
    assert not (tmp_path / "x").exists()
