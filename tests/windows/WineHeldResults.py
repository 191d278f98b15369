#!/usr/bin/env python3
"""Results.txt held open by another program, under Wine: the program's message, then the run.

A second Windows program (file_holder.exe) holds Results.txt of a program folder open, sharing
nothing or reading only, as a spreadsheet does. The experiment program started meanwhile must show
its message that the file is open in some other program, show it again for every OK while the
file is still held, and start the run once the file is released: its window appears, and the
records and the backup are as they should be.

    WineHeldResults.py --demo build-windows/demo --wine PREFIX --helpers build-windows \\
                       --artefacts build-windows/artefacts/wine-held-results
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system", "e2e"))

from xharness import (  # noqa: E402
    CAPTION,
    WINE,
    WINE_ENVIRONMENT,
    HarnessError,
    XSession,
    copy_program_folder,
    keep_artefacts,
    wait_until,
)

HELD = ("It looks like the file Results.txt, which the program edits, is already open in some "
        "other program.  Please close this file, then click OK to continue.")
TESTITEMS = b"plin\tpnin\tonset pn\t2.50\r\nstad\tsdad\tonset sd\t7\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"
EARLIER = b" 3\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank\r\n"


class Held:
    def __init__(self, session, helpers, scratch):
        self.session, self.helpers, self.scratch = session, helpers, scratch
        self.env = dict(session.env)
        self.env.update(WINE_ENVIRONMENT)
        self.env["WINEPREFIX"] = session.wine

    def message_texts(self):
        done = subprocess.run([WINE, os.path.join(self.helpers, "message_text.exe"), CAPTION],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=60)
        return done.stdout.decode().splitlines() if done.returncode == 0 else []

    def hold(self, path, sharing, release):
        holder = subprocess.Popen([WINE, os.path.join(self.helpers, "file_holder.exe"), path,
                                   sharing, release], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.session.children.append(holder)
        if holder.stdout.readline().strip() != b"held":
            raise HarnessError("the other program could not hold %s" % path)
        return holder


def run_case(session, held, demo, scratch, sharing, log):
    faults = []
    folder = os.path.join(scratch, "program-" + sharing)
    copy_program_folder(demo, folder, TESTITEMS, FILLERS)
    results = os.path.join(folder, "Results.txt")
    with open(results, "wb") as f:
        f.write(EARLIER)
    release = os.path.join(scratch, "release-" + sharing)
    holder = held.hold(results, sharing, release)
    program = session.start_program(folder, "program-%s.log" % sharing)

    shown = 0
    # Told twice while the file is held: the message comes again after each OK.
    for attempt in range(2):
        box = wait_until(lambda: session.captioned_windows(program), 60, "the message box")[0]
        texts = wait_until(held.message_texts, 30, "the message box's text")
        if HELD not in texts:
            faults.append("%s: the message box says %r" % (sharing, texts))
        shown += 1
        log.write("%s: message %d shown\n" % (sharing, shown))
        if attempt == 1:
            with open(release, "w"):
                pass
            holder.wait(timeout=30)
        session.xdotool("windowfocus", box, check=False)
        session.xdotool("key", "Return")
        wait_until(lambda: box not in session.visible_windows(program.pid), 30,
                   "the message box to close")

    # Released: start-up goes on, and the window of the run appears.
    def the_window():
        for w in session.captioned_windows(program):
            if session.window_rect(w).width > 600:
                return w
        if held.message_texts():
            raise HarnessError("%s: the message came again after the file was released" % sharing)
        return None

    window = wait_until(the_window, 60, "the window of the run")
    session.xdotool("windowfocus", window, check=False)
    time.sleep(0.3)
    session.xdotool("key", "alt+F4")
    status = program.wait(timeout=30)
    session.forget(program)
    if status != 0:
        faults.append("%s: the program ended with status %d" % (sharing, status))
    with open(results, "rb") as f:
        if f.read() != EARLIER:
            faults.append("%s: Results.txt changed without a press" % sharing)
    backups = [n for n in os.listdir(folder) if n.startswith("BackupOfResults_")]
    names = os.listdir(folder)
    if sharing == "read" and len(backups) != 1:
        faults.append("%s: backups %r, expected one (the file could be read)" % (sharing, backups))
    for backup in backups:
        with open(os.path.join(folder, backup), "rb") as f:
            if f.read() != EARLIER:
                faults.append("%s: the backup %s is not the file as it was" % (sharing, backup))
    if ".Results.txt.writing" in names:
        faults.append("%s: the note beside Results.txt was left behind" % sharing)
    shutil.copy2(results, os.path.join(scratch, "Results-%s.txt" % sharing))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--helpers", required=True, help="the folder of file_holder.exe")
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    if os.path.isdir(args.artefacts):
        shutil.rmtree(args.artefacts)
    os.makedirs(args.artefacts)
    scratch = tempfile.mkdtemp(prefix="veltran-held-results-")
    faults = []
    with open(os.path.join(args.artefacts, "actions.log"), "w") as log:
        try:
            with XSession(1600, 1200, scratch, wine=args.wine) as session:
                held = Held(session, args.helpers, scratch)
                for sharing in ("none", "read"):
                    faults += run_case(session, held, args.demo, scratch, sharing, log)
        except HarnessError as e:
            faults.append("the run could not be driven: %s" % e)
        finally:
            keep_artefacts(scratch, args.artefacts)
    for fault in faults:
        print("FAULT: " + fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
