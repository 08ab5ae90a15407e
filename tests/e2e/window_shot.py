#!/usr/bin/env python3
"""Pictures of a window on the X server, for the end-to-end tests.

window_shot.py ID OUT.png [RRGGBB...]: writes the window's client area as a
PNG and prints, for each colour given, how many of its pixels have that
colour (within 8 per channel), one count a line.
window_shot.py ID OUT.png --at RRGGBB: prints "X Y", the middle of the
leftmost column of pixels of that colour, or nothing when there are none.
"""
import ctypes
import struct
import sys
import zlib

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("pad", ctypes.c_long * 32)]


class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

display = x.XOpenDisplay(None)
window = int(sys.argv[1])
attributes = Attributes()
if not display or not x.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
    sys.exit("window_shot: no such window")
w, h = attributes.width, attributes.height
image = x.XGetImage(display, window, 0, 0, w, h, (1 << 32) - 1, 2)
if not image or image.contents.bits_per_pixel != 32:
    sys.exit("window_shot: cannot read the window's pixels")
stride = image.contents.bytes_per_line
data = ctypes.string_at(image.contents.data, stride * h)
rows = []
pixels = []
for y in range(h):
    line = data[y * stride:y * stride + 4 * w]
    rgb = bytearray()
    for i in range(0, 4 * w, 4):
        b, g, r = line[i], line[i + 1], line[i + 2]
        rgb += bytes((r, g, b))
        pixels.append((r, g, b))
    rows.append(b"\0" + bytes(rgb))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
              chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def near(p, want):
    return all(abs(p[k] - want[k]) <= 8 for k in range(3))


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


if sys.argv[3:4] == ["--at"]:
    want = rgb(sys.argv[4])
    for column in range(w):
        ys = [y for y in range(h) if near(pixels[y * w + column], want)]
        if ys:
            print(column + 1, (ys[0] + ys[-1]) // 2)
            break
    sys.exit(0)
for colour in sys.argv[3:]:
    want = rgb(colour)
    print(sum(1 for p in pixels if near(p, want)))
