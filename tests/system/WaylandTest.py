#!/usr/bin/env python3
"""The program started in a Wayland session, with XWayland and without.

Under Wayland a window cannot place itself. Where the session offers XWayland (DISPLAY set beside
WAYLAND_DISPLAY) the program runs on it, as an X client, and is placed as on any X desktop; where
it does not, it says so on standard error and runs unplaced.

    WaylandTest.py --demo build/demo --case choice
        the choice alone: a Wayland session with an X display (Xvfb standing in for XWayland), and
        a Wayland session with no X display and no compositor at all;
    WaylandTest.py --demo build/demo --case weston
        Debian's weston with its headless back end and Xwayland: the program started with both
        displays goes to Xwayland, with the Wayland display alone it runs on Wayland; skipped
        (status 77) where weston cannot run here. weston places every window itself, also on
        Xwayland, and draws a translucent shadow around its frame: the window is scaled by the
        frame the subject sees, and its controls lie on the screen.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from xharness import (  # noqa: E402
    DESIGN_CLIENT,
    DESIGN_CONTROLS,
    SKIP,
    TWIPS_PER_PIXEL,
    HarnessError,
    TestRun,
    XSession,
    copy_program_folder,
    design_control,
    wait_until,
)

TESTITEMS = b"plin\tpnin\tonset pn\t2.50\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"
# What the program tells when it runs unplaced.
UNPLACED = "Wayland session without XWayland"
STARTUP_TIMEOUT = 60


# The shadow weston 10 draws around the frames of Xwayland's windows, in pixels, on every side.
WESTON_SHADOW = 32


def frame_window(session, window):
    """The window the window manager put the window in, and its place on the screen."""
    done = subprocess.run(["xwininfo", "-id", str(window), "-tree"], env=session.env,
                          capture_output=True, text=True, timeout=60)
    found = re.search(r"Parent window id: (0x[0-9a-f]+)", done.stdout)
    if not found:
        raise HarnessError("the window's parent is not told: %r" % done.stdout)
    return session.window_rect(int(found.group(1), 16))


def weston_faults(session, window, label, width, height):
    """Under weston: the window is scaled for weston's frame without its shadow, and the controls
    lie on the screen wherever weston put the window. Returns what was seen and the faults."""
    client = session.window_rect(window)
    frame = frame_window(session, window)
    top = client.top - frame.top - WESTON_SHADOW
    bottom = frame.bottom - client.bottom - WESTON_SHADOW
    seen = ("%s: client area %r in a frame window %r; the frame seen is %d px above, %d below"
            % (label, client, frame, top, bottom))
    faults = []
    if abs(client.height + top + bottom - height) > 1:
        faults.append("%s: the client area is %d px high, but the screen takes %d with the frame "
                      "the subject sees (%d + %d px)" % (label, client.height, height - top - bottom,
                                                          top, bottom))
    scale = client.height / (DESIGN_CLIENT[1] / TWIPS_PER_PIXEL)
    for name in DESIGN_CONTROLS:
        control = design_control(name, client, scale)
        if control.left < 0 or control.top < 0 or control.right > width or control.bottom > height:
            faults.append("%s: %s %r is not on the screen" % (label, name, control))
    return seen, faults


def on_x_display(session, folder, changes, label, width, height, placed=True):
    """Starts the program with a Wayland display beside the X one: it must go to the X display,
    placed wholly on the screen, and say nothing of Wayland."""
    faults = []
    log = "program-%s.log" % label
    child = session.start_program(folder, log, changes)
    window = session.main_window(child, STARTUP_TIMEOUT, "the program's window on the X display")

    def looked():
        rect = session.window_rect(window)
        extents = session.frame_extents(window) or [0, 0, 0, 0]
        left, right, top, bottom = extents
        outer = (rect.left - left, rect.top - top, rect.right + right, rect.bottom + bottom)
        seen = ["%s: the window is on the X display at %r, frame %r" % (label, rect, extents)]
        found = []
        if not placed:
            more, found = weston_faults(session, window, label, width, height)
            seen.append(more)
        elif outer[0] < 0 or outer[1] < 0 or outer[2] > width or outer[3] > height:
            found.append("%s: the window %r with its frame %r is not on the screen"
                         % (label, rect, extents))
        return seen, found

    # The program lays its window out again once the window manager has framed it, which a busy
    # machine may take a while to get to: it is looked at until it fits, for a while at most.
    deadline = time.monotonic() + 20
    time.sleep(0.5)
    seen, found = looked()
    while found and time.monotonic() < deadline:
        time.sleep(0.1)
        seen, found = looked()
    for line in seen:
        print(line)
    faults += found
    session.end_program(child)
    if UNPLACED in session.program_log(log):
        faults.append("%s: the program spoke of running unplaced, on an X display" % label)
    return faults


def choice(demo, scratch):
    faults = []
    folder = os.path.join(scratch, "program")
    copy_program_folder(demo, folder, TESTITEMS, FILLERS)
    with XSession(1024, 768, scratch) as session:
        faults += on_x_display(
            session,
            folder,
            {
                "QT_QPA_PLATFORM": None,
                "WAYLAND_DISPLAY": "veltran-no-such-compositor",
                "XDG_SESSION_TYPE": "wayland",
            },
            "Wayland with an X display",
            1024,
            768,
        )

        # No X display and no compositor: the program says it would run unplaced, then cannot
        # reach the Wayland display either and ends before its run starts.
        os.remove(os.path.join(folder, "Results.txt"))
        child = session.start_program(
            folder,
            "program-wayland-alone.log",
            {
                "QT_QPA_PLATFORM": None,
                "DISPLAY": None,
                "WAYLAND_DISPLAY": "veltran-no-such-compositor",
                "XDG_SESSION_TYPE": "wayland",
            },
        )
        status = session.wait_program(child, STARTUP_TIMEOUT,
                                      "the program without any display did not end")
        text = session.program_log("program-wayland-alone.log")
        print("Wayland alone, no compositor: status %d, said %r" % (status, text[:300]))
        if UNPLACED not in text:
            faults.append("Wayland alone: nothing said on standard error of running unplaced")
        if status == 0:
            faults.append("Wayland alone with no compositor: the program ended with status 0")
        if os.path.exists(os.path.join(folder, "Results.txt")):
            faults.append("Wayland alone with no compositor: Results.txt was made")
    return faults


class WestonUnavailable(Exception):
    """weston or its Xwayland does not run on this machine: no fault of the program's, the case is
    skipped."""


class WestonSession(XSession):
    """weston with its headless back end and Xwayland, in place of the X server of XSession."""

    def __init__(self, width, height, scratch):
        super().__init__(width, height, scratch)
        self.weston = None
        self.socket = "veltran-test-%d" % os.getpid()

    def start_server(self):
        try:
            self.start_weston()
        except HarnessError as e:
            raise WestonUnavailable(str(e))

    def start_weston(self):
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        log_path = os.path.join(self.scratch, "weston.log")
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = runtime
        for gone in ("WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET"):
            env.pop(gone, None)
        self.weston = subprocess.Popen(
            [
                "weston",
                "--backend=headless-backend.so",
                "--xwayland",
                "--socket=" + self.socket,
                "--width=%d" % self.width,
                "--height=%d" % self.height,
                "--idle-time=0",
                "--log=" + log_path,
            ],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        self.children.append(self.weston)

        def listening():
            if self.weston.poll() is not None:
                raise HarnessError("weston ended at its start with status %d" % self.weston.returncode)
            try:
                with open(log_path) as f:
                    found = re.search(r"xserver listening on display (:\d+)", f.read())
            except FileNotFoundError:
                return None
            return found and os.path.exists(os.path.join(runtime, self.socket)) and found.group(1)

        self.display = wait_until(listening, 30, "weston and its Xwayland display", interval=0.05)
        self.env = dict(env)
        self.env["DISPLAY"] = self.display
        self.env["WAYLAND_DISPLAY"] = self.socket
        # The first X client has weston start Xwayland.
        wait_until(lambda: self.xdotool_ok("getmouselocation"), 60, "Xwayland to answer")

    def program_environment(self, folder):
        env = super().program_environment(folder)
        env["XDG_RUNTIME_DIR"] = os.path.join(self.scratch, "runtime")
        return env


def weston(demo, scratch):
    faults = []
    folder = os.path.join(scratch, "program")
    copy_program_folder(demo, folder, TESTITEMS, FILLERS)
    with WestonSession(1024, 768, scratch) as session:
        faults += on_x_display(
            session,
            folder,
            {"QT_QPA_PLATFORM": None, "XDG_SESSION_TYPE": "wayland"},
            "weston with Xwayland",
            1024,
            768,
            placed=False,
        )

        # The Wayland display alone: the program says so and runs, unplaced, on Wayland.
        child = session.start_program(
            folder,
            "program-weston-wayland.log",
            {"QT_QPA_PLATFORM": None, "DISPLAY": None, "XDG_SESSION_TYPE": "wayland"},
        )
        time.sleep(3)
        status = child.poll()
        text = session.program_log("program-weston-wayland.log")
        print("weston, Wayland alone: %s, said %r" % (
            "running" if status is None else "ended with status %d" % status, text[:300]))
        if status is not None:
            faults.append("weston, Wayland alone: the program ended with status %d" % status)
        if UNPLACED not in text:
            faults.append("weston, Wayland alone: nothing said of running unplaced")
        if not os.path.exists(os.path.join(folder, "Results.txt")):
            faults.append("weston, Wayland alone: the run did not start (no Results.txt)")
        session.end_program(child)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True, help="the demo program folder")
    parser.add_argument("--case", required=True, choices=("choice", "weston"))
    parser.add_argument("--artefacts", required=True, help="where the logs are kept")
    args = parser.parse_args()
    if args.case == "weston":
        missing = [p for p in ("weston", "Xwayland") if shutil.which(p) is None]
        if missing:
            print("SKIP: %s not installed" % " and ".join(missing))
            return SKIP

    case = choice if args.case == "choice" else weston
    try:
        with TestRun(args.artefacts, "veltran-wayland-") as run, run.driven():
            run.faults += case(os.path.abspath(args.demo), run.scratch)
    except WestonUnavailable as e:
        print("SKIP: weston with Xwayland cannot run here: %s" % e)
        return SKIP
    return run.report("logs")


if __name__ == "__main__":
    sys.exit(main())
