"""The pinned fetch of Debian source packages (scripts/debian-source.sh), run against a small
signed archive that the test makes: a source package built with dpkg-source, its Sources
index, a Release file signed with a key of the test's own. Each case changes one thing (the
pins, the archive's files, the Release file) and checks that the fetch unpacks the pinned
source, or stops before unpacking anything with one line that says why.

FOLDTONE_ROOT is the source tree."""

import datetime
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.environ["FOLDTONE_ROOT"]
PACKAGE = "tonefix"
VERSION = "1.0-1"
DSC = f"{PACKAGE}_{VERSION}.dsc"
ORIG = f"{PACKAGE}_1.0.orig.tar.gz"
DEBIAN = f"{PACKAGE}_{VERSION}.debian.tar.xz"
POOL = f"pool/main/t/{PACKAGE}"
# The patch in the package's debian/patches that dpkg-source applies on unpacking.
PATCHED_LINE = "patched by the package\n"

# Another release's pin in the same file, which the fetch leaves alone.
OLDER = "0.9-1"
# The fetch as the fetch scripts run it, with the scripts' way of failing: the line names the
# pinned versions, read from the script's own variable pins wherever the fetch stops.
FETCH = f"""
set -euo pipefail
pins=$2
fail() {{
    echo "fetch-fixture: $*; install {PACKAGE}" \
         "$(source_pinned_versions "$pins" {PACKAGE} | sed 's/ / or /g') instead." >&2
    exit 1
}}
. "{ROOT}/scripts/debian-source.sh"
source_setup "$1"
source_fetch "$pins" {PACKAGE} {VERSION} || fail "{PACKAGE} {VERSION} is in no suite"
echo "found in $source_found_suite"
"""


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def build_source(where):
    """Builds the fixture's source package (3.0 quilt, with one patch) in where."""
    tree = os.path.join(where, f"{PACKAGE}-1.0")
    write(os.path.join(tree, "tone.txt"), "upstream\n")
    run(["tar", "czf", ORIG, f"{PACKAGE}-1.0"], cwd=where)
    write(os.path.join(tree, "debian/source/format"), "3.0 (quilt)\n")
    write(os.path.join(tree, "debian/control"),
          f"Source: {PACKAGE}\nMaintainer: Fixture <fixture@example.invalid>\n\n"
          f"Package: {PACKAGE}\nArchitecture: all\nDescription: fixture\n fixture\n")
    write(os.path.join(tree, "debian/changelog"),
          f"{PACKAGE} ({VERSION}) unstable; urgency=low\n\n  * Fixture.\n\n"
          " -- Fixture <fixture@example.invalid>  Mon, 01 Jan 2024 00:00:00 +0000\n")
    write(os.path.join(tree, "debian/patches/series"), "tone.patch\n")
    write(os.path.join(tree, "debian/patches/tone.patch"),
          "--- a/tone.txt\n+++ b/tone.txt\n@@ -1 +1,2 @@\n upstream\n+" + PATCHED_LINE)
    run(["dpkg-source", "-b", f"{PACKAGE}-1.0"], cwd=where)


class SourcePins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.source = os.path.join(cls.tmp.name, "source")
        os.mkdir(cls.source)
        build_source(cls.source)
        cls.hashes = {f: sha256(os.path.join(cls.source, f)) for f in (DSC, ORIG, DEBIAN)}
        # A signing key of the test's own, and a second one the archive does not trust.
        cls.gnupg = os.path.join(cls.tmp.name, "gnupg")
        os.mkdir(cls.gnupg, 0o700)
        cls.keyring = os.path.join(cls.tmp.name, "keyring.gpg")
        for uid in ("archive", "stranger"):
            cls.gpg("--quick-gen-key", f"{uid} <{uid}@example.invalid>", "ed25519", "sign",
                    "never")
        with open(cls.keyring, "wb") as f:
            f.write(subprocess.run(["gpg", "--homedir", cls.gnupg, "--export",
                                    "archive@example.invalid"], check=True,
                                   capture_output=True).stdout)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["gpgconf", "--homedir", cls.gnupg, "--kill", "all"], check=False)
        cls.tmp.cleanup()

    @classmethod
    def gpg(cls, *args):
        return run(["gpg", "--homedir", cls.gnupg, "--batch", "--passphrase", "",
                    "--pinentry-mode", "loopback", *args])

    def make_archive(self, archive, valid_hours=24, signer="archive"):
        """The fixture's source as the only package of the suite testing, beside a suite
        stable without it, each with a Release file valid for VALID_HOURS from now
        (negative: expired) signed by SIGNER."""
        pool = os.path.join(archive, POOL)
        os.makedirs(pool, exist_ok=True)
        for f in self.hashes:
            shutil.copy(os.path.join(self.source, f), pool)
        self.make_suite(archive, "stable", "", valid_hours, signer)
        self.make_suite(archive, "testing", run(["dpkg-scansources", POOL], cwd=archive).stdout,
                        valid_hours, signer)

    def make_suite(self, archive, suite, sources, valid_hours, signer):
        index = "main/source/Sources"
        write(os.path.join(archive, "dists", suite, index), sources)
        valid_until = (datetime.datetime.now(datetime.timezone.utc) +
                       datetime.timedelta(hours=valid_hours))
        stamp = "%a, %d %b %Y %H:%M:%S UTC"
        release = (f"Origin: Fixture\nSuite: {suite}\nCodename: {suite}\n"
                   f"Date: {(valid_until - datetime.timedelta(days=7)).strftime(stamp)}\n"
                   f"Valid-Until: {valid_until.strftime(stamp)}\n"
                   "Architectures: all\nComponents: main\nSHA256:\n"
                   f" {hashlib.sha256(sources.encode()).hexdigest()} {len(sources.encode())} "
                   f"{index}\n")
        dists = os.path.join(archive, "dists", suite)
        write(os.path.join(dists, "Release"), release)
        self.gpg("--local-user", f"{signer}@example.invalid", "--clearsign", "--output",
                 os.path.join(dists, "InRelease"), os.path.join(dists, "Release"))

    def fetch(self, archive, pins):
        work = os.path.join(archive, "work")
        pin_file = os.path.join(archive, "pins")
        write(pin_file, f"{PACKAGE} {OLDER} {'1' * 64} {PACKAGE}_{OLDER}.dsc\n"
              + "".join(f"{PACKAGE} {VERSION} {h} {f}\n" for f, h in pins.items()))
        # apt as on a fresh machine: this one's own settings (which may, for one, already
        # accept an expired Release file) are left out.
        parts = os.path.join(archive, "apt.conf.d")
        os.mkdir(parts)
        write(os.path.join(archive, "apt.conf"),
              f'Dir::Etc::Parts "{parts}";\nDir::Etc::Main "/dev/null";\n')
        env = dict(os.environ, FOLDTONE_DEBIAN_ARCHIVE=f"file://{archive}",
                   FOLDTONE_DEBIAN_KEYRING=self.keyring,
                   APT_CONFIG=os.path.join(archive, "apt.conf"))
        result = subprocess.run(["bash", "-c", FETCH, "fetch", work, pin_file], env=env,
                                capture_output=True, text=True, timeout=120)
        return result, os.path.join(work, "src")

    def test_pinned_source_is_unpacked(self):
        """The pinned version is found in the suite that holds it, past suites that are
        absent, and unpacked with its own patches applied; an expired Release file and a
        .dsc that the archive lacks (written again from the signed index) still serve."""
        cases = [
            # (case, Release valid for hours, remove the .dsc, expected line on stderr)
            ("valid", 24, False, ""),
            ("expired", -24 * 49, False, ""),
            ("no .dsc", 24, True,
             f"fetch: the archive lacks {DSC}; it is written again from its signed index\n"),
        ]
        for case, valid_hours, no_dsc, stderr in cases:
            with self.subTest(case), tempfile.TemporaryDirectory() as archive:
                self.make_archive(archive, valid_hours)
                if no_dsc:
                    os.remove(os.path.join(archive, POOL, DSC))
                result, src = self.fetch(archive, self.hashes)
                self.assertEqual((result.returncode, result.stderr), (0, stderr), result)
                self.assertEqual(result.stdout, "found in testing\n")
                with open(os.path.join(src, "tone.txt")) as f:
                    self.assertEqual(f.read(), "upstream\n" + PATCHED_LINE)

    def test_unverified_source_is_not_unpacked(self):
        """A pin that differs from the archive, a file that differs from the signed index,
        a Release file signed by another key, or a version no suite holds: one line on
        stderr, saying why and which pinned versions to install instead (whichever step
        stopped), and nothing unpacked."""
        other = "0" * 64
        cases = [
            # (case, change to the pins, change to the archive, words of the line)
            ("changed pin of the tarball", {ORIG: other}, None,
             [f"signed index gives {ORIG} the SHA-256 {self.hashes[ORIG]}, which",
              "does not pin", "nothing was unpacked"]),
            ("changed pin of the .dsc", {DSC: other}, None, [DSC, "nothing was unpacked"]),
            ("pin of a file the index lacks", {f"{PACKAGE}_1.0.orig-extra.tar.gz": other},
             None, ["does not list", "orig-extra", "nothing was unpacked"]),
            ("pin lacking a file", {DEBIAN: None}, None, [DEBIAN, "nothing was unpacked"]),
            ("tarball changed in the archive", {}, "tamper",
             [ORIG, "cannot be downloaded with its pinned SHA-256"]),
            ("Release signed by another key", {}, "stranger", ["is in no suite"]),
        ]
        for case, pin_change, archive_change, words in cases:
            with self.subTest(case), tempfile.TemporaryDirectory() as archive:
                self.make_archive(archive,
                                  signer="stranger" if archive_change == "stranger" else "archive")
                if archive_change == "tamper":
                    with open(os.path.join(archive, POOL, ORIG), "ab") as f:
                        f.write(b"\0")
                pins = dict(self.hashes, **pin_change)
                pins = {f: h for f, h in pins.items() if h is not None}
                result, src = self.fetch(archive, pins)
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith(f"fetch-fixture: {PACKAGE} {VERSION}"),
                                lines[0])
                self.assertTrue(lines[0].endswith(f"; install {PACKAGE} {OLDER} or {VERSION} "
                                                  "instead."), lines[0])
                for word in words:
                    self.assertIn(word, lines[0])
                self.assertFalse(os.path.exists(src), "something was unpacked")


if __name__ == "__main__":
    unittest.main()
