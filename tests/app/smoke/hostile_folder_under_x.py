#!/usr/bin/python3
"""Damaged files among good studies, out of process, as a user meets them.

The disc folder's viewer runs under Xvfb with openbox (as in first_minute.py, whose
helpers this uses) on a copy of its disc with a folder of files whose frames do not fit
their images (tests/dataset/hostile_frames.py, given UIDs of their own): each raises a
decoding box when it is drawn.

- The load ends while the first box waits: the status bar's count pane leaves its
  loading colour with a box still mapped; never more than one box is mapped at a time.
- Each box is answered with Return; then the image list, made large, shows one cell a
  series: every good series (pydicom's count over the disc) with its picture, every
  damaged one with the red "No Image Data or decompress fail"; the study window's grids
  show pictures. Closing the main window ends the program with status 0.
- A second run, on the good studies and a file whose read lasts minutes (one valid
  element, then 4 GB of zeros, sparse): closed while that read runs, the program ends
  within the bound.

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, openbox or X tools).

usage: hostile_folder_under_x.py --disc FOLDER --out FOLDER
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_minute as fm  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
HOSTILE = ["jpeg8_lie", "jpeg12_lie", "jpeg16_lie", "jp2_lie"]
BOX_TITLE = "Vistrel"
LOAD_BOUND = 90.0 * fm.TIME_FACTOR
BOX_BOUND = 10.0 * fm.TIME_FACTOR
# one row of cells as high as the list, wide enough for every series
LIST_PLACE, LIST_SIZE = (0, 130), (1270, 170)

# Fresh UIDs for the damaged files (pydicom's samples share theirs with the disc's), the
# stored pixel bytes untouched; then the count of good series on the disc.
RENAME = r'''
import glob, os, sys
import pydicom
from pydicom.uid import generate_uid
folder = sys.argv[1]
for path in sorted(glob.glob(os.path.join(folder, "*.dcm"))):
    ds = pydicom.dcmread(path)
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.SOPInstanceUID = generate_uid()
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.save_as(path)
'''
GOOD_SERIES = r'''
import os, sys
import pydicom
series = set()
for root, _, names in os.walk(sys.argv[1]):
    for name in names:
        try:
            ds = pydicom.dcmread(os.path.join(root, name), stop_before_pixels=False)
        except Exception:
            continue
        if "PixelData" in ds:
            series.add(ds.SeriesInstanceUID)
print(len(series))
'''


def python(code, *args):
    done = subprocess.run(["/usr/bin/python3", "-c", code] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stdout)
    return done.stdout


def make_discs(disc, work):
    """The disc with its good studies and a folder of damaged files; the same with a long read too."""
    made = os.path.join(work, "made")
    os.makedirs(made)
    done = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "dataset", "hostile_frames.py"),
                           made], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stdout)
    good = int(python(GOOD_SERIES, os.path.join(disc, "ESTUDOS")))
    boxes = os.path.join(work, "disc-boxes")
    shutil.copytree(disc, boxes, copy_function=os.link)
    damaged = os.path.join(boxes, "ESTUDOS", "DANIFICADOS")
    os.makedirs(damaged)
    for name in HOSTILE:
        shutil.copyfile(os.path.join(made, name + ".dcm"), os.path.join(damaged, name + ".dcm"))
    python(RENAME, damaged)

    # good studies and the long read only: a box up would hold the close
    long_read = os.path.join(work, "disc-long")
    shutil.copytree(disc, long_read, copy_function=os.link)
    folder = os.path.join(long_read, "ESTUDOS", "ZZ_LONGO")
    os.makedirs(folder)
    path = os.path.join(folder, "longo.dcm")
    with open(path, "wb") as f:
        f.write(b"\x08\x00\x05\x00\x0A\x00\x00\x00ISO_IR 100")
    os.truncate(path, 4 << 30)
    return boxes, long_read, good


def boxes_up(windows):
    return [w for w in windows if w.viewable and w.name == BOX_TITLE and w.w > 100 and w.h > 40]


def main_window(windows):
    found = fm.mapped_named(windows, lambda n: fm.MAIN_TITLE.match(n) is not None)
    return found[0] if found else None


def load_under_the_box(out, failures):
    """Waits, answering nothing, until the load has ended with a box still up."""
    end = time.monotonic() + LOAD_BOUND
    most = 0
    while time.monotonic() < end:
        windows = fm.snapshot(out, "waiting")
        boxes = boxes_up(windows)
        most = max(most, len(boxes))
        main = main_window(windows)
        if boxes and main and not fm.count_pane_loading(os.path.join(out, "shot-waiting.png"), main):
            shutil.copyfile(os.path.join(out, "shot-waiting.png"), os.path.join(out, "shot-loaded-under-box.png"))
            break
        time.sleep(0.5)
    else:
        failures.append("boxes: within %.0f s the load did not end with a decoding box up" % LOAD_BOUND)
    if most > 1:
        failures.append("boxes: %d boxes were up at once" % most)


def answer_box(out, failures, boxes, answered):
    """Answers the box up (the shot of the screen with it is "box"); the number answered."""
    if len(boxes) > 1:
        failures.append("boxes: %d boxes were up at once" % len(boxes))
    shutil.copyfile(os.path.join(out, "shot-box.png"), os.path.join(out, "shot-box-%d.png" % (answered + 1)))
    fm.run(["xdotool", "windowactivate", "--sync", str(int(boxes[0].id, 16))])
    fm.run(["xdotool", "key", "--clearmodifiers", "Return"])
    gone = time.monotonic() + BOX_BOUND
    while time.monotonic() < gone and any(b.id == boxes[0].id for b in boxes_up(fm.snapshot(out, "box"))):
        time.sleep(0.3)
    return answered + 1


def answer_boxes(out, failures):
    """Answers each box while they come; the number answered."""
    answered = 0
    while answered <= 2 * len(HOSTILE):
        end = time.monotonic() + BOX_BOUND
        boxes = []
        while time.monotonic() < end:
            boxes = boxes_up(fm.snapshot(out, "box"))
            if boxes:
                break
            time.sleep(0.3)
        if not boxes:
            break
        answered = answer_box(out, failures, boxes, answered)
    return answered


def yellow(p):
    return p[0] >= 200 and p[1] >= 200 and p[2] <= 100


def red(p):
    # the failure text, anti-aliased on black
    return p[0] >= 96 and p[1] <= p[0] // 3 and p[2] <= p[0] // 3


def strip_cells(png, w):
    """Each cell of the image list's strip by its yellow caption ("N Imagens"): whether the
    area below the caption shows a picture, and whether it holds red text."""
    data = fm.pixels(png)

    def at(x, y):
        i = (y * fm.SCREEN_W + x) * 3
        return data[i], data[i + 1], data[i + 2]

    block = 6
    x0, y0 = max(0, w.x), max(0, w.y + 30)
    x1, y1 = min(fm.SCREEN_W, w.x + w.w), min(fm.SCREEN_H, w.y + w.h)
    marked = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            if yellow(at(x, y)):
                marked.add((x // block, y // block))
    captions = []
    while marked:
        stack = [marked.pop()]
        group = list(stack)
        while stack:
            bx, by = stack.pop()
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    n = (bx + dx, by + dy)
                    if n in marked:
                        marked.remove(n)
                        stack.append(n)
                        group.append(n)
        captions.append((min(b[0] for b in group) * block, min(b[1] for b in group) * block))
    cells = []
    for cx, cy in sorted(captions, key=lambda c: (c[1], c[0])):
        black = reds = other = 0
        for y in range(cy + 14, min(y1, cy + 95)):
            for x in range(cx, min(x1, cx + 110)):
                p = at(x, y)
                if max(p) <= 24:
                    black += 1
                elif red(p):
                    reds += 1
                else:
                    other += 1
        seen = float(black + reds + other) or 1.0
        # the failure text alone on black, or a picture of any colour
        failed = reds >= 10 and other / seen < 0.02
        cells.append((cx, cy, not failed and other / seen >= 0.05, failed))
    return cells


def check_shown(out, failures, good, answered):
    """The strip at its new size; a box that comes later than the bound of answer_boxes (the
    strip decodes while it paints, so under load a box may come late) is answered here.
    The number of boxes answered."""
    windows = fm.snapshot(out, "answered")
    lists = fm.mapped_named(windows, lambda n: n == fm.IMAGE_LIST_TITLE)
    if not lists:
        failures.append("shown: no image list")
        return answered
    wid = str(int(lists[0].id, 16))
    fm.run(["xdotool", "windowmove", "--sync", wid] + [str(v) for v in LIST_PLACE])
    fm.run(["xdotool", "windowsize", "--sync", wid] + [str(v) for v in LIST_SIZE])
    # the list paints its new size in its own time: look again until it shows them all
    end = time.monotonic() + BOX_BOUND
    while True:
        time.sleep(1.5)
        boxes = boxes_up(fm.snapshot(out, "box"))
        if boxes and answered <= 2 * len(HOSTILE):
            answered = answer_box(out, failures, boxes, answered)
            end = time.monotonic() + BOX_BOUND
            continue
        windows = fm.snapshot(out, "list-large")
        lists = fm.mapped_named(windows, lambda n: n == fm.IMAGE_LIST_TITLE)
        cells = strip_cells(os.path.join(out, "shot-list-large.png"), lists[0]) if lists else []
        pictures = sum(1 for c in cells if c[2])
        texts = sum(1 for c in cells if c[3])
        if (pictures, texts) == (good, len(HOSTILE)) or time.monotonic() > end:
            break
    if not lists:
        failures.append("shown: the image list went away")
        return answered
    if (pictures, texts) != (good, len(HOSTILE)):
        failures.append("shown: the strip has %d cells with pictures and %d with the failure text, not %d and %d (%s)"
                        % (pictures, texts, good, len(HOSTILE), cells))
    main = main_window(windows)
    if main:
        data = fm.pixels(os.path.join(out, "shot-list-large.png"))
        shares = fm.classify(data, main.x + main.w // 20, main.y + main.h // 4, main.x + main.w // 2 - main.w // 20,
                             main.y + main.h * 3 // 4, skip=lists)
        if not fm.shows_pictures(shares):
            failures.append("shown: the left grid shows no picture (black %.3f, image %.3f)" % shares)
    return answered


def run_boxes(disc, env, out, failures, good):
    with open(os.path.join(out, "viewer-boxes.log"), "w") as log:
        viewer = fm.start_viewer(os.path.join(disc, "vistrel"), env, log)
        try:
            if not fm.wait_for_main(30):
                failures.append("boxes: no main window within 30 s")
                return
            load_under_the_box(out, failures)
            answered = check_shown(out, failures, good, answer_boxes(out, failures))
            if not 1 <= answered <= len(HOSTILE):
                failures.append("boxes: %d decoding boxes for %d damaged files" % (answered, len(HOSTILE)))
            if fm.close_main_window(failures, "boxes"):
                fm.wait_exit(viewer, failures, "boxes")
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
    fm.check_log(os.path.join(out, "viewer-boxes.log"), failures, "boxes")


def run_long_read(disc, env, out, failures):
    with open(os.path.join(out, "viewer-long.log"), "w") as log:
        viewer = fm.start_viewer(os.path.join(disc, "vistrel"), env, log)
        try:
            if not fm.wait_for_main(30):
                failures.append("long read: no main window within 30 s")
                return
            # the good studies are shown, the load goes on in the long read
            end = time.monotonic() + LOAD_BOUND
            reading = False
            while time.monotonic() < end:
                windows = fm.snapshot(out, "long")
                main = main_window(windows)
                if boxes_up(windows):
                    failures.append("long read: a box is up")
                    break
                if main:
                    data = fm.pixels(os.path.join(out, "shot-long.png"))
                    shares = fm.classify(data, main.x + main.w // 20, main.y + main.h // 4,
                                         main.x + main.w // 2 - main.w // 20, main.y + main.h * 3 // 4,
                                         skip=fm.mapped_named(windows, lambda n: n == fm.IMAGE_LIST_TITLE))
                    if fm.shows_pictures(shares) and fm.count_pane_loading(os.path.join(out, "shot-long.png"), main):
                        reading = True
                        break
                time.sleep(0.5)
            if not reading:
                failures.append("long read: no pictures shown while the long read went on")
            time.sleep(2)
            if viewer.poll() is not None:
                failures.append("long read: the viewer ended by itself with status %d" % viewer.returncode)
                return
            if fm.close_main_window(failures, "long read"):
                fm.wait_exit(viewer, failures, "long read")
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
    fm.check_log(os.path.join(out, "viewer-long.log"), failures, "long read")


def inner(args):
    out, work = args.out, args.work
    if fm.sanitized(os.path.join(args.disc, "vistrel")):
        fm.EXIT_WAIT = fm.SANITIZED_EXIT_WAIT
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    failures = []
    boxes, long_read, good = make_discs(args.disc, work)

    def runs():
        run_boxes(boxes, env, out, failures, good)
        run_long_read(long_read, env, out, failures)

    return fm.under_openbox(env, out, failures, runs)


def main(argv):
    return fm.smoke_main(argv, __doc__, inner, "vistrel-hostile-")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
