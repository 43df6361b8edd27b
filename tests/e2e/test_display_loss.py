"""The display's server goes away while the program plays: killed, or ended with TERM, on
Xvfb and on headless sway, while the program's loop runs freely and while it waits inside a
present on a server that has stopped answering. Each time the program must end within a
second with status 1, its audio device closed (the closing line last on standard output),
one line of its own on standard error, and nothing of it left running.

Run as a script, `python3 test_display_loss.py report [TRIES]` runs each case TRIES times
(20 unless given) and prints a table of the exit times."""

import os
import platform
import select
import signal
import statistics
import sys
import time
import unittest

import harness
import wayland_display

LOSS_LIMIT = 1.0  # seconds from the server's end to the program's
LOST_LINE = b"foldtone: lost the connection to the display\n"
# The system calls a thread waits in for a display server's answer (poll, ppoll).
WAITING_CALLS = {"x86_64": {7, 271}, "aarch64": {73}}.get(platform.machine(), set())


def setUpModule():
    global sound
    sound = unittest.enterModuleContext(harness.sound_server())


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


def group_gone(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return True
    return False


class XDisplay:
    name = "Xvfb"

    def server(self):
        return harness.XServer()

    def env(self, server):
        return harness.program_env(server, sound)

    def show(self, server, program):
        window = server.wait_for_window(pid=program.pid)
        server.move_pointer_over(window, 700, 300)  # a tone, so the device works


class WaylandDisplay:
    name = "sway"

    def server(self):
        return wayland_display.WaylandDisplay()

    def env(self, server):
        return wayland_display.program_env(server, sound)

    def show(self, server, program):
        server.wait_for_window(program.pid)


DISPLAYS = (XDisplay(), WaylandDisplay())
SIGNALS = (signal.SIGKILL, signal.SIGTERM)
MOMENTS = ("playing", "presenting")


class Ending:
    """How the program ended after its display server did: status, seconds from the signal,
    its output, and whether anything of it was left running."""

    def __init__(self, program, sent, exited):
        # The process descriptor turns readable the moment the process ends.
        select.select([exited], [], [], harness.EXIT_TIMEOUT)
        self.took = time.monotonic() - sent
        os.close(exited)
        self.status = program.wait_exit(harness.EXIT_TIMEOUT)
        self.stdout, self.stderr = program.stdout(), program.stderr()
        self.description = program.describe()
        self.left_nothing = harness.poll_until(lambda: group_gone(program.pid), 5.0)


def lose_display(display, sig, moment):
    """Starts a display server and the program on it, ends the server with `sig` while the
    program plays (or, "presenting", while it waits in a present on the stopped server)."""
    with display.server() as server, harness.Program(display.env(server)) as program:
        program.wait_for_output(harness.STARTED)
        display.show(server, program)
        sound.wait_until_playing(program)
        if moment == "presenting":
            # A server that does not answer holds the next present.
            os.kill(server.proc.pid, signal.SIGSTOP)
            if not harness.poll_until(lambda: main_thread_waits(program.pid), 10.0):
                os.kill(server.proc.pid, signal.SIGCONT)
                raise AssertionError("the program never waited on the stopped server"
                                     + program.describe())
        exited = os.pidfd_open(program.pid)
        sent = time.monotonic()
        os.kill(server.proc.pid, sig)
        os.kill(server.proc.pid, signal.SIGCONT)  # TERM needs it running
        return Ending(program, sent, exited)


class DisplayLoss(unittest.TestCase):
    def test_the_program_ends_when_its_display_server_goes_away(self):
        if not WAITING_CALLS:
            self.skipTest(f"no waiting system calls known for {platform.machine()}")
        for display in DISPLAYS:
            for sig in SIGNALS:
                for moment in MOMENTS:
                    with self.subTest(display=display.name, signal=sig.name, moment=moment):
                        end = lose_display(display, sig, moment)
                        self.assertEqual(end.status, 1, "the program did not end with 1"
                                         + end.description)
                        self.assertLessEqual(end.took, LOSS_LIMIT,
                                             f"the program took {end.took:.2f} s to end")
                        self.assertTrue(end.stdout.endswith(harness.DEVICE_CLOSED),
                                        "the closing line is not the last one" + end.description)
                        self.assertEqual(end.stderr, LOST_LINE, end.description)
                        self.assertTrue(end.left_nothing, "something of the program outlived it")


def report(tries):
    """Each case `tries` times: a table of exit times (ms) and of endings that were not
    status 1 with both lines."""
    global sound
    with harness.sound_server() as sound:
        print(f"{'display':8} {'signal':8} {'moment':11} {'tries':>5} {'good':>5} "
              f"{'min':>6} {'median':>6} {'max':>6}  (ms from the signal to the exit)")
        for display in DISPLAYS:
            for sig in SIGNALS:
                for moment in MOMENTS:
                    times, good = [], 0
                    for _ in range(tries):
                        end = lose_display(display, sig, moment)
                        times.append(end.took * 1000)
                        good += (end.status == 1 and end.stderr == LOST_LINE and
                                 end.stdout.endswith(harness.DEVICE_CLOSED) and
                                 bool(end.left_nothing))
                    print(f"{display.name:8} {sig.name:8} {moment:11} {tries:5} {good:5} "
                          f"{min(times):6.1f} {statistics.median(times):6.1f} "
                          f"{max(times):6.1f}", flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["report"]:
        report(int(sys.argv[2]) if len(sys.argv) > 2 else 20)
    else:
        unittest.main()
