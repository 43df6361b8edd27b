"""The display's server goes away while the program plays: killed, or ended with TERM, on
Xvfb and on headless sway, while the program's loop runs freely and while it waits inside a
present on a server that has stopped answering. Each time the program must end within a
second with status 1, its audio device closed (the closing line last on standard output),
one line of its own on standard error, and nothing of it left running."""

import os
import platform
import signal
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

    def start(self, test, server):
        program = test.enterContext(harness.Program(harness.program_env(server, sound)))
        program.wait_for_output(harness.STARTED)
        window = server.wait_for_window(pid=program.pid)
        server.move_pointer_over(window, 700, 300)  # a tone, so the device works
        return program


class WaylandDisplay:
    name = "sway"

    def server(self):
        return wayland_display.WaylandDisplay()

    def start(self, test, server):
        program = test.enterContext(
            harness.Program(wayland_display.program_env(server, sound)))
        program.wait_for_output(harness.STARTED)
        server.wait_for_window(program.pid)
        return program


class DisplayLoss(unittest.TestCase):
    def check_end(self, program, ended_at):
        status = program.wait_exit(harness.EXIT_TIMEOUT)
        took = time.monotonic() - ended_at
        self.assertEqual(status, 1, "the program did not end with 1" + program.describe())
        self.assertLessEqual(took, LOSS_LIMIT, f"the program took {took:.2f} s to end")
        self.assertTrue(program.stdout().endswith(harness.DEVICE_CLOSED),
                        "the closing line is not the last one" + program.describe())
        self.assertEqual(program.stderr(), LOST_LINE, program.describe())
        self.assertTrue(harness.poll_until(lambda: group_gone(program.pid), 5.0),
                        "something of the program outlived it")

    def test_the_program_ends_when_its_display_server_goes_away(self):
        if not WAITING_CALLS:
            self.skipTest(f"no waiting system calls known for {platform.machine()}")
        for display in (XDisplay(), WaylandDisplay()):
            for sig in (signal.SIGKILL, signal.SIGTERM):
                for moment in ("playing", "presenting"):
                    with self.subTest(display=display.name, signal=sig.name, moment=moment):
                        with display.server() as server:
                            program = display.start(self, server)
                            sound.wait_until_playing(program)
                            if moment == "presenting":
                                # A server that does not answer holds the next present.
                                os.kill(server.proc.pid, signal.SIGSTOP)
                                if not harness.poll_until(
                                        lambda: main_thread_waits(program.pid), 10.0):
                                    os.kill(server.proc.pid, signal.SIGCONT)
                                    self.fail("the program never waited on the stopped "
                                              "server" + program.describe())
                            sent = time.monotonic()
                            os.kill(server.proc.pid, sig)
                            os.kill(server.proc.pid, signal.SIGCONT)  # TERM needs it running
                            self.check_end(program, sent)


if __name__ == "__main__":
    unittest.main()
