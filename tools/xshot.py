#!/usr/bin/env python3
"""Writes a PNG of one X window (or a rectangle of it) as the X server draws
it, through libX11 (no image tools needed):

    xshot.py WINDOW OUT.png [X Y WIDTH HEIGHT]

WINDOW is a window id (decimal or 0x…); DISPLAY names the server."""

import ctypes
import ctypes.util
import struct
import sys
import zlib


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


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
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(XWindowAttributes)]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise SystemExit("xshot: cannot open the display")
    attrs = XWindowAttributes()
    if not x11.XGetWindowAttributes(dpy, window, ctypes.byref(attrs)):
        raise SystemExit("xshot: no such window")
    x, y, w, h = rect or (0, 0, attrs.width, attrs.height)
    img = x11.XGetImage(dpy, window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        raise SystemExit("xshot: the window cannot be read")
    im = img.contents
    if im.bits_per_pixel != 32:
        raise SystemExit("xshot: only 24/32-bit visuals are supported")
    raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    rows = []
    for r in range(im.height):
        line = raw[r * im.bytes_per_line:r * im.bytes_per_line + im.width * 4]
        # BGRX in memory on little-endian servers → RGB.
        rgb = bytearray(im.width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(b"\x00" + bytes(rgb))
    return im.width, im.height, b"".join(rows)


def png(width, height, data):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
            + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (3, 7):
        raise SystemExit(__doc__)
    rect = tuple(int(v) for v in argv[3:7]) if len(argv) == 7 else None
    w, h, data = grab(int(argv[1], 0), rect)
    with open(argv[2], "wb") as f:
        f.write(png(w, h, data))


if __name__ == "__main__":
    main(sys.argv)
