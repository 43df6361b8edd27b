"""A private Wayland desktop for the end-to-end tests: headless sway, driven through its
IPC socket (swaymsg), wtype for keys, grim for screenshots and a virtual pointer and
keyboard of our own.

sway refuses to run as root, so under root it runs as an unprivileged user (nobody) in a
runtime directory that user owns, and makes its sockets open to the test user; otherwise it
runs as the test user. The program is pointed at the compositor's
socket by its full path in WAYLAND_DISPLAY, so its XDG_RUNTIME_DIR stays free for the sound
server's settings.

Nothing in Debian drives a Wayland pointer on a compositor without input devices, so
VirtualInput speaks the Wayland wire protocol itself (a few requests of wl_display,
wl_registry, the wlr virtual-pointer and the virtual-keyboard protocols) over the
compositor's socket."""

import glob
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import tempfile
import time

import harness
from harness import SERVER_TIMEOUT, START_TIMEOUT, _stop, _tail, poll_until, run

BTN_LEFT = 0x110  # the left button's Linux input event code
# How far the pointer's image can reach from the pointer: a cursor of the default size (24)
# or the next larger one a theme may offer, from a hot spot anywhere in it.
CURSOR_REACH = 32

# The keymap of the keyboard that presses nothing: one key, from the system's XKB data.
KEYMAP = """xkb_keymap {
  xkb_keycodes "foldtone" { minimum = 8; maximum = 255; <ESC> = 9; };
  xkb_types "foldtone" { include "complete" };
  xkb_compatibility "foldtone" { include "complete" };
  xkb_symbols "foldtone" { key <ESC> { [ Escape ] }; };
};
"""

# Only what the tests need: one output of a known size, no X server, no bar, and no title
# bars or borders, so a window's place in the layout is its drawing area's place.
SWAY_CONFIG = """\
output HEADLESS-1 mode {width}x{height} position 0 0
xwayland disable
default_border none
default_floating_border none
"""


class WaylandError(AssertionError):
    pass


class VirtualInput:
    """A pointer and a keyboard of our own on a compositor offering the wlr virtual-pointer
    and the virtual-keyboard protocols. Every request is followed by a wl_display.sync
    round trip, so it has been carried out (and passed on to the window concerned) when the
    call returns.

    The keyboard presses nothing: it gives the seat a keyboard with a keymap from before
    the program starts. A client asks for keyboard events only once the seat has a keyboard,
    and it is sent a keymap only by the seat's active keyboard; wtype's keyboard, made for
    one run, takes that role and leaves the seat without one when it goes. reactivate()
    makes this keyboard the active one again."""

    def __init__(self, path, width, height):
        # Absolute positions are given as fractions of the output layout, here the single
        # output of width x height, so whole pixels map to whole pixels.
        self.width, self.height = width, height
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(SERVER_TIMEOUT)
        self.sock.connect(path)
        self._buffer = b""
        self._next_id = 2  # 1 is wl_display
        self._globals = {}
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("=I", self.registry))  # wl_display.get_registry
        self.sync()
        seat = self._bind("wl_seat", 1)
        # The compositor takes new ids in order only, so each is made as it is sent.
        pointers = self._bind("zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self._new_id()
        self._send(pointers, 0, struct.pack("=II", seat, self.pointer))  # create_virtual_pointer
        keyboards = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = self._new_id()
        self._send(keyboards, 0, struct.pack("=II", seat, self.keyboard))  # create_virtual_keyboard
        keymap = KEYMAP.encode() + b"\0"
        fd = os.memfd_create("foldtone-keymap")
        try:
            os.write(fd, keymap)
            self._send(self.keyboard, 0, struct.pack("=II", 1, len(keymap)), fd)  # xkb_v1
        finally:
            os.close(fd)
        self.reactivate()

    def close(self):
        self.sock.close()

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def _bind(self, interface, version):
        """wl_registry.bind of a global the compositor announced; returns the new id."""
        if interface not in self._globals:
            raise WaylandError(f"the compositor offers no {interface}")
        name = self._globals[interface][0]
        new = self._new_id()
        self._send(self.registry, 0, struct.pack("=I", name) + _string(interface.encode())
                   + struct.pack("=II", version, new))
        return new

    def _send(self, obj, opcode, payload=b"", fd=None):
        message = struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload
        if fd is None:
            self.sock.sendall(message)
        elif socket.send_fds(self.sock, [message], [fd]) != len(message):
            raise WaylandError("a message with a file descriptor went out in part")

    def _messages(self):
        """Yields each (object, opcode, payload) the compositor sends, reading as needed."""
        while True:
            while len(self._buffer) >= 8:
                obj, word = struct.unpack_from("=II", self._buffer)
                size = word >> 16
                if len(self._buffer) < size:
                    break
                payload = self._buffer[8:size]
                self._buffer = self._buffer[size:]
                yield obj, word & 0xFFFF, payload
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout as e:
                raise WaylandError("the compositor did not answer") from e
            if not chunk:
                raise WaylandError("the compositor closed the connection")
            self._buffer += chunk

    def sync(self):
        """wl_display.sync: returns once the compositor has handled every request sent so
        far; collects the registry's globals on the way, fails on a protocol error."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("=I", callback))
        for obj, opcode, payload in self._messages():
            if obj == 1 and opcode == 0:  # wl_display.error(object, code, message)
                target, code = struct.unpack_from("=II", payload)
                raise WaylandError(f"protocol error {code} on object {target}: "
                                   f"{_unstring(payload, 8)!r}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, = struct.unpack_from("=I", payload)
                interface = _unstring(payload, 4)
                version, = struct.unpack_from("=I", payload, len(payload) - 4)
                self._globals[interface] = (name, version)
            if obj == callback and opcode == 0:  # wl_callback.done
                return

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move_to(self, x, y):
        """Puts the pointer at (x, y) in layout pixels."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise AssertionError(f"({x}, {y}) is off the {self.width}x{self.height} output")
        self._send(self.pointer, 1, struct.pack("=IIIII", self._time(), x, y, self.width,
                                                self.height))  # motion_absolute
        self._send(self.pointer, 4, struct.pack("=I", self._time()))  # frame
        self.sync()
        self.position = (x, y)

    def button(self, pressed, button=BTN_LEFT):
        self._send(self.pointer, 2, struct.pack("=III", self._time(), button, int(pressed)))
        self._send(self.pointer, 4, struct.pack("=I", self._time()))  # frame
        self.sync()

    def reactivate(self):
        """Makes the keyboard the seat's active one, which sends its keymap to every client:
        a change of modifiers does that, so Shift is held and let go."""
        for depressed in (1, 0):
            self._send(self.keyboard, 2, struct.pack("=IIII", depressed, 0, 0, 0))  # modifiers
        self.sync()


def _string(data):
    data += b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def _unstring(payload, at):
    length, = struct.unpack_from("=I", payload, at)
    return payload[at + 4:at + 4 + length - 1].decode(errors="replace")


def _unprivileged_user():
    """(uid, gid) for the compositor: nobody's when running as root, else our own."""
    if os.geteuid() != 0:
        return None
    user = pwd.getpwnam("nobody")
    return user.pw_uid, user.pw_gid


class WaylandDisplay(harness._Started):
    """Headless sway with one output of `width` x `height` and a virtual pointer and
    keyboard; the pointer waits in the top left corner until a test moves it."""

    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        self.proc = None
        self.input = None
        self.dir = None

    def _start(self):
        self.dir = tempfile.mkdtemp(prefix="foldtone-wayland-")
        owner = _unprivileged_user()
        # The compositor's user must be able to pass through the folder to its own.
        os.chmod(self.dir, 0o711)
        self.runtime = os.path.join(self.dir, "runtime")
        home = os.path.join(self.dir, "home")
        for path in (self.runtime, home):
            os.mkdir(path, 0o700)
            if owner:
                os.chown(path, *owner)
        os.chmod(self.runtime, 0o711)
        config = os.path.join(self.dir, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=self.width, height=self.height))
        os.chmod(config, 0o644)
        self.log_path = os.path.join(self.dir, "sway.log")

        argv = ["setpriv", "--pdeathsig=TERM"]
        if owner:
            argv += [f"--reuid={owner[0]}", f"--regid={owner[1]}", "--clear-groups"]
        argv += ["--", "sway", "--config", config]
        env = harness.base_env(XDG_RUNTIME_DIR=self.runtime, HOME=home,
                               WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                               WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1")
        with open(self.log_path, "wb") as log:
            # umask 011: the sockets it makes can be connected to by the test user, too.
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         umask=0o011)

        def sockets():
            if self.proc.poll() is not None:
                raise AssertionError(f"sway exited with status {self.proc.returncode}:\n"
                                     + _tail(self.log_path))
            ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            wayland = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                       if not p.endswith(".lock")]
            return (ipc[0], wayland[0]) if ipc and wayland else None

        found = poll_until(sockets, SERVER_TIMEOUT)
        if not found:
            raise AssertionError("sway made no sockets:\n" + _tail(self.log_path))
        self.swaysock, self.socket = found
        # Ready once its IPC answers (it listens on the Wayland socket before that) with the
        # one output at its size.
        want = [(self.width, self.height)]
        if not poll_until(lambda: self._output_sizes() == want, SERVER_TIMEOUT, 0.05):
            raise AssertionError(f"sway does not answer with one {self.width}x{self.height} "
                                 f"output (outputs: {self._output_sizes()}):\n"
                                 + _tail(self.log_path))
        self.input = VirtualInput(self.socket, self.width, self.height)
        self.input.move_to(0, 0)

    def _output_sizes(self):
        outputs = self.swaymsg("get_outputs", check=False)
        if outputs is None:
            return None
        return [(o["rect"]["width"], o["rect"]["height"]) for o in outputs if o.get("active")]

    def stop(self):
        if self.input is not None:
            self.input.close()
            self.input = None
        _stop(self.proc)
        self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self):
        """What a Wayland client needs to reach this compositor only."""
        return harness.base_env(WAYLAND_DISPLAY=self.socket)

    def swaymsg(self, kind, check=True):
        """swaymsg -t `kind`'s reply as JSON; None if it fails and `check` is false."""
        done = run(["swaymsg", "--raw", "--type", kind],
                   harness.base_env(SWAYSOCK=self.swaysock), check=check)
        if done.returncode != 0:
            return None
        return json.loads(done.stdout)

    def windows(self, pid):
        """The views of process `pid`, as sway's tree holds them, each with "floating" added:
        True if it is among its workspace's floating windows."""
        found = []

        def walk(node, floating):
            if node.get("pid") == pid:
                found.append(dict(node, floating=floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)

        walk(self.swaymsg("get_tree"), False)
        return found

    def wait_for_window(self, pid, timeout=START_TIMEOUT):
        """The view of process `pid` once it is mapped with a size of its own."""
        def mapped():
            views = [v for v in self.windows(pid) if v["geometry"]["width"] > 0]
            return views[0] if views else None

        view = poll_until(mapped, timeout, 0.1)
        if not view:
            raise AssertionError(f"no window of process {pid} on sway within {timeout} s; "
                                 f"its views: {self.windows(pid)}")
        return view

    def window_origin(self, pid):
        """Layout position of the upper-left pixel of the window's drawing area."""
        view = self.wait_for_window(pid)
        return (view["rect"]["x"] + view["window_rect"]["x"],
                view["rect"]["y"] + view["window_rect"]["y"])

    def move_pointer(self, x, y):
        self.input.move_to(x, y)

    def pointer(self):
        """Where the pointer is, in layout pixels."""
        return self.input.position

    def button(self, pressed):
        """Presses (True) or releases (False) the left button where the pointer is."""
        self.input.button(pressed)

    def move_pointer_over(self, pid, x, y):
        """Moves the pointer to (x, y) in the drawing area of process `pid`'s window."""
        left, top = self.window_origin(pid)
        self.input.move_to(left + x, top + y)

    def press_key(self, key):
        """Presses and releases `key` (an XKB key name) on a virtual keyboard of wtype's; it
        goes to the focused window."""
        try:
            run(["wtype", "-k", key], self.env())
        finally:
            self.input.reactivate()

    def screenshot(self, x, y, width, height):
        """The output's pixels in the given rectangle, as grim captures them (binary PPM).
        The headless output has no cursor plane, so the pointer's image is drawn into the
        output and comes with them (CURSOR_REACH pixels around the pointer at most)."""
        done = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"],
                              env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=30, start_new_session=True)
        if done.returncode != 0:
            raise AssertionError(f"grim failed with status {done.returncode}: "
                                 f"{done.stderr.decode(errors='replace')}")
        return done.stdout


def program_env(display, sound):
    """Environment for the program on native Wayland: the compositor of `display` (no X
    display at all) and the sound settings of `sound`."""
    env = harness.program_env(None, sound)
    env["WAYLAND_DISPLAY"] = display.socket
    return env
