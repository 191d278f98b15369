#!/usr/bin/env python3
"""The program under a real window manager, as on a lab's desktop, which draws a frame and a
title bar around the window.

On an X server of its own with the window manager running, in a fresh copy of the demo program
folder, a scripted subject works through the calibration (typed numbers for lines, lines drawn for
numbers, a rejected response of every kind, each answered in a message box), then closes the window
by the window manager (Alt+F4, as the title bar's close does). Checked:

- the whole window, frame and title bar included, lies on the screen, centred; at the design size
  its client area is 1007 x 862 pixels (15105 x 12930 twips at 96 dots per inch), on a short
  screen the whole window is as high as the screen;
- the reference line on the screen and every line drawn are recorded in the right line units;
- every message box lies above the window, on the screen;
- the close ends the program with status 0, every record written;
- the window shows the program's own icon (_NET_WM_ICON holds it at 16, 32 and 48 pixels).

    WindowManagerTest.py --demo build/demo --screen 1024x768 --window-manager openbox \\
                         --artefacts build/artefacts/window-manager-openbox-1024x768
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from records import check_records, read_records  # noqa: E402
from subject import STEP_TIMEOUT, Subject  # noqa: E402
from xharness import (  # noqa: E402
    SKIP,
    WINDOW_MANAGERS,
    TestRun,
    XSession,
    copy_program_folder,
    screen_size,
)

TESTITEMS = b"plin\tpnin\tonset pn\t2.50\r\nstad\tsdad\tonset sd\t7\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"


def close_by_window_manager(subject):
    """Alt+F4 to the window: the window manager asks it to close, as its title bar's button does."""
    subject.session.xdotool("key", "--clearmodifiers", "alt+F4")
    subject.note("Alt+F4")
    subject.exit_status = subject.session.wait_program(
        subject.process, STEP_TIMEOUT,
        "the program did not end when the window manager closed its window")


# The icon's background, as package/icon/veltran.svg draws it, in _NET_WM_ICON's ARGB.
ICON_BACKGROUND = 0xFF1D4F7A


def icon_faults(session, window):
    """The window's icon as the window manager gets it: every size with its pixels."""
    values = session.property_values(["-id", str(window), "-f", "_NET_WM_ICON", "32c",
                                      "_NET_WM_ICON"])
    if not values:
        return ["the window has no icon of its own (no _NET_WM_ICON)"]
    sizes = {}
    at = 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        sizes[(width, height)] = values[at + 2:at + 2 + width * height]
        at += 2 + width * height
    faults = []
    for size in (16, 32, 48):
        pixels = sizes.get((size, size))
        if pixels is None:
            faults.append("the window's icon has no %d-pixel size: %r" % (size, sorted(sizes)))
        elif pixels[(size // 2) * size + size // 4] != ICON_BACKGROUND:
            faults.append("the window's %d-pixel icon is not the program's: %#x" % (
                size, pixels[(size // 2) * size + size // 4]))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True, help="the demo program folder")
    parser.add_argument("--screen", default="1024x768", help="WIDTHxHEIGHT of the X screen")
    parser.add_argument("--window-manager", required=True, choices=sorted(WINDOW_MANAGERS))
    parser.add_argument("--artefacts", required=True, help="where screenshots and logs are kept")
    args = parser.parse_args()
    width, height = screen_size(args.screen)
    manager = args.window_manager
    if shutil.which(WINDOW_MANAGERS[manager][0]) is None or shutil.which(manager) is None:
        print("SKIP: %s is not installed" % manager)
        return SKIP

    with TestRun(args.artefacts, "veltran-window-manager-") as run:
        faults = run.faults
        folder = run.folder = os.path.join(run.scratch, "program")
        try:
            with run.driven():
                copy_program_folder(args.demo, folder, TESTITEMS, FILLERS)
                with XSession(width, height, run.scratch, manager) as session:
                    subject = Subject(session, folder, 1, args.artefacts, False, run.log)
                    subject.start()
                    outer = subject.outer()
                    subject.note("client %r, frame %r" % (subject.client, outer))
                    subject.screenshot("1-placed")
                    faults += icon_faults(session, subject.window)
                    subject.calibration()
                    subject.screenshot("2-after-calibration")
                    close_by_window_manager(subject)
                    faults += subject.placement_faults()
                    faults += subject.reference_faults
                    if subject.message_boxes_seen < 3:
                        faults.append(
                            "%d message boxes seen, 3 expected" % subject.message_boxes_seen
                        )
                    if subject.exit_status != 0:
                        faults.append("the program ended with status %d" % subject.exit_status)
                    faults += check_records(
                        read_records(subject.results), subject.expected, 1, subject.dates
                    )
                    print(
                        "%s at %s: client area %r in a window %r, placed %.2f s after the start"
                        % (manager, args.screen, subject.client, outer,
                           subject.measures["placed after"])
                    )
        except (OSError, ValueError) as e:
            faults.append("Results.txt: %s" % e)
    return run.report()


if __name__ == "__main__":
    sys.exit(main())
