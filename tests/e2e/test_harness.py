"""What the tests rely on from their own machinery, on every display and sound server kind:
the caller's display and sound settings never reach the program or a server, every process
the tests start stays on the cores the tests were given, and nothing a server started
outlives it, however it ends; a recording is joined across a gap only where something
outside the program explains it and the stream goes on after it where it broke off, or with
one of the next few blocks; and standard error is read without the GL driver's start-up
lines only where the machine has no GPU."""

import array
import contextlib
import os
import random
import signal
import sys
import tempfile
import unittest
import uuid
from unittest import mock

from harness import display, sound
from harness.procs import (EXIT_TIMEOUT, START_TIMEOUT, poll_until, read_line_from_fd, start,
                           stop, wait_status)
from harness.program import BLOCK, GL_DRIVER_LINES, HEIGHT, WIDTH, own_stderr, started_program
from reference import Recording, find_stretch

# Settings of a caller's own desktop session, each pointing somewhere no test server is.
CALLER = {"DISPLAY": ":97", "XAUTHORITY": "/nonexistent/xauthority",
          "WAYLAND_DISPLAY": "caller-wayland", "XDG_RUNTIME_DIR": "/nonexistent/runtime",
          "PULSE_SERVER": "unix:/nonexistent/pulse", "PIPEWIRE_REMOTE": "caller-pipewire",
          "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus", "SDL_VIDEODRIVER": "dummy",
          "ALSA_CONFIG_PATH": "/nonexistent/alsa.conf", "SWAYSOCK": "/nonexistent/sway.sock"}


def descendants(pid):
    """Process ids of every process below `pid`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # The parent follows the command name, which is in parentheses.
                    parents[int(entry)] = int(f.read().rpartition(")")[2].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = set(), {pid}
    while frontier:
        frontier = {child for child, parent in parents.items() if parent in frontier}
        found |= frontier
    return found


def environ(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [item.partition(b"=") for item in f.read().split(b"\0") if item]
    return {k.decode(errors="replace"): v.decode(errors="replace") for k, _, v in pairs}


# A variable each case sets in its own environment, which all it starts inherits.
MARK = "FOLDTONE_E2E_CASE"

# Starts a server of one kind in an interpreter of its own, writes the server's folder to
# the descriptor given and waits to be killed.
STARTER = """import os, signal, sys
from harness import display, sound
role, name, report = sys.argv[1:]
with (display.display if role == "display" else sound.sound_server)(name=name) as started:
    os.write(int(report), (started.dir + "\\n").encode())
    signal.pause()
"""


def left_by(mark, folder):
    """Processes other than this one still running with MARK=`mark` in their environment
    or working in `folder`, what a case started wherever it has moved since: their command
    lines by process id."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                if f.read().rpartition(")")[2].split()[0] in "ZX":
                    continue
            cwd = os.readlink(f"/proc/{entry}/cwd").removesuffix(" (deleted)")
            env = environ(int(entry))
        except OSError:
            continue  # gone meanwhile, or not ours to read
        if env.get(MARK) == mark or cwd == folder or cwd.startswith(folder + "/"):
            found[int(entry)] = cmdline(int(entry))
    return found


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def kinds():
    """Every pair of a display and a sound server: the displays of this run where it names
    them (FOLDTONE_E2E_DISPLAYS, comma-separated), else every kind."""
    names = os.environ.get("FOLDTONE_E2E_DISPLAYS")
    displays = names.split(",") if names else list(display.KINDS)
    return [(d, s) for d in displays for s in sound.KINDS]


class EveryKind(unittest.TestCase):
    """One program on each pair of kinds, started with a caller's settings in the
    environment, serves both checks: servers and programs start once per pair."""

    def test_caller_settings_and_cores(self):
        given = os.sched_getaffinity(0)
        for display_kind, sound_kind in kinds():
            with self.subTest(display=display_kind, sound=sound_kind), \
                    mock.patch.dict(os.environ, CALLER), contextlib.ExitStack() as stack:
                screen = stack.enter_context(display.display(name=display_kind))
                server = stack.enter_context(sound.sound_server(name=sound_kind))
                program, window = started_program(stack.enter_context, screen, server)
                server.wait_until_playing(program)
                self.assertEqual(screen.window_size(window), (WIDTH, HEIGHT))
                pids = descendants(os.getpid())
                with self.subTest(check="the caller's settings reach no process the tests start"):
                    for pid in pids:
                        try:
                            env = environ(pid)
                        except OSError:
                            continue  # gone meanwhile, or not ours to read
                        leaked = {k: v for k, v in env.items() if CALLER.get(k) == v}
                        self.assertEqual(leaked, {}, f"process {pid} has the caller's settings")
                with self.subTest(check="every process stays on the cores given"):
                    self.assertIn(program.pid, pids)
                    outside = {}
                    for pid in pids:
                        try:
                            cores = os.sched_getaffinity(pid)
                        except OSError:
                            continue
                        if not cores <= given:
                            outside[pid] = sorted(cores - given)
                    self.assertEqual(outside, {}, f"processes on cores outside {sorted(given)}")


class DriverLines(unittest.TestCase):
    """Standard error as the tests read it: the GL driver's start-up lines are left out
    where the machine has no GPU, and nothing else is."""

    def test_only_the_driver_lines_are_left_out_and_only_without_a_gpu(self):
        # As Mesa writes them: libEGL's warnings with an empty line after each.
        driver = b"".join(line + (b"\n\n" if line.startswith(b"libEGL") else b"\n")
                          for line in GL_DRIVER_LINES)
        own = b"foldtone: the display is gone\n"
        other = b"libEGL warning: DRI3 error: Could not get DRI3 device\n"
        cases = [
            # (case, standard error, no GPU, as the tests read it)
            ("driver lines before the program's own", driver + own, True, own),
            ("driver lines on a machine with a GPU", driver + own, False, driver + own),
            ("another driver's line", driver + other + own, True, other + own),
            ("a driver line inside another line", b"x " + driver, True,
             b"x " + GL_DRIVER_LINES[0] + b"\n\n"),
            ("an empty line after the program's own", driver + own + b"\n", True,
             own + b"\n"),
            ("two empty lines after a driver line", GL_DRIVER_LINES[0] + b"\n\n\n" + own,
             True, b"\n" + own),
            ("the program's line with no line end", driver + b"No Audio", True, b"No Audio"),
        ]
        for case, raw, no_gpu, expected in cases:
            with self.subTest(case):
                self.assertEqual(own_stderr(raw, no_gpu), expected)


class NothingOutlivesAServer(unittest.TestCase):
    """Each kind of display and of sound server, started alone and ended each way a test or
    a run ends one: stopped; killed by a test (and signalled again once it has ended, as a
    test lets a held server go on); or with the tests' interpreter killed outright (a test's
    time run out) while it runs. Afterwards nothing it started is left: no process carrying
    the case's mark, none working in the server's folder."""

    ENDINGS = ("stopped", "killed", "with the tests killed")

    def test_nothing_it_started_outlives_it(self):
        kinds = [("display", name) for name in display.KINDS]
        kinds += [("sound", name) for name in sound.KINDS]
        for (role, name), ending in [(k, e) for k in kinds for e in self.ENDINGS]:
            mark = uuid.uuid4().hex
            with self.subTest(kind=name, ending=ending), \
                    mock.patch.dict(os.environ, {MARK: mark}):
                if ending == "with the tests killed":
                    folder = self.started_elsewhere_and_killed(role, name)
                else:
                    folder = self.started_and_ended(role, name, ending)
                poll_until(lambda: not left_by(mark, folder), EXIT_TIMEOUT)
                left = left_by(mark, folder)
                for pid in left:  # so that a failing run leaves nothing either
                    with contextlib.suppress(OSError):
                        os.kill(pid, signal.SIGKILL)
                self.assertEqual(left, {}, "left running (killed now)")

    def started_and_ended(self, role, name, ending):
        if role == "display":
            started = display.display(name=name)
        else:
            started = sound.sound_server(name=name)
        with started:
            if ending == "killed":
                servers = [started.process()] if role == "display" else started.processes()
                for server in servers:
                    server.send_signal(signal.SIGKILL)
                for server in servers:  # one may end of itself first, with the others
                    self.assertIsNotNone(wait_status(server, EXIT_TIMEOUT), "still runs")
                    server.send_signal(signal.SIGCONT)
            return started.dir

    def started_elsewhere_and_killed(self, role, name):
        # The folders the servers make, which nothing removes after such an end, go in one
        # of the test's own, which their users can pass through.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="foldtone-starter-"))
        os.chmod(folder, 0o711)
        log_path = os.path.join(folder, "starter.log")
        readable, writable = os.pipe()
        try:
            with open(log_path, "wb") as log:
                starter = start([sys.executable, "-c", STARTER, role, name, str(writable)],
                                dict(os.environ, TMPDIR=folder), log, pass_fds=(writable,),
                                cwd=os.path.dirname(os.path.abspath(__file__)))
            os.close(writable)
            writable = None
            try:
                return read_line_from_fd(readable, f"{name} did not start", log_path,
                                         START_TIMEOUT)
            finally:
                stop(starter, first=signal.SIGKILL)
        finally:
            os.close(readable)
            if writable is not None:
                os.close(writable)


class GapsJoined(unittest.TestCase):
    """A recording of ten reference blocks with silence put in; the cause is the string
    "stall" where the test says there is one."""

    TICKS = 10

    def setUp(self):
        rng = random.Random(7)
        self.expected = [array.array("f", (rng.uniform(-0.5, 0.5) for _ in range(BLOCK)))
                         for _ in range(self.TICKS)]

    def recording(self, gaps, drop=0):
        """The blocks back to back with silence put in: `gaps` lists (tick, sample, frames),
        and `drop` samples of the stream are lost right after the last gap."""
        stream = array.array("f")
        for block in self.expected:
            stream += block
        samples, cut = array.array("f"), 0
        for i, (tick, sample, silence) in enumerate(gaps):
            at = tick * BLOCK + sample
            samples += stream[cut:at] + array.array("f", bytes(4 * silence))
            cut = at + (drop if i == len(gaps) - 1 else 0)
        samples += stream[cut:]
        return Recording(samples, samples)

    def test_joined_only_where_the_stream_goes_on_and_a_cause_is_known(self):
        stall = lambda frame: "stall"  # noqa: E731
        nothing = lambda frame: None  # noqa: E731
        lost = BLOCK + 500  # the rest of block 4 and all of block 5
        cases = [
            # (name, gaps (tick, sample, frames), samples lost, cause, joined)
            ("inside a block, after a stall", [(4, 100, 300)], 0, stall, True),
            ("a whole block late, after a stall", [(4, 0, 2048)], 0, stall, True),
            ("two gaps, the second in the next block", [(4, 2047, 1024), (5, 1800, 2048)], 0,
             stall, True),
            ("samples lost after a stall", [(4, 1548, 700)], lost, stall, True),
            ("inside a block, no cause", [(4, 100, 300)], 0, nothing, False),
            ("samples lost, no cause", [(4, 1548, 700)], lost, nothing, False),
        ]
        for name, gaps, drop, cause, joined in cases:
            with self.subTest(name):
                recording = self.recording(gaps, drop)
                stretch = find_stretch(recording, self.expected, 0, self.TICKS - 1, cause)
                self.assertEqual((stretch.start, stretch.tick), (0, 0))
                # Where each gap starts in the recording: after the blocks and the silence
                # before it.
                frames = [tick * BLOCK + sample + sum(g[2] for g in gaps[:i])
                          for i, (tick, sample, _) in enumerate(gaps)]
                if joined:
                    self.assertIsNone(stretch.broke)
                    self.assertEqual(stretch.count, self.TICKS)
                    self.assertEqual(stretch.end, recording.frames)
                    self.assertEqual([(g.frame, g.silence, g.why, g.lost) for g in stretch.gaps],
                                     [(f, g[2], "stall", drop > 0) for f, g in zip(frames, gaps)])
                else:
                    tick, sample, silence = gaps[0]
                    self.assertIsNotNone(stretch.broke)
                    self.assertEqual((stretch.count, stretch.end), (tick, tick * BLOCK))
                    self.assertEqual((stretch.sample, stretch.silence), (sample, silence))
                    self.assertEqual(stretch.gaps, [])
                    self.assertTrue(stretch.unjoined)


if __name__ == "__main__":
    unittest.main()
