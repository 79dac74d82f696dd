#!/usr/bin/python3
# The GUI half of ArdourGuiSizes.sh (read its header first): drives Ardour's interface on the X
# display in $DISPLAY through xdotool, shoots the plug-in's editor and compares the shots.
#
#   ArdourGuiSizes.py SESSION_FILE OUT_DIR CONTENT_SCALE
#
# Positions inside the editor are design units (the editor is 1100 units wide) turned into
# pixels by the width of the editor's X window as the server reports it, so they follow whatever
# size the editor has. Every wait polls for its condition until a deadline that only a hang
# reaches; the editor's settling, which only its pixels show, is waited for as two shots a second
# apart that are identical away from the live readouts.

import os
import re
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageGrab

DEADLINE = 120.0        # seconds; only a hang reaches it
SETTLE_GAP = 1.0        # seconds between the two shots that must agree
SIZES = [75, 90, 100, 110, 125, 150]

session_file, out_dir, content_scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
display = os.environ["DISPLAY"]


class Failure(Exception):
    pass


running = []    # the Ardour processes started and not yet ended


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def wait_for(what, probe, deadline=DEADLINE):
    """Polls probe() until it returns something other than None or False and returns that;
    fails at the deadline."""
    end = time.monotonic() + deadline
    while True:
        value = probe()
        if value is not None and value is not False:
            return value
        if time.monotonic() > end:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.1)


def screen_size():
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", run("xdpyinfo"))
    return int(m.group(1)), int(m.group(2))


def query(*args):
    """Output of an X query, or None when it failed: a window can go between the listing and the
    query (xwininfo then fails with BadWindow), so a failed query is polled again."""
    done = subprocess.run(args, capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else None


def windows():
    """(id, name, x, y, w, h, depth) of every window, a child's depth the greater; None when the
    tree changed while it was read."""
    tree = query("xwininfo", "-root", "-tree")
    if tree is None:
        return None
    out = []
    pattern = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$')
    for line in tree.splitlines():
        m = pattern.match(line)
        if m:
            out.append((int(m.group(2), 16), m.group(3) or "", int(m.group(6)), int(m.group(7)),
                        int(m.group(4)), int(m.group(5)), len(m.group(1))))
    return out


def window_named(text):
    for w in windows() or []:
        if text in w[1] and w[4] > 1 and w[5] > 1 and "viewable" in map_state(w[0]):
            return w
    return None


def map_state(wid):
    info = query("xwininfo", "-id", str(wid))
    m = re.search(r"Map State: (\w+)", info or "")
    return m.group(1).lower() if m else ""


def grab(x, y, w, h):
    return np.asarray(ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=display).convert("RGB"))


def click(x, y, double=False):
    run("xdotool", "mousemove", str(round(x)), str(round(y)))
    if double:
        run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    else:
        run("xdotool", "click", "1")


def move_away():
    """The pointer off every window, so that no hover state shows in a shot."""
    w, h = screen_size()
    run("xdotool", "mousemove", str(w - 1), str(h - 1))


def live_mask(h, w):
    """True where the editor shows live readouts: the trim row's meters and values, the bottom
    bar's clipper and CPU meters. The dummy backend's noise keeps them moving."""
    s = w / 1100.0
    ys = np.arange(h) / s
    mask = np.zeros((h, w), bool)
    mask[(ys >= 72) & (ys < 152), :] = True
    mask[np.ix_(ys >= h / s - 40, np.arange(w) > 0.45 * w)] = True
    return mask


def differing(a, b):
    """Pixels that differ between two shots of one size, the live readouts left out."""
    if a.shape != b.shape:
        return None
    d = (a != b).any(axis=2)
    d[live_mask(*d.shape)] = False
    return d


def save(image, name):
    path = os.path.join(out_dir, name + ".png")
    Image.fromarray(image).save(path)
    return path


class Ardour:
    """One Ardour process on the session, with the plug-in's editor opened from the mixer strip."""

    def __init__(self, label):
        self.log = open(os.path.join(out_dir, "ardour-" + label + ".log"), "w")
        for f in os.listdir(os.path.dirname(session_file)):
            # What an ended process leaves for crash recovery would make Ardour ask about it.
            if f.endswith(".pending"):
                os.remove(os.path.join(os.path.dirname(session_file), f))
        # Ardour reopens the plug-in windows that were open when the session was saved, at their
        # saved size: each process opens the editor itself, as a window never opened before.
        for path in (session_file, os.path.join(os.environ["HOME"], ".config/ardour7/config")):
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                text = re.sub(r'<Window name="(P-[^"]*)"[^>]*?(/?)>',
                              r'<Window name="\1" visible="0" x-off="-1" y-off="-1" x-size="-1" y-size="-1" custom-ui="1"\2>',
                              text)
                with open(path, "w") as f:
                    f.write(text)
        # The main window opens on the mixer (Ardour's key for it toggles, and a key pressed
        # while Ardour is still busy loading may be taken after a second one).
        with open(os.path.join(os.path.dirname(session_file), "instant.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <Main current-tab="mixer"/>\n</instant>\n')
        self.proc = subprocess.Popen(["ardour", "-n", "-a", session_file], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        running.append(self)
        self.main = wait_for("Ardour's main window", lambda: window_named(" - Ardour"))
        self.strip_entry = wait_for("the plug-in in the mixer strip", self.find_strip_entry)
        self.open_editor()

    def find_strip_entry(self):
        """Centre of the plug-in's entry in the track's processor box: the only wide band of
        Ardour's dark red (a plug-in before the fader) in the main window."""
        x, y, w, h = self.main[2:6]
        a = grab(x, y, w, h).astype(int)
        r, g, b = a[..., 0], a[..., 1], a[..., 2]
        red = (r >= 50) & (r <= 140) & (2 * g < r + 8) & (2 * b < r + 8)
        rows = np.nonzero(red.sum(axis=1) > 50)[0]
        if len(rows) < 10:
            return None
        cols = np.nonzero(red[rows].sum(axis=0) > 0)[0]
        return x + (cols.min() + cols.max()) / 2, y + (rows.min() + rows.max()) / 2

    def open_editor(self):
        click(*self.strip_entry, double=True)
        wait_for("the plug-in's window", lambda: window_named("VELKON Lumora"))
        self.editor = Editor()

    def save_session(self):
        before = os.stat(session_file).st_mtime_ns
        # Ctrl+S in the main window, which the plug-in's window may cover: the keyboard is given
        # to the main window first (the editor may have taken it when it was clicked).
        run("xdotool", "windowfocus", str(self.main[0]))
        run("xdotool", "key", "ctrl+s")
        wait_for("the session to be saved", lambda: os.stat(session_file).st_mtime_ns != before)

    def quit(self):
        running.remove(self)
        self.proc.terminate()
        try:
            self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Editor:
    """The plug-in's editor: the X window that the plug-in put inside Ardour's plug-in window."""

    def top_window(self):
        return wait_for("the plug-in's window", lambda: window_named("VELKON Lumora"))

    def geometry(self):
        """(x, y, w, h) on the screen of the largest child of Ardour's plug-in window: the editor
        (Ardour's toolbar above it is drawn into the plug-in window itself)."""
        def probe():
            all_windows = windows()
            top = self.top_window()
            if all_windows is None or top not in all_windows:
                return None
            i = next(k for k, w in enumerate(all_windows) if w[0] == top[0])
            children = []
            for w in all_windows[i + 1:]:
                if w[6] <= top[6]:
                    break
                if w[6] == top[6] + 3:
                    children.append(w)
            children = [c for c in children if c[4] > 1 and c[5] > 1]
            if not children:
                return None
            c = max(children, key=lambda c: c[4] * c[5])
            return c[2], c[3], c[4], c[5]
        return wait_for("the editor's window", probe)

    def shot(self):
        x, y, w, h = self.geometry()
        return grab(x, y, w, h)

    def at(self, ux, uy):
        """Screen position of design units (ux, uy) of the editor."""
        x, y, w, _ = self.geometry()
        s = w / 1100.0
        return x + ux * s, y + uy * s

    def settled(self):
        """The editor's shot once two shots a second apart agree (live readouts aside)."""
        move_away()
        def probe():
            a = self.shot()
            time.sleep(SETTLE_GAP)
            b = self.shot()
            d = differing(a, b)
            return b if d is not None and not d.any() else None
        return wait_for("the editor to settle", probe)

    def repainted(self):
        """The editor's settled shot after a window was put over the whole of it and taken
        away: the editor then paints its whole window at once, as it does when it settles."""
        x, y, w, h = self.geometry()
        cover = subprocess.Popen(["xlogo", "-geometry", "%dx%d+%d+%d" % (w + 20, h + 20, x - 10, y - 10)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the cover over the editor",
                     lambda: query("xdotool", "search", "--onlyvisible", "--class", "xlogo"))
        finally:
            cover.terminate()
            cover.wait()
        return self.settled()

    def grip_shrink_fast(self):
        """Drags the editor's resize corner (its last 16 units by 16, bottom right) in one move to
        a point far past the corner of the smallest size, 100 units from the editor's top left,
        and lets go: the editor sees a single drag to below its minimum. Returns the settled
        shot."""
        x, y, w, h = self.geometry()
        grip = 16 * content_scale
        run("xdotool", "mousemove", str(round(x + w - grip / 2)), str(round(y + h - grip / 2)))
        run("xdotool", "mousedown", "1")
        run("xdotool", "mousemove", *[str(round(v)) for v in self.at(100, 100)])
        run("xdotool", "mouseup", "1")
        return self.settled()

    def size_host_window(self, width, height, whole=False):
        """Sets the size of Ardour's plug-in window as its user would by its frame: the area it
        gives the editor to width x height pixels (Ardour's toolbar above it added), or, when
        whole, the whole window. Returns the settled shot."""
        top = self.top_window()
        if not whole:
            # Ardour's toolbar lies above the editor, across the window's width.
            height += self.geometry()[1] - top[3]
        before = (top[4], top[5])
        # At the screen's top left, so that the editor at 200 % fits on the screen.
        run("xdotool", "windowmove", str(top[0]), "0", "0")
        run("xdotool", "windowsize", str(top[0]), str(width), str(height))
        try:
            wait_for("the plug-in's window to change size",
                     lambda: (self.top_window()[4], self.top_window()[5]) != before, deadline=30.0)
        except Failure:
            pass   # the size reached is judged on the settled shot
        return self.settled()

    def menu_open(self, shot):
        """The settings menu is showing: a patch at the right of its "v1.0 Mode" row, where no
        text is drawn, has the menu's dark navy (nearly opaque) and nothing else."""
        s = shot.shape[1] / 1100.0
        patch = shot[round(166 * s):round(184 * s), round(1040 * s):round(1070 * s)].astype(int)
        r, g, b = patch[..., 0], patch[..., 1], patch[..., 2]
        return bool(((r < 60) & (g < 70) & (b > 60) & (b < 130) & (b > r + 30)).all())

    def region_changed(self, before, ux0, uy0, ux1, uy1):
        """Bounds (design units) of what changed since `before` inside the given region, the
        live readouts left out; None while nothing did."""
        after = self.shot()
        d = differing(before, after)
        if d is None:
            return None
        s = after.shape[1] / 1100.0
        window = np.zeros_like(d)
        window[round(uy0 * s):round(uy1 * s), round(ux0 * s):round(ux1 * s)] = True
        d &= window
        ys, xs = np.nonzero(d)
        if len(xs) < 20:
            return None
        return xs.min() / s, ys.min() / s, (xs.max() + 1) / s, (ys.max() + 1) / s

    def choose(self, pct):
        """Chooses pct from the settings menu's Window Size list, waits for the size, closes the
        menu that reopens at the new size and returns the settled shot."""
        closed = self.settled()
        if self.menu_open(closed):
            raise Failure("the settings menu is open before a size is chosen")
        # The gear at the top bar's right end. The menu opens 2 units below it, right-aligned
        # with it: rows of 26 units and separators of 9 inside an edge of 4, its last row
        # "Window Size" 161 units below its first. Its width follows its texts: its left edge is
        # read from what changed on the screen.
        click(*self.at(1077, 20))
        root = wait_for("the settings menu", lambda: self.region_changed(closed, 600, 40, 1100, 400))
        row_y = 36 + 4 + 161 + 13
        opened = self.shot()
        # Hovering "Window Size" opens the list of sizes to the menu's left, its first row level
        # with the hovered one.
        run("xdotool", "mousemove", *[str(round(v)) for v in self.at((root[0] + 1090) / 2, row_y)])
        sub = wait_for("the Window Size list",
                       lambda: self.region_changed(opened, 0, row_y - 20, root[0] - 1, row_y + 160))
        click(*self.at((sub[0] + sub[2]) / 2, row_y + 26 * SIZES.index(pct)))
        want = 11.0 * pct * content_scale
        try:
            wait_for("%d %%" % pct, lambda: abs(self.geometry()[2] - want) <= 1.0, deadline=30.0)
        except Failure:
            pass   # the size reached is judged on the settled shot
        shot = self.settled()
        # The menu reopens at the new size: a click on the top wood strip closes it.
        if self.menu_open(shot):
            click(*self.at(550, 52))
            wait_for("the settings menu to close", lambda: not self.menu_open(self.shot()))
            shot = self.settled()
        if self.menu_open(shot):
            raise Failure("the settings menu stayed open")
        return shot


def main():
    os.makedirs(out_dir, exist_ok=True)
    shots, failures = {}, []

    def keep(name, want, shot):
        """Keeps a settled shot, and the shot once its whole window was painted again, and
        judges the size the window reached."""
        shots[name] = shot
        shots[name + "-repainted"] = ed.repainted()
        reached = shot.shape[1] / (11.0 * content_scale)
        ok = abs(reached - want) * 11.0 * content_scale <= 1.0
        print("%-18s %4d x %-4d  wanted %3d %%, reached %5.1f %%  %-6s %s"
              % (name, shot.shape[1], shot.shape[0], want, reached, "" if ok else "WRONG", save(shot, name)),
              flush=True)
        if not ok:
            failures.append("%s reached %.1f %% instead of %d %%" % (name, reached, want))

    # The editor opens at 100 % in a fresh process. A window opened at 100 % and then enlarged
    # is where a host may lay the window out again at its opening size when asked to go below it.
    ardour = Ardour("1")
    ed = ardour.editor
    keep("cold100", 100, ed.settled())
    keep("visit150from100", 150, ed.choose(150))
    keep("visit100from150", 100, ed.choose(100))
    keep("visit125", 125, ed.choose(125))
    keep("visit75from125", 75, ed.choose(75))
    keep("visit150", 150, ed.choose(150))
    keep("visit75from150", 75, ed.choose(75))
    ardour.save_session()
    ardour.quit()

    # A fresh process opens it at 75 % as saved; then 150 % for the next.
    ardour = Ardour("2")
    ed = ardour.editor
    keep("cold75", 75, ed.settled())
    keep("visit150from75", 150, ed.choose(150))
    ardour.save_session()
    ardour.quit()

    # A fresh process opens it at 150 %; then 75 %, below the size the window opened at.
    ardour = Ardour("3")
    ed = ardour.editor
    keep("cold150", 150, ed.settled())
    keep("visit75fromcold150", 75, ed.choose(75))
    keep("visit90", 90, ed.choose(90))
    ardour.save_session()
    ardour.quit()

    # A fresh process opens it at 90 %, which Ardour keeps as its window's minimum: from 150 %,
    # the corner grip dragged in one move far past the smallest size's corner and let go; then
    # Ardour's window sized by its user to hold the editor at 200 % and 75 % chosen from the
    # menu, three times; then Ardour's window made smaller than the editor's smallest size.
    ardour = Ardour("4")
    ed = ardour.editor
    keep("cold90", 90, ed.settled())
    keep("visit150from90", 150, ed.choose(150))
    keep("grip75from150", 75, ed.grip_shrink_fast())
    host200 = [round(v * 2.0 * content_scale) for v in (1100, 1588)]
    for n in range(1, 4):
        keep("host200-%d" % n, 200, ed.size_host_window(*host200))
        keep("visit75fromhost200-%d" % n, 75, ed.choose(75))
    keep("host600x400", 75, ed.size_host_window(600, 400, whole=True))
    ardour.quit()

    print()
    # Each size visited against the cold open at that size.
    cases = [("100 -> 150 -> 100", "visit100from150", "cold100"),
             ("100 -> 150", "visit150from100", "cold150"),
             ("100 -> ... 125 -> 75", "visit75from125", "cold75"),
             ("100 -> ... 150 -> 75", "visit75from150", "cold75"),
             ("75 -> 150", "visit150from75", "cold150"),
             ("150 -> 75", "visit75fromcold150", "cold75"),
             ("90 -> 150", "visit150from90", "cold150"),
             ("90 -> 150 -> grip", "grip75from150", "cold75")]
    cases += [("host 200 -> 75 (%d)" % n, "visit75fromhost200-%d" % n, "cold75") for n in range(1, 4)]
    for case, visited, cold in cases:
        # As settled, a part painted again on its own since (the pointer passed over a knob,
        # the menu closed over the wood) may differ by a level or two: JUCE's renderer steps an
        # image scaled as it is drawn from the first pixel of each run it paints, so a region
        # painted alone samples the art a little apart from a paint of the whole window. Once
        # the whole window has been painted again, nothing may differ.
        for suffix, tolerance in (("", 2), ("-repainted", 0)):
            a, b = shots[visited + suffix], shots[cold + suffix]
            d = differing(a, b)
            if d is None:
                print("%-22s sizes differ: %s vs %s" % (case, a.shape[1::-1], b.shape[1::-1]))
                failures.append(case + ": sizes differ")
                break
            levels = np.abs(a.astype(int) - b.astype(int)).max(axis=2)
            beyond = d & (levels > tolerance)
            marked = a.copy()
            marked[d] = (255, 0, 255)
            path = save(marked, "diff-" + visited + suffix)
            print("%-22s %-10s %8d pixels differ (by up to %3d levels), %8d by more than %d  %s"
                  % (case, suffix.lstrip("-") or "settled", int(d.sum()), levels[d].max() if d.any() else 0,
                     int(beyond.sum()), tolerance, path))
            if beyond.any():
                failures.append("%s%s: %d pixels differ by more than %d levels" % (case, suffix, int(beyond.sum()), tolerance))

    if failures:
        print("\nFAILED: " + "; ".join(failures))
        return 1
    print("\nArdour GUI sizes: passed")
    return 0


if __name__ == "__main__":
    try:
        status = main()
    except Failure as e:
        print("FAILED: " + str(e))
        print("the screen at the failure: " + save(np.asarray(ImageGrab.grab(xdisplay=display).convert("RGB")), "failure"))
        status = 1
    finally:
        for ardour in list(running):
            ardour.quit()
    sys.exit(status)
