"""PulseAudio as a SoundServer: one daemon with only the native protocol and the null sink
loaded, in a runtime directory of its own. One that does not answer is the daemon stopped
once it is up, as a hung one: its socket still takes connections, but nothing replies."""

import os
import signal

from .procs import SERVER_TIMEOUT, base_env, poll_until, start, status, stop, tail
from .program import RATE, root
from .sound import SINK, SoundServer, make_dirs


def daemon():
    """The daemon the tests run: scripts/fetch-pulseaudio.sh's build of Debian's, which carries
    a fix for a crash when a client leaves while its audio is still being recorded.
    FOLDTONE_E2E_PULSEAUDIO names another."""
    path = (os.environ.get("FOLDTONE_E2E_PULSEAUDIO")
            or os.path.join(root(), ".deps", "pulseaudio", "bin", "pulseaudio"))
    if not os.access(path, os.X_OK):
        raise AssertionError(f"no PulseAudio daemon at {path}: run scripts/setup.sh --test")
    return path


class PulseAudioServer(SoundServer):
    NAME = "pulse"

    def __init__(self, with_sink=True, answering=True):
        super().__init__(with_sink, answering)
        self.proc = None

    def _start(self):
        make_dirs(self, "foldtone-pulse-")
        self.server = "unix:" + os.path.join(self.runtime, "pulse", "native")
        self.log_path = os.path.join(self.dir, "pulse.log")
        self._launch()

    def _launch(self):
        # As root PulseAudio wants --system=false to run per user; -n skips the default
        # configuration, so only the native protocol and the null sink are loaded. Without
        # norewinds the sink rewinds to mix a new stream in early, and the start of that
        # stream is lost from a recording that has already received that stretch.
        # Its sink thread runs at real-time priority, as on a desktop (where RealtimeKit
        # grants it): at normal priority, on a machine busy with other tests, it woke late
        # now and then, by more than the program's stream holds, and mixed silence into it.
        # Where it may not, it says so in its log and runs on at normal priority.
        argv = [daemon(), "--system=false", "-n", "--daemonize=no", "--exit-idle-time=-1",
                "--realtime=yes", "--high-priority=yes", "--log-level=info",
                "--log-target=file:" + self.log_path,
                "-L", "module-native-protocol-unix"]
        if self.with_sink:
            argv += ["-L", f"module-null-sink sink_name={SINK} format=float32le rate={RATE} "
                           "channels=2 norewinds=1"]
        with open(os.path.join(self.dir, "pulse.out"), "ab") as out:
            self.proc = start(argv, base_env(XDG_RUNTIME_DIR=self.runtime, HOME=self.home), out)

        def answers():
            if status(self.proc) is not None:
                raise AssertionError("pulseaudio exited with status "
                                     f"{status(self.proc)}:\n{tail(self.log_path)}")
            return self.pactl("info", check=False).returncode == 0

        if not poll_until(answers, SERVER_TIMEOUT, 0.1):
            raise AssertionError("pulseaudio does not answer:\n" + tail(self.log_path))
        if self.with_sink:
            self.pactl("set-default-sink", SINK)
            info = self.pactl("info").stdout
            if f"Default Sink: {SINK}" not in info:
                raise AssertionError("null sink is not the default sink:\n" + info)
        if not self.answering:
            os.kill(self.proc.pid, signal.SIGSTOP)

    def running(self):
        return self.proc is not None and status(self.proc) is None

    def describe(self):
        state = "not started" if self.proc is None else status(self.proc)
        return (f"\n  pulseaudio: {'running' if state is None else state}\n"
                + tail(self.log_path, 2000))

    def stop(self):
        # A stopped daemon would keep a polite request to end pending.
        stop(self.proc, first=signal.SIGTERM if self.answering else signal.SIGKILL)
        self.proc = None
        self.remove_dir()

    def kill(self):
        stop(self.proc, first=signal.SIGKILL)
        self.proc = None

    def restart(self):
        self.kill()
        self._launch()
