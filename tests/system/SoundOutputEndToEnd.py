#!/usr/bin/env python3
"""The real program at a station whose sound fails, on an X server of its own.

No sound output at start-up: no sound server runs and ALSA's default device names a card that is
not there. The program must show its message box before Results.txt is touched (no backup, the
file unchanged), and end with status 1 once it is answered.

A sound server that goes away during the run: a PulseAudio of the test's own with a null sink (as
bench/SoundServer.cpp starts it), through which the start finds a sound output; it is killed
after the window is up, with ALSA's default device naming no card. The first word the run plays
must bring a message box at once, and the run goes on after it.

    SoundOutputEndToEnd.py --demo build/demo --artefacts build/artefacts/sound-output

Exits with 77 when there is no pulseaudio to start (the second case cannot be tried then).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from subject import STEP_TIMEOUT, Subject  # noqa: E402
from xharness import (  # noqa: E402
    SKIP,
    TestRun,
    XSession,
    copy_program_folder,
    kill_group,
    wait_until,
)

TESTITEMS = b"plin\tpnin\tonset pn\t1\r\nstad\tsdad\tonset sd\t7\r\n"
FILLERS = b"mabe\tfiller a\t0.5\r\n"
EARLIER = b" 4\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n"


def no_card_config(scratch):
    path = os.path.join(scratch, "nocard.conf")
    with open(path, "w") as f:
        f.write("pcm.!default { type hw card 7 }\n")
    return path


def no_output_at_start_up(session, demo, scratch):
    faults = []
    folder = os.path.join(scratch, "program-no-output")
    copy_program_folder(demo, folder, TESTITEMS, FILLERS)
    with open(os.path.join(folder, "Results.txt"), "wb") as f:
        f.write(EARLIER)
    child = session.start_program(
        folder,
        "no-output.log",
        {"ALSA_CONFIG_PATH": no_card_config(scratch), "PULSE_SERVER": None},
    )
    box = wait_until(
        lambda: (session.visible_windows(child.pid) or [None])[0], STEP_TIMEOUT, "the message box"
    )
    with open(os.path.join(folder, "Results.txt"), "rb") as f:
        if f.read() != EARLIER:
            faults.append("no output: Results.txt was changed before the message was answered")
    if any(name.startswith("BackupOfResults_") for name in os.listdir(folder)):
        faults.append("no output: Results.txt was backed up before the start ended")
    wait_until(lambda: session.focused_window() == box, STEP_TIMEOUT, "the box to take the keys")
    session.xdotool("key", "Return")
    try:
        status = child.wait(timeout=STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        return faults + ["no output: the program did not end after its message"]
    session.forget(child)
    if status != 1:
        faults.append("no output: the program ended with status %d, not 1" % status)
    names = sorted(os.listdir(folder))
    if any(n.startswith("BackupOfResults_") or n.startswith(".") for n in names):
        faults.append("no output: the start left files behind: %r" % names)
    with open(os.path.join(folder, "Results.txt"), "rb") as f:
        if f.read() != EARLIER:
            faults.append("no output: Results.txt was changed")
    log = session.program_log("no-output.log")
    for said in ("no sound server runs here", "cannot open ALSA's default audio device"):
        if said not in log:
            faults.append("no output: the player's %r is not on standard error" % said)
    return faults


def start_sound_server(scratch):
    """A PulseAudio with one null sink; (process, environment for its clients) or None."""
    if shutil.which("pulseaudio") is None:
        return None
    base = os.path.join(scratch, "pulse")
    home, run = os.path.join(base, "home"), os.path.join(base, "run")
    os.makedirs(home)
    os.makedirs(run, mode=0o700)
    socket = os.path.join(base, "native")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run)
    env.pop("PULSE_SERVER", None)
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--log-target=stderr", "--log-level=error",
         "-L", "module-null-sink sink_name=lab rate=44100",
         # Anonymous clients are safe here: the socket lies in a folder only this user can enter.
         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket],
        env=env,
        start_new_session=True,
    )
    for _ in range(500):
        if server.poll() is not None:
            return None
        if os.path.exists(socket):
            return server, {"PULSE_SERVER": "unix:" + socket, "HOME": home, "XDG_RUNTIME_DIR": run}
        time.sleep(0.01)
    kill_group(server)
    return None


def server_goes_away(session, demo, scratch, log):
    started = start_sound_server(scratch)
    if started is None:
        return None
    server, client = started
    faults = []
    try:
        folder = os.path.join(scratch, "program-server-gone")
        copy_program_folder(demo, folder, TESTITEMS, FILLERS)
        changes = dict(client, ALSA_CONFIG_PATH=no_card_config(scratch))
        start = session.start_program
        session.start_program = lambda f, name, more=None: start(f, name, changes)
        try:
            subject = Subject(session, folder, 1, None, False, log)
            subject.start()
        finally:
            session.start_program = start
        # The start found the server; now it goes away, as a crashed or stopped server does.
        server.kill()
        server.wait()
        subject.note("sound server killed")
        subject.calibration()
        # Step -13 shows the first word, -12 plays it.
        subject.instruction_press(2)
        box = subject.wait_message_box()
        subject.answer_message_box(box)
        time.sleep(0.5)
        if subject.process.poll() is not None:
            faults.append("server gone: the program ended after the message")
        said = session.program_log("program-1.log")
        for part in ("the sound server cannot be reached", "cannot open ALSA's default audio device"):
            if part not in said:
                faults.append("server gone: the player's %r is not on standard error" % part)
        subject.process.send_signal(signal.SIGTERM)
        session.wait_program(subject.process, STEP_TIMEOUT, "the program did not end on SIGTERM")
    finally:
        kill_group(server)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True, help="the demo program folder")
    parser.add_argument("--artefacts", required=True, help="where logs are kept")
    args = parser.parse_args()

    skipped = False
    with TestRun(args.artefacts, "veltran-sound-output-") as run:
        with XSession(1600, 1200, run.scratch) as session:
            with run.driven("no output"):
                run.faults += no_output_at_start_up(session, args.demo, run.scratch)
            with run.driven("server gone"):
                found = server_goes_away(session, args.demo, run.scratch, run.log)
                if found is None:
                    print("no pulseaudio to start: the server case is skipped")
                    skipped = True
                else:
                    run.faults += found
    status = run.report("logs")
    return SKIP if skipped and status == 0 else status


if __name__ == "__main__":
    sys.exit(main())
