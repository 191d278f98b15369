#!/usr/bin/env python3
"""Two whole runs of the experiment in the real window, driven as a subject drives it.

On an X server of its own, in a fresh copy of the demo program folder with a small word list of
its own, a scripted subject works through calibration and both judgement phases with the mouse
and the keyboard (xdotool), gives a few rejected responses of every kind, and ends the program
with its last press. Results.txt is then held against every response the subject gave. A second
run in the same folder must number its subject 2, append behind the first run's records and
leave a backup of the file as the first run left it.

    EndToEnd.py --demo build/demo --screen 1600x1200 \
                --artefacts build/artefacts/end-to-end-1600x1200

Screenshots of every kind of screen of the first run are kept in the artefacts folder.

    EndToEnd.py --folder FOLDER ...

runs in a program folder made beforehand (by veltran-companion new from an unpacked package)
instead of a copy of the demo: it must hold the word lists below and no Results.txt yet.

    EndToEnd.py --demo FOLDER --wine PREFIX --wine-frame window_frame.exe ...

runs the Windows build (veltran.exe in the folder) under Wine in that prefix; window_frame.exe
tells the frame the window reckons with, which Wine without a window manager does not draw.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from records import check_records, read_records  # noqa: E402
from subject import Subject  # noqa: E402
from xharness import (  # noqa: E402
    HarnessError,
    TestRun,
    XSession,
    copy_program_folder,
    screen_size,
)

# Two test items and one filler: five trials a phase. The note of the first item carries a
# character beyond ASCII, which must come back in Results.txt in the lists' code page.
TESTITEMS = b"plin\tpnin\tonset pn \xe9\t2.50\r\nstad\tsdad\tonset sd\t7\textra field\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"
# Fields 6 to 10 of the trial record of each trial code.
TRIALS = {
    1: (" 1", "plin", "control stimulus", "onset pn \u00e9", "2.5"),
    1001: (" 1", "pnin", "violating stimulus", "onset pn \u00e9", "2.5"),
    2: (" 2", "stad", "control stimulus", "onset sd", "7"),
    1002: (" 2", "sdad", "violating stimulus", "onset sd", "7"),
    3001: (" 1", "mabe", "filler", "filler a", " 0.5 "),
}
BACKUP_NAME = re.compile(r"^BackupOfResults_\d{1,2}-\d{1,2}-\d{4}_\d{1,2}-\d{2}-\d{2} [AP]M\.txt$")


def trial_order_faults(subject):
    """The test trials of both phases: every trial once, forms apart, the same order twice."""
    faults = []
    orders = []
    for phase, expected in ((1, subject.test_records_1), (2, subject.test_records_2)):
        codes = []
        for want in expected:
            if want.actual is None:
                return ["phase %d: trial records missing" % phase]
            fields = tuple(want.actual[5:10])
            code = next((c for c, f in TRIALS.items() if f == fields), None)
            if code is None:
                faults.append("phase %d: trial fields %r match no trial" % (phase, fields))
            codes.append(code)
        if sorted(c for c in codes if c is not None) != sorted(TRIALS):
            faults.append("phase %d presented %r, not every trial once" % (phase, codes))
        for a, b in zip(codes, codes[1:]):
            if a is not None and b is not None and abs(a - b) == 1000:
                faults.append("phase %d: the forms of an item are neighbours: %r" % (phase, codes))
        orders.append(codes)
    if orders[0] != orders[1]:
        faults.append("the phases presented different orders: %r and %r" % tuple(orders))
    return faults


def check_run(subject, label):
    faults = []
    if subject.exit_status != 0:
        faults.append("the program ended with status %d" % subject.exit_status)
    faults += subject.placement_faults()
    faults += subject.reference_faults
    try:
        records = read_records(subject.results)
    except (OSError, ValueError) as e:
        return ["%s: Results.txt: %s" % (label, e)]
    faults += check_records(
        records[subject.records_before :], subject.expected, subject.subject, subject.dates
    )
    faults += trial_order_faults(subject)
    return ["%s: %s" % (label, f) for f in faults]


def check_ready_folder(folder):
    """A folder made beforehand must hold our lists, as the program reads them, and no records."""
    for name, want in (("testitems.txt", TESTITEMS), ("fillers.txt", FILLERS)):
        with open(os.path.join(folder, name), "rb") as f:
            if f.read() != want:
                raise HarnessError("%s in %s is not the list of this test" % (name, folder))
    if os.path.exists(os.path.join(folder, "Results.txt")) or backups(folder):
        raise HarnessError("%s already holds records" % folder)


def backups(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("BackupOfResults_"))


def main():
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--demo", help="the demo program folder, copied with lists of ours")
    source.add_argument("--folder", help="a ready program folder holding our lists, run in place")
    parser.add_argument("--screen", default="1600x1200", help="WIDTHxHEIGHT of the X screen")
    parser.add_argument("--artefacts", required=True, help="where screenshots and logs are kept")
    parser.add_argument("--wine", help="a Wine prefix: the folder's veltran.exe is run under Wine")
    parser.add_argument("--wine-frame", help="the Windows program that tells the window's frame")
    args = parser.parse_args()
    width, height = screen_size(args.screen)

    with TestRun(args.artefacts, "veltran-end-to-end-") as run, run.driven():
        faults = run.faults
        folder = run.folder = args.folder or os.path.join(run.scratch, "program")
        if args.demo:
            copy_program_folder(args.demo, folder, TESTITEMS, FILLERS)
        else:
            check_ready_folder(folder)
        with XSession(width, height, run.scratch, wine=args.wine) as session:
            if args.wine_frame:
                session.learn_unseen_frame(args.wine_frame)
            first = Subject(session, folder, 1, args.artefacts, True, run.log)
            first.run()
            faults += check_run(first, "first run")
            if backups(folder):
                faults.append("first run: a backup of no Results.txt: %r" % backups(folder))
            with open(first.results, "rb") as f:
                after_first = f.read()

            second = Subject(session, folder, 2, None, False, run.log)
            if second.records_before != len(first.expected):
                faults.append("second run: Results.txt holds more than the first run")
            second.run()
            faults += check_run(second, "second run")
            with open(second.results, "rb") as f:
                if not f.read().startswith(after_first):
                    faults.append("second run: the first run's records were changed")
            names = backups(folder)
            if len(names) != 1 or not BACKUP_NAME.match(names[0]):
                faults.append("second run: backups %r, expected one of its own" % names)
            else:
                with open(os.path.join(folder, names[0]), "rb") as f:
                    if f.read() != after_first:
                        faults.append("second run: the backup is not the first run's file")
            print("window seen %.2f s after the start (first run), %.2f s (second)"
                  % (first.measures["window seen after"], second.measures["window seen after"]))
    return run.report()


if __name__ == "__main__":
    sys.exit(main())
