#!/usr/bin/env python3
"""Writes what an X window shows as a PNG file, through libX11 alone:
    xshot.py WINDOW_ID OUT.png [X Y W H]     (DISPLAY names the display)
X Y W H keeps that rectangle of the window only; WINDOW_ID "root" is the
whole screen.
Used for pictures of the real client in the test desktop (tests/e2e/rig.sh)."""

import ctypes
import ctypes.util
import struct
import sys
import zlib


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def grab(window, rect=None):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise SystemExit("xshot: cannot open the display")
    if window is None:
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        window = x11.XDefaultRootWindow(dpy)
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    w, h, bw, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(w), ctypes.byref(h), ctypes.byref(bw), ctypes.byref(depth)):
        raise SystemExit("xshot: no such window")
    left, top, width, height = rect or (0, 0, w.value, h.value)
    if left < 0 or top < 0 or width <= 0 or height <= 0 or left + width > w.value or top + height > h.value:
        raise SystemExit("xshot: the rectangle is not inside the window (%dx%d)" % (w.value, h.value))
    img = x11.XGetImage(dpy, window, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        raise SystemExit("xshot: the window's picture cannot be read")
    im = img.contents
    if im.bits_per_pixel != 32:
        raise SystemExit("xshot: %d bits per pixel is not handled" % im.bits_per_pixel)
    raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    shift = lambda mask: (mask & -mask).bit_length() - 1
    rs, gs, bs = shift(im.red_mask), shift(im.green_mask), shift(im.blue_mask)
    rows = []
    for row in range(im.height):
        line = raw[row * im.bytes_per_line: row * im.bytes_per_line + im.width * 4]
        px = struct.unpack("<%dI" % im.width, line)
        out = bytearray(b"\0")  # filter: none
        for p in px:
            out += bytes(((p >> rs) & 255, (p >> gs) & 255, (p >> bs) & 255))
        rows.append(bytes(out))
    return im.width, im.height, b"".join(rows)


def png(width, height, data):
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 7):
        raise SystemExit("usage: xshot.py WINDOW_ID|root OUT.png [X Y W H]")
    window = None if sys.argv[1] == "root" else int(sys.argv[1], 0)
    w, h, data = grab(window, tuple(int(v) for v in sys.argv[3:]) or None)
    with open(sys.argv[2], "wb") as f:
        f.write(png(w, h, data))
