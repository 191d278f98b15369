#!/usr/bin/env python3
"""The Windows installer under Wine: installed silently, a study folder made by the installed
companion, a whole run from it, and an uninstaller that leaves nothing.

    WinePackage.py --setup veltran-windows-VERSION-setup.exe --zip veltran-windows-VERSION.zip \\
                   --sounds build-windows/demo --wine PREFIX --wine-frame window_frame.exe \\
                   --artefacts DIR

The prefix must be fresh (tools/wine-prefix). The sounds are taken from a folder that has them,
as a lab puts its own recordings into the folder: no speech program can be had here.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "system", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "system"))

from EndToEnd import FILLERS, TESTITEMS  # noqa: E402
from xharness import WINE, WINE_ENVIRONMENT  # noqa: E402

PROGRAMS = ["veltran.exe", "mplay32.exe", "veltran-companion.exe"]


def wine(prefix, *args, env_changes=None, check=True):
    env = dict(os.environ)
    env.update(WINE_ENVIRONMENT)
    env["WINEPREFIX"] = prefix
    env.pop("DISPLAY", None)
    env.update(env_changes or {})
    # What it says goes to a file: a pipe would stay open as long as the Wine server that the
    # first program of the prefix starts, which inherits it.
    with tempfile.TemporaryFile() as said:
        done = subprocess.run([WINE, *args], env=env, stdout=said, stderr=subprocess.STDOUT,
                              timeout=300)
        said.seek(0)
        done.stdout = said.read()
    if check and done.returncode != 0:
        raise RuntimeError("%s ended with %d: %s" % (args[0], done.returncode, done.stdout.decode()))
    return done


def everything_under(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in dirs + files]
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--setup", "--zip", "--sounds", "--wine", "--wine-frame", "--artefacts"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    if not os.path.exists(args.setup) or not os.path.exists(args.zip):
        print("no package to try: tools/package-windows makes it")
        return 77
    if os.path.isdir(args.artefacts):
        shutil.rmtree(args.artefacts)
    os.makedirs(args.artefacts)
    faults = []
    scratch = tempfile.mkdtemp(prefix="veltran-wine-package-")
    log = open(os.path.join(args.artefacts, "package.log"), "w")
    try:
        # The zip: the program folder template, and nothing else.
        with zipfile.ZipFile(args.zip) as z:
            names = sorted(os.path.basename(n) for n in z.namelist() if not n.endswith("/"))
        if names != sorted(PROGRAMS + ["README.txt"]):
            faults.append("the zip holds %r" % names)

        users = os.path.join(args.wine, "drive_c", "users")
        before = everything_under(users)
        wine(args.wine, args.setup, "/S")
        installed = glob.glob(os.path.join(users, "*", "AppData", "Local", "Programs", "Veltran"))
        if len(installed) != 1:
            raise RuntimeError("installed in %r" % installed)
        folder = installed[0]
        have = sorted(os.listdir(folder))
        log.write("installed in %s: %r\n" % (folder, have))
        if have != sorted(PROGRAMS + ["README.txt", "uninstall.exe"]):
            faults.append("the installed folder holds %r" % have)
        menu = glob.glob(os.path.join(users, "*", "AppData", "Roaming", "Microsoft", "Windows",
                                      "Start Menu", "Programs", "Veltran"))
        if len(menu) != 1:
            faults.append("the Start menu folder is %r" % menu)

        # A study folder made by the installed companion, from the lists of the whole run.
        items = os.path.join(scratch, "items.txt")
        fillers = os.path.join(scratch, "fillers.txt")
        with open(items, "wb") as f:
            f.write(TESTITEMS)
        with open(fillers, "wb") as f:
            f.write(FILLERS)
        study = os.path.join(scratch, "Study J\u00f6rg")
        alsa = os.path.join(scratch, "asound.conf")
        with open(alsa, "w") as f:
            f.write("pcm.!default { type null }\n")
        sound = {"ALSA_CONFIG_PATH": alsa, "XDG_RUNTIME_DIR": scratch}
        made = wine(args.wine, os.path.join(folder, "veltran-companion.exe"), "new", study,
                    "--items", items, "--fillers", fillers, env_changes=sound, check=False)
        said = made.stdout.decode("utf-8", "replace")
        log.write("new:\n%s\n" % said)
        if made.returncode != 1 or "sounds are missing" not in said:
            faults.append("new without a speech program ended with %d and said %r"
                          % (made.returncode, said))
        for name in ["veltran.exe", "mplay32.exe", "testitems.txt", "fillers.txt"]:
            if not os.path.exists(os.path.join(study, name)):
                faults.append("new made no %s" % name)
        missing = [line for line in said.splitlines() if "is missing: put" in line]
        for line in missing:
            word = line.split('put "', 1)[1].split('"', 1)[0]
            source = os.path.join(args.sounds, word)
            if not os.path.exists(source):
                faults.append("no recording of %s to put in the folder" % word)
                continue
            shutil.copy2(source, os.path.join(study, word))
        checked = wine(args.wine, os.path.join(folder, "veltran-companion.exe"), "check", study,
                       env_changes=sound, check=False)
        log.write("check:\n%s\n" % checked.stdout.decode("utf-8", "replace"))
        if checked.returncode != 0:
            faults.append("check of the made folder failed: %s" % checked.stdout.decode())

        # The whole run from it, on a display of its own: the prefix's server and its desktop,
        # made by the programs before without a display, end first.
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=args.wine),
                       timeout=60)
        log.flush()
        run = subprocess.run([sys.executable, os.path.join(HERE, "..", "system", "EndToEnd.py"),
                              "--folder", study, "--wine", args.wine, "--wine-frame",
                              args.wine_frame, "--artefacts",
                              os.path.join(args.artefacts, "end-to-end")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        log.write("whole run:\n%s\n" % run.stdout.decode())
        if run.returncode != 0:
            said = [line for line in run.stdout.decode("utf-8", "replace").splitlines()
                    if line.startswith("FAULT")]
            faults.append("the whole run from the made folder failed (see package.log): %s"
                          % "; ".join(said[:3]))

        # The uninstaller takes away all it brought and leaves the study alone.
        # The uninstaller copies itself aside and goes on from there after the first one ended.
        wine(args.wine, os.path.join(folder, "uninstall.exe"), "/S", check=False)
        deadline = time.monotonic() + 60
        while os.path.exists(folder) and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(1)
        # The uninstaller ran from a copy of itself in the user's temporary folder, which Windows
        # empties: that copy is not counted.
        after = everything_under(users)
        left = sorted(n for n in set(after) - set(before)
                      if n.split(os.sep)[1:2] != ["Temp"])
        if left:
            faults.append("the uninstaller left %r" % left)
        registry = wine(args.wine, "reg", "query", "HKCU\\Software\\Veltran", check=False)
        if registry.returncode == 0:
            faults.append("the uninstaller left HKCU\\Software\\Veltran")
        if not os.path.exists(os.path.join(study, "Results.txt")):
            faults.append("the study's Results.txt went with the uninstaller")
    except (RuntimeError, OSError, subprocess.SubprocessError) as e:
        faults.append(str(e))
    finally:
        log.close()
        shutil.rmtree(scratch, ignore_errors=True)
    for fault in faults:
        print("FAULT: " + fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
