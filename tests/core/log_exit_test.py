"""The built app with a hostile entry at today's log path (a FIFO, a folder, a link): a background
run that is not due logs that and ends, within the exit flush bound, with its lines on standard
error and nothing written through the entry. A FIFO there once made every exit hang for ever."""
import datetime
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

APP = os.environ["VARNHOLM_APP"]
FLUSH_BOUND = 3.0  # seconds: the longest an ending process waits for its log writer
NOT_DUE = "auto-stake background run: not due — exiting"


def plant(kind, path, scratch):
    if kind == "fifo":
        os.mkfifo(path, 0o600)
    elif kind == "folder":
        os.mkdir(path, 0o700)
    elif kind == "link":
        target = os.path.join(scratch, "elsewhere.log")
        open(target, "wb").close()
        os.symlink(target, path)


class HostileLogPath(unittest.TestCase):
    def run_case(self, kind):
        root = tempfile.mkdtemp(prefix="varnholm-logexit-")
        try:
            appdata, scratch = os.path.join(root, "app"), os.path.join(root, "scratch")
            data = os.path.join(appdata, "Varnholm")
            logs = os.path.join(data, "logs")
            os.makedirs(logs, 0o700)
            os.makedirs(scratch)
            env = {"APPDATA": appdata, "XDG_CONFIG_HOME": os.path.join(root, "cfg"),
                   "XDG_RUNTIME_DIR": os.path.join(root, "run"), "NO_COLOR": "1",
                   "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
            for d in (env["XDG_CONFIG_HOME"], env["XDG_RUNTIME_DIR"]):
                os.makedirs(d, 0o700)
            # A record whose last due start was an hour ago: the next wake is not due.
            now = int(time.time())
            with open(os.path.join(data, "autostake-schedule.json"), "w") as f:
                json.dump({"cadence_hours": 24, "first_slot": now - 48 * 3600,
                           "last_due_start": now - 3600}, f)
            day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
            path = os.path.join(logs, "varnholm.log." + day)
            plant(kind, path, scratch)

            start = time.monotonic()
            proc = subprocess.Popen([APP, "--runner"], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                out, err = proc.communicate(timeout=FLUSH_BOUND + 10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                self.fail(f"{kind}: the run did not end")
            took = time.monotonic() - start
            err = err.decode("utf-8", "replace")
            self.assertEqual(proc.returncode, 0, err)
            self.assertLess(took, FLUSH_BOUND, f"{kind}: took {took:.1f} s")
            notes = [line for line in err.splitlines() if line.startswith("#varnholm:")]
            self.assertEqual(notes, [f"#varnholm: cannot log to {path}: not a regular file; "
                                     "logging to standard error only"], err)
            lines = [json.loads(line) for line in err.splitlines() if line.startswith("{")]
            self.assertIn(NOT_DUE, [line["fields"]["message"] for line in lines], err)
            self.assertIn(NOT_DUE, out.decode("utf-8", "replace"))
            if kind == "link":
                self.assertEqual(os.path.getsize(os.path.join(scratch, "elsewhere.log")), 0)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_fifo(self):
        self.run_case("fifo")

    def test_folder(self):
        self.run_case("folder")

    def test_link(self):
        self.run_case("link")


if __name__ == "__main__":
    unittest.main(verbosity=2)
