"""The display's server goes away while the program plays: killed, or ended with TERM, while
the program's loop runs freely and while it waits inside a present on a server that has
stopped answering. Each time the program must end within a second with status 1, its audio
device closed (the closing line last on standard output), one line of its own on standard
error, and nothing of it left running.

Run as a script, `python3 test_display_loss.py report [TRIES]` runs each case TRIES times
(20 unless given) on every kind of display and prints a table of the exit times."""

import os
import platform
import select
import signal
import statistics
import sys
import time
import unittest

from harness import display as displays
from harness.procs import EXIT_TIMEOUT, group_members, poll_until
from harness.program import DEVICE_CLOSED, STARTED, Program, program_env
from harness.sound import sound_server

LOSS_LIMIT = 1.0  # seconds from the server's end to the program's
LOST_LINE = b"foldtone: lost the connection to the display\n"
# The system calls a thread waits in for a display server's answer (poll, ppoll).
WAITING_CALLS = {"x86_64": {7, 271}, "aarch64": {73}}.get(platform.machine(), set())
SIGNALS = (signal.SIGKILL, signal.SIGTERM)
MOMENTS = ("playing", "presenting")


def setUpModule():
    global sound
    sound = unittest.enterModuleContext(sound_server())


def main_thread_waits(pid):
    """True while the program's main thread sleeps in a poll: its loop never does, except
    inside a call that waits for the display server's answer."""
    try:
        with open(f"/proc/{pid}/task/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/task/{pid}/syscall") as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return state == "S" and call.isdigit() and int(call) in WAITING_CALLS




class Ending:
    """How the program ended after its display server did: status, seconds from the signal,
    its output, and whether anything of it was left running."""

    def __init__(self, program, sent, exited):
        # The process descriptor turns readable the moment the process ends.
        select.select([exited], [], [], EXIT_TIMEOUT)
        self.took = time.monotonic() - sent
        os.close(exited)
        self.status = program.wait_exit(EXIT_TIMEOUT)
        self.stdout, self.stderr = program.stdout(), program.stderr()
        self.description = program.describe()
        self.left_nothing = poll_until(lambda: not group_members(program.pid), 5.0)

    def clean(self):
        return (self.status == 1 and self.stderr == LOST_LINE and
                self.stdout.endswith(DEVICE_CLOSED) and bool(self.left_nothing))


def lose_display(sig, moment, kind=None):
    """Starts a display server (of the chosen kind, or `kind`) and the program on it, and
    ends the server with `sig` while the program plays or, "presenting", while it waits in
    a present on the server stopped beforehand."""
    with displays.display(name=kind) as screen, \
            Program(program_env(screen, sound)) as program:
        program.wait_for_output(STARTED)
        window = screen.window(program)
        screen.move_pointer_over(window, 700, 300)  # a tone, so the device works
        sound.wait_until_playing(program)
        server = screen.process()
        if moment == "presenting":
            # A server that does not answer holds the next present.
            server.send_signal(signal.SIGSTOP)
            if not poll_until(lambda: main_thread_waits(program.pid), 10.0):
                server.send_signal(signal.SIGCONT)
                raise AssertionError("the program never waited on the stopped server"
                                     + program.describe())
        exited = os.pidfd_open(program.pid)
        sent = time.monotonic()
        server.send_signal(sig)
        server.send_signal(signal.SIGCONT)  # TERM needs it running
        return Ending(program, sent, exited)


class DisplayLoss(unittest.TestCase):
    def test_the_program_ends_when_its_display_server_goes_away(self):
        if not WAITING_CALLS:
            self.skipTest(f"no waiting system calls known for {platform.machine()}")
        for sig in SIGNALS:
            for moment in MOMENTS:
                with self.subTest(signal=sig.name, moment=moment):
                    end = lose_display(sig, moment)
                    self.assertEqual(end.status, 1, "the program did not end with 1"
                                     + end.description)
                    self.assertLessEqual(end.took, LOSS_LIMIT,
                                         f"the program took {end.took:.2f} s to end")
                    self.assertTrue(end.stdout.endswith(DEVICE_CLOSED),
                                    "the closing line is not the last one" + end.description)
                    self.assertEqual(end.stderr, LOST_LINE, end.description)
                    self.assertTrue(end.left_nothing, "something of the program outlived it")


def report(tries):
    """Each case `tries` times on every kind of display: the exit times (ms) and how many
    endings were clean (status 1, both lines, nothing left)."""
    global sound
    with sound_server() as sound:
        print(f"{'display':8} {'signal':8} {'moment':11} {'tries':>5} {'clean':>5} "
              f"{'min':>6} {'median':>6} {'max':>6}  (ms from the signal to the exit)")
        for kind in displays.KINDS:
            for sig in SIGNALS:
                for moment in MOMENTS:
                    ends = [lose_display(sig, moment, kind) for _ in range(tries)]
                    times = [end.took * 1000 for end in ends]
                    print(f"{kind:8} {sig.name:8} {moment:11} {tries:5} "
                          f"{sum(end.clean() for end in ends):5} {min(times):6.1f} "
                          f"{statistics.median(times):6.1f} {max(times):6.1f}", flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["report"]:
        report(int(sys.argv[2]) if len(sys.argv) > 2 else 20)
    else:
        unittest.main()
