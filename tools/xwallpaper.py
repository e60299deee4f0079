#!/usr/bin/env python3
"""Paints a desktop picture on the root window of an X display, through
libX11 alone, so that pictures of the transparent widget show it over a
desktop as a classroom computer has one (a pale sky over dark hills):
    xwallpaper.py        (DISPLAY names the display)
The picture stays after this program ends, and the compositor draws it too."""

import ctypes
import ctypes.util
import math
import sys


def picture(width, height):
    """BGRX rows: a sky from pale to blue, a sun glow, two ranges of hills."""
    sky_top, sky_low = (231, 238, 246), (150, 180, 212)
    far, near = (96, 124, 142), (52, 78, 92)
    sun_x, sun_y = width * 0.78, height * 0.18
    rows = bytearray()
    far_line = [height * (0.62 + 0.05 * math.sin(x / width * 5.1 + 0.7) + 0.02 * math.sin(x / width * 17.0))
                for x in range(width)]
    near_line = [height * (0.74 + 0.06 * math.sin(x / width * 3.3 + 2.1) + 0.015 * math.sin(x / width * 23.0 + 1.0))
                 for x in range(width)]
    for y in range(height):
        t = min(1.0, y / (height * 0.7))
        base = [a + (b - a) * t for a, b in zip(sky_top, sky_low)]
        row = bytearray(width * 4)
        for x in range(width):
            if y >= near_line[x]:
                shade = 1.0 - 0.25 * (y - near_line[x]) / height
                r, g, b = (c * shade for c in near)
            elif y >= far_line[x]:
                r, g, b = far
            else:
                glow = max(0.0, 1.0 - math.hypot(x - sun_x, (y - sun_y) * 1.4) / (height * 0.45)) ** 2
                r, g, b = (c + (255 - c) * glow * 0.6 for c in base)
            i = x * 4
            row[i], row[i + 1], row[i + 2] = int(b), int(g), int(r)
        rows += row
    return bytes(rows)


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    vp, ul, ui, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_int
    for name, res, args in (
        ("XOpenDisplay", vp, [ctypes.c_char_p]), ("XDefaultScreen", i, [vp]), ("XRootWindow", ul, [vp, i]),
        ("XDisplayWidth", i, [vp, i]), ("XDisplayHeight", i, [vp, i]), ("XDefaultDepth", i, [vp, i]),
        ("XDefaultVisual", vp, [vp, i]), ("XCreatePixmap", ul, [vp, ul, ui, ui, ui]),
        ("XCreateGC", vp, [vp, ul, ul, vp]),
        ("XCreateImage", vp, [vp, vp, ui, i, i, ctypes.c_char_p, ui, ui, i, i]),
        ("XPutImage", i, [vp, ul, vp, vp, i, i, i, i, ui, ui]), ("XInternAtom", ul, [vp, ctypes.c_char_p, i]),
        ("XChangeProperty", i, [vp, ul, ul, ul, i, i, ctypes.c_void_p, i]),
        ("XSetWindowBackgroundPixmap", i, [vp, ul, ul]), ("XClearWindow", i, [vp, ul]),
        ("XSetCloseDownMode", i, [vp, i]), ("XCloseDisplay", i, [vp]),
    ):
        fn = getattr(x11, name)
        fn.restype, fn.argtypes = res, args
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit("xwallpaper: cannot open the display")
    scr = x11.XDefaultScreen(dpy)
    root = x11.XRootWindow(dpy, scr)
    width, height, depth = x11.XDisplayWidth(dpy, scr), x11.XDisplayHeight(dpy, scr), x11.XDefaultDepth(dpy, scr)
    if depth not in (24, 32):
        sys.exit("xwallpaper: a depth of %d is not handled" % depth)
    data = ctypes.create_string_buffer(picture(width, height))
    pix = x11.XCreatePixmap(dpy, root, width, height, depth)
    gc = x11.XCreateGC(dpy, pix, 0, None)
    img = x11.XCreateImage(dpy, x11.XDefaultVisual(dpy, scr), depth, 2, 0, data, width, height, 32, 0)  # ZPixmap
    x11.XPutImage(dpy, pix, gc, img, 0, 0, 0, 0, width, height)
    # Where compositors and desktops look for the root picture.
    value = ul(pix)
    for atom in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
        x11.XChangeProperty(dpy, root, x11.XInternAtom(dpy, atom, 0), 20, 32, 0, ctypes.byref(value), 1)  # PIXMAP
    x11.XSetWindowBackgroundPixmap(dpy, root, pix)
    x11.XClearWindow(dpy, root)
    x11.XSetCloseDownMode(dpy, 1)  # RetainPermanent: the pixmap outlives this client
    x11.XCloseDisplay(dpy)


if __name__ == "__main__":
    main()
