"""tamsel --format=json end to end: every line of standard output must parse as one JSON
object (strict UTF-8, no raw control or format character), the records must say what
happened, and standard error must stay empty.

    python3 json_output_test.py TAMSEL AUDIO_CONF
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TAMSEL = ""
AUDIO = ""
AUDIO_CRITERIA = ["-c", "Mode=Day,Night", "-c", "Output=Speaker,Headset",
                  "-c", "Call=Idle,Ringing,Active"]


def run(arguments, stdin=b""):
    """Runs tamsel; returns (exit status, records, raw standard error)."""
    result = subprocess.run([TAMSEL, "--format=json", *arguments], input=stdin,
                            capture_output=True, timeout=60, check=False)
    text = result.stdout.decode("utf-8", errors="strict")
    records = []
    for line in text.split("\n")[:-1]:
        # JSON Lines: one object a line, nothing a terminal could act on or hide.
        for character in line:
            code = ord(character)
            assert code >= 0x20 and not 0x7F <= code <= 0x9F, line
            assert code not in (0x2028, 0x2029, 0x202E, 0x200B, 0xFEFF), line
        record = json.loads(line)
        assert isinstance(record, dict), line
        records.append(record)
    assert text == "" or text.endswith("\n")
    return result.returncode, records, result.stderr


def kinds(records):
    return [next(iter(record)) for record in records]


class JsonOutputTest(unittest.TestCase):
    def test_standard_input_session(self):
        status, records, errors = run(
            [AUDIO, *AUDIO_CRITERIA],
            "Mode=Night Output=Headset\n"
            "Mode=Dusk\n"
            "?\n"
            "Mo\x1b[2J\u202ede=Night\n".encode() + b"Call=\xff\n")
        self.assertEqual(status, 3)
        self.assertEqual(errors, b"")
        self.assertEqual(kinds(records),
                         ["level", "level", "error", "state", "error", "error", "level"])
        start, update, dusk, state, control, invalid, stop = records
        self.assertEqual(start["level"], "info")
        self.assertTrue(start["lines"][0].startswith("Loaded configuration file '"))
        # One update, one gathered entry.
        self.assertEqual(update["lines"][:2], ["Criterion 'Mode' set to Night",
                                               "Criterion 'Output' set to Headset"])
        self.assertEqual(dusk, {"error": "criterion 'Mode' has no literal 'Dusk' "
                                         "(choices: Day, Night)", "line": 2})
        self.assertEqual(
            [(c["name"], c["value"], c["state"]) for c in state["state"]["criteria"]],
            [("Mode", "Night", 1), ("Output", "Headset", 1), ("Call", "Idle", 0)])
        domains = {d["name"]: d for d in state["state"]["domains"]}
        self.assertEqual(list(domains), ["Routing", "Volume", "Effects"])
        self.assertEqual(domains["Volume"]["configuration"], "Night")
        self.assertFalse(domains["Volume"]["noneApplies"])
        self.assertIn({"name": "/audio/volume/master", "value": "25"},
                      domains["Volume"]["parameters"])
        self.assertEqual(control["line"], 4)
        self.assertIn("'Mo\\x1B[2J\\u{202E}de'", control["error"])
        self.assertEqual(invalid["line"], 5)
        self.assertIn("'\ufffd'", invalid["error"])
        self.assertEqual(stop, {"level": "info",
                                "lines": [f"Stopped engine for '{AUDIO}'"]})

    def test_text_of_the_core_is_escaped_and_read_back_exactly(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'q"uote\\.conf')
            with open(path, "w", encoding="utf-8") as file:
                file.write("domain D\n  configuration A\n"
                           "    set /p a\u202eb\u2028c\u200bd\ufeffe \"q\" \\ \u00e9\u266b\n")
            status, records, errors = run([path, "-s", "Mode=Day", "-c", "Mode=Day"])
        self.assertEqual(status, 0, records)
        self.assertEqual(errors, b"")
        self.assertEqual(records[0]["lines"][0], f"Loaded configuration file '{path}' "
                                                  "(1 domain, 1 configuration)")
        self.assertEqual(records[0]["lines"][2], "Parameter '/p' set to "
                         "'a\u202eb\u2028c\u200bd\ufeffe \"q\" \\ \u00e9\u266b'")

    def test_check_and_list(self):
        status, records, errors = run(["--check", AUDIO, *AUDIO_CRITERIA])
        self.assertEqual((status, errors), (0, b""))
        self.assertEqual(records, [{"check": {"file": AUDIO, "valid": True, "domains": 3,
                                              "configurations": 12}}])

        status, records, errors = run(["--list", AUDIO])
        self.assertEqual((status, errors), (0, b""))
        self.assertEqual(kinds(records), ["list"])
        listing = records[0]["list"]
        self.assertEqual(listing["file"], AUDIO)
        self.assertEqual([c["name"] for c in listing["criteria"]], ["Call", "Output", "Mode"])
        self.assertEqual([d["name"] for d in listing["domains"]],
                         ["Routing", "Volume", "Effects"])
        self.assertTrue(all(isinstance(d["line"], int) and d["configurations"]
                            for d in listing["domains"]))

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "broken.conf")
            with open(path, "w", encoding="utf-8") as file:
                file.write("domain D\n  configuration A\n    rule Mode is Dusk\n")
            status, records, errors = run(["--check", path, "-c", "Mode=Day,Night"])
        self.assertEqual((status, errors), (1, b""))
        self.assertEqual(kinds(records)[-1], "check")
        self.assertEqual(records[-1]["check"]["valid"], False)
        self.assertEqual(records[-1]["check"]["errors"], len(records) - 1)
        for error in records[:-1]:
            self.assertEqual(error["file"], path)
            self.assertIsInstance(error["line"], int)
            self.assertIsInstance(error["column"], int)
        self.assertEqual(records[0]["line"], 3)
        self.assertIn("Dusk", records[0]["error"])

    def test_list_with_declared_criteria_gives_their_numbering(self):
        with tempfile.TemporaryDirectory() as folder:
            criteria = os.path.join(folder, "audio.criteria")
            with open(criteria, "w", encoding="utf-8") as file:
                file.write("# the host's order\nCall = Idle, Ringing, Active, Held\n"
                           "Mode = Day  # Night is missing\nVolume = Low, High\n")
            status, records, errors = run(["--list", "--criteria", criteria, AUDIO])
        self.assertEqual((status, errors), (0, b""))
        listing = records[0]["list"]
        self.assertTrue(listing["numbered"])
        criteria = {c["name"]: c for c in listing["criteria"]}
        self.assertEqual(list(criteria), ["Call", "Mode", "Volume", "Output"])
        self.assertEqual(criteria["Call"]["literals"], ["Idle", "Ringing", "Active", "Held"])
        self.assertEqual(criteria["Call"]["untested"], ["Held"])
        self.assertEqual(criteria["Mode"]["untested"], ["Day"])
        self.assertEqual(criteria["Mode"]["undeclared"], ["Night"])
        self.assertEqual((criteria["Volume"]["declared"], criteria["Volume"]["tested"]),
                         (True, False))
        self.assertEqual(criteria["Output"], {
            "name": "Output", "literals": [], "declared": False, "tested": True,
            "untested": [], "undeclared": ["Headset", "Speaker"]})

    def test_explain_gives_the_rule_that_matched_and_why_the_others_did_not(self):
        status, records, errors = run([AUDIO, *AUDIO_CRITERIA, "-s", "Call=Ringing",
                                       "--explain"])
        self.assertEqual((status, errors), (0, b""))
        self.assertEqual(kinds(records), ["level", "level", "explain", "level"])
        domains = {d["name"]: d for d in records[2]["explain"]["domains"]}
        volume = domains["Volume"]
        self.assertEqual((volume["configuration"], volume["rule"]),
                         ("LoudRing", "Call is Ringing"))
        self.assertEqual([b["configuration"] for b in volume["before"]],
                         ["InCall", "QuietRing"])
        self.assertEqual(volume["before"][1]["failed"], {
            "criterion": "Mode", "value": "Day", "literal": "Night", "negated": False,
            "text": "Mode is Day, not Night"})
        self.assertEqual((domains["Routing"]["configuration"], domains["Routing"]["rule"]),
                         ("SpeakerMedia", None))

        # "??" on standard input, after a change.
        status, records, errors = run([AUDIO, *AUDIO_CRITERIA], b"Call=Active\n??\n")
        self.assertEqual((status, errors), (0, b""))
        self.assertEqual(kinds(records), ["level", "level", "explain", "level"])
        effects = records[2]["explain"]["domains"][2]
        self.assertEqual(effects["before"][0]["failed"]["text"], "Mode is Day, not Night")

    def test_failures_are_records_too(self):
        status, records, errors = run(["--frob"])
        self.assertEqual((status, errors), (2, b""))
        self.assertEqual(records, [{"error": "unknown option '--frob'", "usage": True}])

        status, records, errors = run(["/no/such/dir/x.conf"])
        self.assertEqual((status, errors), (1, b""))
        self.assertEqual(kinds(records), ["error"])
        self.assertTrue(records[0]["error"].startswith("/no/such/dir/x.conf"))

        # A standard input that cannot be read: what was applied is still reported.
        with tempfile.TemporaryDirectory() as folder:
            directory = os.open(folder, os.O_RDONLY)
            try:
                result = subprocess.run([TAMSEL, "--format=json", AUDIO, *AUDIO_CRITERIA],
                                        stdin=directory, capture_output=True, timeout=60,
                                        check=False)
            finally:
                os.close(directory)
        self.assertEqual((result.returncode, result.stderr), (1, b""))
        records = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertEqual(kinds(records), ["level", "error", "level"])
        self.assertEqual(records[1], {"error": "Is a directory", "input": True})


if __name__ == "__main__":
    TAMSEL, AUDIO = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
