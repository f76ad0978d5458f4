"""The wallet file read by code that shares nothing with the core, and the core's log files searched
for every secret a session handled.

The core is driven through the test seam (VARNHOLM_SEAM: JSON lines through the app's own
dispatcher, logging to the daily file under APPDATA). wallets.bin is unsealed with the
varnholm-protect tool (VARNHOLM_PROTECT), its key derived with Debian's python3-argon2, opened with
python3-cryptography's AES-GCM, and the decoy phrase recomputed with python3-mnemonic.
"""

import hashlib
import json
import os
import struct
import subprocess
import tempfile
import unittest

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from mnemonic import Mnemonic

SEAM = os.environ["VARNHOLM_SEAM"]
PROTECT = os.environ["VARNHOLM_PROTECT"]

# BIP-39 test vectors (the published English vectors, passphrase "TREZOR").
PHRASE_12 = ("legal winner thank year wave sausage worth useful legal winner thank yellow")
PHRASE_24 = ("letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd "
             "amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless")
FAMILY_SEED = "snoPBrXtMeMyMHUVTgbuqAfg1SUTb"  # xrpl.org's wallet_propose example

WALLET_KEYS = ["id", "label", "source_kind", "word_count", "has_passphrase", "enabled_chains",
               "theme_accent", "created_at", "accounts"]
ACCOUNT_KEYS = ["id", "wallet_id", "chain", "derivation_path", "account_index", "public_key_hex",
                "address", "label", "read_only"]


def pairs(items):
    """Keeps every member in order, so order and repeats can be checked."""
    return ("pairs", list(items))


def plain(value):
    """The parsed value as dicts, members in their order (dicts keep insertion order)."""
    if isinstance(value, tuple) and value[0] == "pairs":
        return {k: plain(v) for k, v in value[1]}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def keys_of(value):
    assert isinstance(value, tuple) and value[0] == "pairs", value
    return [k for k, _ in value[1]]


def member(value, name):
    return dict(value[1])[name]


class Session:
    """One seam process per call to run(); the data folders persist across runs."""

    def __init__(self, root, log_filter=None):
        self.env = dict(os.environ, APPDATA=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_RUNTIME_DIR=os.path.join(root, "run"), NO_COLOR="1")
        self.env.pop("VARNHOLM_LOG", None)
        if log_filter:
            self.env["VARNHOLM_LOG"] = log_filter
        self.root = root

    def run(self, requests):
        lines = "".join(json.dumps({"cmd": c, "payload": {"args": a} if a is not None else {}})
                        + "\n" for c, a in requests)
        proc = subprocess.run([SEAM], input=lines, capture_output=True, text=True, env=self.env,
                              timeout=120)
        assert proc.returncode == 0, proc.stderr
        answers = [json.loads(line) for line in proc.stdout.splitlines()]
        assert len(answers) == len(requests), proc.stdout
        return answers

    def wallets_bin(self):
        with open(os.path.join(self.root, "Varnholm", "vaults", "wallets.bin"), "rb") as f:
            return f.read()

    def unseal(self, blob):
        proc = subprocess.run([PROTECT, "unseal"], input=blob, capture_output=True, env=self.env)
        assert proc.returncode == 0, proc.stderr
        return proc.stdout


def open_envelope(envelope, password):
    if envelope[:8] != b"VARNHOV1" or envelope[8] != 1:
        raise ValueError("not a version 1 vault envelope")
    m, t, p = struct.unpack_from("<III", envelope, 9)
    salt, nonce = envelope[21:37], envelope[37:49]
    (length,) = struct.unpack_from("<I", envelope, 49)
    if len(envelope) != 53 + length:
        raise ValueError("length field does not match")
    key = hash_secret_raw(password, salt, time_cost=t, memory_cost=m, parallelism=p, hash_len=32,
                          type=Type.ID, version=19)
    return (m, t, p), AESGCM(key).decrypt(nonce, envelope[53:], envelope[:49])


def create_args(label, phrase, passphrase, words):
    return {"label": label, "mnemonic": phrase, "passphrase": passphrase, "word_count": words,
            "enabled_chains": ["xrpl", "tx", "solana"], "theme_accent": None}


class IndependentReader(unittest.TestCase):
    def test_wallet_file_opens_without_the_core(self):
        with tempfile.TemporaryDirectory() as root:
            s = Session(root)
            password = "pässwörd \"quoted\" 🔑"
            answers = s.run([
                ("vault_create", {"password": password, "payload": "{}"}),
                ("wallet_create_bip39", create_args("Zoë \"main\" \\ /", PHRASE_12, "TREZOR", 12)),
                ("wallet_create_bip39", create_args("Second", PHRASE_24, "", 24)),
                ("wallet_import_xrpl_seed",
                 {"label": "Seed", "seed": "  " + FAMILY_SEED + "\n", "theme_accent": "amber"}),
                ("wallet_persist", {"password": password}),
                ("wallet_list", None),
            ])
            for a in answers:
                self.assertTrue(a["ok"], a)
            listed = {w["id"]: w for w in answers[5]["value"]}
            self.assertEqual(len(listed), 3)

            envelope = s.unseal(s.wallets_bin())
            costs, text = open_envelope(envelope, password.encode())
            self.assertEqual(costs, (65536, 3, 4))
            with self.assertRaises(Exception):
                open_envelope(envelope, b"wrong")

            doc = json.loads(text.decode("utf-8"), object_pairs_hook=pairs)
            # Compact: exactly what a compact serialiser writes for the same members in order.
            self.assertEqual(text.decode("utf-8"),
                             json.dumps(plain(doc), separators=(",", ":"),
                                        ensure_ascii=False))
            self.assertEqual(keys_of(doc), ["version", "wallets"])
            self.assertEqual(member(doc, "version"), 1)
            secrets = {}
            for entry in member(doc, "wallets"):
                self.assertEqual(keys_of(entry), ["public", "mnemonic", "passphrase"])
                public = member(entry, "public")
                self.assertEqual(keys_of(public), WALLET_KEYS)
                for account in member(public, "accounts"):
                    self.assertEqual(keys_of(account), ACCOUNT_KEYS)
                record = plain(public)
                self.assertEqual(record, listed[record["id"]])
                secrets[record["label"]] = (member(entry, "mnemonic"), member(entry, "passphrase"))
            self.assertEqual(secrets, {
                "Zoë \"main\" \\ /": (PHRASE_12, "TREZOR"),
                "Second": (PHRASE_24, ""),
                "Seed": (FAMILY_SEED, None),
            })
            seed_wallet = next(w for w in listed.values() if w["label"] == "Seed")
            self.assertEqual(seed_wallet["source_kind"], "xrplFamilySeed")
            self.assertIsNone(seed_wallet["word_count"])
            self.assertEqual(seed_wallet["accounts"][0]["address"],
                             "rHb9CJAWyB4rj91VRWn96DkukG4bwdtyTh")
            self.assertIsNone(seed_wallet["accounts"][0]["derivation_path"])

    def test_core_opens_what_it_sealed_and_refuses_other_keys(self):
        with tempfile.TemporaryDirectory() as root:
            s = Session(root)
            s.run([("vault_create", {"password": "pw", "payload": "{}"}),
                   ("wallet_create_bip39", create_args("A", PHRASE_12, None, 12)),
                   ("wallet_persist", {"password": "pw"})])
            again = s.run([("wallet_load", {"password": "pw"}),
                           ("wallet_export_mnemonic", {"wallet_id": "x", "password": "pw"})])
            self.assertEqual(again[0]["value"]["loaded"], 1)
            # Unsealed by the tool, the envelope no longer passes as the file.
            path = os.path.join(root, "Varnholm", "vaults", "wallets.bin")
            envelope = s.unseal(s.wallets_bin())
            with open(path, "wb") as f:
                f.write(envelope)
            bad = s.run([("wallet_lock_all", None), ("wallet_load", {"password": "pw"})])
            self.assertFalse(bad[1]["ok"])
            self.assertTrue(bad[1]["error"].startswith("dpapi error: "), bad[1])


class SecretsNeverLogged(unittest.TestCase):
    def test_log_files_and_error_texts_hold_no_secret(self):
        master, second = "Master-Secret-pw-81", "Second-Secret-pw-27"
        duress, wrong = "Duress-Secret-pw-55", "Wrong-Secret-pw-99"
        passphrase = "Passphrase-Secret-13"
        payload = "{\"settings\":\"Payload-Secret-42\"}"
        bad_phrase = " ".join(["abandon"] * 12)  # fails its checksum
        bad_seed = "sBadSecretSeedxxxxxxxxxxxxxxx"
        with tempfile.TemporaryDirectory() as root:
            s = Session(root, log_filter="trace")
            first = s.run([
                ("vault_create", {"password": master, "payload": payload}),
                ("wallet_generate_mnemonic", {"word_count": 24}),
            ])
            generated = first[1]["value"]["mnemonic"]
            requests = [
                ("vault_create", {"password": master, "payload": payload}),
                ("vault_unlock", {"password": wrong}),
                ("vault_unlock", {"password": master}),
                ("wallet_create_bip39", create_args("G", generated, passphrase, 24)),
                ("wallet_create_bip39", create_args("P", PHRASE_12, None, 12)),
                ("wallet_create_bip39", create_args("Bad", bad_phrase, None, 12)),
                ("wallet_create_bip39", create_args("Type", PHRASE_24, None, 12) | {
                    "word_count": PHRASE_24}),
                ("wallet_import_xrpl_seed", {"label": "S", "seed": FAMILY_SEED,
                                             "theme_accent": None}),
                ("wallet_import_xrpl_seed", {"label": "B", "seed": bad_seed,
                                             "theme_accent": None}),
                ("wallet_preview_addresses", {"mnemonic": PHRASE_24, "passphrase": passphrase,
                                              "chains": ["xrpl", "tx", "solana"],
                                              "account_indexes": [0, 1]}),
                ("wallet_persist", {"password": wrong}),
                ("wallet_persist", {"password": master}),
                ("wallet_remember_password", {"password": master}),
                ("wallet_list", None),
            ]
            answers = s.run(requests)
            wallets = {w["label"]: w for w in answers[-1]["value"]}
            g = wallets["G"]
            token_answers = s.run([
                ("wallet_load", {"password": master}),
                ("trading_bot_create_scope", {
                    "id": "bot", "wallet_id": g["id"], "derivation_path": "m/0",
                    "caps": {"allowed_chains": ["xrpl"], "allowed_assets": ["XRP"],
                             "allowed_recipients": [], "max_notional_usd_per_period": 1,
                             "period_seconds": 60, "max_txs_per_period": 1},
                    "password": master}),
            ])
            token = token_answers[1]["value"]["bearer_token"]
            # The decoy phrase follows from the duress password alone (PBKDF2-HMAC-SHA512, then
            # BIP-39 English), computed here with hashlib and python3-mnemonic.
            decoy = Mnemonic("english").to_mnemonic(
                hashlib.pbkdf2_hmac("sha512", duress.encode(), b"tollbird-mirage-v1", 100000, 16))
            more = [
                ("wallet_load", {"password": master}),
                ("wallet_export_mnemonic", {"wallet_id": g["id"], "password": master}),
                ("wallet_export_mnemonic", {"wallet_id": g["id"], "password": wrong}),
                ("wallet_sign", {"wallet_id": g["id"], "derivation_path": "m/44'/501'/0'/0'",
                                 "mode": "ed25519-raw", "bytes_hex": "00ff"}),
                ("trading_bot_revoke_scope", {"scope_id": "bot", "password": wrong}),
                ("wallet_duress_set", {"duress_password": duress}),
                ("wallet_duress_verify", {"duress_password": wrong}),
                ("wallet_duress_unlock", {"duress_password": wrong}),
                ("wallet_change_password", {"old_password": wrong, "new_password": second}),
                ("wallet_change_password", {"old_password": master, "new_password": second}),
                ("wallet_delete", {"wallet_id": wallets["P"]["id"], "password": master}),
                ("wallet_lock_all", None),
                ("wallet_load", {"password": wrong}),
                ("vault_unlock_from_remembered", None),
                ("wallet_duress_unlock", {"duress_password": duress}),
                ("vault_unlock_from_remembered", None),
                ("wallet_load", {"password": second}),
                ("wallet_lock_all", None),
                ("vault_lock", None),
                ("wallet_preview_addresses", {"mnemonic": decoy, "passphrase": None,
                                              "chains": ["xrpl", "tx", "solana"],
                                              "account_indexes": [0]}),
            ]
            later = s.run(more)
            self.assertEqual(later[1]["value"]["mnemonic"], generated)
            self.assertTrue(later[9]["ok"], later[9])
            self.assertTrue(later[14]["ok"], later[14])  # the decoy session opened
            # The decoy wallet is the one of the phrase computed here.
            self.assertEqual(
                sorted(a["address"] for a in later[14]["value"]["wallet"]["accounts"]),
                sorted(a["address"] for a in later[-1]["value"]["addresses"]))
            secrets = [master, second, duress, wrong, passphrase, payload, "Payload-Secret-42",
                       generated, PHRASE_12, PHRASE_24, bad_phrase, FAMILY_SEED, bad_seed, token,
                       decoy]
            # Any run of three words of a phrase would already say too much.
            for phrase in [generated, PHRASE_12, PHRASE_24, decoy]:
                words = phrase.split()
                secrets += [" ".join(words[i:i + 3]) for i in range(0, len(words) - 2, 3)]

            all_answers = first + answers + token_answers + later
            errors = [a["error"] for a in all_answers if not a["ok"]]
            self.assertGreaterEqual(len(errors), 10)
            logs_dir = os.path.join(root, "Varnholm", "logs")
            log_files = [os.path.join(logs_dir, n) for n in os.listdir(logs_dir)]
            self.assertTrue(log_files)
            text = ""
            for path in log_files:
                with open(path, "rb") as f:
                    text += f.read().decode("utf-8", errors="replace")
            lines = text.splitlines()
            self.assertGreater(len(lines), 20)
            # The log really traced these commands.
            self.assertTrue(any("wallet_persist" in line for line in lines))
            for secret in secrets:
                forms = {secret, json.dumps(secret)[1:-1], secret.upper(), secret.lower()}
                for form in forms:
                    self.assertNotIn(form, text, "secret in the log: " + secret[:12])
                    for e in errors:
                        self.assertNotIn(form, e, "secret in an error text: " + e)


if __name__ == "__main__":
    unittest.main(verbosity=2)
