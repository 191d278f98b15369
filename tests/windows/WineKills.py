#!/usr/bin/env python3
"""The Windows program's Wine process killed at random moments of runs: only whole records stay.

In one program folder, run after run, a subject presses Next, types numbers and Enter, draws
lines and answers the message boxes as fast as the program takes them, and the program's process
is killed (SIGKILL) after a random time, mostly while it writes. After every kill Results.txt must
hold whole records only, each run's records numbered one above the last record before its start;
the next start repairs what a kill left and numbers on. A last run is ended with Exit by closing
the window: then nothing is left beside Results.txt.

    WineKills.py --demo build-windows/demo --wine PREFIX --kills 12 --artefacts DIR
"""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system", "e2e"))

from records import FIELD_COUNTS  # noqa: E402
from xharness import (  # noqa: E402
    HarnessError,
    XSession,
    copy_program_folder,
    design_control,
    keep_artefacts,
)

TESTITEMS = b"plin\tpnin\tonset pn\t2.50\r\nstad\tsdad\tonset sd\t7\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"


def whole_records(path):
    """The records of the file, and what is wrong with its lines."""
    faults = []
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\r\n"):
        faults.append("the file ends in a part of a line: %r" % data[-80:])
    records = []
    for n, line in enumerate(data.split(b"\r\n")[:-1], 1):
        fields = line.decode("cp1252").split("\t")
        want = FIELD_COUNTS.get(fields[1] if len(fields) > 1 else "")
        if want is None or len(fields) != want:
            faults.append("line %d is no whole record: %r" % (n, line))
        records.append(fields)
    return records, faults


def subject_of(records):
    return int(records[-1][0]) if records else 0


def drive(session, program, seconds, rng):
    """Presses, types and draws for so many seconds from the window's appearance (a minute at
    most from the start); answers every message box."""
    window = None
    until = time.monotonic() + 60
    while time.monotonic() < until and program.poll() is None:
        windows = session.captioned_windows(program)
        if not windows:
            time.sleep(0.02)
            continue
        try:
            rects = {w: session.window_rect(w) for w in windows}
        except HarnessError:
            continue  # a message box closed meanwhile
        main = max(windows, key=lambda w: rects[w].width)
        if window is None and rects[main].width > 600:
            window = main
            until = time.monotonic() + seconds
        boxes = [w for w in windows if w != window]
        if window is None:
            time.sleep(0.02)
            continue
        if boxes:
            answer(session, program, boxes[0])
            continue
        r = rects[window]
        session.xdotool("windowfocus", window, check=False)
        # Next at its design place, and a point in the drawing box.
        next_x, next_y = design_control("cmdNext", r, 1.0).centre()
        action = rng.random()
        if action < 0.5:
            session.xdotool("mousemove", next_x, next_y, "click", 1, check=False)
        elif action < 0.8:
            session.xdotool("type", "--delay", 5, str(rng.randint(1, 400)), check=False)
            session.xdotool("key", "Return", check=False)
        else:
            x0, y0 = r.left + 60, r.top + 130
            session.xdotool("mousemove", x0, y0, "mousedown", 1, "mousemove", x0 + rng.randint(5, 500),
                            y0 + 10, "mouseup", 1, check=False)


def answer(session, program, box):
    """Presses Enter in a message box, unless it has closed meanwhile: the key would reach the
    window then, and press Next."""
    try:
        session.xdotool("windowfocus", box)
    except HarnessError:
        return
    # Wine activates the box once it learns of the X focus; a key before that reaches the window.
    time.sleep(0.2)
    session.xdotool("key", "Return", check=False)
    deadline = time.monotonic() + 2
    while box in session.visible_windows(program.pid) and time.monotonic() < deadline:
        time.sleep(0.02)


def close(session, program, log):
    """Closes the window as a subject would, answering a message box that is open first."""
    deadline = time.monotonic() + 60
    while program.poll() is None:
        if time.monotonic() > deadline:
            raise HarnessError("the last run did not end when its window was closed")
        try:
            windows = session.visible_windows(program.pid)
            rects = {w: session.window_rect(w) for w in windows}
        except HarnessError:
            continue
        if not windows:
            time.sleep(0.1)
            continue
        main = max(windows, key=lambda w: rects[w].width)
        log.write("  closing: windows %r\n" % [(w, repr(rects[w])) for w in windows])
        for box in (w for w in windows if w != main):
            answer(session, program, box)
        if len(windows) == 1:
            session.xdotool("windowfocus", main, check=False)
            time.sleep(0.3)
            session.xdotool("key", "alt+F4", check=False)
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--kills", type=int, default=12)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    if os.path.isdir(args.artefacts):
        shutil.rmtree(args.artefacts)
    os.makedirs(args.artefacts)
    scratch = tempfile.mkdtemp(prefix="veltran-wine-kills-")
    folder = os.path.join(scratch, "program")
    faults = []
    log = open(os.path.join(args.artefacts, "actions.log"), "w")
    log.write("seed %d\n" % seed)
    results = os.path.join(folder, "Results.txt")
    try:
        copy_program_folder(args.demo, folder, TESTITEMS, FILLERS)
        with XSession(1600, 1200, scratch, wine=args.wine) as session:
            for run in range(1, args.kills + 2):
                before = whole_records(results)[0] if os.path.exists(results) else []
                expected = subject_of(before) + 1
                program = session.start_program(folder, "program-%d.log" % run)
                last = run == args.kills + 1
                drive(session, program, 3.0 if last else rng.uniform(0.2, 5.0), rng)
                if last:
                    close(session, program, log)
                else:
                    os.kill(program.pid, signal.SIGKILL)
                    program.wait(timeout=30)
                session.forget(program)
                if not os.path.exists(results):
                    # Killed before start-up had made it: nothing to keep yet.
                    log.write("run %d: killed before Results.txt was made\n" % run)
                    continue
                records, found = whole_records(results)
                faults += ["run %d: %s" % (run, f) for f in found]
                if records[: len(before)] != before:
                    faults.append("run %d: the records before it were changed" % run)
                numbers = {int(r[0]) for r in records[len(before):]}
                if numbers - {expected}:
                    faults.append("run %d: its records are numbered %r, not %d"
                                  % (run, sorted(numbers), expected))
                log.write("run %d: subject %d, %d records, %s\n"
                          % (run, expected, len(records) - len(before),
                             "ended with Exit" if last else "killed"))
                log.flush()
        left = [n for n in os.listdir(folder) if n.startswith(".")]
        if left:
            faults.append("after the last run, beside Results.txt: %r" % left)
    except HarnessError as e:
        faults.append("the runs could not be driven: %s" % e)
    finally:
        log.close()
        keep_artefacts(scratch, args.artefacts, folder)
    for fault in faults:
        print("FAULT: " + fault)
    print("%d faults (seed %d)" % (len(faults), seed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
