"""PipeWire as a SoundServer, in place of PulseAudio.

PipeWire runs with WirePlumber as its session manager and pipewire-pulse as its PulseAudio
service, all on a session bus of their own and from configuration files written here (none
of the system's or the user's is read). The graph runs at 44.1 kHz, so nothing is resampled
and a recording of the sink's monitor is sample for sample what the program played, as with
the PulseAudio server. Clients reach it exactly as they reach that one: PULSE_SERVER and the
other settings of env(), so the program, parec and pactl need nothing else."""

import functools
import os
import re
import signal
import socket
import subprocess

from .procs import (SERVER_TIMEOUT, base_env, poll_until, read_line_from_fd, start, status,
                    stop, tail)
from .program import RATE
from .sound import SINK, SoundServer, make_dirs

# The shortest graph cycle, in frames.
MIN_QUANTUM = 1024

# The data threads of the daemon and of the PulseAudio service at real-time priority, as on
# a desktop (where RealtimeKit grants it): a service thread that misses a graph cycle under
# load makes the sink mix silence there. Root may set the priority itself; anyone else gets
# it where the limits allow, and otherwise runs at normal priority.
RT_MODULE = """{ name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 }
        flags = [ ifexists nofail ]
    }"""

# The graph clock at the program's rate only, in cycles of at least 1024 frames (a desktop's
# usual cycle): the recorder asks for 20 ms, which would otherwise halve it.
PIPEWIRE_CONF = f"""
context.properties = {{
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = {RATE}
    default.clock.allowed-rates = [ {RATE} ]
    default.clock.min-quantum = {MIN_QUANTUM}
    link.max-buffers = 16
    mem.allow-mlock = false
    log.level = 2
}}
context.spa-libs = {{
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}}
context.modules = [
    {RT_MODULE}
    {{ name = libpipewire-module-protocol-native }}
    {{ name = libpipewire-module-metadata }}
    {{ name = libpipewire-module-spa-node-factory }}
    {{ name = libpipewire-module-client-node }}
    {{ name = libpipewire-module-client-device }}
    {{ name = libpipewire-module-access }}
    {{ name = libpipewire-module-adapter }}
    {{ name = libpipewire-module-link-factory }}
    {{ name = libpipewire-module-session-manager }}
]
context.objects = [
    {{ factory = spa-node-factory
        args = {{
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }}
    }}
    {{ factory = spa-node-factory
        args = {{
            factory.name = support.node.driver
            node.name = Freewheel-Driver
            priority.driver = 19000
            node.group = pipewire.freewheel
            node.freewheel = true
        }}
    }}
    @SINK@
]
"""

# A float32 stereo null sink that drives the graph itself; WirePlumber makes it the default
# sink, being the only one.
NULL_SINK = f"""{{ factory = adapter
        args = {{
            factory.name = support.null-audio-sink
            node.name = {SINK}
            node.description = "foldtone test sink"
            media.class = Audio/Sink
            audio.format = F32
            audio.rate = {RATE}
            audio.channels = 2
            audio.position = [ FL FR ]
            object.linger = true
        }}
    }}"""

# The PulseAudio service alone. Its stock configuration also loads "module-always-sink",
# which makes a dummy sink whenever there is no other; here a server without a sink has
# none, as with PulseAudio.
PULSE_CONF = f"""
context.properties = {{
    log.level = 2
}}
context.spa-libs = {{
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}}
context.modules = [
    {RT_MODULE}
    {{ name = libpipewire-module-protocol-native }}
    {{ name = libpipewire-module-client-node }}
    {{ name = libpipewire-module-adapter }}
    {{ name = libpipewire-module-metadata }}
    {{ name = libpipewire-module-protocol-pulse }}
]
pulse.properties = {{
    server.address = [ "unix:native" ]
    pulse.min.quantum = {MIN_QUANTUM}/{RATE}
}}
"""

# WirePlumber with what links streams to the default sink and nothing that looks for
# devices (ALSA cards, cameras, Bluetooth) or suspends an idle sink.
WIREPLUMBER_CONF = """
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
]
"""

WIREPLUMBER_MAIN = """
local policy = { ["move"] = true, ["follow"] = true, ["filter.forward-format"] = false,
                 ["audio.no-dsp"] = false, ["duck.level"] = 0.3 }
components = {
  { "libwireplumber-module-metadata", type = "module" },
  { "access/access-default.lua", type = "script/lua", args = { rules = {} } },
  { "libwireplumber-module-default-nodes", type = "module",
    args = { ["use-persistent-storage"] = false } },
  { "libwireplumber-module-si-node", type = "module" },
  { "libwireplumber-module-si-audio-adapter", type = "module" },
  { "libwireplumber-module-si-standard-link", type = "module" },
  { "libwireplumber-module-si-audio-endpoint", type = "module" },
  { "libwireplumber-module-default-nodes-api", type = "module" },
  { "libwireplumber-module-mixer-api", type = "module" },
  { "create-item.lua", type = "script/lua", args = policy },
  { "policy-node.lua", type = "script/lua", args = policy },
}
"""

# WirePlumber 0.5 reads a configuration of another format, and refuses to start on one for
# 0.4. It runs on its stock configuration with the same parts turned off (and nothing kept
# in its state) by a fragment in the server's private configuration home, so no user's
# configuration is read.
WIREPLUMBER_05_FRAGMENT = """
wireplumber.profiles = {
    main = {
        hardware.audio = disabled
        hardware.bluetooth = disabled
        hardware.video-capture = disabled
        hooks.node.suspend = disabled
        hooks.device.profile.state = disabled
        hooks.device.routes.state = disabled
        hooks.default-nodes.state = disabled
        hooks.stream.state = disabled
        support.reserve-device = disabled
        monitor.alsa.reserve-device = disabled
        support.portal-permissionstore = disabled
        script.client.access-portal = disabled
        support.logind = disabled
        monitor.bluez.seat-monitoring = disabled
    }
}
"""


@functools.cache
def wireplumber_version():
    """(major, minor) of the WirePlumber library the installed wireplumber runs with."""
    out = subprocess.run(["wireplumber", "--version"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, check=True).stdout
    found = re.search(r"Linked with libwireplumber (\d+)\.(\d+)", out)
    if found is None:
        raise AssertionError(f"wireplumber --version names no library version:\n{out}")
    return int(found.group(1)), int(found.group(2))


def wireplumber_files(conf, config_home):
    """The WirePlumber configuration files as (path, text), and its configuration directory
    (None where WirePlumber finds its own through config_home)."""
    if wireplumber_version() >= (0, 5):
        return ([(os.path.join(config_home, "wireplumber", "wireplumber.conf.d",
                               "50-foldtone.conf"), WIREPLUMBER_05_FRAGMENT)], None)
    directory = os.path.join(conf, "wireplumber")
    return ([(os.path.join(directory, "wireplumber.conf"), WIREPLUMBER_CONF),
             (os.path.join(directory, "main.lua.d", "50-foldtone.lua"), WIREPLUMBER_MAIN)],
            directory)


class PipeWireServer(SoundServer):
    """A private PipeWire (with WirePlumber and pipewire-pulse) whose default sink is a
    float32 44.1 kHz stereo null sink, reached through its PulseAudio service (or, with
    with_sink=False, one that accepts clients but has no sink at all). One that does not
    answer runs without WirePlumber: pipewire-pulse answers requests, but nothing links a
    playback stream, so it never confirms one."""

    NAME = "pipewire"
    # pipewire-pulse takes a suspend request but keeps a sink with a playing stream running.
    SUSPENDS_BUSY_SINK = False

    def __init__(self, with_sink=True, answering=True):
        super().__init__(with_sink, answering)
        self.bus = None
        self.procs = {}
        self.wireplumber_conf = None

    def _start(self):
        make_dirs(self, "foldtone-pipewire-")
        self.server = "unix:" + os.path.join(self.runtime, "pulse", "native")
        self.conf = os.path.join(self.dir, "conf")
        graph = PIPEWIRE_CONF.replace("@SINK@", NULL_SINK if self.with_sink else "")
        session_files, self.wireplumber_conf = wireplumber_files(self.conf, self._config_home())
        for path, text in [(os.path.join(self.conf, "pipewire.conf"), graph),
                           (os.path.join(self.conf, "pipewire-pulse.conf"), PULSE_CONF)
                           ] + session_files:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self._start_bus()
        self._launch()

    def _log(self, name):
        return os.path.join(self.dir, name + ".log")

    def _config_home(self):
        return os.path.join(self.home, ".config")

    def _start_bus(self):
        """A session bus of the server's own; ready once it prints its address."""
        readable, writable = os.pipe()
        try:
            with open(self._log("dbus"), "wb") as log:
                self.bus = start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  f"--print-address={writable}"],
                                 self._server_env(), log, pass_fds=(writable,))
            os.close(writable)
            writable = None
            self.bus_address = read_line_from_fd(readable, "dbus-daemon did not print its "
                                                 "address", self._log("dbus"))
        finally:
            os.close(readable)
            if writable is not None:
                os.close(writable)

    def _server_env(self):
        env = base_env(
            XDG_RUNTIME_DIR=self.runtime, PIPEWIRE_RUNTIME_DIR=self.runtime, HOME=self.home,
            XDG_CONFIG_HOME=self._config_home(),
            XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
            XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
            PIPEWIRE_CONFIG_DIR=self.conf)
        if self.wireplumber_conf is not None:
            env["WIREPLUMBER_CONFIG_DIR"] = self.wireplumber_conf
        if self.bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def _launch(self):
        env = self._server_env()
        with open(self._log("pipewire"), "ab") as log:
            self.procs["pipewire"] = start(["pipewire"], env, log)
        # The daemon is ready for its clients once its socket takes connections.
        socket_path = os.path.join(self.runtime, "pipewire-0")
        if not poll_until(lambda: self._alive() and _accepts(socket_path),
                          SERVER_TIMEOUT, 0.05):
            raise AssertionError("pipewire does not take connections:\n"
                                 + tail(self._log("pipewire")))
        for name in (["wireplumber"] if self.answering else []) + ["pipewire-pulse"]:
            with open(self._log(name), "ab") as log:
                self.procs[name] = start([name], env, log)

        # WirePlumber names the default sink once it has seen it; without a sink, it is
        # enough that WirePlumber is connected, as there is nothing it could link to; without
        # WirePlumber, that the PulseAudio service answers.
        if not self.answering:
            ready, what = (lambda: "Server Name: " in self._answer("info"), "its server name")
        elif self.with_sink:
            ready, what = (lambda: f"Default Sink: {SINK}\n" in self._answer("info"),
                           "the null sink as the default sink")
        else:
            ready, what = (lambda: 'application.name = "WirePlumber' in
                           self._answer("list", "clients"), "WirePlumber among its clients")
        if not poll_until(ready, SERVER_TIMEOUT, 0.1):
            raise AssertionError(f"pipewire-pulse does not answer with {what}:\n"
                                 + self.pactl("info", check=False).stdout + self._logs())

    def _answer(self, *args):
        """pactl's output, empty while the server does not answer; fails at once when one
        of the server's processes has ended."""
        self._alive()
        done = self.pactl(*args, check=False)
        return done.stdout if done.returncode == 0 else ""

    def _alive(self):
        for name, proc in self.procs.items():
            if status(proc) is not None:
                raise AssertionError(f"{name} exited with status {status(proc)}:\n"
                                     + self._logs())
        return True

    def running(self):
        return bool(self.procs) and all(status(p) is None for p in self.procs.values())

    def describe(self):
        states = {name: status(proc) for name, proc in self.procs.items()}
        return "\n  " + ", ".join(f"{name}: {'running' if state is None else state}"
                                   for name, state in states.items()) + "\n" + self._logs()

    def _logs(self):
        return "".join(f"--- {name}:\n{tail(self._log(name), 2000)}"
                       for name in ("pipewire", "wireplumber", "pipewire-pulse"))

    def stop(self):
        for name in ("pipewire-pulse", "wireplumber", "pipewire"):
            stop(self.procs.pop(name, None))
        stop(self.bus)
        self.bus = None
        self.remove_dir()

    def processes(self):
        return list(self.procs.values())

    def kill(self):
        for proc in self.procs.values():
            stop(proc, first=signal.SIGKILL)
        self.procs = {}

    def restart(self):
        self.kill()
        self._launch()


def _accepts(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
        except OSError:
            return False
    return True
