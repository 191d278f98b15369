#!/usr/bin/env python3
"""The Debian package veltran, as a lab gets it.

    PackageTest.py build FOLDER --cpack CPACK --config CPackConfig.cmake
        builds the package of a build folder's programs into FOLDER, emptied first;
    PackageTest.py contents PACKAGE.deb
        the files the package installs, their modes, and the dependencies it declares;
    PackageTest.py lintian PACKAGE.deb
        lintian finds no error in it;
    PackageTest.py run PACKAGE.deb --artefacts DIR
        unpacks it into a scratch root (dpkg-deb -x, nothing is installed on this machine), makes
        a program folder with the unpacked veltran-companion new from lists saved as UTF-8, and
        drives a whole run of the program from that folder through its real window (EndToEnd.py);
        the unpacked files must be left exactly as they were.
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from EndToEnd import FILLERS, TESTITEMS  # noqa: E402

LIB = "usr/lib/veltran"
# Every entry of the package: path, kind ("file", "program", "link:TARGET" or "folder").
EXPECTED = {
    "usr": "folder",
    "usr/bin": "folder",
    "usr/bin/veltran-companion": "link:../lib/veltran/veltran-companion",
    "usr/lib": "folder",
    LIB: "folder",
    LIB + "/veltran": "program",
    LIB + "/mplay32.exe": "program",
    LIB + "/veltran-companion": "program",
    "usr/share": "folder",
    "usr/share/doc": "folder",
    "usr/share/doc/veltran": "folder",
    "usr/share/doc/veltran/copyright": "file",
    "usr/share/doc/veltran/changelog.gz": "file",
    "usr/share/man": "folder",
    "usr/share/man/man1": "folder",
    "usr/share/man/man1/veltran-companion.1.gz": "file",
}
# Packages a station cannot run the program without, and those it is better off with.
MUST_DEPEND = ["libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins", "libsndfile1",
               "libasound2", "libc6"]
MUST_RECOMMEND = ["espeak-ng", "libpulse0"]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def package_names(relation):
    """The package names of a Depends-like field: "a (>= 1), b | c" gives a, b, c."""
    names = []
    for part in re.split(r"[,|]", relation):
        part = part.strip()
        if part:
            names.append(re.match(r"[a-z0-9.+-]+", part).group(0))
    return names


def unpack(deb, root):
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)


def kind_of(path):
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        return "link:" + os.readlink(path)
    if stat.S_ISDIR(info.st_mode):
        return "folder"
    if info.st_mode & 0o111:
        return "program"
    return "file"


def tree(root):
    """Every entry under root with its kind, mode, size and time of change."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, root)] = (kind_of(path), stat.S_IMODE(info.st_mode),
                                                    info.st_size, info.st_mtime_ns)
    return entries


def contents(deb):
    faults = []
    scratch = tempfile.mkdtemp(prefix="veltran-package-")
    try:
        unpack(deb, scratch)
        found = {path: entry[0] for path, entry in tree(scratch).items()}
        for path in sorted(set(found) | set(EXPECTED)):
            if path not in found:
                faults.append("missing from the package: " + path)
            elif path not in EXPECTED:
                faults.append("in the package but not expected: " + path)
            elif found[path] != EXPECTED[path]:
                faults.append("%s is %s, expected %s" % (path, found[path], EXPECTED[path]))
        for path, (kind, mode, _, _) in tree(scratch).items():
            want = {"folder": 0o755, "program": 0o755, "file": 0o644}.get(kind)
            if want is not None and mode != want:
                faults.append("%s has mode %o, expected %o" % (path, mode, want))
        # The installed programs are ready to run as they stand: no debugging sections.
        for name in ("veltran", "mplay32.exe", "veltran-companion"):
            sections = subprocess.run(["objdump", "-h", os.path.join(scratch, LIB, name)],
                                      capture_output=True, text=True).stdout
            if ".debug_info" in sections:
                faults.append("%s is not stripped" % name)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if field(deb, "Package") != "veltran":
        faults.append("the package is named %r" % field(deb, "Package"))
    depends = package_names(field(deb, "Depends"))
    recommends = package_names(field(deb, "Recommends"))
    for name in MUST_DEPEND:
        if name not in depends:
            faults.append("Depends lacks %s: %r" % (name, field(deb, "Depends")))
    for name in MUST_RECOMMEND:
        if name not in recommends:
            faults.append("Recommends lacks %s: %r" % (name, field(deb, "Recommends")))
        if name in depends:
            faults.append("%s is a dependency, not a recommendation" % name)
    for name in ("Maintainer", "Section", "Priority", "Description", "Version", "Architecture"):
        if not field(deb, name):
            faults.append("the control file has no " + name)
    return faults


def lintian(deb):
    run = subprocess.run(["lintian", "--no-tag-display-limit", deb], capture_output=True,
                         text=True)
    print(run.stdout + run.stderr)
    errors = [line for line in run.stdout.splitlines() if line.startswith("E:")]
    faults = ["lintian: " + line for line in errors]
    if run.returncode not in (0, 1, 2) or (run.returncode != 0 and not run.stdout.strip()):
        faults.append("lintian did not run (status %d)" % run.returncode)
    return faults


def whole_run(deb, artefacts):
    faults = []
    scratch = tempfile.mkdtemp(prefix="veltran-package-run-")
    try:
        root = os.path.join(scratch, "root")
        unpack(deb, root)
        before = tree(root)
        # Lists as an editor of today saves them: UTF-8, which new brings to the program's
        # Windows-1252, where EndToEnd.py wants them byte for byte.
        items = os.path.join(scratch, "items.txt")
        fillers = os.path.join(scratch, "fillers.txt")
        with open(items, "wb") as f:
            f.write(TESTITEMS.decode("cp1252").encode("utf-8"))
        with open(fillers, "wb") as f:
            f.write(FILLERS)
        folder = os.path.join(scratch, "station", "study 1")
        companion = os.path.join(root, "usr", "bin", "veltran-companion")
        # new checks the folder as the station will run it, its sound output included: ALSA's null
        # device, as in the whole run below, and no sound server.
        alsa = os.path.join(scratch, "asound.conf")
        with open(alsa, "w") as f:
            f.write("pcm.!default { type null }\n")
        runtime = os.path.join(scratch, "runtime")
        os.makedirs(runtime, mode=0o700)
        station = dict(os.environ, ALSA_CONFIG_PATH=alsa, XDG_RUNTIME_DIR=runtime)
        station.pop("PULSE_SERVER", None)
        made = subprocess.run([companion, "new", folder, "--items", items, "--fillers", fillers,
                               "--quiet"], cwd=scratch, capture_output=True, text=True,
                              env=station)
        print(made.stdout + made.stderr)
        if made.returncode != 0 or "A run can go through" not in made.stdout:
            return ["new did not make a folder ready for a run (status %d)" % made.returncode]
        for name in ("veltran", "mplay32.exe"):
            with open(os.path.join(root, LIB, name), "rb") as a, \
                    open(os.path.join(folder, name), "rb") as b:
                if a.read() != b.read():
                    faults.append("%s in the folder is not the package's" % name)
        run = subprocess.run([sys.executable, os.path.join(HERE, "EndToEnd.py"), "--folder",
                              folder, "--screen", "1600x1200", "--artefacts", artefacts])
        if run.returncode != 0:
            faults.append("the whole run from the package's folder failed (see above)")
        after = tree(root)
        for path in sorted(set(before) | set(after)):
            if before.get(path) != after.get(path):
                faults.append("the unpacked package changed at %s" % path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["build", "contents", "lintian", "run"])
    parser.add_argument("deb", help="the folder cpack wrote the package to, or the .deb itself")
    parser.add_argument("--artefacts", help="where the run keeps its screenshots and logs")
    parser.add_argument("--cpack", help="the cpack program, to build")
    parser.add_argument("--config", help="the build folder's CPackConfig.cmake, to build")
    args = parser.parse_args()
    deb = args.deb
    if args.check == "build":
        shutil.rmtree(deb, ignore_errors=True)
        os.makedirs(deb)
        return subprocess.run([args.cpack, "-G", "DEB", "--config", args.config, "-B",
                               deb]).returncode
    if os.path.isdir(deb):
        debs = sorted(n for n in os.listdir(deb) if n.endswith(".deb"))
        if len(debs) != 1:
            print("FAULT: %s holds %r, not one package" % (deb, debs))
            return 1
        deb = os.path.join(deb, debs[0])
    if args.check == "contents":
        faults = contents(deb)
    elif args.check == "lintian":
        faults = lintian(deb)
    else:
        faults = whole_run(deb, args.artefacts or tempfile.mkdtemp(prefix="veltran-artefacts-"))
    for fault in faults:
        print("FAULT: " + fault)
    print("%d faults in %s" % (len(faults), deb))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
