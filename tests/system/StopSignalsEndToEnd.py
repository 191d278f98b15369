#!/usr/bin/env python3
"""SIGTERM, SIGINT and SIGHUP sent to the real program in the middle of a run.

On an X server of its own, in a fresh copy of the demo program folder, the program is started and
driven into calibration; then a signal comes, as from an operator's Ctrl-C, a logout or a
shutdown. Each must end the program as Exit does: the records written stay whole in Results.txt,
the note beside it is removed, and the status is 128 + the signal's number. SIGTERM comes after a
record was written, SIGINT while a message box waits for OK, SIGHUP on the welcome screen.

    StopSignalsEndToEnd.py --demo build/demo --artefacts build/artefacts/stop-signals
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from subject import Subject  # noqa: E402
from xharness import TestRun, XSession, copy_program_folder  # noqa: E402

TESTITEMS = b"plin\tpnin\tonset pn\t1\r\nstad\tsdad\tonset sd\t7\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"
NOTE = ".Results.txt.writing"


def to_first_line(subject):
    """Steps 1 to 7 of calibration: the instruction screens, then the first line to judge."""
    for _ in range(7):
        subject.click_next()
        time.sleep(0.3)


def after_a_record(subject):
    to_first_line(subject)
    subject.type_text("150")
    subject.press_enter()
    subject.wait_records(1)
    return 1


def behind_a_message_box(subject):
    to_first_line(subject)
    subject.press_enter()  # an empty box: rejected, with its error record and a message
    subject.wait_message_box()
    subject.wait_records(1)
    return 1


def on_the_welcome_screen(subject):
    time.sleep(0.5)
    return 0


CASES = [
    ("SIGTERM", signal.SIGTERM, after_a_record),
    ("SIGINT", signal.SIGINT, behind_a_message_box),
    ("SIGHUP", signal.SIGHUP, on_the_welcome_screen),
]


def one_case(session, demo, scratch, name, number, drive, log):
    faults = []
    folder = os.path.join(scratch, "program-" + name)
    copy_program_folder(demo, folder, TESTITEMS, FILLERS)
    subject = Subject(session, folder, 1, None, False, log)
    subject.start()
    records = drive(subject)
    subject.note("sending " + name)
    os.kill(subject.process.pid, number)
    try:
        status = subject.process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        return ["%s: the program did not end" % name]
    session.forget(subject.process)
    if status != 128 + number:
        faults.append("%s: the program ended with status %d, not %d" % (name, status, 128 + number))
    with open(os.path.join(folder, "Results.txt"), "rb") as f:
        contents = f.read()
    lines = contents.split(b"\r\n")
    if lines[-1] != b"":
        faults.append("%s: Results.txt does not end with a whole record: %r" % (name, contents))
    if len(lines) - 1 != records:
        faults.append("%s: Results.txt holds %d records, not %d" % (name, len(lines) - 1, records))
    if any(not line.startswith(b" 1\t") for line in lines[:-1]):
        faults.append("%s: a record of another subject: %r" % (name, contents))
    if os.path.exists(os.path.join(folder, NOTE)):
        faults.append("%s: the note beside Results.txt was left behind" % name)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True, help="the demo program folder")
    parser.add_argument("--artefacts", required=True, help="where logs are kept")
    args = parser.parse_args()

    with TestRun(args.artefacts, "veltran-stop-signals-") as run:
        with XSession(1600, 1200, run.scratch) as session:
            for name, number, drive in CASES:
                with run.driven(name):
                    run.faults += one_case(session, args.demo, run.scratch, name, number, drive,
                                           run.log)
    return run.report("logs")


if __name__ == "__main__":
    sys.exit(main())
