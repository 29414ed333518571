#!/usr/bin/env python3
"""Compares a screenshot with a reference PNG within the tolerance the
engine's screenshot tests use: a pixel differs when any component is more
than 12 apart, and at most 0.2 % of the pixels may differ.

    compare_png.py SHOT.png REFERENCE.png

Reads the 8-bit RGB and RGBA non-interlaced PNGs the engine writes."""
import struct
import sys
import zlib

CHANNEL_TOLERANCE = 12
DIFFERING_FRACTION = 0.002


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    offset, chunks, header = 8, [], None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        sys.exit(f"{path}: only 8-bit RGB or RGBA without interlacing is read here")
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    # As RGBA, opaque where the file has no alpha.
    pixels = []
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            pixels.append(tuple(px) if channels == 4 else tuple(px) + (255,))
    return width, height, pixels


def main():
    shot_path, reference_path = sys.argv[1], sys.argv[2]
    w, h, shot = decode(shot_path)
    rw, rh, reference = decode(reference_path)
    if (w, h) != (rw, rh):
        sys.exit(f"{shot_path} is {w} x {h}, the reference {rw} x {rh}")
    differing = sum(1 for a, b in zip(shot, reference) if max(abs(p - q) for p, q in zip(a, b)) > CHANNEL_TOLERANCE)
    allowed = int(DIFFERING_FRACTION * w * h)
    if differing > allowed:
        sys.exit(f"{shot_path} differs from {reference_path} in {differing} pixels (allowed {allowed})")
    print(f"{shot_path} matches {reference_path} ({differing} pixels differ, {allowed} allowed)")


if __name__ == "__main__":
    main()
