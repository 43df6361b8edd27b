"""The output's own pixels on a wlroots compositor, through its screencopy protocol
(zwlr_screencopy_manager_v1), as a binary PPM. grim goes through the same protocol but
composes what it gets into an image of the output's size in units times its scale, which at
a scale that leaves that size fractional (1.75 on a 1920 x 1080 output: 1097.14 units) is a
row short and resampled; here the frame comes as the compositor drew it, pixel for pixel."""

import mmap
import os
import struct

from .wire import WaylandError, WireClient

# wl_shm formats with their bytes in memory (little-endian words): blue, green, red first,
# or red, green, blue first.
BGR_FORMATS = {0, 1}  # ARGB8888, XRGB8888
RGB_FORMATS = {0x34324241, 0x34324258}  # ABGR8888, XBGR8888
Y_INVERT = 1  # zwlr_screencopy_frame_v1's flag


class _ScreenCopy(WireClient):
    def capture(self):
        shm = self._bind("wl_shm", 1)
        manager = self._bind("zwlr_screencopy_manager_v1", 1)
        output = self._bind("wl_output", 1)
        frame = self._new_id()
        # capture_output(frame, overlay_cursor 0, output): the pointer's image comes with
        # the output's pixels where the output has no cursor plane, as a headless one.
        self._send(manager, 0, struct.pack("=IiI", frame, 0, output))
        told = {}

        def until(obj, opcode, payload):
            if obj != frame:
                return False
            if opcode == 0:  # buffer(format, width, height, stride)
                told["buffer"] = struct.unpack_from("=IIII", payload)
                return True
            if opcode == 3:  # failed
                raise WaylandError("the compositor could not copy its output")
            return False

        self.events(until)
        fmt, width, height, stride = told["buffer"]
        if fmt not in BGR_FORMATS | RGB_FORMATS:
            raise WaylandError(f"the output's frame comes in wl_shm format {fmt:#x}")
        size = stride * height
        fd = os.memfd_create("foldtone-screencopy")
        try:
            os.ftruncate(fd, size)
            pool, buffer = self._new_id(), self._new_id()
            self._send(shm, 0, struct.pack("=Ii", pool, size), fd)  # create_pool(id, fd, size)
            self._send(pool, 0, struct.pack("=IiiiiI", buffer, 0, width, height, stride, fmt))
            self._send(frame, 0, struct.pack("=I", buffer))  # copy

            def done(obj, opcode, payload):
                if obj == frame and opcode == 1:  # flags
                    told["flags"], = struct.unpack_from("=I", payload)
                if obj == frame and opcode == 3:
                    raise WaylandError("the compositor could not copy its output")
                return obj == frame and opcode == 2  # ready

            self.events(done)
            with mmap.mmap(fd, size, mmap.MAP_SHARED, mmap.PROT_READ) as pixels:
                data = bytes(pixels)
        finally:
            os.close(fd)
        rows = [data[r * stride:r * stride + 4 * width] for r in range(height)]
        if told.get("flags", 0) & Y_INVERT:
            rows.reverse()
        rgb = bytearray()
        for row in rows:
            pixels = bytearray(3 * width)
            first, last = (2, 0) if fmt in BGR_FORMATS else (0, 2)
            pixels[0::3] = row[first::4]
            pixels[1::3] = row[1::4]
            pixels[2::3] = row[last::4]
            rgb += pixels
        return b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb)


def output_pixels(path):
    """The pixels of the one output of the compositor at Wayland socket `path`."""
    client = _ScreenCopy(path)
    try:
        return client.capture()
    finally:
        client.close()
