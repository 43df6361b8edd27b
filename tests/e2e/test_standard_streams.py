"""Started with odd standard output, as launchers and shell pipelines do: closed, a pipe whose
reader has gone, a full device. The program must still open its window and play, and
Escape must still end it with status 0 and nothing on standard error."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness.display import display
from harness.procs import EXIT_TIMEOUT, Started, status, stop, tied, wait_status
from harness.program import own_stderr, program_env, program_path
from harness.sound import sound_server

ESCAPE_LIMIT = 1.0


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


class OddOutput(Started):
    """The program with standard output closed ("closed"), a pipe whose reader read the first
    20 bytes and left ("gone reader"), or /dev/full ("full"); standard error to a file."""

    def __init__(self, env, kind):
        self.env, self.kind = env, kind
        self.proc = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-streams-")
        self.stderr_path = os.path.join(self.dir, "stderr")
        reader = writer = None
        kw = {}
        if self.kind == "closed":
            kw["preexec_fn"] = lambda: os.close(1)
            out = subprocess.DEVNULL
        elif self.kind == "gone reader":
            reader, writer = os.pipe()
            out = writer
        else:
            out = open("/dev/full", "wb")
        try:
            with open(self.stderr_path, "wb") as err:
                self.proc = subprocess.Popen(
                    tied([program_path()], "KILL"), env=self.env,
                    cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                    start_new_session=True, **kw)
        finally:
            if writer is not None:
                os.close(writer)
            elif out is not subprocess.DEVNULL:
                out.close()
        if reader is not None:
            # What `| head -c 20` does: read a little, then go.
            got = b""
            while len(got) < 20:
                chunk = os.read(reader, 20 - len(got))
                if not chunk:
                    break
                got += chunk
            os.close(reader)

    @property
    def pid(self):
        return self.proc.pid

    def raw_stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def stderr(self):
        return own_stderr(self.raw_stderr())

    def running(self):
        return status(self.proc) is None

    def describe(self):
        return (f"\n  status: {status(self.proc)}\n  stderr: {self.raw_stderr()[-2000:]!r}")

    def stop(self):
        if self.proc is not None:
            stop(self.proc)
            self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


class StandardOutput(unittest.TestCase):
    def test_the_program_plays_and_ends_on_escape_whatever_its_output_is(self):
        for kind in ("closed", "gone reader", "full"):
            with self.subTest(output=kind):
                program = self.enterContext(OddOutput(program_env(screen, sound), kind))
                window = screen.window(program)
                # Its one stream plays: the device and the stream opened, the loop runs.
                sound.wait_until_playing(program)
                screen.move_pointer_over(window, 800, 400)
                self.assertTrue(program.running(), program.describe())
                screen.press_key(window, "Escape")
                pressed = time.monotonic()
                ended = wait_status(program.proc, EXIT_TIMEOUT)
                took = time.monotonic() - pressed
                self.assertEqual(ended, 0, "Escape did not end it with 0" + program.describe())
                self.assertLessEqual(took, ESCAPE_LIMIT, f"Escape took {took:.2f} s")
                self.assertEqual(program.stderr(), b"", program.describe())


if __name__ == "__main__":
    unittest.main()
