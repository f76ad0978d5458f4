"""Hostile entries where the core expects its sealed files: for every file and every kind of entry
(FIFO, folder, oversized file, symbolic link, dangling link, unreadable file, device) the commands
that read it answer within a second with a true reason, and nothing in the data folder changes.
Driven through the test seam (the app's own dispatcher); the unreadable case runs the seam as
another user, since root reads any file."""
import json
import os
import select
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

SEAM = os.environ["VARNHOLM_SEAM"]
NOBODY = 65534
DEADLINE = 1.0  # seconds per answer

# file (under the data folder) -> requests sent after the entry is planted, each with what the
# answer must be: ("ok", value) or ("error", text the answer must contain, with the entry's
# reason put in place of {reason}).
FILES = {
    "vaults/wallets.bin": [
        ("wallet_persisted_exists", None, ("ok", True)),
        ("wallet_load", {"password": "pw-123456"}, ("error", "{reason}")),
        ("wallet_persist", {"password": "pw-123456"}, ("error", "{reason}")),
        ("wallet_delete", {"wallet_id": "w", "password": "pw-123456"}, ("error", "{reason}")),
    ],
    "duress-check.bin": [
        ("wallet_duress_verify", {"duress_password": "d-123456"}, ("error", "{reason}")),
    ],
    "session-pw.bin": [
        ("wallet_remember_exists", None, ("ok", True)),
        ("vault_unlock_from_remembered", None, ("error", "{reason}")),
    ],
    "trading-scopes.bin": [
        ("trading_bot_list_scopes", None, ("error", "{reason}")),
    ],
    "vaults/pending-xrpl-import.dpapi": [
        # a session first: nothing is imported without one
        ("wallet_load", {"password": "pw-123456"}, ("ok", None)),
        ("wallet_ingest_pending_xrpl", None, ("error", "{reason}")),
    ],
}

NOT_REGULAR = "not a regular file"
# Each file's cap: the wallet file may hold 64 MiB, every other file 4 MiB. One byte more is
# "oversized".
CAPS = {"vaults/wallets.bin": 64 << 20}
DEFAULT_CAP = 4 << 20


def plant(kind, path, scratch, cap):
    """Puts the hostile entry at path; answers the reason the core must give, or None to skip."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "fifo":
        os.mkfifo(path, 0o600)
    elif kind == "folder":
        os.mkdir(path, 0o700)
        with open(os.path.join(path, "inside"), "wb") as f:
            f.write(b"x")
    elif kind == "oversized":
        with open(path, "wb") as f:
            f.truncate(cap + 1)  # sparse: costs no disk
        return "file too large"
    elif kind == "link":
        target = os.path.join(scratch, "elsewhere.bin")
        with open(target, "wb") as f:
            f.write(b"\x00" * 64)
        os.symlink(target, path)
    elif kind == "dangling":
        os.symlink(os.path.join(scratch, "nothing-here"), path)
    elif kind == "unreadable":
        with open(path, "wb") as f:
            f.write(b"\x00" * 64)
        os.chmod(path, 0)
        return "Permission denied"
    elif kind == "device":
        try:
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        except OSError as e:
            return ("skip", f"mknod refused here: {e.strerror}")
    return NOT_REGULAR


def snapshot(root):
    """Every entry of the data folder but the logs: type, size and modification time."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if rel == "logs" or rel.startswith("logs" + os.sep):
            continue
        for name in dirnames + filenames:
            key = os.path.normpath(os.path.join(rel, name))
            if key == "logs":
                continue
            st = os.lstat(os.path.join(dirpath, name))
            out[key] = (stat.S_IFMT(st.st_mode), st.st_size, st.st_mtime_ns)
    return out


class Seam:
    """One seam process; each request's answer is awaited with a deadline."""

    def __init__(self, env, user=None):
        cmd = [SEAM]
        if user is not None:
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", SEAM]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.buffer = b""
        # A first answer, so start-up is not counted against any request.
        self.ask("app_launch_is_runner", None, timeout=30)

    def ask(self, cmd, args, timeout=DEADLINE):
        payload = {} if args is None else {"args": args}
        self.proc.stdin.write((json.dumps({"cmd": cmd, "payload": payload}) + "\n").encode())
        self.proc.stdin.flush()
        end = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{cmd}: no answer within {timeout} s")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise AssertionError(f"{cmd}: the seam ended without answering")
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self.proc.kill()
        self.proc.wait()


class HostileDataFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="varnholm-hostile-")
        os.chmod(self.tmp, 0o755)

    def tearDown(self):
        for dirpath, dirnames, filenames in os.walk(self.tmp):
            for name in dirnames + filenames:
                p = os.path.join(dirpath, name)
                if not os.path.islink(p):
                    os.chmod(p, 0o700)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_case(self, rel, kind, requests):
        root = tempfile.mkdtemp(dir=self.tmp)
        os.chmod(root, 0o755)
        appdata, scratch = os.path.join(root, "app"), os.path.join(root, "scratch")
        data = os.path.join(appdata, "Varnholm")
        os.makedirs(os.path.join(data, "vaults"), 0o700)
        os.makedirs(scratch)
        env = {"APPDATA": appdata, "XDG_CONFIG_HOME": os.path.join(root, "cfg"),
               "XDG_RUNTIME_DIR": os.path.join(root, "run"), "NO_COLOR": "1",
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        os.makedirs(env["XDG_CONFIG_HOME"], 0o700)
        os.makedirs(env["XDG_RUNTIME_DIR"], 0o700)
        reason = plant(kind, os.path.join(data, rel), scratch, CAPS.get(rel, DEFAULT_CAP))
        if isinstance(reason, tuple):
            self.skipTest(reason[1])
        user = None
        if kind == "unreadable" and os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("root reads any file and setpriv is missing")
            for dirpath, dirnames, filenames in os.walk(root):
                os.lchown(dirpath, NOBODY, NOBODY)
                for name in dirnames + filenames:
                    os.lchown(os.path.join(dirpath, name), NOBODY, NOBODY)
            user = NOBODY
        before = snapshot(data)
        seam = Seam(env, user)
        try:
            for cmd, args, (want, expected) in requests:
                answer = seam.ask(cmd, args)
                if want == "ok":
                    self.assertTrue(answer["ok"], f"{cmd}: {answer}")
                    if expected is not None:
                        self.assertEqual(answer["value"], expected, cmd)
                else:
                    self.assertFalse(answer["ok"], f"{cmd}: {answer}")
                    self.assertIn(expected.format(reason=reason), answer["error"], cmd)
                    self.assertNotIn("wrong password", answer["error"], cmd)
        finally:
            seam.close()
        self.assertEqual(snapshot(data), before, "the data folder changed")


def add_cases():
    kinds = ["fifo", "folder", "oversized", "link", "dangling", "unreadable", "device"]
    for rel, requests in FILES.items():
        for kind in kinds:
            def case(self, rel=rel, kind=kind, requests=requests):
                self.run_case(rel, kind, requests)
            name = "test_" + os.path.basename(rel).replace("-", "_").replace(".", "_") + "_" + kind
            setattr(HostileDataFolder, name, case)


add_cases()

if __name__ == "__main__":
    unittest.main(verbosity=2)
