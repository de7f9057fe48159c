#!/usr/bin/python3
"""The viewer's first minute, out of process, as a user sees it.

The disc folder's viewer runs under Xvfb with openbox as window manager, HOME and the
XDG folders in a temporary folder. At 1, 4, 7, 15, 30 and 60 s the screen is taken
(ImageMagick's import) and the window tree listed (xwininfo); the pictures and trees go
to the output folder. "Splash..." must show 565 x 325 centred at 1 and 4 s and be gone
by 7 s; from 15 s on the maximised main window and "Lista de imagens" show, the study
window's two grids (one in each half of the main window) and the image list's strip
hold pictures, and the image list's frame lies below the menu bar and the toolbar (the
first row of the study window's black). Then the main window is closed with Alt+F4 (openbox's close) and the
program must end with status 0 within a few seconds, with no sanitizer report. A second
run closes the main window as soon as it shows, while the loader still reads a disc of
many files.

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, openbox or X tools).

usage: first_minute.py --disc FOLDER --out FOLDER
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1280, 1024
MOMENTS = [1, 4, 7, 15, 30, 60]
SPLASH_TITLE = "Splash..."
SPLASH_W, SPLASH_H = 565, 325
IMAGE_LIST_TITLE = "Lista de imagens"
MAIN_TITLE = re.compile(r"^Vistrel - ")
EXIT_WAIT = 5.0
# a viewer built with AddressSanitizer checks for leaks and unmaps its shadow on the way out
SANITIZED_EXIT_WAIT = 15.0
# the tree's time factor (CTest sets it; the sanitized tree runs several times slower)
TIME_FACTOR = float(os.environ.get("VISTREL_TIME_FACTOR", "1"))
TOOLS = ["xvfb-run", "Xvfb", "openbox", "xwininfo", "xprop", "import", "convert", "xdotool"]

# xwininfo -tree: 0x1a00007 "Splash...": ("vistrel" "vistrel")  565x325+0+0  +357+349
TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*?\)\s+'
                       r'(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$')


class Window:
    def __init__(self, wid, name, w, h, x, y):
        self.id, self.name, self.w, self.h, self.x, self.y = wid, name, w, h, x, y
        self.viewable = False
        self.state = ""  # _NET_WM_STATE

    def __repr__(self):
        return '%s "%s" %dx%d+%d+%d' % (self.id, self.name, self.w, self.h, self.x, self.y)


def parse_tree(text):
    windows = []
    for line in text.splitlines():
        m = TREE_LINE.match(line)
        if m:
            wid, name, w, h, x, y = m.groups()
            windows.append(Window(wid, name or "", int(w), int(h), int(x), int(y)))
    return windows


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def mapped_named(windows, pattern):
    return [w for w in windows if w.viewable and pattern(w.name)]


def snapshot(out, tag):
    """The window tree (named windows with their map state) and the screen, now."""
    tree = run(["xwininfo", "-root", "-tree"]).stdout
    windows = parse_tree(tree)
    for w in windows:
        if w.name:
            w.viewable = "IsViewable" in run(["xwininfo", "-id", w.id]).stdout
        if w.viewable:
            w.state = run(["xprop", "-id", w.id, "_NET_WM_STATE"]).stdout.strip()
    run(["import", "-window", "root", os.path.join(out, "shot-%s.png" % tag)])
    with open(os.path.join(out, "tree-%s.txt" % tag), "w") as f:
        f.write(tree)
        f.write("\nviewable: %s\n" % ", ".join(repr(w) for w in windows if w.viewable))
    return windows


def pixels(png):
    """The screen's R, G, B bytes, row by row, through ImageMagick."""
    data = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return data


def classify(data, x0, y0, x1, y1, skip=()):
    """Shares of (pane black, image) pixels in [x0, x1) x [y0, y1), every second pixel, outside
    the rectangles of skip. Image pixels are coloured or greys darker than the windows' own
    light grey: what a rendered study shows, not the empty MDI area or a window's face."""
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(SCREEN_W, x1), min(SCREEN_H, y1)
    black = image = seen = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            if any(r.x <= x < r.x + r.w and r.y <= y < r.y + r.h for r in skip):
                continue
            i = (y * SCREEN_W + x) * 3
            r, g, b = data[i], data[i + 1], data[i + 2]
            hi, lo = max(r, g, b), min(r, g, b)
            seen += 1
            if hi <= 24:
                black += 1
            elif hi < 200 or hi - lo > 40:
                image += 1
    return (black / float(seen), image / float(seen)) if seen else (0.0, 0.0)


def shows_pictures(shares):
    # An empty grid area or an empty strip is the windows' light grey alone (image 0.000).
    return shares[1] >= 0.05


def start_viewer(program, env, log):
    return subprocess.Popen([program], cwd=env["HOME"], env=env, stdout=log, stderr=subprocess.STDOUT)


def close_main_window(failures, label):
    found = run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel - "]).stdout.split()
    if not found:
        failures.append("%s: no main window to close" % label)
        return False
    wid = found[0]
    run(["xdotool", "windowactivate", "--sync", wid])
    run(["xdotool", "key", "--clearmodifiers", "alt+F4"])
    return True


def check_log(path, failures, label):
    """Sanitizer reports in the viewer's output fail the run even when it ends with 0."""
    with open(path, errors="replace") as f:
        for line in f:
            if "runtime error:" in line or "ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line:
                failures.append("%s: %s" % (label, line.strip()))
                return


def wait_exit(proc, failures, label):
    try:
        status = proc.wait(timeout=EXIT_WAIT)
    except subprocess.TimeoutExpired:
        failures.append("%s: still running %.0f s after its main window was closed" % (label, EXIT_WAIT))
        proc.kill()
        proc.wait()
        return
    if status != 0:
        failures.append("%s: ended with status %d" % (label, status))


def check_first_minute(out, trees, failures):
    for moment in (1, 4):
        splash = mapped_named(trees[moment], lambda n: n == SPLASH_TITLE)
        if not splash:
            failures.append("%d s: no %r window" % (moment, SPLASH_TITLE))
            continue
        s = splash[0]
        if (s.w, s.h) != (SPLASH_W, SPLASH_H):
            failures.append("%d s: splash is %dx%d" % (moment, s.w, s.h))
        cx, cy = (SCREEN_W - SPLASH_W) / 2.0, (SCREEN_H - SPLASH_H) / 2.0
        if abs(s.x - cx) > 2 or abs(s.y - cy) > 2:
            failures.append("%d s: splash at %d,%d, not centred (%.1f,%.1f)" % (moment, s.x, s.y, cx, cy))
    for moment in MOMENTS[2:]:
        if mapped_named(trees[moment], lambda n: n == SPLASH_TITLE):
            failures.append("%d s: the splash is still shown" % moment)

    for moment in MOMENTS[3:]:
        tree = trees[moment]
        main = mapped_named(tree, lambda n: MAIN_TITLE.match(n) is not None)
        if not main:
            failures.append("%d s: no main window" % moment)
            continue
        state = main[0].state
        if "_NET_WM_STATE_MAXIMIZED_VERT" not in state or "_NET_WM_STATE_MAXIMIZED_HORZ" not in state:
            failures.append("%d s: the main window is not maximised (%s)" % (moment, state.strip()))
        if main[0].w < SCREEN_W * 0.9 or main[0].h < SCREEN_H * 0.8:
            failures.append("%d s: the main window is %dx%d" % (moment, main[0].w, main[0].h))
        if not mapped_named(tree, lambda n: n == IMAGE_LIST_TITLE):
            failures.append("%d s: no %r window" % (moment, IMAGE_LIST_TITLE))
    check_pictures(out, trees, failures)
    check_image_list_place(out, trees, failures)


def frame_top_extent(wid):
    """The window manager's frame above the client (_NET_FRAME_EXTENTS: left, right, top, bottom)."""
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"]).stdout)
    return int(m.group(3)) if m else 0


def work_area_top(data, m, skip):
    """The first row below the main window's top whose left half is mostly the study
    window's black: the menu bar and the toolbar above it are the windows' light grey."""
    for y in range(m.y, m.y + m.h // 2):
        black, _ = classify(data, m.x + 8, y, m.x + m.w // 2, y + 1, skip=skip)
        if black >= 0.6:
            return y
    return None


def check_image_list_place(out, trees, failures):
    for moment in MOMENTS[3:]:
        tree = trees[moment]
        main = mapped_named(tree, lambda n: MAIN_TITLE.match(n) is not None)
        images = mapped_named(tree, lambda n: n == IMAGE_LIST_TITLE)
        if not main or not images:
            continue
        data = pixels(os.path.join(out, "shot-%02ds.png" % moment))
        top = work_area_top(data, main[0], images)
        if top is None:
            failures.append("%d s: no study window below the toolbar to measure" % moment)
            continue
        frame_top = images[0].y - frame_top_extent(images[0].id)
        if frame_top < top:
            failures.append("%d s: the image list's frame (top %d) covers the menu bar or the toolbar (they end at %d)"
                            % (moment, frame_top, top))


def check_pictures(out, trees, failures):
    """The study window's two grids and the image list's strip show the studies."""
    for moment in MOMENTS[3:]:
        tree = trees[moment]
        main = mapped_named(tree, lambda n: MAIN_TITLE.match(n) is not None)
        images = mapped_named(tree, lambda n: n == IMAGE_LIST_TITLE)
        if not main:
            continue
        data = pixels(os.path.join(out, "shot-%02ds.png" % moment))
        m = main[0]
        # Below the menu bar and the toolbar, above the status bar: the study window, one
        # grid in each half.
        top, bottom = m.y + m.h // 4, m.y + m.h * 3 // 4
        halves = (("left", m.x + m.w // 20, m.x + m.w // 2 - m.w // 20),
                  ("right", m.x + m.w // 2 + m.w // 20, m.x + m.w - m.w // 20))
        for name, x0, x1 in halves:
            shares = classify(data, x0, top, x1, bottom, skip=images)
            if not shows_pictures(shares):
                failures.append("%d s: the %s grid shows no pictures (black %.3f, image %.3f)" % ((moment, name) + shares))
        if images:
            w = images[0]
            # below the tab row
            shares = classify(data, w.x, w.y + 30, w.x + w.w, w.y + w.h)
            if not shows_pictures(shares):
                failures.append("%d s: the image list's strip shows no pictures (black %.3f, image %.3f)" % ((moment,) + shares))
        else:
            failures.append("%d s: no image list to look at" % moment)


def count_pane_loading(png, main):
    """The status bar's count pane has the loading colour (R 240, G 200, B 159) while a load
    runs, the window's own face once it has ended."""
    data = pixels(png)
    lit = 0
    for y in range(max(0, main.y + main.h - 24), min(SCREEN_H, main.y + main.h)):
        for x in range(max(0, main.x), min(SCREEN_W, main.x + main.w)):
            i = (y * SCREEN_W + x) * 3
            if abs(data[i] - 240) <= 12 and abs(data[i + 1] - 200) <= 12 and abs(data[i + 2] - 159) <= 12:
                lit += 1
    return lit >= 200


def loaded_disc(disc, work, files):
    """The disc with its phantom series (or, on a disc made without the phantom, its
    samples) seen again until it holds at least that many files (hard links, cheap)."""
    target = os.path.join(work, "disc-big")
    shutil.copytree(disc, target, copy_function=os.link)
    studies = os.path.join(target, "ESTUDOS")
    series = os.path.join(studies, "PHANTOM")
    if not os.path.isdir(series):
        series = os.path.join(studies, "AMOSTRAS")
    count = sum(len(names) for _, _, names in os.walk(target))
    each = len(os.listdir(series)) if os.path.isdir(series) else 0
    k = 0
    while each and count < files:
        shutil.copytree(series, os.path.join(studies, "COPIA%03d" % k), copy_function=os.link)
        count += each
        k += 1
    return target


def wait_for_main(timeout):
    end = time.monotonic() + timeout * TIME_FACTOR
    while time.monotonic() < end:
        if run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel - "]).stdout.split():
            return True
        time.sleep(0.1)
    return False


def sanitized(program):
    return "libasan" in run(["ldd", program]).stdout


def inner(args):
    global EXIT_WAIT
    out, work = os.path.abspath(args.out), args.work
    if sanitized(os.path.join(args.disc, "vistrel")):
        EXIT_WAIT = SANITIZED_EXIT_WAIT
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    failures = []

    def runs():
        # The first minute.
        program = os.path.join(args.disc, "vistrel")
        with open(os.path.join(out, "viewer.log"), "w") as log:
            t0 = time.monotonic()
            viewer = start_viewer(program, env, log)
            trees = {}
            for moment in MOMENTS:
                delay = t0 + moment - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                if viewer.poll() is not None:
                    failures.append("%d s: the viewer ended early with status %d" % (moment, viewer.returncode))
                    break
                trees[moment] = snapshot(out, "%02ds" % moment)
            if len(trees) == len(MOMENTS):
                check_first_minute(out, trees, failures)
                if close_main_window(failures, "first minute"):
                    wait_exit(viewer, failures, "first minute")
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
        check_log(os.path.join(out, "viewer.log"), failures, "first minute")

        # Closed while a load runs.
        big = loaded_disc(args.disc, work, 5000)
        with open(os.path.join(out, "viewer-busy.log"), "w") as log:
            viewer = start_viewer(os.path.join(big, "vistrel"), env, log)
            if wait_for_main(30):
                # a window just mapped may not have painted yet: look a few times
                loading = False
                for _ in range(20):
                    tree = snapshot(out, "busy")
                    main = mapped_named(tree, lambda n: MAIN_TITLE.match(n) is not None)
                    if main and count_pane_loading(os.path.join(out, "shot-busy.png"), main[0]):
                        loading = True
                        break
                    time.sleep(0.5)
                if not loading:
                    failures.append("busy: the load had ended before the close (a larger disc is needed)")
                if close_main_window(failures, "busy"):
                    wait_exit(viewer, failures, "busy")
            else:
                failures.append("busy: no main window within 30 s")
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
        check_log(os.path.join(out, "viewer-busy.log"), failures, "busy")

    return under_openbox(env, out, failures, runs)


def under_openbox(env, out, failures, runs):
    """runs() with openbox as window manager; then the failures reported: 0 or 1, 1 when
    openbox does not start."""
    wm_log = open(os.path.join(out, "openbox.log"), "w")
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=wm_log, stderr=subprocess.STDOUT)
    try:
        end = time.monotonic() + 10
        while "window id" not in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout:
            if time.monotonic() > end or wm.poll() is not None:
                print("openbox did not start", file=sys.stderr)
                return 1
            time.sleep(0.1)
        runs()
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
    print("screenshots and window trees in " + out)
    return 1 if failures else 0


def smoke_main(argv, doc, inner, prefix):
    """The command line of a smoke script: --inner runs inner(args) on the display;
    otherwise the tools are looked for and the script runs again under its own Xvfb."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--disc", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--work", help=argparse.SUPPRESS)
    args = parser.parse_args(argv[1:])
    args.disc, args.out = os.path.abspath(args.disc), os.path.abspath(args.out)
    if args.inner:
        return inner(args)

    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return 77
    if not os.path.isfile(os.path.join(args.disc, "vistrel")):
        print("no viewer in the disc folder " + args.disc, file=sys.stderr)
        return 1

    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="%s%d-" % (prefix, os.getpid()))
    try:
        return run_under_xvfb(argv, args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    return smoke_main(argv, __doc__, inner, "vistrel-smoke-")


def run_under_xvfb(argv, args, work):
    """This script again with --inner under its own Xvfb, with HOME and the XDG folders in work."""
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
           sys.executable, os.path.abspath(argv[0]), "--inner", "--disc", os.path.abspath(args.disc),
           "--out", os.path.abspath(args.out), "--work", work]
    return subprocess.run(cmd, env=env, cwd=home).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
