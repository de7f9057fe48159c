#!/usr/bin/python3
"""The pane's floating windows and the Print key, out of process, as a user meets them.

A disc folder with the viewer and a study made here runs under Xvfb with openbox as
window manager: a 32 x 32 grey ramp (series 1, in one grid) and a 1 x 1 image (series 2,
in the other grid). xdotool drives
the mouse and the keys; the screen is taken with ImageMagick's import, the window tree
listed with xwininfo and the clipboard read with xclip. The checks start once the load
has ended with both images shown and the image list stays closed; each pane is
measured around its fitted image, and every wait for a window is bounded.

- Shift + drag on the ramp maps the magnifier: a square window of a third of the pane's
  smaller side, centred on the pointer, showing the screen around the pointer twice as
  large (the screen before the drag is the oracle); at the image's corners it still
  shows image pixels only. Over the 1 x 1 image no magnifier is mapped.
- Ctrl + drag maps the probe: a light yellow window with dark text below and right of
  the pointer.
- Print on the ramp's pane puts the rendered image on the clipboard: 32 x 32 grey pixels
  equal to the ramp through the file's window, none of the overlay texts the pane shows;
  on the 1 x 1 image's pane, that one pixel.
The program must then end with status 0 when its main window is closed, with no
sanitizer report. Screenshots and trees go to the output folder.

openbox runs with the system's configuration less its Print binding: Debian's runs a
screenshot tool on Print, and the window manager's key grab takes the key before any
program sees it.

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, openbox or X tools).

usage: pane_tools_under_x.py --disc FOLDER --out FOLDER
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_minute as fm  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 1024
TOOLS = ["xvfb-run", "Xvfb", "openbox", "xwininfo", "import", "convert", "xdotool", "xclip"]
MAIN_TITLE = "^Vistrel - "
IMAGE_LIST_TITLE = "Lista de imagens"
RAMP = 32
OPENBOX_RC = "/etc/xdg/openbox/rc.xml"
HINT_COLOUR = (255, 255, 224)  # 0xE0FFFF, as 0x00BBGGRR
EXIT_WAIT, SANITIZED_EXIT_WAIT = 5.0, 15.0
# bounds of the waits for the load, the image list and a floating window
LOAD_BOUND, HIDE_BOUND, WINDOW_BOUND = (bound * fm.TIME_FACTOR for bound in (120.0, 30.0, 10.0))
# a floating window that must not come is looked for this long
ABSENT_WAIT = 2.0

# xwininfo -tree: 0x1a00007 "Splash...": ("vistrel" "vistrel")  565x325+0+0  +357+349
TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*?\)\s+'
                       r'(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$')

MAKE_STUDIES = r'''
import os, sys
import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
out, ramp = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
def write(name, series, number, instance, pixels):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.10.9.%d.%d" % (number, instance)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"; ds.PatientName = "RAMPA^TESTE"; ds.PatientID = "R1"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.10.9.1"; ds.StudyDate = "20261224"; ds.StudyTime = "120000"
    ds.SeriesInstanceUID = series; ds.SeriesNumber = number; ds.InstanceNumber = instance
    ds.Rows, ds.Columns = pixels.shape
    ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 8; ds.BitsStored = 8; ds.HighBit = 7; ds.PixelRepresentation = 0
    ds.WindowCenter = 128; ds.WindowWidth = 256
    ds.PixelData = pixels.astype(np.uint8).tobytes()
    ds.is_little_endian = True; ds.is_implicit_VR = False
    ds.save_as(os.path.join(out, name), write_like_original=False)
y, x = np.mgrid[0:ramp, 0:ramp]
write("RAMP.DCM", "1.2.826.0.1.3680043.10.9.2", 1, 1, 16 + 3 * (x + y))
write("ONE.DCM", "1.2.826.0.1.3680043.10.9.3", 2, 1, np.array([[240]]))
'''


class Window:
    def __init__(self, wid, name, w, h, x, y):
        self.id, self.name, self.w, self.h, self.x, self.y = wid, name, w, h, x, y

    def contains(self, x, y):
        return self.x <= x < self.x + self.w and self.y <= y < self.y + self.h

    def __repr__(self):
        return '%s "%s" %dx%d+%d+%d' % (self.id, self.name, self.w, self.h, self.x, self.y)


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def mapped_windows():
    """The viewable top-level windows of the tree, with their screen places."""
    windows = []
    for line in run(["xwininfo", "-root", "-tree"]).stdout.splitlines():
        m = TREE_LINE.match(line)
        if not m:
            continue
        wid, name, w, h, x, y = m.groups()
        if int(w) > 1 and int(h) > 1 and "IsViewable" in run(["xwininfo", "-id", wid]).stdout:
            windows.append(Window(wid, name or "", int(w), int(h), int(x), int(y)))
    return windows


class Screen:
    def __init__(self, out, tag):
        self.png = os.path.join(out, "shot-%s.png" % tag)
        run(["import", "-window", "root", self.png])
        self.data = subprocess.run(["convert", self.png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                                   check=True).stdout

    def at(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return tuple(self.data[i:i + 3])


def xdo(*args):
    run(["xdotool"] + [str(a) for a in args])


def drag(x, y, modifier):
    """Presses the left button with modifier held at (x, y), moves away and back; the
    button and the key stay down until release()."""
    xdo("mousemove", "--sync", x, y)
    time.sleep(0.3)
    xdo("keydown", modifier)
    xdo("mousedown", 1)
    for dx in (4, 8, 4, 0):
        xdo("mousemove", "--sync", x + dx, y + dx)
        time.sleep(0.1)


def wait_new_windows(before, bound):
    """The windows mapped since before, as soon as there is one, or none after bound
    seconds."""
    end = time.monotonic() + bound
    while True:
        shown = new_windows(before, mapped_windows())
        if shown or time.monotonic() > end:
            return shown
        time.sleep(0.1)


def release(modifier):
    xdo("mouseup", 1)
    xdo("keyup", modifier)
    time.sleep(0.3)


def new_windows(before, after):
    known = {w.id for w in before}
    return [w for w in after if w.id not in known]


def grey(p):
    return p[0] == p[1] == p[2]


def dark(p):
    return max(p) < 8


def ramp_pixel(p):
    """The ramp's grey levels (16 to 202, the file's window leaves them as they are)."""
    return grey(p) and 12 <= p[0] <= 206


def one_pixel(p):
    """The 1 x 1 image's grey (240)."""
    return grey(p) and 230 <= p[0] <= 248


def image_on_black(screen, wanted, area, least=48):
    """An image fitted into its pane, wherever the layout put the pane: the bounding box
    (left, top, right, bottom) of the pixels that wanted() takes in runs of at least least
    along a row or a column with the pane's black background at both ends; None when
    there is none."""
    x0, y0, x1, y1 = area
    box = []

    def scan(points):
        start, before = None, False
        for k, (x, y) in enumerate(points):
            p = screen.at(x, y)
            if wanted(p):
                if start is None:
                    start = k if before else -1
            else:
                if start is not None and start >= 0 and k - start >= least and dark(p):
                    box.extend([points[start], points[k - 1]])
                start = None
            before = dark(p)

    for y in range(y0, y1, 3):
        scan([(x, y) for x in range(x0, x1)])
    for x in range(x0, x1, 3):
        scan([(x, y) for y in range(y0, y1)])
    if not box:
        return None
    return (min(x for x, _ in box), min(y for _, y in box), max(x for x, _ in box), max(y for _, y in box))


def measure_pane(screen, rect):
    """The pane around a fitted image: the image is centred, so the black above it (along
    its middle column) and beside it (along its middle row) is as wide on the far side."""
    left, top, right, bottom = rect
    cx, cy = (left + right) // 2, (top + bottom) // 2
    above = 0
    while top - above - 1 >= 0 and dark(screen.at(cx, top - above - 1)):
        above += 1
    beside = 0
    while left - beside - 1 >= 0 and dark(screen.at(left - beside - 1, cy)):
        beside += 1
    return {"x": left - beside, "y": top - above, "w": right - left + 1 + 2 * beside,
            "h": bottom - top + 1 + 2 * above, "ramp": rect}


def check_magnifier(out, failures, pane, before_windows):
    """Shift + drag at the ramp's middle and near two of its corners."""
    left, top, right, bottom = pane["ramp"]
    side = min(pane["w"], pane["h"]) // 3
    # a screen point shows bitmap pixel 0 < b < size only: one and a half pixels in
    inset = (right - left + 1) * 3 // (2 * RAMP)
    points = [("middle", (left + right) // 2, (top + bottom) // 2),
              ("top left corner", left + inset, top + inset),
              ("bottom right corner", right - inset, bottom - inset)]
    before = Screen(out, "before-magnifier")
    for name, x, y in points:
        drag(x, y, "shift")
        shown = wait_new_windows(before_windows, WINDOW_BOUND)
        # its picture follows its mapping
        time.sleep(0.3)
        screen = Screen(out, "magnifier-" + name.replace(" ", "-"))
        release("shift")
        if len(shown) != 1:
            failures.append("magnifier at the %s: %d new windows mapped (%s)" % (name, len(shown), shown))
            continue
        w = shown[0]
        if abs(w.w - side) > 2 or abs(w.h - side) > 2:
            failures.append("magnifier at the %s: %dx%d, not %d square" % (name, w.w, w.h, side))
        cx, cy = w.x + w.w // 2, w.y + w.h // 2
        if abs(cx - x) > 2 or abs(cy - y) > 2:
            failures.append("magnifier at the %s: centred at %d,%d, not at the pointer %d,%d" % (name, cx, cy, x, y))
        # inside its edge and below the zoom text
        inner = [(u, v) for v in range(w.y + 24, w.y + w.h - 4, 3) for u in range(w.x + 4, w.x + w.w - 4, 3)]
        inner = [(u, v) for u, v in inner if 0 <= u < SCREEN_W and 0 <= v < SCREEN_H]
        background = sum(1 for u, v in inner if max(screen.at(u, v)) < 8)
        if background:
            failures.append("magnifier at the %s: %d of %d pixels are the pane's background" % (name, background, len(inner)))
        if name != "middle":
            continue
        # twice as large as the screen under it: the ramp's grey level climbs half as fast
        # along the magnifier's middle row (its patch is a whole number of bitmap pixels
        # about the pointer's, so the scale is near twice, and the middle within a pixel)
        def slope(shot, x0, x1, row):
            xs = list(range(x0, x1))
            ys = [shot.at(u, row)[0] for u in xs]
            mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
            return sum((a - mx) * (b - my) for a, b in zip(xs, ys)) / sum((a - mx) ** 2 for a in xs)
        shown_slope = slope(screen, w.x + 8, w.x + w.w - 8, cy)
        screen_slope = slope(before, x - w.w // 4, x + w.w // 4, y)
        ratio = shown_slope / screen_slope if screen_slope else 0
        if not 0.4 <= ratio <= 0.6:
            failures.append("magnifier: the ramp climbs %.3f a pixel in it, %.3f on the pane (ratio %.2f, not 1/2)"
                            % (shown_slope, screen_slope, ratio))
        # within a bitmap pixel on each axis: 3 grey levels each
        middle, under = screen.at(cx, cy)[0], before.at(x, y)[0]
        if abs(middle - under) > 2 * 3 + 1:
            failures.append("magnifier: %d in its middle, %d under the pointer" % (middle, under))


def check_probe(out, failures, pane, before_windows):
    left, top, right, bottom = pane["ramp"]
    x, y = (left + right) // 2, (top + bottom) // 2
    drag(x, y, "ctrl")
    shown = wait_new_windows(before_windows, WINDOW_BOUND)
    time.sleep(0.3)
    screen = Screen(out, "probe")
    release("ctrl")
    if len(shown) != 1:
        failures.append("probe: %d new windows mapped (%s)" % (len(shown), shown))
        return
    w = shown[0]
    if (w.x, w.y) != (x + 8, y + 16):
        failures.append("probe at %d,%d, not 8 right of and 16 below the pointer %d,%d" % (w.x, w.y, x, y))
    pixels = [screen.at(u, v) for v in range(w.y + 2, w.y + w.h - 2) for u in range(w.x + 2, w.x + w.w - 2)]
    face = sum(1 for p in pixels if all(abs(a - b) <= 3 for a, b in zip(p, HINT_COLOUR)))
    dark = sum(1 for p in pixels if max(p) < 100)
    if face < 0.5 * len(pixels) or dark < 10:
        failures.append("probe: %d face and %d text pixels of %d" % (face, dark, len(pixels)))


def clipboard_png(path, seconds=5):
    """Waits until the clipboard holds a PNG picture (a loaded machine may take its time
    to answer the key) and writes it to path."""
    deadline = time.monotonic() + seconds
    while True:
        got = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        if got.returncode == 0 and got.stdout.startswith(b"\x89PNG\r\n\x1a\n"):
            with open(path, "wb") as f:
                f.write(got.stdout)
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def own_clipboard(text):
    """Puts text on the clipboard and waits until it reads back: xclip takes the selection
    in a child it forks, which may come after a picture copied meanwhile."""
    subprocess.run(["xclip", "-selection", "clipboard"], input=text, check=True)
    end = time.monotonic() + WINDOW_BOUND
    while time.monotonic() < end:
        got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        if got.returncode == 0 and got.stdout == text:
            return True
        time.sleep(0.1)
    return False


def print_key(out, failures, name, x, y, expected):
    """Print on the pane at (x, y); expected(column, row) is each pixel's grey level, the
    clipboard picture's size that of the image."""
    xdo("mousemove", "--sync", x, y)
    xdo("click", 1)
    time.sleep(0.3)
    Screen(out, "print-" + name)
    if not own_clipboard(b"antes"):
        failures.append("Print on the %s: xclip did not take the clipboard within %.0f s" % (name, WINDOW_BOUND))
        return
    xdo("key", "Print")
    time.sleep(0.5)
    copy = os.path.join(out, "clipboard-%s.png" % name)
    if not clipboard_png(copy, WINDOW_BOUND):
        held = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).stdout
        failures.append("Print on the %s: no picture on the clipboard within %.0f s; it offers %r"
                        % (name, WINDOW_BOUND, held[:200]))
        return
    w, h = expected.size
    size = run(["identify", "-format", "%w %h", copy]).stdout.split()
    if size != [str(w), str(h)]:
        failures.append("Print on the %s: the clipboard holds %s, not the %d x %d image" % (name, size, w, h))
        return
    data = subprocess.run(["convert", copy, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    wrong = 0
    for row in range(h):
        for column in range(w):
            i = (row * w + column) * 3
            p = tuple(data[i:i + 3])
            wrong += not (grey(p) and abs(p[0] - expected.grey(column, row)) <= 1)
    if wrong:
        failures.append("Print on the %s: %d of %d clipboard pixels are not the image" % (name, wrong, w * h))


class Expected:
    def __init__(self, size, grey):
        self.size, self.grey = size, grey


def check_print(out, failures, ramp_pane, one_pane):
    left, top, right, bottom = ramp_pane["ramp"]
    print_key(out, failures, "ramp", (left + right) // 2, (top + bottom) // 2,
              Expected((RAMP, RAMP), lambda x, y: 16 + 3 * (x + y)))
    print_key(out, failures, "1 x 1 image", one_pane["x"] + one_pane["w"] // 2, one_pane["y"] + one_pane["h"] // 2,
              Expected((1, 1), lambda x, y: 240))


def check_one_pixel(failures, pane):
    """Shift + drag over the 1 x 1 image maps no magnifier."""
    x, y = pane["x"] + pane["w"] // 2, pane["y"] + pane["h"] // 2
    xdo("mousemove", "--sync", x, y)
    xdo("click", 1)
    time.sleep(0.3)
    before = mapped_windows()
    drag(x, y, "shift")
    shown = wait_new_windows(before, ABSENT_WAIT)
    release("shift")
    if shown:
        failures.append("magnifier over the 1 x 1 image: %s mapped" % shown)


def wait_loaded(out, main_id, failures):
    """Waits until the load has ended ("Carregamento OK": the count pane has lost its
    loading colour) with both images on the screen; their panes, measured, or None."""
    end = time.monotonic() + LOAD_BOUND
    seen = "no main window"
    while time.monotonic() < end:
        windows = mapped_windows()
        main = [w for w in windows if re.match(MAIN_TITLE, w.name)]
        if main:
            m = main[0]
            screen = Screen(out, "start")
            area = (max(0, m.x), max(0, m.y), min(SCREEN_W, m.x + m.w), min(SCREEN_H, m.y + m.h))
            loading = fm.count_pane_loading(screen.png, m)
            ramp = image_on_black(screen, ramp_pixel, area)
            one = image_on_black(screen, one_pixel, area)
            if not loading and ramp and one:
                return measure_pane(screen, ramp), measure_pane(screen, one)
            seen = "count pane %s, ramp %s, 1 x 1 image %s" % ("loading" if loading else "idle", ramp, one)
        time.sleep(0.5)
    failures.append("waited %.0f s for the load's end with both images shown; saw %s" % (LOAD_BOUND, seen))
    return None


def hide_image_list(failures):
    """Closes the image list until it stays hidden (the viewer shows it again for every
    study tab it adds); minimised, the window manager would take its main window along."""
    end = time.monotonic() + HIDE_BOUND
    hidden = 0
    while time.monotonic() < end:
        shown = run(["xdotool", "search", "--onlyvisible", "--name", IMAGE_LIST_TITLE]).stdout.split()
        if shown:
            hidden = 0
            for wid in shown:
                xdo("windowactivate", "--sync", wid)
                xdo("key", "--clearmodifiers", "alt+F4")
        else:
            hidden += 1
            if hidden >= 3:
                return True
        time.sleep(0.2)
    failures.append("the image list still showed after %.0f s of closing it" % HIDE_BOUND)
    return False


def wait_for(title, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = run(["xdotool", "search", "--onlyvisible", "--name", title]).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def openbox_config(work):
    """The system's openbox configuration without its Print key binding."""
    path = os.path.join(work, "rc.xml")
    with open(OPENBOX_RC) as f:
        text = f.read()
    text = re.sub(r'<keybind key="Print">.*?</keybind>', "", text, flags=re.S)
    with open(path, "w") as f:
        f.write(text)
    return path


def sanitized(program):
    return "libasan" in run(["ldd", program]).stdout


def inner(args):
    out, work = os.path.abspath(args.out), args.work
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    failures = []
    program = os.path.join(work, "disc", "vistrel")
    wm_log = open(os.path.join(out, "openbox.log"), "w")
    wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", openbox_config(work)], env=env,
                          stdout=wm_log, stderr=subprocess.STDOUT)
    log_path = os.path.join(out, "viewer.log")
    try:
        end = time.monotonic() + 10
        while "window id" not in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout:
            if time.monotonic() > end or wm.poll() is not None:
                print("openbox did not start", file=sys.stderr)
                return 1
            time.sleep(0.1)
        with open(log_path, "w") as log:
            viewer = subprocess.Popen([program], cwd=env["HOME"], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                main_id = wait_for(MAIN_TITLE, 60)
                if not main_id:
                    failures.append("no main window within 60 s")
                    return 1
                # the image list out of the grids' way, once the load has added its tabs;
                # each series goes to the first free grid as it arrives
                if not wait_loaded(out, main_id, failures) or not hide_image_list(failures):
                    return 1
                measured = wait_loaded(out, main_id, failures)
                if not measured:
                    return 1
                ramp, other = measured
                windows = mapped_windows()
                check_magnifier(out, failures, ramp, windows)
                check_probe(out, failures, ramp, windows)
                check_one_pixel(failures, other)
                check_print(out, failures, ramp, other)
                if viewer.poll() is None:
                    xdo("windowactivate", "--sync", main_id)
                    xdo("key", "--clearmodifiers", "alt+F4")
                    try:
                        status = viewer.wait(timeout=SANITIZED_EXIT_WAIT if sanitized(program) else EXIT_WAIT)
                        if status != 0:
                            failures.append("the viewer ended with status %d" % status)
                    except subprocess.TimeoutExpired:
                        failures.append("the viewer still runs after its main window was closed")
            finally:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()
        with open(log_path, errors="replace") as f:
            for line in f:
                if "runtime error:" in line or "ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line:
                    failures.append(line.strip())
                    break
    finally:
        wm.terminate()
        try:
            wm.wait(timeout=5)
        except subprocess.TimeoutExpired:
            wm.kill()
            wm.wait()
        wm_log.close()
        for f in failures:
            print("FAIL: " + f, file=sys.stderr)
        print("screenshots in " + out)
    return 1 if failures else 0


def make_disc(disc, work):
    """The viewer, its font and colour tables (hard links) and the studies of this test."""
    target = os.path.join(work, "disc")
    os.makedirs(target)
    for name in os.listdir(disc):
        path = os.path.join(disc, name)
        if os.path.isfile(path):
            os.link(path, os.path.join(target, name))
    studies = os.path.join(target, "ESTUDOS", "RAMPA")
    subprocess.run([sys.executable, "-c", MAKE_STUDIES, studies, str(RAMP)], check=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--disc", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--work", help=argparse.SUPPRESS)
    args = parser.parse_args(argv[1:])
    args.disc, args.out = os.path.abspath(args.disc), os.path.abspath(args.out)
    if args.inner:
        return inner(args)

    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing or not os.path.isfile(OPENBOX_RC):
        print("skipped: missing " + ", ".join(missing or [OPENBOX_RC]))
        return 77
    if not os.path.isfile(os.path.join(args.disc, "vistrel")):
        print("no viewer in the disc folder " + args.disc, file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vistrel-pane-tools-%d-" % os.getpid())
    try:
        make_disc(args.disc, work)
        env = dict(os.environ)
        home = os.path.join(work, "home")
        env["HOME"] = home
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
            env[var] = os.path.join(work, sub)
        for path in [home] + [env[v] for v in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                "XDG_STATE_HOME", "XDG_RUNTIME_DIR")]:
            os.makedirs(path, mode=0o700, exist_ok=True)
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(var, None)
        server = "-screen 0 %dx%dx24 -nolisten tcp" % (SCREEN_W, SCREEN_H)
        cmd = ["xvfb-run", "-a", "-e", os.path.join(args.out, "xvfb.log"), "-s", server,
               sys.executable, os.path.abspath(argv[0]), "--inner", "--disc", args.disc, "--out", args.out,
               "--work", work]
        return subprocess.run(cmd, env=env, cwd=home).returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
