#!/usr/bin/env python3
"""Writes the seed inputs of the plug-in fuzz targets into seeds/.

mycomp:  flags byte, 32-bit declared size, payload.
zevsave: format code, quality, 40-byte bitmap header, colour table, bits.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    os.makedirs(os.path.join(here, "seeds", folder), exist_ok=True)
    with open(os.path.join(here, "seeds", folder, name), "wb") as f:
        f.write(data)


write("mycomp", "exact", bytes([1]) + struct.pack("<i", 16) + bytes(range(16)))
write("mycomp", "too-large", bytes([0]) + struct.pack("<i", 17) + bytes(range(16)))
write("mycomp", "negative", bytes([1]) + struct.pack("<i", -1) + b"abc")


def header(width, height, bits, size_image=None, colours=0):
    stride = (width * bits + 31) // 32 * 4
    if size_image is None:
        size_image = stride * abs(height)
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, size_image, 0, 0,
                       colours, 0)


def picture(width, height, bits):
    stride = (width * bits + 31) // 32 * 4
    return bytes((x * 7 + y * 13) & 0xFF for y in range(abs(height)) for x in range(stride))


grey = b"".join(bytes([i, i, i, 0]) for i in range(256))
write("zevsave", "jpeg24", bytes([13, 10]) + header(16, 12, 24) + picture(16, 12, 24))
write("zevsave", "gif8", bytes([4, 0]) + header(9, 7, 8, colours=256) + grey + picture(9, 7, 8))
write("zevsave", "tiff4", bytes([9, 0]) + header(5, 3, 4, colours=16) + grey[:64] + picture(5, 3, 4))
write("zevsave", "fax1-topdown", bytes([10, 0]) + header(33, -4, 1, colours=2)
      + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + picture(33, 4, 1))
write("zevsave", "short-size", bytes([1, 0]) + header(8, 8, 24, size_image=10) + picture(8, 8, 24))
