"""Independent check of the sealed vault container and the user-scope protection blob.

Argon2id comes from Debian's python3-argon2 (argon2-cffi), AES-256-GCM from python3-cryptography;
neither shares code with the core. The core is driven through the test-only executable named by
VAULT_ORACLE_CLI, with XDG_CONFIG_HOME pointed at a private temporary folder.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

CLI = os.environ["VAULT_ORACLE_CLI"]
MAGIC = b"VARNHOV1"
KEY_FILE_SIZE = 45


def argon2id(password, salt, m, t, p):
    return hash_secret_raw(password, salt, time_cost=t, memory_cost=m, parallelism=p,
                           hash_len=32, type=Type.ID, version=19)


def build_envelope(plaintext, password, m, t, p, salt, nonce):
    aad = MAGIC + bytes([1]) + struct.pack("<III", m, t, p) + salt + nonce
    ct = AESGCM(argon2id(password, salt, m, t, p)).encrypt(nonce, plaintext, aad)
    return aad + struct.pack("<I", len(ct)) + ct


def open_envelope(envelope, password):
    assert envelope[:8] == MAGIC and envelope[8] == 1
    m, t, p = struct.unpack_from("<III", envelope, 9)
    salt, nonce = envelope[21:37], envelope[37:49]
    (length,) = struct.unpack_from("<I", envelope, 49)
    ct = envelope[53:53 + length]
    return AESGCM(argon2id(password, salt, m, t, p)).decrypt(nonce, ct, envelope[:49])


class Protection:
    """The user key file and blob format, read without the core."""

    def __init__(self, config_home):
        self.path = os.path.join(config_home, "varnholm", "protect.key")

    def key(self):
        with open(self.path, "rb") as f:
            raw = f.read()
        assert len(raw) == KEY_FILE_SIZE and raw[:4] == b"VHPK" and raw[4] == 1
        return raw[5:13], raw[13:]

    def unwrap(self, blob):
        key_id, key = self.key()
        assert blob[:4] == b"VHPB" and blob[4] == 1 and blob[5:13] == key_id
        return AESGCM(key).decrypt(blob[13:25], blob[25:], blob[:25])

    def wrap(self, data):
        key_id, key = self.key()
        header = b"VHPB" + bytes([1]) + key_id + os.urandom(12)
        return header + AESGCM(key).encrypt(header[13:25], data, header)


class VaultOracle(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.tmp.name)
        self.protection = Protection(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def cli(self, args, data):
        return subprocess.run([CLI] + args, input=data, capture_output=True, env=self.env)

    def test_known_answer_computed_here(self):
        env = build_envelope(b'{"settings":{}}', b"correct horse battery staple", 65536, 3, 4,
                             bytes(range(16)), bytes(range(0xA0, 0xAC)))
        self.assertEqual(env.hex(),
                         "5641524e484f5631" "01" "00000100" "03000000" "04000000"
                         "000102030405060708090a0b0c0d0e0f" "a0a1a2a3a4a5a6a7a8a9aaab" "1f000000"
                         "19bacb51e36d15a5c85a30f39cf160757561b9891fdac6754a35f1aa42be4f")

    def test_core_seals_python_opens(self):
        cases = [(b"", 64, 1, 4), (b'{"settings":{}}', 65536, 3, 4), (os.urandom(1000), 1024, 2, 2),
                 (os.urandom(70000), 256, 1, 1)]
        for plaintext, m, t, p in cases:
            password = os.urandom(1 + len(plaintext) % 40)
            r = self.cli(["seal", password.hex(), str(m), str(t), str(p)], plaintext)
            self.assertEqual(r.returncode, 0, r.stderr)
            envelope = self.protection.unwrap(r.stdout)
            self.assertEqual(len(envelope), 53 + len(plaintext) + 16)
            self.assertEqual(struct.unpack_from("<III", envelope, 9), (m, t, p))
            self.assertEqual(open_envelope(envelope, password), plaintext)

    def test_python_seals_core_opens(self):
        for plaintext, (m, t, p) in [(b"hello vault", (64, 1, 4)), (os.urandom(4096), (512, 2, 3)),
                                     (b"", (32, 1, 1))]:
            password = os.urandom(16)
            self.cli(["seal", "00", "8", "1", "1"], b"")  # creates the user key
            envelope = build_envelope(plaintext, password, m, t, p, os.urandom(16),
                                      os.urandom(12))
            r = self.cli(["open", password.hex()], self.protection.wrap(envelope))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, plaintext)
            r = self.cli(["open", (password + b"x").hex()], self.protection.wrap(envelope))
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, b"")
            self.assertEqual(r.stderr.decode().strip(),
                             "decrypt failed (wrong password or tampered file)")


if __name__ == "__main__":
    unittest.main(verbosity=2)
