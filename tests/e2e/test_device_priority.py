"""The audio device's thread asks for raised scheduling and takes what the system allows:
real-time round-robin at priority 4 with the privilege to set it, at most RLIMIT_RTPRIO
without it, a raised nice level when only RLIMIT_NICE allows one, and its ordinary
scheduling, without a complaint, when nothing does. Its log line says what it got, and the
kernel must agree; in every case the tone plays."""

import glob
import os
import re
import resource
import shutil
import unittest

from harness.display import display
from harness.procs import EXIT_TIMEOUT, poll_until
from harness.program import STARTED, Program, program_env, program_path
from harness.sound import sound_server

THREAD = "foldtone-audio"
SCHED_OTHER, SCHED_RR = 0, 2
LINE = re.compile(rb"INFO: AUDIO: Device thread: ([^\n]*)\n")


def setUpModule():
    global screen, sound
    screen = unittest.enterModuleContext(display())
    sound = unittest.enterModuleContext(sound_server())


def may_drop_privilege():
    return os.geteuid() == 0 and shutil.which("setpriv") and shutil.which("prlimit")


def has_capability(bit):
    with open("/proc/self/status") as f:
        caps = int(re.search(r"CapEff:\s*([0-9a-f]+)", f.read()).group(1), 16)
    return bool(caps & (1 << bit))


def limits_allowed(limits):
    """Whether prlimit may set `limits` here: raising a hard limit takes CAP_SYS_RESOURCE."""
    hard = {"rtprio": resource.getrlimit(resource.RLIMIT_RTPRIO)[1],
            "nice": resource.getrlimit(resource.RLIMIT_NICE)[1]}
    if has_capability(24):  # CAP_SYS_RESOURCE
        return True
    for option in limits:
        name, value = option[2:].split("=")
        wanted = int(value.split(":")[1])
        if hard[name] != resource.RLIM_INFINITY and wanted > hard[name]:
            return False
    return True


def may_set_realtime(priority):
    """Whether a process started as this one may set real-time `priority` itself."""
    if resource.getrlimit(resource.RLIMIT_RTPRIO)[0] >= priority:
        return True
    return has_capability(23)  # CAP_SYS_NICE


def device_thread(pid):
    """(policy, real-time priority, nice) of the program's device thread, or None."""
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(os.path.join(task, "comm")) as f:
                if f.read().strip() != THREAD:
                    continue
            with open(os.path.join(task, "stat")) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Fields from the state on: nice is the 19th of stat, rt_priority the 40th, policy
        # the 41st.
        return int(fields[38]), int(fields[37]), int(fields[16])
    return None


class DeviceThreadPriority(unittest.TestCase):
    def run_with_limits(self, limits):
        """The program under `limits` (prlimit options; None: as this process is), without
        the privilege to raise its scheduling and with no system bus to ask, until its
        line about the device thread; returns (line, scheduling)."""
        env = program_env(screen, sound)
        args, binary = (), None
        if limits is not None:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/foldtone-no-bus"
            binary = "prlimit"
            args = (*limits, "--", "setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice",
                    "--", program_path())
        program = self.enterContext(Program(env, args, binary))
        program.wait_for_output(STARTED)
        sound.wait_until_playing(program)
        program.wait_for_output(b"INFO: AUDIO: Device thread: ")
        found = poll_until(lambda: LINE.search(program.stdout()), EXIT_TIMEOUT)
        self.assertIsNotNone(found, program.describe())
        self.assertTrue(sound.plays(program), program.describe())
        self.assertEqual(program.stderr(), b"", program.describe())
        return found.group(1).decode(), device_thread(program.pid)

    def test_the_device_thread_gets_what_the_system_allows(self):
        cases = [
            # limits, expected line, expected (policy, rt priority, nice)
            (["--rtprio=2:2", "--nice=0:0"], "real-time round-robin, priority 2",
             (SCHED_RR, 2, 0)),
            (["--rtprio=0:0", "--nice=31:31"], "nice -11", (SCHED_OTHER, 0, -11)),
            (["--rtprio=0:0", "--nice=0:0"], "ordinary scheduling, nice 0",
             (SCHED_OTHER, 0, 0)),
        ]
        if may_drop_privilege():
            for limits, line, scheduling in cases:
                with self.subTest(limits=limits):
                    if not limits_allowed(limits):
                        self.skipTest("a hard limit this process may not raise")
                    got_line, got = self.run_with_limits(limits)
                    self.assertEqual(got_line, line)
                    self.assertEqual(got, scheduling)
        if may_set_realtime(4):
            with self.subTest(limits="as the tests run"):
                got_line, got = self.run_with_limits(None)
                self.assertEqual(got_line, "real-time round-robin, priority 4")
                self.assertEqual(got, (SCHED_RR, 4, 0))


if __name__ == "__main__":
    unittest.main()
