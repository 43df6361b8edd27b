"""Installs the build into temporary prefixes, as a user or a packager would, and checks that a
desktop would find the program: the binary in bin/, a valid menu entry in share/applications/
and the icon it names in the hicolor theme; a clean manual page, metainfo that validates and
the licence; and that uninstalling takes away exactly what installing put there.

FOLDTONE_BUILD is the build directory to install from, FOLDTONE_BIN the binary built there,
FOLDTONE_VERSION and FOLDTONE_RELEASE_DATE the project's, FOLDTONE_APP_ID the metainfo id,
FOLDTONE_ROOT the source tree (for make install and make uninstall)."""

import configparser
import filecmp
import gzip
import os
import re
import subprocess
import tempfile
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree

BUILD = os.environ["FOLDTONE_BUILD"]
BINARY = os.environ["FOLDTONE_BIN"]
VERSION = os.environ["FOLDTONE_VERSION"]
RELEASE_DATE = os.environ["FOLDTONE_RELEASE_DATE"]
APP_ID = os.environ["FOLDTONE_APP_ID"]
ROOT = os.environ["FOLDTONE_ROOT"]
SVG = "{http://www.w3.org/2000/svg}svg"

BIN = "bin/foldtone"
ENTRY = "share/applications/foldtone.desktop"
ICON = "share/icons/hicolor/scalable/apps/foldtone.svg"
MANPAGE = "share/man/man1/foldtone.1.gz"
METAINFO = f"share/metainfo/{APP_ID}.metainfo.xml"
LICENCE = "share/doc/foldtone/LICENSE"
INSTALLED = {BIN, ENTRY, ICON, MANPAGE, METAINFO, LICENCE}


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, **kwargs)


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    run(["cmake", "--install", BUILD, "--prefix", prefix], env=env)


def uninstall():
    run(["cmake", "--build", BUILD, "--target", "uninstall"])


def tree(root):
    """Every directory and file under root, relative to it (directories end in /)."""
    paths = set()
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        paths.update(os.path.normpath(os.path.join(rel, d)) + "/" for d in dirs)
        paths.update(os.path.normpath(os.path.join(rel, f)) for f in files)
    return paths


def files(root):
    return {p for p in tree(root) if not p.endswith("/")}


def read_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        entry.read_file(f)
    return entry["Desktop Entry"]


def manual_page(root):
    with gzip.open(os.path.join(root, MANPAGE), "rt", encoding="utf-8") as f:
        return f.read()


class Install(unittest.TestCase):
    def test_files_land_where_desktops_look(self):
        # (how it is installed, where the prefix's files end up)
        cases = [
            ("a prefix of the user's own", lambda tmp: (install(tmp), tmp)),
            ("staged for a package under /usr",
             lambda tmp: (install("/usr", destdir=tmp), os.path.join(tmp, "usr"))),
        ]
        for name, do_install in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                _, root = do_install(tmp)
                # These files, and nothing else anywhere under the temporary directory.
                self.assertEqual(files(tmp), {os.path.relpath(os.path.join(root, f), tmp)
                                              for f in INSTALLED})
                binary = os.path.join(root, "bin", "foldtone")
                entry_path = os.path.join(root, "share", "applications", "foldtone.desktop")
                icon_path = os.path.join(root, "share", "icons", "hicolor", "scalable", "apps",
                                         "foldtone.svg")
                for path in (binary, entry_path, icon_path):
                    self.assertTrue(os.path.isfile(path), path)
                self.assertTrue(os.access(binary, os.X_OK))
                self.assertTrue(filecmp.cmp(binary, BINARY, shallow=False),
                                "the installed binary is the one built")

                # The entry starts the installed program and names the installed icon.
                entry = read_entry(entry_path)
                self.assertEqual(entry["Type"], "Application")
                self.assertEqual(entry["Exec"].split()[0], os.path.basename(binary))
                self.assertEqual(entry["TryExec"], os.path.basename(binary))
                self.assertEqual(entry["Icon"] + ".svg", os.path.basename(icon_path))
                self.assertEqual(entry["Terminal"], "false")
                self.assertIn("AudioVideo", entry["Categories"].split(";"))

    def test_entry_is_valid(self):
        with tempfile.TemporaryDirectory() as tmp:
            install(tmp)
            result = subprocess.run(
                ["desktop-file-validate",
                 os.path.join(tmp, "share", "applications", "foldtone.desktop")],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            # It exits 0 on mere warnings; those count too.
            self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_icon_is_a_square_svg(self):
        with tempfile.TemporaryDirectory() as tmp:
            install(tmp)
            root = ElementTree.parse(os.path.join(
                tmp, "share", "icons", "hicolor", "scalable", "apps", "foldtone.svg")).getroot()
            self.assertEqual(root.tag, SVG)
            _, _, width, height = (float(v) for v in root.get("viewBox").split())
            self.assertEqual(width, height)
            self.assertGreater(len(list(root.iter())), 1, "it draws something")

    def test_manual_page_is_clean(self):
        with tempfile.TemporaryDirectory() as tmp:
            install(tmp)
            page = os.path.join(tmp, "foldtone.1")
            text = manual_page(tmp)
            with open(page, "w", encoding="utf-8") as f:
                f.write(text)
            # Both checkers print nothing for a clean page; mandoc's style notes count too.
            for checker in (["mandoc", "-Tlint", "-W", "all", page],
                            ["groff", "-man", "-ww", "-z", page]):
                with self.subTest(checker[0]):
                    result = subprocess.run(checker, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, text=True)
                    self.assertEqual((result.returncode, result.stdout), (0, ""))
            rendered = run(["man", "-l", page], env=dict(os.environ, MANWIDTH="80")).stdout
            self.assertRegex(rendered, r"foldtone - .+")

        header = re.search(r'^\.TH FOLDTONE 1 (\S+) "foldtone (\S+)"', text, re.M)
        self.assertEqual(header.groups(), (RELEASE_DATE, VERSION))
        sections = re.findall(r"^\.SH (.+)$", text, re.M)
        for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "CONTROLS", "OPTIONS", "ENVIRONMENT",
                     "EXIT STATUS", "FILES"):
            self.assertIn(name, sections)
        statuses = text.split(".SH EXIT STATUS", 1)[1].split(".SH", 1)[0]
        self.assertEqual(re.findall(r"^\.B (\d+)$", statuses, re.M), ["0", "1", "2", "255"])
        # The files it names are installed ones.
        named = re.findall(r"^\.I (/.+)$", text.split(".SH FILES", 1)[1], re.M)
        self.assertGreater(len(named), 0)
        for path in named:
            self.assertTrue(any(path.endswith("/" + f) for f in INSTALLED), path)

    def test_metainfo_validates(self):
        with tempfile.TemporaryDirectory() as tmp:
            install(tmp)
            path = os.path.join(tmp, METAINFO)
            result = subprocess.run(["appstreamcli", "validate", "--no-net", path],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual([line for line in result.stdout.splitlines()
                              if line.startswith(("E:", "W:"))], [], result.stdout)
            component = ElementTree.parse(path).getroot()
            entry_name = os.path.basename(ENTRY)
            self.assertTrue(os.path.isfile(os.path.join(tmp, ENTRY)))

        self.assertEqual(component.get("type"), "desktop-application")
        # Newer validators warn without a homepage; it lies under the domain the id names.
        homepage = urllib.parse.urlsplit(component.findtext("url[@type='homepage']") or "")
        self.assertEqual((homepage.scheme, ".".join(reversed((homepage.hostname or "").split(".")))),
                         ("https", APP_ID.rsplit(".", 1)[0]), homepage)
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertRegex(APP_ID, r"^[a-z][a-z0-9]*(\.[a-z][a-z0-9_]*){2,}$", "reverse-DNS")
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertEqual(component.find("launchable").get("type"), "desktop-id")
        self.assertEqual(component.findtext("launchable"), entry_name)
        releases = component.findall("releases/release")
        self.assertEqual([(r.get("version"), r.get("date")) for r in releases],
                         [(VERSION, RELEASE_DATE)])
        self.assertIn("AudioVideo", [c.text for c in component.findall("categories/category")])
        self.assertIn("foldtone", [b.text for b in component.findall("provides/binary")])
        # The default screenshot is docs/screenshot.png (make screenshot) where the site
        # under the homepage serves the docs folder, of the size it says.
        shots = component.findall("screenshots/screenshot[@type='default']/image")
        self.assertEqual(len(shots), 1, "one default screenshot")
        url = urllib.parse.urlsplit(shots[0].text)
        self.assertEqual((url.scheme, url.hostname, os.path.dirname(url.path) + "/"),
                         ("https", homepage.hostname, homepage.path), url)
        picture = os.path.join(ROOT, "docs", os.path.basename(url.path))
        with open(picture, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", picture)
        size = (int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"))
        self.assertEqual((int(shots[0].get("width")), int(shots[0].get("height"))), size)

    def test_licence_is_the_projects(self):
        with tempfile.TemporaryDirectory() as tmp:
            install(tmp)
            self.assertTrue(filecmp.cmp(os.path.join(tmp, LICENCE),
                                        os.path.join(ROOT, "LICENSE"), shallow=False))
        with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"^MIT License\n\nCopyright \(c\) 2026 the foldtone authors\n")

    def test_uninstall_takes_away_what_install_put_there(self):
        # (case, what the prefix holds before the install: directories end in /)
        cases = [
            ("an empty prefix", set()),
            ("a prefix other programs use",
             {"bin/", "bin/other", "share/", "share/applications/",
              "share/applications/other.desktop", "share/man/", "share/man/man1/"}),
            ("a prefix with empty directories of its own",
             {"bin/", "share/", "share/metainfo/", "share/doc/"}),
        ]
        for name, before in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                for path in sorted(before):
                    if path.endswith("/"):
                        os.makedirs(os.path.join(tmp, path))
                    else:
                        open(os.path.join(tmp, path), "w", encoding="utf-8").close()
                install(tmp)
                self.assertLessEqual(INSTALLED, files(tmp))
                uninstall()
                self.assertEqual(tree(tmp), before)
                self.assertFalse(os.path.exists(os.path.join(BUILD, "install_manifest.txt")))

    def test_make_install_with_destdir_installs_nothing_on_the_machine(self):
        # make install DESTDIR=... stages the files and make uninstall takes them away again,
        # without apt-get or sudo: stand-ins of both on the PATH note any call.
        with tempfile.TemporaryDirectory() as tmp:
            spies = os.path.join(tmp, "spies")
            calls = os.path.join(tmp, "calls")
            os.mkdir(spies)
            for tool in ("apt-get", "apt", "aptitude", "sudo"):
                with open(os.path.join(spies, tool), "w", encoding="utf-8") as f:
                    f.write(f'#!/bin/sh\necho "{tool} $*" >> "{calls}"\nexit 1\n')
                os.chmod(os.path.join(spies, tool), 0o755)
            stage = os.path.join(tmp, "stage")
            env = dict(os.environ, PATH=spies + os.pathsep + os.environ["PATH"])
            env.pop("MAKEFLAGS", None)
            run(["make", "-C", ROOT, "install", f"DESTDIR={stage}", "PREFIX=/usr"], env=env)
            self.assertEqual(files(stage), {os.path.join("usr", f) for f in INSTALLED})
            run(["make", "-C", ROOT, "uninstall"], env=env)
            self.assertEqual(tree(stage), set())
            self.assertFalse(os.path.exists(calls), "called: " + (
                open(calls, encoding="utf-8").read() if os.path.exists(calls) else ""))


if __name__ == "__main__":
    unittest.main()
