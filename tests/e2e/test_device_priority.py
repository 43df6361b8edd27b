"""The audio device's thread asks for raised scheduling and takes what the system allows:
real-time round-robin at priority 4 with the privilege to set it, at most RLIMIT_RTPRIO
without it, a raised nice level when only RLIMIT_NICE allows one, what RealtimeKit lends on
the system bus when the process may set neither, and its ordinary scheduling, without a
complaint, when nothing does. Its log line says what it got, and the kernel must agree; in
every case the tone plays."""

import glob
import os
import re
import resource
import shutil
import tempfile
import unittest

from harness.display import display
from harness.procs import (EXIT_TIMEOUT, Started, base_env, poll_until, read_line_from_fd,
                           start, stop)
from harness.program import STARTED, Program, built_tool, program_env, program_path
from harness.sound import sound_server

THREAD = "foldtone-audio"
SCHED_OTHER, SCHED_RR = 0, 2
LINE = re.compile(rb"INFO: AUDIO: Device thread: ([^\n]*)\n")
NO_BUS = "unix:path=/nonexistent/foldtone-no-bus"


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


class FakeRealtimeKit(Started):
    """A private bus with a stand-in for RealtimeKit on it (tests/support/fake_realtimekit.cpp),
    which refuses real-time when `refuse_realtime`; `address` is the bus's. Ready once the
    bus has printed its address and the service has said it owns its name."""

    def __init__(self, refuse_realtime=False):
        self.refuse_realtime = refuse_realtime
        self.bus = self.service = None
        self.dir = None
        self.address = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-rtkit-")
        log_path = os.path.join(self.dir, "bus.log")
        with open(log_path, "wb") as log:
            self.bus, self.address = self._started(
                lambda fd: start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  f"--print-address={fd}"], base_env(), log, pass_fds=(fd,)),
                log_path, "dbus-daemon did not print its address")
        service = built_tool("FOLDTONE_FAKE_REALTIMEKIT", "foldtone_fake_realtimekit",
                             "the RealtimeKit stand-in")
        argv = [service, self.address] + (["--refuse-realtime"] if self.refuse_realtime else [])
        self.service, said = self._started(lambda fd: start(argv, base_env(), fd), log_path,
                                           "the RealtimeKit stand-in failed")
        if said != "ready":
            raise AssertionError(f"the RealtimeKit stand-in said: {said}")

    def _started(self, launch, log_path, what):
        """The process `launch` starts given a pipe's end to write to, and the first line it
        writes there."""
        readable, writable = os.pipe()
        try:
            proc = launch(writable)
            os.close(writable)
            writable = None
            return proc, read_line_from_fd(readable, what, log_path)
        finally:
            os.close(readable)
            if writable is not None:
                os.close(writable)

    def stop(self):
        stop(self.service)
        stop(self.bus)
        self.service = self.bus = None
        self.remove_dir()


class DeviceThreadPriority(unittest.TestCase):
    def run_with_limits(self, limits, system_bus=NO_BUS):
        """The program under `limits` (prlimit options; None: as this process is), without
        the privilege to raise its scheduling and with `system_bus` as its system bus (by
        default none to ask), until its line about the device thread; returns (line,
        scheduling)."""
        env = program_env(screen, sound)
        args, binary = (), None
        if limits is not None:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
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

    def test_realtimekit_lends_what_the_process_may_not_set_itself(self):
        if not may_drop_privilege():
            self.skipTest("needs root, setpriv and prlimit")
        cases = [
            # the service refuses real-time, expected line, expected scheduling
            (False, "real-time round-robin, priority 4 (from RealtimeKit)", (SCHED_RR, 4, 0)),
            (True, "nice -11 (from RealtimeKit)", (SCHED_OTHER, 0, -11)),
        ]
        for refuse_realtime, line, scheduling in cases:
            with self.subTest(refuse_realtime=refuse_realtime):
                with FakeRealtimeKit(refuse_realtime) as service:
                    got_line, got = self.run_with_limits(["--rtprio=0:0", "--nice=0:0"],
                                                         service.address)
                self.assertEqual(got_line, line)
                self.assertEqual(got, scheduling)


if __name__ == "__main__":
    unittest.main()
