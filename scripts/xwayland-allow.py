#!/usr/bin/env python3
"""Lets a local user connect to the X display in DISPLAY, as `xhost +si:localuser:USER` does,
speaking the X protocol directly (Debian's xhost is not otherwise needed).
    xwayland-allow.py USER"""
import os
import socket
import struct
import sys


def main():
    user = sys.argv[1].encode()
    number = os.environ["DISPLAY"].split(":")[1].split(".")[0]
    conn = socket.socket(socket.AF_UNIX)
    conn.connect("/tmp/.X11-unix/X" + number)
    # Connection setup, little-endian, protocol 11.0, no authorisation.
    conn.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
    head = read(conn, 8)
    rest = read(conn, struct.unpack("<H", head[6:8])[0] * 4)
    if head[0] != 1:
        sys.exit("xwayland-allow: connection refused: %r" % rest[: head[1]])
    # ChangeHosts (109), Insert, family ServerInterpreted (5): "localuser\0USER".
    address = b"localuser\0" + user
    pad = b"\0" * (-len(address) % 4)
    conn.sendall(struct.pack("<BBHBxH", 109, 0, 2 + (len(address) + len(pad)) // 4, 5,
                             len(address)) + address + pad)
    # GetInputFocus (43): its reply, or the error before it, tells how ChangeHosts went.
    conn.sendall(struct.pack("<BxH", 43, 1))
    answer = read(conn, 32)
    if answer[0] != 1:
        sys.exit("xwayland-allow: ChangeHosts failed with X error %d" % answer[1])


def read(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            sys.exit("xwayland-allow: the display closed the connection")
        data += chunk
    return data


main()
