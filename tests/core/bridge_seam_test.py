"""Drives the core through the test seam (JSON lines on stdin/stdout, the same dispatcher the app
uses) and reads the daily log file back with Python's own JSON and date parsers."""
import datetime
import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SEAM = os.environ["VARNHOLM_SEAM"]
FIXTURES = os.environ["VARNHOLM_FIXTURES"]


def run_seam(requests, extra_args=(), env_extra=None):
    """Sends raw request lines; returns the answer lines as parsed JSON."""
    env = dict(os.environ)
    env.update(env_extra or {})
    proc = subprocess.run([SEAM, *extra_args], input="".join(r + "\n" for r in requests),
                          capture_output=True, text=True, env=env, timeout=60)
    assert proc.returncode == 0, proc.stderr
    return [json.loads(line) for line in proc.stdout.splitlines()]


class SeamTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = {"APPDATA": self.tmp.name, "XDG_CONFIG_HOME": self.tmp.name + "/config",
                    "XDG_RUNTIME_DIR": self.tmp.name + "/run", "NO_COLOR": "1"}
        self.env.pop("VARNHOLM_LOG", None)
        os.environ.pop("VARNHOLM_LOG", None)

    def tearDown(self):
        self.tmp.cleanup()

    def test_one_answer_per_request_in_order(self):
        requests = [
            json.dumps({"cmd": "app_launch_is_runner", "payload": {"args": {"x": 1}}}),
            json.dumps({"cmd": "Nope", "payload": {}}),
            "not json at all",
            json.dumps({"cmd": "debug_log", "payload": {"args": None}}),
            json.dumps({"cmd": "app_launch_is_runner"}),
            json.dumps({"cmd": "DEBUG_LOG", "payload": {"args": {"level": "info", "msg": "x"}}}),
        ]
        answers = run_seam(requests, env_extra=self.env)
        self.assertEqual(len(answers), len(requests))
        self.assertEqual(answers[0], {"ok": True, "value": False})
        self.assertEqual(answers[1], {"ok": False, "error": "Command Nope not found"})
        self.assertFalse(answers[2]["ok"])
        self.assertEqual(answers[3], {"ok": False, "error": "invalid args `args` for command "
                                      "`debug_log`: invalid type: null, expected struct DebugLogArgs"})
        self.assertEqual(answers[4], {"ok": True, "value": False})
        self.assertEqual(answers[5], {"ok": False, "error": "Command DEBUG_LOG not found"})

    def test_requests_over_one_mib_are_refused_before_parsing(self):
        big = "x" * (1 << 20)
        requests = [
            json.dumps({"cmd": "debug_log", "payload": {"args": {"level": "info", "msg": big}}}),
            json.dumps({"cmd": "n" * 5000, "payload": {}}),
            json.dumps({"cmd": "app_launch_is_runner", "payload": {}}),
        ]
        answers = run_seam(requests, env_extra=self.env)
        self.assertEqual(answers[0], {"ok": False, "error": "request too large"})
        self.assertEqual(answers[1], {"ok": False,
                                      "error": "Command " + "n" * 63 + "\u2026 not found"})
        self.assertEqual(answers[2], {"ok": True, "value": False})

    def test_runner_flag_comes_from_the_process_arguments(self):
        req = [json.dumps({"cmd": "app_launch_is_runner", "payload": {}})]
        self.assertEqual(run_seam(req, ["--runner"], self.env), [{"ok": True, "value": True}])
        self.assertEqual(run_seam(req, ["--autostart"], self.env), [{"ok": True, "value": False}])

    def test_debug_log_reaches_the_daily_file_redacted(self):
        with open(os.path.join(FIXTURES, "vectors", "bip39-english.json")) as f:
            phrase = json.load(f)["vectors"][1]["mnemonic"]
        self.assertEqual(len(phrase.split()), 12)
        before = datetime.datetime.now(datetime.timezone.utc)
        answers = run_seam([
            json.dumps({"cmd": "debug_log", "payload": {"args": {"level": "warn", "msg": phrase}}}),
            json.dumps({"cmd": "debug_log",
                        "payload": {"args": {"level": "Error", "msg": "plain — text"}}}),
        ], env_extra=self.env)
        after = datetime.datetime.now(datetime.timezone.utc)
        self.assertEqual(answers, [{"ok": True, "value": None}] * 2)

        logs = os.path.join(self.tmp.name, "Varnholm", "logs")
        names = os.listdir(logs)
        self.assertIn(names[0], {"varnholm.log." + before.strftime("%Y-%m-%d"),
                                 "varnholm.log." + after.strftime("%Y-%m-%d")})
        self.assertEqual(len(names), 1)
        path = os.path.join(logs, names[0])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for word in phrase.split():
            self.assertNotIn(" " + word + " ", " " + text + " ")
        records = [json.loads(line, object_pairs_hook=lambda pairs: pairs)
                   for line in text.splitlines()]
        self.assertEqual(len(records), 2)
        for rec, (level, message) in zip(records, [("WARN", "<mnemonic-shaped-redacted>"),
                                                   ("INFO", "plain — text")]):
            self.assertEqual([k for k, _ in rec],
                             ["timestamp", "level", "fields", "target", "threadId"])
            d = dict(rec)
            stamp = datetime.datetime.strptime(d["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ")
            stamp = stamp.replace(tzinfo=datetime.timezone.utc)
            self.assertLessEqual(before - datetime.timedelta(seconds=1), stamp)
            self.assertLessEqual(stamp, after + datetime.timedelta(seconds=1))
            self.assertRegex(d["timestamp"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
            self.assertEqual(d["level"], level)
            self.assertEqual(d["fields"], [("message", message)])
            self.assertEqual(d["target"], "frontend")
            self.assertRegex(d["threadId"], r"^ThreadId\(\d+\)$")


    def test_debug_log_drops_control_and_bidi_characters(self):
        with open(os.path.join(FIXTURES, "vectors", "bip39-english.json")) as f:
            phrase = json.load(f)["vectors"][1]["mnemonic"]
        messages = [
            "\n".join(phrase.split()),  # a phrase one word per line is still a phrase
            "paid \u202egpj.exe\u202c to \x1b[2Jalice\r\nforged line\u2066\u0085",
        ]
        answers = run_seam([json.dumps({"cmd": "debug_log",
                                        "payload": {"args": {"level": "info", "msg": m}}})
                            for m in messages], env_extra=self.env)
        self.assertEqual(answers, [{"ok": True, "value": None}] * 2)
        logs = os.path.join(self.tmp.name, "Varnholm", "logs")
        with open(os.path.join(logs, os.listdir(logs)[0]), encoding="utf-8") as f:
            got = [dict(json.loads(line))["fields"]["message"] for line in f.read().splitlines()]
        self.assertEqual(got, ["<mnemonic-shaped-redacted>",
                               "paid gpj.exe to [2Jalice  forged line "])


if __name__ == "__main__":
    unittest.main(verbosity=2)
