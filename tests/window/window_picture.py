#!/usr/bin/env python3
"""What an X11 window shows, read straight from the server, and waits on it.

    window_picture.py hash WINDOW                        a checksum of the picture now
    window_picture.py changed WINDOW CHECKSUM SECONDS     until the picture differs from CHECKSUM
    window_picture.py settled WINDOW SECONDS             until the picture has held still for a second
                                                         (times the patience);
                                                         prints its checksum
    window_picture.py shows WINDOW R G B SHARE SECONDS   until more than SHARE of the pixels have that colour
    window_picture.py hides WINDOW R G B SHARE SECONDS   until no more than SHARE of them have it
    window_picture.py flashes WINDOW R G B SECONDS       a run of 16 pixels of that colour at some moment
    window_picture.py pixel WINDOW X Y                   the colour at a point, as srgb(R,G,B)

A wait exits 0 on its event and 1 at its deadline, saying on standard error what it waited for. Its
SECONDS are a quiet machine's figure: each is multiplied by HARBORLITE_TEST_PATIENCE, the one setting
a slower machine raises. One process holds the connection and grabs the
window as often as a wait needs: a screenshot program started for every look cost more than the window
it watched, and on a loaded machine its start alone could outlast what it was meant to catch (a toast)."""
import ctypes
import ctypes.util
import hashlib
import os
import sys
import time

PATIENCE = int(os.environ.get("HARBORLITE_TEST_PATIENCE", "1"))

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
ALL_PLANES = (1 << 64) - 1
Z_PIXMAP = 2


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("pad", ctypes.c_char * 256)]


class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


# A window that goes away between two looks is an X error; the default handler would end the process.
# The look fails instead, and the wait tries again until its deadline.
@ERROR_HANDLER
def ignore_error(_display, _event):
    return 0


x11.XSetErrorHandler(ignore_error)
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")


class Picture:
    """One look: each pixel as blue, green, red and a zero byte, row after row."""

    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def checksum(self):
        return hashlib.md5(self.data).hexdigest()

    def share(self, colour):
        return self.data.count(colour) / max(1, self.width * self.height)

    def has_run(self, colour):
        return self.data.find(colour * 16) >= 0

    def pixel(self, x, y):
        at = (y * self.width + x) * 4
        blue, green, red = self.data[at], self.data[at + 1], self.data[at + 2]
        return f"srgb({red},{green},{blue})"


def look(window):
    attributes = WindowAttributes()
    if not x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
        return None
    image = x11.XGetImage(display, window, 0, 0, attributes.width, attributes.height, ALL_PLANES, Z_PIXMAP)
    if not image:
        return None
    try:
        header = Image.from_address(image)
        if header.bits_per_pixel != 32 or header.byte_order != 0:
            sys.exit(f"unexpected picture format: {header.bits_per_pixel} bits a pixel, byte order {header.byte_order}")
        row = header.width * 4
        raw = ctypes.string_at(header.data, header.bytes_per_line * header.height)
        rows = raw if header.bytes_per_line == row else b"".join(
            raw[y * header.bytes_per_line:y * header.bytes_per_line + row] for y in range(header.height))
        data = bytearray(rows)
        # The fourth byte of a pixel is padding whose value the server chooses.
        data[3::4] = bytes(len(data) // 4)
        return Picture(data, header.width, header.height)
    finally:
        x11.XFree(ctypes.c_void_p.from_address(image + Image.data.offset))
        x11.XFree(image)


# A pixel's four bytes. The searches over the picture's bytes rely on the zero padding byte: with no
# zero in the colour itself, a match can only start where a pixel does.
def colour_bytes(red, green, blue):
    if 0 in (int(red), int(green), int(blue)):
        sys.exit("a colour to look for needs no component of 0")
    return bytes([int(blue), int(green), int(red), 0])


# until(SECONDS, PAUSE, TEST): looks at the window until TEST holds for a look, at most SECONDS long,
# and gives that look (None at the deadline). A deadline, not a count of looks: on a loaded machine
# each look takes longer.
def until(window, seconds, pause, test):
    seconds *= PATIENCE
    end = time.monotonic() + seconds
    while True:
        picture = look(window)
        if picture is not None and test(picture):
            return picture
        if time.monotonic() >= end:
            print(f"gave up after {seconds:g} s waiting for: window_picture.py {' '.join(sys.argv[1:])} (a slower machine "
                  f"passes with a larger HARBORLITE_TEST_PATIENCE, now {PATIENCE}, read when the tree is configured)",
                  file=sys.stderr)
            return None
        time.sleep(pause)


# The first look after the picture has stayed the same for a second (three equal looks in a row), a
# second for each step of patience: on a slower machine an answer keeps the picture still for longer
# before it redraws.
def settled(window, seconds):
    last, same = None, 0

    def held_still(picture):
        nonlocal last, same
        now = picture.checksum()
        same = same + 1 if now == last else 0
        last = now
        return same >= 2 * PATIENCE

    return until(window, seconds, 0.5, held_still)


def main(argv):
    command, window = argv[1], int(argv[2], 0)
    if command == "hash":
        picture = look(window)
        if picture is None:
            return 1
        print(picture.checksum())
        return 0
    if command == "changed":
        before, seconds = argv[3], float(argv[4])
        return 0 if until(window, seconds, 0.1, lambda picture: picture.checksum() != before) else 1
    if command == "settled":
        picture = settled(window, float(argv[3]))
        if picture is None:
            return 1
        print(picture.checksum())
        return 0
    if command in ("shows", "hides"):
        colour, share, seconds = colour_bytes(*argv[3:6]), float(argv[6]), float(argv[7])
        wanted = command == "shows"
        return 0 if until(window, seconds, 0.2, lambda picture: (picture.share(colour) > share) == wanted) else 1
    if command == "flashes":
        colour, seconds = colour_bytes(*argv[3:6]), float(argv[6])
        return 0 if until(window, seconds, 0.05, lambda picture: picture.has_run(colour)) else 1
    if command == "pixel":
        picture = look(window)
        if picture is None:
            return 1
        x, y = int(argv[3]), int(argv[4])
        if not (0 <= x < picture.width and 0 <= y < picture.height):
            sys.exit(f"({x}, {y}) is outside the {picture.width}x{picture.height} window")
        print(picture.pixel(x, y))
        return 0
    sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
