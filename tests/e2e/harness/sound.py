"""The SoundServer shape: a private sound server the program plays to, with a float32
44.1 kHz stereo null sink as its default sink (recorded through the sink's monitor, see
recorder), reached by clients through the PulseAudio protocol (the program, parec, pactl).

A run of the tests uses one kind, named by FOLDTONE_E2E_SOUND (default: the first in
kinds.txt, "pulse"); tests/CMakeLists.txt registers the tests about sound once per kind
kinds.txt lists. A new kind is one module here with a subclass of SoundServer and one line
in kinds.txt.

A subclass provides:
  NAME                  its name in FOLDTONE_E2E_SOUND and in the test names
  SUSPENDS_BUSY_SINK    whether suspend_sink() holds a sink that a stream plays to
  __init__(with_sink, answering)  not yet started; with_sink=False: a server that takes
                        clients but has no sink at all; answering=False: one that takes the
                        connection but never gets a playback stream going, the kind's own
                        way (a hung daemon, a missing session manager)
  _start(), stop()      start it and wait for it by a handshake (it answers, its sink is the
                        default one); stop everything it started (see procs.Started)
  kill()                end it at once, as a crash would; its clients lose their connection
  processes()           its processes (Popen), which the tests may hold with SIGSTOP
  restart()             kill it and start a new one at the same address
  running()             whether all its processes still run
  describe()            whether its processes run, and its logs' tails, for failure messages
and sets, once started: dir (a temporary folder it removes), runtime, home, client_conf
(from make_dirs), server (the address clients use), sink and monitor (the names to play to
and to record from). It gets from this class:
  env()                 its own variables only: what a client needs to reach it
  pactl(...)            pactl against it
  sinks(), sink_inputs(pid)  its sinks and playback streams (pactl's JSON)
  plays(program), wait_until_playing(program)  the program's one stream, uncorked
  suspend_sink()        suspends the null sink and waits until it reports so
"""

import json
import os
import shutil
import tempfile

from .choice import chosen, listed
from .procs import SERVER_TIMEOUT, START_TIMEOUT, Started, base_env, poll_until, run

SINK = "foldtone_e2e"

# Sound server kinds by name: the module in this package and its class.
KINDS = listed("sound")


def make_dirs(owner, prefix):
    """A private runtime directory, home and client configuration (no autospawn) for a
    sound server and its clients, in a new temporary folder owner.dir."""
    owner.dir = tempfile.mkdtemp(prefix=prefix)
    owner.runtime = os.path.join(owner.dir, "runtime")
    owner.home = os.path.join(owner.dir, "home")
    os.mkdir(owner.runtime, 0o700)
    os.mkdir(owner.home, 0o700)
    owner.client_conf = os.path.join(owner.dir, "client.conf")
    with open(owner.client_conf, "w") as f:
        f.write("autospawn = no\n")


class SoundServer(Started):
    """A sound server of one kind; see the module's docstring for what a kind provides."""

    NAME = None
    SUSPENDS_BUSY_SINK = True

    def __init__(self, with_sink=True, answering=True):
        self.with_sink = with_sink
        self.answering = answering
        self.dir = None
        self.sink = SINK
        self.monitor = SINK + ".monitor"

    def env(self):
        """What a client (the program, parec, pactl) needs to reach this server only."""
        return {"XDG_RUNTIME_DIR": self.runtime, "PULSE_SERVER": self.server,
                "PULSE_CLIENTCONFIG": self.client_conf, "HOME": self.home}

    def pactl(self, *args, check=True, timeout=10.0):
        try:
            return run(["pactl", *map(str, args)], base_env(**self.env()), timeout, check)
        except AssertionError as e:
            raise AssertionError(f"{e}{self.describe()}") from None

    def _listed(self, what):
        return json.loads(self.pactl("-f", "json", "list", what).stdout or "[]")

    def sinks(self):
        return self._listed("sinks")

    def sink_inputs(self, pid=None):
        """The server's playback streams (pactl's JSON), only those of `pid` if given."""
        streams = self._listed("sink-inputs")
        if pid is not None:
            streams = [s for s in streams
                       if s.get("properties", {}).get("application.process.id") == str(pid)]
        return streams

    def plays(self, program):
        """True while `program` runs and its one stream plays on this server."""
        streams = self.sink_inputs(program.pid)
        return program.running() and len(streams) == 1 and not streams[0]["corked"]

    def wait_until_playing(self, program, timeout=START_TIMEOUT):
        """Waits until `program`'s one stream plays on this server."""
        if not poll_until(lambda: self.plays(program), timeout):
            raise AssertionError("the program's stream never played on the sound server"
                                 + program.describe())

    def suspend_sink(self):
        """Suspends the null sink, as the server does when nothing plays; returns once the
        server reports it suspended. Its streams then get no requests for data."""
        self.pactl("suspend-sink", self.sink, 1)

        def suspended():
            return any(s.get("name") == self.sink and s.get("state") == "SUSPENDED"
                       for s in self.sinks())

        if not poll_until(suspended, SERVER_TIMEOUT):
            raise AssertionError(f"sink {self.sink} did not become suspended")


def kind(name=None):
    """The SoundServer subclass called `name` (default: the one FOLDTONE_E2E_SOUND names)."""
    return chosen(KINDS, "FOLDTONE_E2E_SOUND", name)


def sound_server(with_sink=True, name=None, answering=True):
    """A private sound server of the chosen kind (or `name`), not yet started."""
    return kind(name)(with_sink, answering)


class NoSound:
    """Settings under which no sound server or ALSA device can be reached: an empty runtime
    directory, a server address where nothing listens, and an ALSA configuration that
    defines no device at all."""

    def __enter__(self):
        make_dirs(self, "foldtone-nosound-")
        self.alsa_conf = os.path.join(self.dir, "alsa.conf")
        open(self.alsa_conf, "w").close()
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "HOME": self.home,
                "PULSE_SERVER": "unix:" + os.path.join(self.runtime, "nothing-listens-here"),
                "PULSE_CLIENTCONFIG": self.client_conf, "ALSA_CONFIG_PATH": self.alsa_conf}
