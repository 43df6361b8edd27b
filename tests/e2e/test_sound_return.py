"""The sound server goes away while the program plays, and comes back or does not.

Killed and started again at the same address, the server must get the program's stream
again and hear the tone go on where it was: after a gap of silence only, the reference
blocks of consecutive ticks, bit for bit, from a tick just after the last one the old server
played (not tick 0, nor one that ran on during the gap); other silence only where the
machine itself stood still (see harness/stalls.py). Killed for good, the program keeps
its window and Escape still ends it promptly with status 0, the closing line last, and
nothing of its tries to reach a server on its output.

Run as a script, `python3 test_sound_return.py report [TRIES]` times the return (10 tries
unless given): from the server's kill to the program's line that its device stopped; from
the new server's first accepted connection to the program's line that its device is open
again; with the program held while the server comes back and a recorder attaches, from
letting it go on to the first sound of the new stream at the recorder; and with the server
away for good, from sending Escape to the program's end."""

import os
import select
import shutil
import signal
import socket
import statistics
import sys
import tempfile
import threading
import time
import unittest

from harness.display import display
from harness.procs import EXIT_TIMEOUT, START_TIMEOUT, poll_until
from harness.program import DEVICE_CLOSED, STARTED, STOPPED, Program, program_env, started_program
from harness.recorder import Arrivals, Capture
from harness.sound import kind as sound_kind
from harness.sound import sound_server
from harness.stalls import StallMeter
from reference import Recording, expected_blocks, find_stretch

POINTER = (1000, 450)  # loud and folding
HOLD_SECONDS = 3.0  # sound recorded on each server
MIN_BLOCKS = 40  # consecutive reference blocks each server must show (about two seconds)
GAP_SECONDS = 1.0  # how long the server stays away: long enough for several tries
# Blocks computed before the server went away that it never played: the library's two
# sub-buffers and the device's periods at the server. A tone that ran on during the gap
# would skip about 21 blocks a second.
LOST_BLOCKS = 8
ESCAPE_LIMIT = 1.0  # liveness only: the report times it
REOPENED_LINE = b"foldtone: the audio device is open again\r\n"


def setUpModule():
    global meter, screen
    if os.environ.get("FOLDTONE_AUDIO_RETURNS", "1") == "0":
        raise unittest.SkipTest("the program was built with a raylib that cannot tell a lost "
                                "audio device (see docs/audio.md)")
    meter = unittest.enterModuleContext(StallMeter())
    screen = unittest.enterModuleContext(display())


class SoundServerReturn(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-return-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.sound = self.enterContext(sound_server())

    def start_playing(self, capture):
        program, window = started_program(self.enterContext, screen, self.sound)
        self.sound.wait_until_playing(program)
        screen.move_pointer_over(window, *POINTER)
        capture.wait_until_recorded_after(time.monotonic(), HOLD_SECONDS,
                                          alive=lambda: self.sound.plays(program))
        return program, window

    def kill_server(self, program):
        self.sound.kill()
        program.wait_for_output(STOPPED, EXIT_TIMEOUT)

    def test_the_tone_plays_on_when_the_server_is_back(self):
        started = time.monotonic()
        before = self.enterContext(Capture(self.sound, os.path.join(self.dir, "a.raw")))
        before_arrivals = self.enterContext(Arrivals(before))
        program, window = self.start_playing(before)
        self.kill_server(program)
        before.stop()
        time.sleep(GAP_SECONDS)  # the server stays away (not a wait for anything)
        # The program is held while the server comes back and the recorder attaches, so
        # the recording holds the new stream from its first sample.
        program.signal(signal.SIGSTOP)
        try:
            self.sound.restart()
            after = self.enterContext(
                Capture(self.sound, os.path.join(self.dir, "b.raw")))
            after_arrivals = self.enterContext(Arrivals(after))
        finally:
            program.signal(signal.SIGCONT)
        program.wait_for_output(REOPENED_LINE, START_TIMEOUT)
        self.sound.wait_until_playing(program)
        after.wait_until_recorded_after(time.monotonic(), HOLD_SECONDS,
                                        alive=lambda: self.sound.plays(program))
        after.stop()
        self.assertNotIn(b"ERROR: ", program.stdout(), program.describe())

        last_tick, expected = expected_blocks(POINTER, time.monotonic() - started)

        def stretch(recording, arrivals):
            return find_stretch(recording, expected, 0, last_tick,
                                lambda frame: meter.stall_before(arrivals.time_of(frame)))

        old = stretch(Recording(*before.frames()), before_arrivals)
        self.assertIsNotNone(old, "no reference block on the first server")
        self.assertGreaterEqual(old.count, MIN_BLOCKS, old.broke)
        old_last = old.tick + old.count - 1

        recording = Recording(*after.frames())
        new = stretch(recording, after_arrivals)
        self.assertIsNotNone(new, "no reference block on the server that came back")
        self.assertTrue(all(v == 0.0 for v in recording.left[:new.start]) and
                        all(v == 0.0 for v in recording.right[:new.start]),
                        "the gap before the first block is not silence only")
        self.assertGreater(new.tick, old_last, "the tone started over")
        self.assertLessEqual(new.tick - old_last, LOST_BLOCKS,
                             f"the tone went on from tick {new.tick}, after {old_last}")
        self.assertIsNone(new.broke, f"{new.broke}; {new.unjoined} (machine stalls: "
                                     f"{meter.seen()})")
        self.assertGreaterEqual(new.count, MIN_BLOCKS)

        screen.press_key(window, "Escape")
        self.assertEqual(program.wait_exit(EXIT_TIMEOUT), 0, program.describe())
        self.assertTrue(program.stdout().endswith(DEVICE_CLOSED), program.describe())

    def test_escape_ends_the_program_while_the_server_is_away(self):
        capture = self.enterContext(Capture(self.sound, os.path.join(self.dir, "a.raw")))
        program, window = self.start_playing(capture)
        self.kill_server(program)
        time.sleep(GAP_SECONDS)  # the program tries to reach a server meanwhile
        self.assertTrue(program.running(), program.describe())
        screen.press_key(window, "Escape")
        pressed = time.monotonic()
        status = program.wait_exit(EXIT_TIMEOUT)
        took = time.monotonic() - pressed
        self.assertEqual(status, 0, program.describe())
        self.assertLessEqual(took, ESCAPE_LIMIT, f"Escape took {took:.3f} s")
        out = program.stdout()
        self.assertEqual(program.stderr(), b"", program.describe())
        # Closed when it stopped; the failed tries left no lines.
        after_loss = out[out.index(STOPPED):].split(b"\n")[1:]
        self.assertEqual(after_loss, [b"INFO: STREAM: Unloaded audio stream data from RAM",
                                      b"INFO: AUDIO: Device closed successfully", b""],
                         program.describe())


def first_answer(path, since, timeout=START_TIMEOUT):
    """Polls the server's socket every millisecond from `since` on; returns when it first
    accepted a connection (the server's first answer), or None."""
    deadline = since + timeout
    while time.monotonic() < deadline:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(path)
                return time.monotonic()
            except OSError:
                pass
        time.sleep(0.001)
    return None


def report(tries):
    import latency  # its recorder notes when each piece of sound arrives

    global screen
    with display() as screen:
        noticed, reopened, sounded, escaped = [], [], [], []
        for _ in range(tries):
            with sound_server() as sound:
                program, window = start(sound)
                try:
                    killed = time.monotonic()
                    sound.kill()
                    program.wait_for_output(STOPPED, EXIT_TIMEOUT)
                    noticed.append(time.monotonic() - killed)
                    time.sleep(GAP_SECONDS)
                    path = os.path.join(sound.runtime, "pulse", "native")
                    answered = []
                    poller = threading.Thread(
                        target=lambda: answered.append(first_answer(path, time.monotonic())))
                    poller.start()
                    sound.restart()
                    program.wait_for_output(REOPENED_LINE, START_TIMEOUT)
                    seen = time.monotonic()
                    poller.join()
                    reopened.append(seen - answered[0])

                    sound.kill()
                    if not poll_until(
                            lambda: program.stdout().count(STOPPED) == 2,
                            EXIT_TIMEOUT):
                        raise AssertionError("the second loss went unnoticed"
                                             + program.describe())
                    listener = latency.Listener(sound)
                    program.signal(signal.SIGSTOP)
                    try:
                        sound.restart()
                        listener.__enter__()
                    finally:
                        went_on = time.monotonic()
                        program.signal(signal.SIGCONT)
                    try:
                        sounded.append(listener.first_sound_after(went_on) - went_on)
                    finally:
                        listener.stop()

                    sound.kill()
                    if not poll_until(lambda: program.stdout().count(STOPPED) == 3,
                                      EXIT_TIMEOUT):
                        raise AssertionError("the third loss went unnoticed"
                                             + program.describe())
                    time.sleep(GAP_SECONDS)
                    exited = os.pidfd_open(program.pid)
                    pressed = time.monotonic()
                    screen.press_key(window, "Escape")
                    select.select([exited], [], [], EXIT_TIMEOUT)
                    escaped.append(time.monotonic() - pressed)
                    os.close(exited)
                finally:
                    program.stop()
        for name, values in (("server killed -> 'stopped' line", noticed),
                             ("first answer -> 'open again' line", reopened),
                             ("going on -> first sound at the recorder", sounded),
                             ("server away: Escape sent -> exit", escaped)):
            ms = [v * 1000 for v in values]
            print(f"{sound_kind().NAME:8} {name:42} tries {len(ms):3}  min {min(ms):6.1f}  "
                  f"median {statistics.median(ms):6.1f}  max {max(ms):6.1f} ms", flush=True)


def start(sound):
    program = Program(program_env(screen, sound)).__enter__()
    try:
        program.wait_for_output(STARTED)
        window = screen.window(program)
        sound.wait_until_playing(program)
        screen.move_pointer_over(window, *POINTER)
    except BaseException:
        program.stop()
        raise
    return program, window


if __name__ == "__main__":
    if sys.argv[1:2] == ["report"]:
        report(int(sys.argv[2]) if len(sys.argv) > 2 else 10)
    else:
        unittest.main()
