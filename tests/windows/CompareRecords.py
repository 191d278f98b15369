#!/usr/bin/env python3
"""The records of the Windows program equal the Linux program's for the same answers.

    CompareRecords.py LINUX/Results.txt WINDOWS/Results.txt

Both files come from the same scripted subject (tests/system/EndToEnd.py) run by the two builds.
Every record must match field for field, but for the time, the date and the latency of each
record, which no two runs share, and the order of the test trials, which every start of the
program shuffles anew: the fields that name a trial's item are compared as the phase's set of
trials, each trial's response in the order the subject gave them.
"""

import sys

# Fields 3 to 5 of every record: time of day, date, latency.
UNSHARED = (2, 3, 4)
# The fields of a trial record that name its item: number, word, kind, note, value.
TRIAL_ITEM = slice(5, 10)
TRIAL_LABELS = ("testing phase 1", "testing phase 2")


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\r\n"):
        raise ValueError("%s: its last line has no end" % path)
    return [line.split(b"\t") for line in data.split(b"\r\n")[:-1]]


def shared(fields):
    return [f for i, f in enumerate(fields) if i not in UNSHARED and not (
        fields[1].decode("latin-1") in TRIAL_LABELS and TRIAL_ITEM.start <= i < TRIAL_ITEM.stop)]


def trials(records):
    """Per subject and phase, the items presented, in a stable order."""
    found = {}
    for r in records:
        label = r[1].decode("latin-1")
        if label in TRIAL_LABELS:
            found.setdefault((r[0], label), []).append(tuple(r[TRIAL_ITEM]))
    return {k: sorted(v) for k, v in found.items()}


def faults(linux, windows):
    found = []
    if len(linux) != len(windows):
        found.append("%d records from Linux, %d from Windows" % (len(linux), len(windows)))
    for n, (a, b) in enumerate(zip(linux, windows), 1):
        if len(a) != len(b):
            found.append("record %d: %d fields on Linux, %d on Windows" % (n, len(a), len(b)))
        elif shared(a) != shared(b):
            found.append("record %d differs:\n  Linux   %r\n  Windows %r" % (n, a, b))
    if trials(linux) != trials(windows):
        found.append("the trials presented differ: %r, %r" % (trials(linux), trials(windows)))
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    try:
        found = faults(read(sys.argv[1]), read(sys.argv[2]))
    except (OSError, ValueError) as e:
        found = [str(e)]
    for fault in found:
        print("FAULT: " + fault)
    print("%d faults" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
