"""The manager on the bundled engine: states by index and by literal, batch updates, the
facade's errors, text, and the release."""

from __future__ import annotations

import gc
import logging
import os
import pathlib

import pytest

import tamsel
from conftest import CONFIGURATION, Recorder, audio_criteria


def test_the_packages_example_gathers_one_entry_per_operation(recorder: Recorder) -> None:
    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger=recorder) as manager:
        [(warning, started)] = recorder.take()
        assert not warning
        assert started.startswith("Loaded configuration file '")
        manager.set("Mode", 1)
        [(warning, entry)] = recorder.take()
        assert not warning
        assert entry.split("\n")[0] == "Criterion 'Mode' set to Night"
        manager.set("Output", "Headset")
        assert recorder.take()[0][1].startswith("Criterion 'Output' set to Headset\n")
        manager.set_many({"Mode": "Day", "Output": "Speaker"})
        [(_, entry)] = recorder.take()
        lines = entry.split("\n")
        assert lines[:2] == ["Criterion 'Mode' set to Day", "Criterion 'Output' set to Speaker"]
        applied = [line for line in lines if "applied configuration" in line]
        assert len(applied) == len({line.split(":")[0] for line in applied})  # one apply
    assert recorder.take() == [(False, f"Stopped engine for '{CONFIGURATION}'")]


def test_a_state_no_literal_has_is_passed_and_warned(manager, recorder: Recorder) -> None:
    manager.set("Mode", 7)
    warning, *_ = recorder.take()
    assert warning == (True, "Criterion 'Mode': state 7 is not a value of its type")
    manager.set("Mode", 4294967295)
    assert recorder.take()[0][0] is True


@pytest.mark.parametrize(
    "value, error",
    [(-1, ValueError), (2**32, ValueError), (True, TypeError), (1.0, TypeError), (None, TypeError)],
)
def test_a_state_out_of_32_bits_or_of_another_type_is_refused(manager, recorder, value, error):
    with pytest.raises(error):
        manager.set("Mode", value)
    with pytest.raises(error):
        manager.set_many({"Mode": value})
    assert recorder.take() == []


def test_a_literal_the_criterion_lacks_names_the_choices_and_sets_nothing(manager, recorder):
    with pytest.raises(ValueError, match=r"'Evening' is not a value of criterion 'Mode'; "
                                         r"the choices are: 'Day', 'Night'"):
        manager.set("Mode", "Evening")
    with pytest.raises(ValueError, match="the choices are: 'Speaker', 'Headset'"):
        manager.set_many({"Mode": "Night", "Output": "Phones"})
    assert recorder.take() == []
    with pytest.raises(ValueError, match="the choices are: 'Day', 'Night'"):
        tamsel.Criterion("Mode", ["Day", "Night"], initial="Dusk")


@pytest.mark.parametrize(
    "arguments, message",
    [
        ((CONFIGURATION, None), "Supplied criterion list is null"),
        ((None, None), "Supplied criterion list is null"),
        ((None, []), "Supplied configuration file is null"),
        ((CONFIGURATION, [tamsel.Criterion(None, ["A"])]), "Supplied string is null"),
        ((CONFIGURATION, [tamsel.Criterion("Mode", ["A", None])]), "Supplied string is null"),
        (
            (CONFIGURATION, [tamsel.Criterion("Mode"), tamsel.Criterion("Mode")]),
            "Criterion already added: 'Mode'",
        ),
    ],
)
def test_construction_raises_the_facades_message(arguments, message) -> None:
    with pytest.raises(tamsel.TamselError) as raised:
        tamsel.ParameterManager(*arguments)
    assert str(raised.value) == raised.value.message == message
    assert raised.value.status is tamsel.Status.FACADE


def test_a_failed_start_raises_the_core_librarys_text() -> None:
    with pytest.raises(tamsel.TamselError) as raised:
        tamsel.ParameterManager(CONFIGURATION, [tamsel.Criterion("Mode", ["Day", "Night"])])
    assert raised.value.message.startswith(f"{CONFIGURATION}:14:")
    assert "unknown criterion 'Call'" in raised.value.message
    assert raised.value.status is tamsel.Status.FACADE


def test_criteria_must_be_criterion_objects() -> None:
    with pytest.raises(TypeError, match="criteria holds a tuple, not a Criterion"):
        tamsel.ParameterManager(CONFIGURATION, [("Mode", ["Day"])])


def test_a_path_like_and_blanks_around_the_path_are_accepted(recorder: Recorder) -> None:
    with tamsel.ParameterManager(pathlib.Path(CONFIGURATION), audio_criteria()):
        pass
    with tamsel.ParameterManager(f"  {CONFIGURATION}\t", audio_criteria(), recorder):
        pass
    assert recorder.take()[-1] == (False, f"Stopped engine for '{CONFIGURATION}'")


@pytest.mark.parametrize(
    "name, message",
    [
        ("Volume", "Unknown criterion : 'Volume'"),
        ("", "Unknown criterion : ''"),
        (None, "Supplied criterion name is null"),
        ("Mo\0de", "Unknown criterion : 'Mo\0de'"),
        ("Mode\U0001F507", "Unknown criterion : 'Mode\U0001F507'"),
        ("N\u00e9\U0001F507" * 1000, "Unknown criterion : '" + "N\u00e9\U0001F507" * 1000 + "'"),
    ],
)
def test_an_unknown_or_absent_name_raises_the_facades_message_exactly(manager, recorder, name,
                                                                      message):
    for call in (lambda: manager.set(name, 1), lambda: manager.set(name, "Night"),
                 lambda: manager.set_many([("Mode", 1), (name, 0)])):
        with pytest.raises(tamsel.TamselError) as raised:
            call()
        assert raised.value.message == message
    assert not any("set to" in line for line in recorder.lines())  # nothing was set


def test_names_and_literals_pass_exactly(recorder: Recorder) -> None:
    criteria = audio_criteria() + [tamsel.Criterion("Extra\U0001F507", ["", "\u00e9"])]
    with tamsel.ParameterManager(CONFIGURATION, criteria, recorder) as manager:
        recorder.take()
        manager.set("Extra\U0001F507", "\u00e9")
        assert recorder.take()[0][1] == "Criterion 'Extra\U0001F507' set to \u00e9"
        manager.set("Extra\U0001F507", "")
        assert recorder.take()[0][1] == "Criterion 'Extra\U0001F507' set to "
    # The facade's messages hold the text as given, NULs included; its conversion to the
    # core's 8-bit text ends at the first NUL, so these two names are one to the core.
    with pytest.raises(tamsel.TamselError, match="^Criterion already added: 'A'$"):
        tamsel.ParameterManager(CONFIGURATION, [tamsel.Criterion("A\0B"), tamsel.Criterion("A\0C")])


def test_set_many_sets_in_order_then_applies_once_and_an_empty_one_does_nothing(manager,
                                                                                recorder):
    manager.set_many({})
    manager.set_many([])
    assert recorder.take() == []
    manager.set_many([("Mode", "Night"), ("Call", 2), ("Mode", "Day")])
    lines = recorder.lines()
    assert lines[:3] == ["Criterion 'Mode' set to Night", "Criterion 'Call' set to Active",
                         "Criterion 'Mode' set to Day"]
    assert "Domain 'Volume': applied configuration 'InCall'" in lines


def test_close_is_idempotent_and_a_closed_manager_raises_disposed(recorder: Recorder) -> None:
    manager = tamsel.ParameterManager(CONFIGURATION, audio_criteria(), recorder)
    assert not manager.closed
    manager.close()
    manager.close()
    assert manager.closed
    assert [text for _, text in recorder.take()][-1].startswith("Stopped engine")
    for call in (lambda: manager.set("Mode", 1), lambda: manager.set("Mode", "Dusk"),
                 lambda: manager.set("Volume", "Loud"), lambda: manager.set_many({"Mode": 1}),
                 lambda: manager.set_many({})):
        with pytest.raises(tamsel.TamselError) as raised:
            call()
        assert raised.value.message == "Object is disposed."
    assert recorder.take() == []


def test_the_with_block_closes_also_on_an_error(recorder: Recorder) -> None:
    with pytest.raises(KeyError):
        with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), recorder) as manager:
            raise KeyError("host")
    assert manager.closed
    assert recorder.take()[-1][1].startswith("Stopped engine")


def test_a_manager_never_closed_is_released_when_collected(recorder: Recorder) -> None:
    manager = tamsel.ParameterManager(CONFIGURATION, audio_criteria(), recorder)
    recorder.take()
    del manager
    gc.collect()
    assert recorder.take() == [(False, f"Stopped engine for '{CONFIGURATION}'")]


def test_version_and_init_for_multithreading() -> None:
    major, minor, patch = tamsel.version()
    assert major == 0 and 0 <= minor < 100 and 0 <= patch < 100
    tamsel.init_for_multithreading()


@pytest.mark.parametrize("kind", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "Path"])
def test_a_path_is_passed_as_its_bytes(tmp_path, recorder: Recorder, kind) -> None:
    folder = tmp_path / "\u00e9t\u00e9"
    folder.mkdir()
    copy = folder / "audio.conf"
    copy.write_bytes(pathlib.Path(CONFIGURATION).read_bytes())
    with tamsel.ParameterManager(kind(str(copy)), audio_criteria(), recorder):
        pass
    assert recorder.take()[-1] == (False, f"Stopped engine for '{copy}'")


@pytest.mark.parametrize("path", [b"\xff.conf", "\udcff.conf", pathlib.Path("\udcff.conf"),
                                  "audio.conf\0.txt", b"audio.conf\0"], ids=repr)
def test_a_path_that_cannot_be_passed_exactly_is_refused_not_changed(tmp_path, monkeypatch,
                                                                     path) -> None:
    # Files that an inexact path could open in its place.
    monkeypatch.chdir(tmp_path)
    for other in ("\ufffd.conf", "audio.conf"):
        (tmp_path / other).write_bytes(pathlib.Path(CONFIGURATION).read_bytes())
    with pytest.raises(ValueError, match="configuration file's path"):
        tamsel.ParameterManager(path, audio_criteria())


def test_a_path_of_another_type_is_a_type_error() -> None:
    with pytest.raises(TypeError):
        tamsel.ParameterManager(3, audio_criteria())  # type: ignore[arg-type]


def test_the_logging_logger_passes_entries_at_their_levels(caplog) -> None:
    caplog.set_level(logging.INFO, logger="tamsel.test")
    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(),
                                 tamsel.logging_logger("tamsel.test")) as manager:
        manager.set("Mode", 7)  # a warning, then the operation's entry
    records = [(record.name, record.levelno, record.getMessage().split("\n")[0])
               for record in caplog.records]
    assert records[0][:2] == ("tamsel.test", logging.INFO)
    assert records[1:3] == [
        ("tamsel.test", logging.WARNING, "Criterion 'Mode': state 7 is not a value of its type"),
        ("tamsel.test", logging.INFO, "Criterion 'Mode' set to 7")]
    assert records[-1] == ("tamsel.test", logging.INFO, f"Stopped engine for '{CONFIGURATION}'")


def test_the_version_is_the_librarys() -> None:
    # The release's numbers are the loaded library's; the installed package and the wheel
    # name the build in full (check_docs_example.py, check_wheel.py).
    release = tamsel.__version__.partition("+")[0]
    assert release == "%d.%d.%d" % tamsel.version()
