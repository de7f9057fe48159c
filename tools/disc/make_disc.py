#!/usr/bin/python3
"""Assembles the disc folder: the viewer as it travels on a disc with its studies.

  FOLDER/vistrel                       the program
  FOLDER/LiberationSans-*.ttf          its font
  FOLDER/*.lut                         the eleven colour tables (tools/luts/make_luts.py)
  FOLDER/qtbase_pt_BR.qm               Qt's own texts in Portuguese (Debian's
                                       qt6-translations-l10n), read beside the program first
  FOLDER/ESTUDOS/PHANTOM/IM*.DCM       a synthetic CT series (tools/series/make_series.py)
  FOLDER/ESTUDOS/AMOSTRAS/*.dcm        pydicom's CT_small, MR_small, an RGB and a
                                       multi-frame file

Runs again cheaply: files already in place and up to date are left alone; the phantom
is written only when its series is missing or has another number of slices.

usage: make_disc.py --out FOLDER --program FILE --fonts FOLDER --luts SCRIPT
                    --phantom SCRIPT [--slices N] [--size N] [--samples FOLDER]
                    [--qt-translations FOLDER]
"""
import argparse
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SAMPLES = ["CT_small.dcm", "MR_small.dcm", "SC_rgb_rle.dcm", "rtdose.dcm"]
FONT_FACES = ["Regular", "Bold", "Italic", "BoldItalic"]
DEFAULT_SAMPLES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
QT_CATALOGUE = "qtbase_pt_BR.qm"


def qt_translations_folder():
    """Qt's translations folder, as Qt's own tool names it."""
    for tool in ("qtpaths6", "qtpaths"):
        try:
            found = subprocess.run([tool, "--query", "QT_INSTALL_TRANSLATIONS"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        except OSError:
            continue
        if found.returncode == 0 and found.stdout.strip():
            return found.stdout.strip()
    return ""


def copy_if_changed(source, target):
    if os.path.isfile(target) and filecmp.cmp(source, target, shallow=False):
        return
    # Through a temporary name, so a running copy of the program is never overwritten in place.
    part = target + ".part"
    shutil.copy2(source, part)
    os.replace(part, target)


def write_luts(script, folder):
    with tempfile.TemporaryDirectory(prefix="vistrel-luts-") as work:
        subprocess.run([sys.executable, script, work], check=True)
        names = sorted(os.listdir(work))
        if len(names) != 11:
            raise SystemExit("make_disc: %s wrote %d colour tables, not 11" % (script, len(names)))
        for name in names:
            copy_if_changed(os.path.join(work, name), os.path.join(folder, name))


def write_phantom(script, folder, slices, size):
    # The series' shape is kept beside it (a name the loader does not read).
    shape = os.path.join(folder, "shape.txt")
    wanted = "%d %d\n" % (slices, size)
    if len(glob.glob(os.path.join(folder, "IM*.DCM"))) == slices and os.path.isfile(shape):
        with open(shape) as f:
            if f.read() == wanted:
                return
    shutil.rmtree(folder, ignore_errors=True)
    part = folder + ".part"
    shutil.rmtree(part, ignore_errors=True)
    subprocess.run([sys.executable, script, part, str(slices), str(size)], check=True)
    with open(os.path.join(part, "shape.txt"), "w") as f:
        f.write(wanted)
    os.replace(part, folder)


def main(argv):
    parser = argparse.ArgumentParser(description="Assembles the viewer's disc folder.")
    parser.add_argument("--out", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--fonts", required=True, help="folder holding LiberationSans-*.ttf")
    parser.add_argument("--luts", required=True, help="the colour-table generator")
    parser.add_argument("--phantom", required=True, help="the synthetic series maker (make_series.py)")
    parser.add_argument("--slices", type=int, default=40)
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--samples", default=DEFAULT_SAMPLES, help="pydicom's test files")
    parser.add_argument("--qt-translations", help="folder holding %s (default: Qt's own)" % QT_CATALOGUE)
    args = parser.parse_args(argv[1:])
    if args.slices < 1 or args.size < 8:
        parser.error("--slices must be at least 1 and --size at least 8")

    out = os.path.abspath(args.out)
    studies = os.path.join(out, "ESTUDOS")
    os.makedirs(os.path.join(studies, "AMOSTRAS"), exist_ok=True)

    if not os.path.isfile(args.program):
        raise SystemExit("make_disc: the program %s is not built" % args.program)
    copy_if_changed(args.program, os.path.join(out, "vistrel"))

    for face in FONT_FACES:
        name = "LiberationSans-%s.ttf" % face
        source = os.path.join(args.fonts, name)
        if not os.path.isfile(source):
            raise SystemExit("make_disc: font %s not found" % source)
        copy_if_changed(source, os.path.join(out, name))

    write_luts(args.luts, out)

    catalogue = os.path.join(args.qt_translations or qt_translations_folder(), QT_CATALOGUE)
    if os.path.isfile(catalogue):
        copy_if_changed(catalogue, os.path.join(out, QT_CATALOGUE))
    else:
        sys.stderr.write("make_disc: %s not found: Qt's texts stay in English (qt6-translations-l10n)\n" % catalogue)

    if not os.path.isfile(args.phantom):
        raise SystemExit("make_disc: the series maker %s is missing" % args.phantom)
    write_phantom(args.phantom, os.path.join(studies, "PHANTOM"), args.slices, args.size)

    missing = []
    for name in SAMPLES:
        source = os.path.join(args.samples, name)
        if os.path.isfile(source):
            copy_if_changed(source, os.path.join(studies, "AMOSTRAS", name))
        else:
            missing.append(name)
    if missing:
        sys.stderr.write("make_disc: sample files not found in %s: %s\n" % (args.samples, ", ".join(missing)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
