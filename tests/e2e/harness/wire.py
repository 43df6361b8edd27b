"""A Wayland client of the tests' own, speaking the wire protocol itself over the
compositor's socket: the requests and events of wl_display and wl_registry, a round trip,
and messages with a file descriptor. What the tests need of a compositor that no Debian tool
gives them (wlr_input's pointer and keyboard, wlr_screencopy's exact pixels) is built on it."""

import socket
import struct

from .procs import SERVER_TIMEOUT


class WaylandError(AssertionError):
    pass


class WireClient:
    """A connection to the compositor at socket `path`, with its registry's globals read."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(SERVER_TIMEOUT)
        self.sock.connect(path)
        self._buffer = b""
        self._next_id = 2  # 1 is wl_display
        self._globals = {}
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("=I", self.registry))  # wl_display.get_registry
        self.sync()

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
        self._send(self.registry, 0, struct.pack("=I", name) + string(interface.encode())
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

    def events(self, until):
        """Reads events until `until(object, opcode, payload)` returns true for one; collects
        the registry's globals on the way, fails on a protocol error."""
        for obj, opcode, payload in self._messages():
            if obj == 1 and opcode == 0:  # wl_display.error(object, code, message)
                target, code = struct.unpack_from("=II", payload)
                raise WaylandError(f"protocol error {code} on object {target}: "
                                   f"{unstring(payload, 8)!r}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, = struct.unpack_from("=I", payload)
                interface = unstring(payload, 4)
                version, = struct.unpack_from("=I", payload, len(payload) - 4)
                self._globals[interface] = (name, version)
            if until(obj, opcode, payload):
                return

    def sync(self):
        """wl_display.sync: returns once the compositor has handled every request sent so
        far."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("=I", callback))
        self.events(lambda obj, opcode, _: obj == callback and opcode == 0)  # wl_callback.done


def string(data):
    data += b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def unstring(payload, at):
    length, = struct.unpack_from("=I", payload, at)
    return payload[at + 4:at + 4 + length - 1].decode(errors="replace")
