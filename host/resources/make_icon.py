#!/usr/bin/env python3
"""Writes the program icon: one 48x48 32-bit image stored as PNG inside an .ico file."""
import struct
import sys
import zlib

SIZE = 48


def coverage(distance):
    # Anti-aliasing over one pixel of the shape's edge.
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_square(x, y, half, radius):
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = (max(qx, 0) ** 2 + max(qy, 0) ** 2) ** 0.5
    return outside + min(max(qx, qy), 0) - radius


def pixel(px, py):
    x = px + 0.5 - SIZE / 2
    y = py + 0.5 - SIZE / 2
    base = coverage(rounded_square(x, y, 23, 9))
    # A white ring with a star-like dot in the middle: a reward stamp.
    ring = coverage(abs((x * x + y * y) ** 0.5 - 12.5) - 2.5)
    dot = coverage((x * x + y * y) ** 0.5 - 5)
    white = max(ring, dot)
    t = (py / (SIZE - 1))
    r, g, b = (0x2a + (0x16 - 0x2a) * t, 0x8c + (0x5a - 0x8c) * t, 0x96 + (0x66 - 0x96) * t)
    r, g, b = (r + (255 - r) * white, g + (255 - g) * white, b + (255 - b) * white)
    return bytes((int(r), int(g), int(b), int(round(base * 255))))


def png():
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(image):
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    image = png()
    with open(sys.argv[1], "wb") as f:
        f.write(ico(image))
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as f:
            f.write(image)
