"""Installs the build into temporary prefixes, as a user or a packager would, and checks that a
desktop would find the program: the binary in bin/, a valid menu entry in
share/applications/ and the icon it names in the hicolor theme.

FOLDTONE_BUILD is the build directory to install from, FOLDTONE_BIN the binary built there."""

import configparser
import filecmp
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ["FOLDTONE_BUILD"]
BINARY = os.environ["FOLDTONE_BIN"]
SVG = "{http://www.w3.org/2000/svg}svg"


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], env=env, check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def read_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        entry.read_file(f)
    return entry["Desktop Entry"]


class Install(unittest.TestCase):
    def test_files_land_where_desktops_look(self):
        # (how it is installed, where the prefix's files end up)
        cases = [
            ("a prefix of the user's own", lambda tmp: (install(tmp), tmp)),
            ("staged for a package under /usr",
             lambda tmp: (install("/usr", destdir=tmp), os.path.join(tmp, "usr"))),
        ]
        for name, run in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                _, root = run(tmp)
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


if __name__ == "__main__":
    unittest.main()
