#!/usr/bin/python3
"""Seconds from the viewer's process start to "Carregamento OK" under Xvfb, less the splash.

The disc folder's viewer runs under Xvfb with openbox (as the smoke tests run it), from a
copy of the disc folder (hard links) whose ESTUDOS holds only make_series.py's phantom
series of SLICES 512 x 512 slices. The screen is shot every 0.1 s once the main window
shows; the load has ended when the status bar's count pane leaves its loading colour. The
figure is that moment since the process started, less the splash's 5 s, the median of RUNS
runs. The library's read-only load of the same series is app_main_load_bench's
vistrel:bare_loader/ct_600x512.

usage: startup_under_x.py --disc build/disc --out FOLDER   (SLICES and RUNS from the
environment, 600 and 3 by default)
"""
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
POLL_S = 0.1
BOUND_S = 300.0


def phantom_disc(disc, work, slices):
    target = os.path.join(work, "disc-%d" % slices)
    shutil.copytree(disc, target, copy_function=os.link, ignore=shutil.ignore_patterns("ESTUDOS"))
    series = os.path.join(target, "ESTUDOS", "PHANTOM")
    maker = os.path.join(HERE, "..", "..", "tools", "series", "make_series.py")
    subprocess.run([sys.executable, maker, series, str(slices), "512", "--seed", "7"], check=True,
                   stdout=subprocess.DEVNULL)
    return target


def main_window(out):
    windows = fm.snapshot(out, "startup")
    found = fm.mapped_named(windows, lambda n: fm.MAIN_TITLE.match(n) is not None)
    return found[0] if found else None


def one_run(program, env, out, failures):
    """Seconds from the start to the first shot without the loading colour (after one with it)."""
    with open(os.path.join(out, "viewer-startup.log"), "w") as log:
        t0 = time.monotonic()
        viewer = fm.start_viewer(program, env, log)
        try:
            main = None
            while main is None and time.monotonic() - t0 < BOUND_S:
                if fm.run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel - "]).stdout.split():
                    main = main_window(out)
                time.sleep(POLL_S)
            if main is None:
                failures.append("no main window within %.0f s" % BOUND_S)
                return None
            shown = time.monotonic() - t0
            shot = os.path.join(out, "shot-startup-poll.png")
            seen_loading = False
            while time.monotonic() - t0 < BOUND_S:
                fm.run(["import", "-window", "root", shot])
                at = time.monotonic() - t0
                if fm.count_pane_loading(shot, main):
                    if not seen_loading:
                        loading = at
                    seen_loading = True
                elif seen_loading:
                    shutil.copyfile(shot, os.path.join(out, "shot-loaded.png"))
                    print("main window seen at %.2f s, loading seen at %.2f s, ended by %.2f s" % (shown, loading, at))
                    return at
                time.sleep(POLL_S)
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
        for _ in range(runs):
            seconds = one_run(os.path.join(disc, "vistrel"), env, out, failures)
            if seconds is None:
                return
            figures.append(seconds)

    status = fm.under_openbox(env, out, failures, measure)
    if figures:
        median = statistics.median(figures)
        print("startup to \"Carregamento OK\" under Xvfb, %d slices: %s s; median %.2f s, %.2f s less the splash"
              % (slices, ", ".join("%.2f" % f for f in figures), median, median - SPLASH_S))
    return status


if __name__ == "__main__":
    sys.exit(fm.smoke_main(sys.argv, __doc__, inner, "vistrel-startup-"))
