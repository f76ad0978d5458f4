"""The varnholm-protect tool, driven as another program of the same user would drive it.

The blob it writes is also opened here with python3-cryptography's AES-GCM and the user key file,
so the format is checked by code that does not share the core's implementation.
"""

import os
import stat
import subprocess
import tempfile
import unittest

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

TOOL = os.environ["VARNHOLM_PROTECT"]


class ProtectTool(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.tmp.name)
        self.key_path = os.path.join(self.tmp.name, "varnholm", "protect.key")

    def tearDown(self):
        self.tmp.cleanup()

    def run_tool(self, args, data, env=None):
        return subprocess.run([TOOL] + args, input=data, capture_output=True,
                              env=env or self.env)

    def seal(self, data):
        r = self.run_tool(["seal"], data)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_round_trip_and_format(self):
        for data in [b"", b"x", b"s" * 31, os.urandom(1 << 20)]:
            blob = self.seal(data)
            r = self.run_tool(["unseal"], blob)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, data)
            with open(self.key_path, "rb") as f:
                raw = f.read()
            self.assertEqual(blob[:5], b"VHPB\x01")
            self.assertEqual(blob[5:13], raw[5:13])
            self.assertEqual(AESGCM(raw[13:]).decrypt(blob[13:25], blob[25:], blob[:25]), data)
        mode = os.stat(self.key_path).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.key_path)).st_mode), 0o700)

    def test_garbage_is_refused_without_output(self):
        blob = self.seal(b"pending seed")
        flipped = bytearray(blob)
        flipped[-1] ^= 1
        for garbage in [b"", b"hello", os.urandom(64), bytes(flipped), blob[:-1], blob[:24]]:
            r = self.run_tool(["unseal"], garbage)
            self.assertNotEqual(r.returncode, 0)
            self.assertEqual(r.stdout, b"")
            self.assertIn(b"dpapi unprotect failed: ", r.stderr)

    def test_another_users_key_cannot_open(self):
        blob = self.seal(b"for this user only")
        with tempfile.TemporaryDirectory() as other:
            env = dict(os.environ, XDG_CONFIG_HOME=other)
            self.assertEqual(self.run_tool(["seal"], b"x", env).returncode, 0)
            r = self.run_tool(["unseal"], blob, env)
            self.assertNotEqual(r.returncode, 0)
            self.assertEqual(r.stdout, b"")
            self.assertIn(b"dpapi unprotect failed: ", r.stderr)

    def test_unseal_never_creates_a_key(self):
        r = self.run_tool(["unseal"], b"VHPB\x01" + bytes(40))
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"")
        self.assertFalse(os.path.exists(self.key_path))

    def test_usage(self):
        for args in [[], ["open"], ["seal", "extra"]]:
            r = self.run_tool(args, b"data")
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stdout, b"")
            self.assertIn(b"usage:", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
