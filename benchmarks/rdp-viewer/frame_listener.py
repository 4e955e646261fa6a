#!/usr/bin/python3
"""Listens on the viewer's frame socket and prints "index monotonic-seconds" whenever a screen rectangle covering
the desktop's centre carries a new benchmark colour."""
import json
import os
import socket
import sys
import time


def colour_index(red, green):
    r, g = red // 32, green // 32
    if not (0 <= r <= 7 and 0 <= g <= 7):
        return -1
    if abs(red - (32 * r + 16)) > 10 or abs(green - (32 * g + 16)) > 10:
        return -1
    return g * 8 + r


def read_exactly(connection, size):
    buffer = bytearray(size)
    view = memoryview(buffer)
    got = 0
    while got < size:
        n = connection.recv_into(view[got:])
        if n == 0:
            raise EOFError
        got += n
    return buffer


def main():
    path = sys.argv[1]
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    print("ready", flush=True)
    connection, _ = server.accept()
    width = height = 0
    last = -1
    rects = 0
    payload = 0
    try:
        while True:
            total = int.from_bytes(read_exactly(connection, 4), "little")
            body = read_exactly(connection, total)
            json_length = int.from_bytes(body[:4], "little")
            header = json.loads(bytes(body[4:4 + json_length]))
            if header["type"] == "resize":
                width, height = header["w"], header["h"]
            if header["type"] != "rect":
                continue
            rects += 1
            payload += total - 4 - json_length
            cx, cy = width // 2 - header["x"], height // 2 - header["y"]
            if not (0 <= cx < header["w"] and 0 <= cy < header["h"]):
                continue
            offset = 4 + json_length + (cy * header["w"] + cx) * 4
            index = colour_index(body[offset], body[offset + 1])
            if index >= 0 and index != last:
                last = index
                print(f"{index} {time.monotonic():.6f}", flush=True)
    except EOFError:
        pass
    print(f"{rects} rectangles, {payload / 1e6:.1f} MB of pixels", file=sys.stderr)


main()
