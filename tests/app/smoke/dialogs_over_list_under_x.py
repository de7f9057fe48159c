#!/usr/bin/python3
"""The program's dialogs and the image list, out of process, as a user meets them.

The disc folder's viewer with a study made here (pane_tools_under_x.py's) runs under
Xvfb with openbox. Once the load has ended, the image list is made large and put over
the screen's centre, where the dialogs open. The window manager's stacking order
(_NET_CLIENT_LIST_STACKING, bottom first) is the oracle; the screen is taken at each
step for a person to look at.

- A click on the main window leaves the image list above it.
- "Abrir uma pasta de imagens DICOM..." (Ctrl+O): the folder dialog comes above the list.
- "Abrir uma imagem DICOM..." (the "Arquivos" menu): the file dialog comes above the
  list; a file typed into it is opened, and the question "Atenção !" that follows comes
  above the list too.

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, openbox or X tools).

usage: dialogs_over_list_under_x.py --disc FOLDER --out FOLDER
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_minute as fm  # noqa: E402
import pane_tools_under_x as pt  # noqa: E402

FOLDER_TITLE = "^Abrir pasta DICOM"
FILE_TITLE = r"^Abrir\.\.\."
QUESTION_TITLE = "^Atenção !"
# the list over the screen's centre, larger than any of the dialogs
LIST_PLACE, LIST_SIZE = (240, 212), (800, 600)
# seconds, grown with the tree's time factor
DIALOG_BOUND = 20.0 * fm.TIME_FACTOR
MAIN_BOUND = 60.0 * fm.TIME_FACTOR


def stacking():
    """The client windows, bottom first, as the window manager stacks them."""
    text = pt.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
    if "#" not in text:
        return []
    return [int(w.strip(), 16) for w in text.split("#", 1)[1].split(",") if w.strip()]


def check_above(failures, step, upper, lower, upper_name, lower_name):
    order = stacking()
    a, b = int(upper, 0), int(lower, 0)
    if a not in order or b not in order:
        failures.append("%s: %s or %s not in the stacking order %s" % (step, upper_name, lower_name, order))
    elif order.index(a) < order.index(b):
        failures.append("%s: the %s is under the %s (stacking, bottom first: %s)" %
                        (step, upper_name, lower_name, [hex(w) for w in order]))


def wait_for(title, bound):
    """The id of a mapped client window whose name matches, within bound seconds, or None."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        found = [w for w in pt.run(["xdotool", "search", "--onlyvisible", "--name", title]).stdout.split()
                 if w.isdigit()]
        # a client window the window manager stacks, not one inside it
        clients = [w for w in found if int(w) in stacking()]
        if clients:
            return clients[0]
        time.sleep(0.2)
    return None


def wait_gone(title, bound):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if not wait_for(title, 0.1):
            return True
        time.sleep(0.2)
    return False


def shown_above_list(out, failures, title, tag, what, list_id):
    """The window named title once mapped, checked to be above the list, or None."""
    wid = wait_for(title, DIALOG_BOUND)
    if not wid:
        pt.Screen(out, "no-" + tag)
        failures.append("no %s within %.0f s" % (what, DIALOG_BOUND))
        return None
    time.sleep(1.0)  # mapped and painted, for the screenshot
    pt.Screen(out, tag)
    check_above(failures, what, wid, list_id, what, "image list")
    return wid


def steps(out, work, failures, main_id):
    if not pt.wait_loaded(out, main_id, failures):
        return
    list_id = wait_for(pt.IMAGE_LIST_TITLE, DIALOG_BOUND)
    if not list_id:
        failures.append("no image list within %.0f s" % DIALOG_BOUND)
        return
    pt.xdo("windowsize", "--sync", list_id, *LIST_SIZE)
    pt.xdo("windowmove", "--sync", list_id, *LIST_PLACE)
    time.sleep(1.0)
    main = [w for w in pt.mapped_windows() if w.id == hex(int(main_id))]
    if not main:
        failures.append("the main window is not mapped")
        return
    m = main[0]
    # the main window, clicked where the list does not cover it (its left edge)
    pt.xdo("mousemove", "--sync", m.x + 40, m.y + m.h // 2)
    pt.xdo("click", 1)
    time.sleep(1.0)
    pt.Screen(out, "main-clicked")
    check_above(failures, "main window clicked", list_id, main_id, "image list", "main window")

    pt.xdo("windowactivate", "--sync", main_id)
    pt.xdo("key", "--clearmodifiers", "ctrl+o")
    folder = shown_above_list(out, failures, FOLDER_TITLE, "folder-dialog", "folder dialog", list_id)
    if not folder:
        return
    pt.xdo("windowactivate", "--sync", folder)
    pt.xdo("key", "--clearmodifiers", "Escape")
    if not wait_gone(FOLDER_TITLE, DIALOG_BOUND):
        failures.append("the folder dialog did not close on Escape")
        return

    # "Arquivos", then its second item
    pt.xdo("windowactivate", "--sync", main_id)
    menu_x, menu_y = m.x + 30, m.y + 10
    pt.xdo("mousemove", "--sync", menu_x, menu_y)
    pt.xdo("click", 1)
    time.sleep(0.5)
    pt.xdo("key", "Down", "Down", "Return")
    chooser = shown_above_list(out, failures, FILE_TITLE, "file-dialog", "file dialog", list_id)
    if not chooser:
        return
    pt.xdo("windowactivate", "--sync", chooser)
    pt.xdo("type", "--delay", "20", os.path.join(work, "disc", "ESTUDOS", "RAMPA", "RAMP.DCM"))
    pt.xdo("key", "Return")
    if not shown_above_list(out, failures, QUESTION_TITLE, "question", "question", list_id):
        return
    # No, and No to the second question: a new study window
    for _ in range(2):
        asked = wait_for(QUESTION_TITLE, DIALOG_BOUND)
        if not asked:
            break
        pt.xdo("windowactivate", "--sync", asked)
        pt.xdo("key", "--clearmodifiers", "n")
        time.sleep(1.0)
    pt.Screen(out, "answered")


def inner(args):
    out, work = os.path.abspath(args.out), args.work
    pt.make_disc(args.disc, work)
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    failures = []

    def runs():
        with open(os.path.join(out, "viewer.log"), "w") as log:
            viewer = fm.start_viewer(os.path.join(work, "disc", "vistrel"), env, log)
            try:
                main_id = wait_for(pt.MAIN_TITLE, MAIN_BOUND)
                if not main_id:
                    failures.append("no main window within %.0f s" % MAIN_BOUND)
                else:
                    steps(out, work, failures, main_id)
            finally:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()

    return fm.under_openbox(env, out, failures, runs)


if __name__ == "__main__":
    sys.exit(fm.smoke_main(sys.argv, __doc__, inner, "vistrel-dialogs-"))
