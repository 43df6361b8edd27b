"""The Debian package: built with make deb, checked with lintian, its Depends held against
what the binary loads, then installed with apt on this machine, checked where it says its
files are, and purged again. The machine is left with the packages it had before, also when
a check fails or the test is stopped; a foldtone package installed before is never touched.
Installing needs root, or sudo without a password.

FOLDTONE_ROOT is the source tree, FOLDTONE_VERSION the project's version, FOLDTONE_APP_ID the
metainfo id."""

import fnmatch
import glob
import os
import re
import signal
import subprocess
import tempfile
import unittest

ROOT = os.environ["FOLDTONE_ROOT"]
VERSION = os.environ["FOLDTONE_VERSION"]
APP_ID = os.environ["FOLDTONE_APP_ID"]

# What the package puts where, besides the binary.
FILES = ["/usr/bin/foldtone", "/usr/share/applications/foldtone.desktop",
         "/usr/share/icons/hicolor/scalable/apps/foldtone.svg",
         "/usr/share/man/man1/foldtone.1.gz", f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
         "/usr/share/doc/foldtone/copyright", "/usr/share/doc/foldtone/changelog.gz"]

# Libraries opened at run time rather than linked: (library, who opens it, whether our own
# binary names it). Alternatives in one group: any one of them will do.
LOADED = [
    (["libpulse.so.0", "libasound.so.2"], "the audio library, a sound server or ALSA", True),
    (["libGL.so.1"], "SDL, for a window on X11", False),
    (["libEGL.so.1"], "SDL, for a window on Wayland", False),
    (["libgallium_dri.so", "swrast_dri.so"], "Mesa's GL and EGL libraries: the drivers", False),
]


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, **kwargs).stdout


def as_root():
    """The prefix that runs a command as root, or None if there is no way to."""
    if os.geteuid() == 0:
        return []
    if subprocess.run(["sudo", "-n", "true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode == 0:
        return ["sudo", "-n"]
    return None


def installed_packages():
    out = run(["dpkg-query", "-W", "-f", "${binary:Package} ${db:Status-Abbrev}\n"])
    return {line.split()[0] for line in out.splitlines() if line.split()[1:2] == ["ii"]}


def dpkg_filters():
    """dpkg's path-exclude and path-include rules on this machine, in the order it reads them
    (minimal Debian images exclude manual pages and documentation)."""
    rules = []
    for path in ["/etc/dpkg/dpkg.cfg"] + sorted(glob.glob("/etc/dpkg/dpkg.cfg.d/*")):
        try:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    key, _, pattern = line.strip().partition("=")
                    if key in ("path-exclude", "path-include"):
                        rules.append((key == "path-include", pattern.strip()))
        except OSError:
            pass
    return rules


def dpkg_keeps(path, rules):
    """Whether dpkg installs a file of a package at path; the last rule that matches wins."""
    kept = True
    for include, pattern in rules:
        if fnmatch.fnmatchcase(path, pattern):
            kept = include
    return kept


def status(package):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip() if result.returncode == 0 else "unknown"


def owners(library):
    """The packages on this machine that ship a file of this name."""
    result = subprocess.run(["dpkg-query", "-S", f"*/{library}"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return {name.split(":")[0].strip() for line in result.stdout.splitlines()
            for name in line.split(": ", 1)[0].split(",")}


def relation_groups(field):
    """A Depends-like field as a list of alternative groups, each a set of package names."""
    return [{re.split(r"[\s(:]", alt.strip(), maxsplit=1)[0] for alt in group.split("|")}
            for group in field.split(",") if group.strip()]


class Stopped(Exception):
    pass


def stop(signum, frame):
    raise Stopped(f"stopped by signal {signum}")


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ)
        env.pop("MAKEFLAGS", None)
        env.pop("DESTDIR", None)
        cls.build_log = run(["make", "-C", ROOT, "deb"], env=env)
        arch = run(["dpkg", "--print-architecture"]).strip()
        cls.deb = os.path.join(ROOT, "build-deb", f"foldtone_{VERSION}_{arch}.deb")
        cls.fields = {name: run(["dpkg-deb", "-f", cls.deb, name]).strip()
                      for name in ("Package", "Version", "Depends", "Recommends")}
        cls.tmp = tempfile.TemporaryDirectory()
        run(["dpkg-deb", "-x", cls.deb, cls.tmp.name])
        cls.binary = os.path.join(cls.tmp.name, "usr", "bin", "foldtone")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--info", "--display-info", self.deb],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(result.stdout)
        tags = [line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_control_fields(self):
        self.assertEqual((self.fields["Package"], self.fields["Version"]), ("foldtone", VERSION))
        self.assertIn({"libdecor-0-plugin-1-cairo"}, relation_groups(self.fields["Recommends"]))

    def test_binary_is_stripped_and_hardened(self):
        sections = run(["readelf", "-S", "-W", self.binary])
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".comment", sections)
        dynamic = run(["readelf", "-d", "-W", self.binary])
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertIn("GNU_RELRO", run(["readelf", "-l", "-W", self.binary]))
        symbols = run(["readelf", "--dyn-syms", "-W", self.binary])
        self.assertRegex(symbols, r"__\w+_chk\b", "fortified calls")
        self.assertIn("__stack_chk_fail", symbols)

    def test_depends_cover_what_the_binary_links_and_loads(self):
        groups = relation_groups(self.fields["Depends"])
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]",
                            run(["readelf", "-d", "-W", self.binary]))
        self.assertFalse([library for library in needed if library.startswith("libSDL2")])
        if "libSDL3.so.0" not in needed:
            # SDL3 built in statically (Debian 12): the window systems' libraries it links.
            for library in ("libX11.so.6", "libwayland-client.so.0", "libdecor-0.so.0",
                            "libxkbcommon.so.0"):
                self.assertIn(library, needed)
        for library in needed:
            with self.subTest(linked=library):
                found = owners(library)
                self.assertTrue(found, library)
                self.assertTrue(any(found & group for group in groups), (found, groups))
        with open(self.binary, "rb") as f:
            contents = f.read()
        for alternatives, why, ours in LOADED:
            with self.subTest(loaded=alternatives, by=why):
                if ours:
                    for library in alternatives:
                        self.assertIn(library.encode() + b"\0", contents)
                found = [owners(library) for library in alternatives]
                found = [packages for packages in found if packages]
                self.assertTrue(found, f"no package on this machine ships {alternatives}")
                # One group of Depends lists a package for each of the alternatives found.
                self.assertTrue(any(all(packages & group for packages in found)
                                    for group in groups), (found, groups))

    def test_installs_and_purges_leaving_nothing_behind(self):
        root = as_root()
        if root is None:
            self.skipTest("installing a package needs root or sudo without a password")
        self.assertIn(status("foldtone"), ("unknown", "un"),
                      "a foldtone package is installed already; it is left alone")
        apt = root + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                      "-o", "DPkg::Lock::Timeout=600"]
        before = installed_packages()
        handlers = {s: signal.signal(s, stop) for s in (signal.SIGTERM, signal.SIGHUP)}
        listed = []
        try:
            run(apt + ["install", "--no-install-recommends", self.deb])
            self.assertEqual(status("foldtone"), "ii")
            listed = run(["dpkg-query", "-L", "foldtone"]).splitlines()
            rules = dpkg_filters()
            for path in FILES:
                with self.subTest(path=path):
                    self.assertIn(path, listed)
                    # A file this machine's dpkg is told to leave out is not there.
                    self.assertEqual(os.path.isfile(path), dpkg_keeps(path, rules), path)
            no_display = {"PATH": "/usr/bin:/bin", "HOME": self.tmp.name, "LANG": "C.UTF-8"}
            self.assertEqual(run(["/usr/bin/foldtone", "--version"], env=no_display),
                             f"foldtone {VERSION}\n")
            if dpkg_keeps("/usr/share/man/man1/foldtone.1.gz", rules):
                self.assertEqual(run(["man", "-w", "foldtone"], env=no_display).strip(),
                                 "/usr/share/man/man1/foldtone.1.gz")
            self.assertEqual(run(["desktop-file-validate",
                                  "/usr/share/applications/foldtone.desktop"]), "")
            validated = run(["appstreamcli", "validate", "--no-net",
                             f"/usr/share/metainfo/{APP_ID}.metainfo.xml"])
            self.assertNotRegex(validated, r"(?m)^[EW]:")
        finally:
            try:
                if status("foldtone") != "unknown":
                    run(apt + ["purge", "foldtone"])
                # Whatever the install pulled in goes too.
                added = sorted(installed_packages() - before)
                if added:
                    run(apt + ["purge"] + added)
            finally:
                for s, handler in handlers.items():
                    signal.signal(s, handler)
        self.assertEqual(installed_packages(), before)
        self.assertIn(status("foldtone"), ("unknown", "un"))
        self.assertEqual(glob.glob("/var/lib/dpkg/info/foldtone.*"), [])
        left = [p for p in listed if os.path.isfile(p) or os.path.islink(p)]
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
