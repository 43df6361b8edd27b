"""The command line, run on the real binary where there is neither a display nor a sound
server: each case's exit status, the stream it answers on and its first line, and, traced
with strace, that the program opened nothing on the way (no socket, no file but the shared
libraries it is linked to).

And that the usage, the manual page and the README tell the same options, environment and
exit statuses.

FOLDTONE_BIN is the binary, FOLDTONE_VERSION the project's version, FOLDTONE_MANPAGE the
manual page generated beside it, FOLDTONE_ROOT the source tree (for the README)."""

import os
import re
import subprocess
import tempfile
import unittest

BINARY = os.environ["FOLDTONE_BIN"]
VERSION = os.environ["FOLDTONE_VERSION"]
MANPAGE = os.environ["FOLDTONE_MANPAGE"]
README = os.path.join(os.environ["FOLDTONE_ROOT"], "README.md")

HINT = "; try 'foldtone --help'"
USAGE = "Usage: foldtone [OPTION]"

# (arguments, exit status, stream that answers, its first line); the other stream stays
# empty.
CASES = [
    (["--help"], 0, "stdout", USAGE),
    (["-h"], 0, "stdout", USAGE),
    (["--version"], 0, "stdout", f"foldtone {VERSION}"),
    (["-V"], 0, "stdout", f"foldtone {VERSION}"),
    (["--frobnicate"], 2, "stderr", "foldtone: unknown option '--frobnicate'" + HINT),
    (["-x"], 2, "stderr", "foldtone: unknown option '-x'" + HINT),
    (["--help=all"], 2, "stderr", "foldtone: unknown option '--help=all'" + HINT),
    (["-hV"], 2, "stderr", "foldtone: unknown option '-hV'" + HINT),
    (["play"], 2, "stderr", "foldtone: unexpected argument 'play'" + HINT),
    (["-"], 2, "stderr", "foldtone: unexpected argument '-'" + HINT),
    # The first argument decides, as with getopt; "--" ends the options.
    (["--version", "--frobnicate"], 0, "stdout", f"foldtone {VERSION}"),
    (["play", "--help"], 2, "stderr", "foldtone: unexpected argument 'play'" + HINT),
    (["--", "--help"], 2, "stderr", "foldtone: unexpected argument '--help'" + HINT),
    # A long argument is quoted up to its 80th character, then an ellipsis; a character of
    # several bytes is never cut.
    (["a" * 80], 2, "stderr", f"foldtone: unexpected argument '{'a' * 80}'" + HINT),
    (["a" * 81], 2, "stderr", f"foldtone: unexpected argument '{'a' * 80}…'" + HINT),
    (["x" * 100_000], 2, "stderr", f"foldtone: unexpected argument '{'x' * 80}…'" + HINT),
    (["--" + "y" * 200], 2, "stderr", f"foldtone: unknown option '--{'y' * 78}…'" + HINT),
    (["é" * 100], 2, "stderr", f"foldtone: unexpected argument '{'é' * 80}…'" + HINT),
    (["a" * 79 + "€𝄞"], 2, "stderr", f"foldtone: unexpected argument '{'a' * 79}€…'" + HINT),
    (["a" * 78 + "€𝄞"], 2, "stderr", f"foldtone: unexpected argument '{'a' * 78}€𝄞'" + HINT),
]

SHARED_LIBRARY = re.compile(r'"[^"]*(\.so(\.[0-9]+)*|/ld\.so\.cache)"')


class NoServers:
    """An environment naming an X display, a Wayland compositor and a runtime directory
    where none of them answers, so an attempt to reach one shows up as a socket call."""

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        runtime = os.path.join(self.tmp.name, "runtime")
        os.mkdir(runtime, 0o700)
        display = next(n for n in range(99, 1000) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp.name,
                    "XDG_RUNTIME_DIR": runtime, "DISPLAY": f":{display}",
                    "WAYLAND_DISPLAY": "wayland-none", "LANG": "C.UTF-8"}
        return self

    def __exit__(self, *exc):
        self.tmp.cleanup()

    def run(self, args, stdout=subprocess.PIPE):
        """Runs the binary under strace; returns (status, stdout, stderr, traced calls)."""
        trace = os.path.join(self.tmp.name, "trace")
        result = subprocess.run(
            ["strace", "-f", "-qq", "-e", "signal=none", "-o", trace,
             "-e", "trace=socket,connect,open,openat,creat", BINARY, *args],
            env=self.env, stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)
        with open(trace, encoding="utf-8") as f:
            calls = [line.split(None, 1)[1] for line in f if line.strip()]
        return result.returncode, result.stdout or "", result.stderr, calls


def opened_anything(calls):
    """The traced calls that reach beyond loading the linked shared libraries."""
    return [c for c in calls if not (c.startswith(("open(", "openat("))
                                     and SHARED_LIBRARY.search(c))]


def usage_and_manual():
    """The usage text, and the manual page's sections by name (roff's \\- read as -)."""
    with NoServers() as servers:
        _, usage, _, _ = servers.run(["--help"])
    with open(MANPAGE, encoding="utf-8") as f:
        manual = f.read().replace("\\-", "-")
    return usage, dict(re.findall(r"^\.SH (.+)\n((?:(?!\.SH ).*\n)*)", manual, re.M))


def usage_statuses(usage):
    block = usage.split("Exit status:\n", 1)[1].split("\n\n", 1)[0]
    return set(re.findall(r"^  (\d+) ", block, re.M))


def manual_variables(sections):
    return set(re.findall(r"^\.B ([A-Z][A-Z_]+)$", sections["ENVIRONMENT"], re.M))


def manual_statuses(sections):
    return set(re.findall(r"^\.B (\d+)$", sections["EXIT STATUS"], re.M))


def markdown_tables(text):
    """Each table of a Markdown text as (header cells, rows of cells)."""
    tables, rows = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        elif rows:
            tables.append((rows[0], rows[2:]))
            rows = []
    return tables


class CommandLine(unittest.TestCase):
    def test_cases(self):
        with NoServers() as servers:
            for args, status, stream, first_line in CASES:
                # Long arguments named by their start and length.
                with self.subTest(args=[a if len(a) <= 40 else f"{a[:20]}… ({len(a)} chars)"
                                        for a in args]):
                    code, out, err, calls = servers.run(args)
                    answer, other = (out, err) if stream == "stdout" else (err, out)
                    self.assertEqual(code, status, err)
                    self.assertEqual(answer.splitlines()[0], first_line)
                    self.assertEqual(other, "")
                    if stream == "stderr":
                        self.assertEqual(len(answer.splitlines()), 1, "one line")
                    self.assertEqual(opened_anything(calls), [])

    def test_without_arguments_the_program_starts_as_before(self):
        # The same environment and trace, proving that they would show an attempt to open:
        # the program goes for the window, finds no display and ends with status 1.
        with NoServers() as servers:
            code, _, err, calls = servers.run([])
        self.assertEqual(code, 1, err)
        self.assertIn("foldtone: cannot open a window", err)
        self.assertTrue(any(c.startswith("connect(") for c in calls), calls)

    def test_a_wayland_display_without_a_runtime_directory_gets_one_line(self):
        # The Wayland client library would complain about the directory on each connect;
        # the program's own line says why no window opened. An absolute socket path needs
        # no directory and is tried.
        for name, runtime, reason in (("wayland-none", None, "XDG_RUNTIME_DIR"),
                                      ("wayland-none", "run/user", "XDG_RUNTIME_DIR"),
                                      ("/nonexistent/wayland-0", None, "/nonexistent")):
            with self.subTest(WAYLAND_DISPLAY=name, XDG_RUNTIME_DIR=runtime), \
                    tempfile.TemporaryDirectory() as home:
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                       "LANG": "C.UTF-8", "WAYLAND_DISPLAY": name}
                if runtime is not None:
                    env["XDG_RUNTIME_DIR"] = runtime
                done = subprocess.run([BINARY], env=env, cwd=home, capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, f"not one line: {done.stderr!r}")
                self.assertTrue(lines[0].startswith("foldtone: cannot open a window: "), lines)
                self.assertIn(reason, lines[0])

    def test_an_answer_that_cannot_be_written_fails(self):
        for args in (["--help"], ["--version"]):
            with self.subTest(args=args), NoServers() as servers, \
                    open("/dev/full", "w", encoding="utf-8") as full:
                code, _, err, _ = servers.run(args, stdout=full)
                self.assertEqual(code, 1)
                self.assertRegex(err, r"^foldtone: cannot write to standard output: .+\n$")

    def test_usage_tells_what_the_manual_tells(self):
        usage, sections = usage_and_manual()
        self.assertIn("Escape", usage)
        self.assertIn("foldtone(1)", usage)
        # Every option the usage lists answers; every one is in the manual's OPTIONS.
        options = re.findall(r"^  (-\w), (--[\w-]+)", usage, re.M)
        self.assertEqual(len(options), 2, usage)
        for short, long in options:
            for option in (short, long):
                with NoServers() as servers:
                    self.assertEqual(servers.run([option])[0], 0, option)
                self.assertIn(option, sections["OPTIONS"])
        # The environment it reads: the usage and the manual's ENVIRONMENT list the same.
        block = usage.split("Environment:\n", 1)[1].split("\n\n", 1)[0]
        listed = set(re.findall(r"\b[A-Z][A-Z_]{3,}\b", block))
        self.assertEqual(listed, manual_variables(sections))
        self.assertLessEqual({"DISPLAY", "WAYLAND_DISPLAY", "FOLDTONE_TONE_PATH"}, listed)
        # And the same exit statuses.
        self.assertEqual(usage_statuses(usage), manual_statuses(sections))

    def test_the_readme_tells_what_the_manual_tells(self):
        usage, sections = usage_and_manual()
        with open(README, encoding="utf-8") as f:
            tables = markdown_tables(f.read())
        # Its table of options and variables: every name in backticks in the first column.
        taken = next(rows for header, rows in tables if header[0] == "option or variable")
        names = {n for row in taken for n in re.findall(r"`([^`]+)`", row[0])}
        options = {n for n in names if n.startswith("-")}
        listed = {o for pair in re.findall(r"^  (-\w), (--[\w-]+)", usage, re.M) for o in pair}
        self.assertEqual(options, listed)
        self.assertEqual(names - options, manual_variables(sections))
        # Its table of messages: every status in the last column, and no other.
        messages = next(rows for header, rows in tables if header[-1] == "exit status")
        statuses = {row[-1] for row in messages}
        self.assertEqual(statuses - {"—"}, manual_statuses(sections), messages)

    def test_answers_say_nothing_of_the_tone_path(self):
        # The generator's path is chosen when it first runs: a forced path it would warn
        # about at that time has nothing to say to --help or --version.
        for path in ("no-such-path", "avx2", "scalar"):
            for args in (["--help"], ["--version"]):
                with self.subTest(path=path, args=args), NoServers() as servers:
                    servers.env["FOLDTONE_TONE_PATH"] = path
                    code, out, err, _ = servers.run(args)
                    self.assertEqual((code, err), (0, ""))
                    self.assertTrue(out)


if __name__ == "__main__":
    unittest.main()
