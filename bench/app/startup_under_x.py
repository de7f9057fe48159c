#!/usr/bin/python3
"""Seconds from the viewer's process start to "Carregamento OK" under Xvfb, less the splash.

The disc folder's viewer runs under Xvfb with openbox (as the smoke tests run it), from a
copy of the disc folder (hard links) whose ESTUDOS holds only make_series.py's phantom
series of SLICES 512 x 512 slices. The windows are looked for every few milliseconds
(xdotool) and, once the main window shows, the bottom rows of its status bar are read
from the screen (XGetImage through libX11) until the count pane leaves its loading
colour. The figure is that moment since the process started, less the splash's 5 s, the
median of RUNS runs; the moments the splash and the main window first showed are printed
beside it. The library's read-only load of the same series is app_main_load_bench's
vistrel:bare_loader/ct_600x512.

usage: startup_under_x.py --disc build/disc --out FOLDER   (SLICES and RUNS from the
environment, 600 and 3 by default)
"""
import ctypes
import ctypes.util
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "app", "smoke"))
import first_minute as fm  # noqa: E402

SPLASH_S = 5.0
BOUND_S = 300.0
# the count pane's loading colour as the screen holds it (B, G, R of 32-bit pixels)
LOADING_BGR = bytes([159, 200, 240])
STATUS_ROWS = 24


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """Rectangles of the root window, read straight from the X server."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display " + display)
        self.root = self.x.XDefaultRootWindow(self.display)

    def count(self, x, y, w, h, bgr):
        """Pixels of exactly that colour in the rectangle (32-bit ZPixmap)."""
        image = self.x.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not image:
            return 0
        im = image.contents
        data = ctypes.string_at(im.data, im.bytes_per_line * h)
        im.destroy_image(image)
        return data.count(bgr)

    def close(self):
        self.x.XCloseDisplay(self.display)


def phantom_disc(disc, work, slices):
    target = os.path.join(work, "disc-%d" % slices)
    shutil.copytree(disc, target, copy_function=os.link, ignore=shutil.ignore_patterns("ESTUDOS"))
    series = os.path.join(target, "ESTUDOS", "PHANTOM")
    maker = os.path.join(HERE, "..", "..", "tools", "series", "make_series.py")
    subprocess.run([sys.executable, maker, series, str(slices), "512", "--seed", "7"], check=True,
                   stdout=subprocess.DEVNULL)
    return target


def visible(title_pattern):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True).stdout.split()
    return [w for w in found if w.isdigit()]


def geometry(wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])
    except (KeyError, ValueError):
        return None


def wait_for(t0, what):
    while time.monotonic() - t0 < BOUND_S:
        found = what()
        if found:
            return found, time.monotonic() - t0
        time.sleep(0.002)
    return None, None


def one_run(program, env, out, screen, failures):
    """Seconds from the start to the first read of the status bar without the loading
    colour, after one with it."""
    with open(os.path.join(out, "viewer-startup.log"), "w") as log:
        t0 = time.monotonic()
        viewer = fm.start_viewer(program, env, log)
        try:
            _, splash = wait_for(t0, lambda: visible("^Splash\\.\\.\\.$"))
            found, shown = wait_for(t0, lambda: visible("^Vistrel - "))
            if not found:
                failures.append("no main window within %.0f s" % BOUND_S)
                return None
            # the frame placed and maximised: the status bar at the bottom of the screen
            place, _ = wait_for(t0, lambda: (lambda g: g if g and g[2] > fm.SCREEN_W // 2 else None)(geometry(found[0])))
            if not place:
                failures.append("the main window was never placed")
                return None
            x, y, w, h = place
            x0, y0 = max(0, x), max(0, y + h - STATUS_ROWS)
            x1, y1 = min(fm.SCREEN_W, x + w), min(fm.SCREEN_H, y + h)
            loading = None
            while time.monotonic() - t0 < BOUND_S:
                lit = screen.count(x0, y0, x1 - x0, y1 - y0, LOADING_BGR) >= 200
                at = time.monotonic() - t0
                if lit and loading is None:
                    loading = at
                elif not lit and loading is not None:
                    fm.run(["import", "-window", "root", os.path.join(out, "shot-loaded.png")])
                    print("splash seen at %.3f s, main window at %.3f s, loading colour at %.3f s, ended by %.3f s"
                          % (splash or -1, shown, loading, at))
                    return at
            failures.append("the load did not end within %.0f s" % BOUND_S)
            return None
        finally:
            if fm.close_main_window([], "startup"):
                try:
                    viewer.wait(timeout=fm.EXIT_WAIT)
                except subprocess.TimeoutExpired:
                    pass
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()


def inner(args):
    out = os.path.abspath(args.out)
    slices = int(os.environ.get("SLICES", "600"))
    runs = int(os.environ.get("RUNS", "3"))
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    failures = []
    figures = []

    def measure():
        disc = phantom_disc(args.disc, args.work, slices)
        screen = Screen(env["DISPLAY"])
        try:
            for _ in range(runs):
                seconds = one_run(os.path.join(disc, "vistrel"), env, out, screen, failures)
                if seconds is None:
                    return
                figures.append(seconds)
        finally:
            screen.close()

    status = fm.under_openbox(env, out, failures, measure)
    if figures:
        median = statistics.median(figures)
        print("startup to \"Carregamento OK\" under Xvfb, %d slices: %s s; median %.3f s, %.3f s less the splash"
              % (slices, ", ".join("%.3f" % f for f in figures), median, median - SPLASH_S))
    return status


if __name__ == "__main__":
    sys.exit(fm.smoke_main(sys.argv, __doc__, inner, "vistrel-startup-"))
