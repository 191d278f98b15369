#!/usr/bin/env python3
"""The Debian package veltran, as a lab gets it.

    PackageTest.py build FOLDER --cpack CPACK --config CPackConfig.cmake
        builds the package of a build folder's programs into FOLDER, emptied first;
    PackageTest.py contents PACKAGE.deb
        the files the package installs, their modes, and the dependencies it declares; the desktop
        entry, the icons, and the manual pages (read as man reads them, the companion's naming
        every command and option of its --help);
    PackageTest.py lintian PACKAGE.deb
        lintian finds no error and no warning in it;
    PackageTest.py run PACKAGE.deb --artefacts DIR
        unpacks it into a scratch root (dpkg-deb -x, nothing is installed on this machine), makes
        a program folder with the unpacked veltran-companion new from lists saved as UTF-8 (its
        launcher valid and naming the folder's program), has veltran-companion check try the
        folder's sound output with no output that opens, upgrades an older program and player in
        it with veltran-companion upgrade, and drives a whole run of the upgraded program from that
        folder through its real window (EndToEnd.py); the unpacked files must be left exactly as
        they were.
    PackageTest.py server-contents FOLDER, PackageTest.py lintian FOLDER --package veltran-server
        the same for veltran-server;
    PackageTest.py server-run FOLDER --artefacts DIR
        unpacks veltran-server (and veltran, for its veltran-companion) into a scratch root,
        checks the systemd unit with systemd-analyze verify, runs the unit's first-secret and
        ExecStart lines as the unit runs them (its paths moved into the scratch root, options in
        VELTRAN_SERVER_OPTIONS as a drop-in gives them), and drives a
        whole browser run (tests/web/BrowserRun.py) against the unpacked server and page with a
        study made by the unpacked veltran-companion new --online.
"""

import argparse
import grp
import gzip
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "e2e"))

from EndToEnd import FILLERS, TESTITEMS  # noqa: E402
from xharness import (  # noqa: E402
    companion_new,
    report,
    scratch_folder,
    station_environment,
    write_lists,
)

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
    "usr/share/man/man1/veltran.1.gz": "file",
    "usr/share/man/man1/veltran-studies.1.gz": "file",
    "usr/bin/veltran-studies": "link:../lib/veltran/veltran-studies",
    LIB + "/veltran-studies": "program",
    "usr/share/applications": "folder",
    "usr/share/applications/veltran.desktop": "file",
    "usr/share/icons": "folder",
    "usr/share/icons/hicolor": "folder",
    "usr/share/icons/hicolor/scalable": "folder",
    "usr/share/icons/hicolor/scalable/apps": "folder",
    "usr/share/icons/hicolor/scalable/apps/veltran.svg": "file",
}
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
for _size in ICON_SIZES:
    _folder = "usr/share/icons/hicolor/%dx%d" % (_size, _size)
    EXPECTED[_folder] = "folder"
    EXPECTED[_folder + "/apps"] = "folder"
    EXPECTED[_folder + "/apps/veltran.png"] = "file"
# The launcher new puts in every study folder.
STUDY_LAUNCHER = "Start this study.desktop"
# Packages a station cannot run the program without, and those it is better off with.
MUST_DEPEND = ["libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins", "libsndfile1",
               "libasound2", "libc6"]
MUST_RECOMMEND = ["espeak-ng", "libpulse0"]


SERVER_LIB = "usr/lib/veltran-server"
SERVER_DOC = "usr/share/doc/veltran-server"
PAGE = "usr/share/veltran-server/page"
ADMIN = "usr/share/veltran-server/admin"
ADMIN_FILES = ["index.html", "admin.js", "admin.css"]
UNIT = "lib/systemd/system/veltran-server.service"
# Every entry of veltran-server but the page's files, as EXPECTED above.
EXPECTED_SERVER = {
    "lib": "folder",
    "lib/systemd": "folder",
    "lib/systemd/system": "folder",
    UNIT: "file",
    "usr": "folder",
    "usr/bin": "folder",
    "usr/bin/veltran-server": "program",
    "usr/lib": "folder",
    SERVER_LIB: "folder",
    SERVER_LIB + "/first-secret": "program",
    "usr/share": "folder",
    "usr/share/veltran-server": "folder",
    PAGE: "folder",
    ADMIN: "folder",
    "usr/share/doc": "folder",
    SERVER_DOC: "folder",
    SERVER_DOC + "/copyright": "file",
    SERVER_DOC + "/changelog.gz": "file",
    SERVER_DOC + "/examples": "folder",
    SERVER_DOC + "/examples/nginx-veltran.conf": "file",
    SERVER_DOC + "/examples/testitems.txt": "file",
    SERVER_DOC + "/examples/fillers.txt": "file",
    "usr/share/man": "folder",
    "usr/share/man/man1": "folder",
    "usr/share/man/man1/veltran-server.1.gz": "file",
}
PAGE_FILES = ["index.html", "veltran-web.js", "veltran-web.wasm", "station.js", "records.js"]
SERVER_MUST_DEPEND = ["libsodium23", "libsqlite3-0", "libpq5", "libc6", "adduser"]
# The hardening the unit must keep.
UNIT_SETTINGS = ["User=veltran-server", "StateDirectory=veltran-server", "Restart=on-failure",
                 "ProtectSystem=strict", "NoNewPrivileges=yes", "PrivateTmp=yes", "ProtectHome=yes",
                 "CapabilityBoundingSet=", "UMask=0077",
                 "ExecStartPre=+/usr/lib/veltran-server/first-secret"]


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


def find_deb(folder, package):
    """The one package of that name that cpack wrote to the folder."""
    debs = sorted(n for n in os.listdir(folder) if n.endswith(".deb")
                  and n.split("_")[0] == package)
    if len(debs) != 1:
        raise ValueError("%s holds %r of %s, not one package" % (folder, debs, package))
    return os.path.join(folder, debs[0])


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


def validate_desktop_entry(path):
    """What desktop-file-validate finds wrong with an entry (hints are no faults)."""
    run = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    if run.returncode != 0:
        return ["%s: desktop-file-validate: %s" % (os.path.basename(path),
                                                   (run.stdout + run.stderr).strip())]
    return []


def desktop_faults(root):
    """The desktop entry names a program and an icon the package installs, and is valid; every
    icon is a PNG of its size."""
    faults = []
    entry = os.path.join(root, "usr/share/applications/veltran.desktop")
    if not os.path.exists(entry):
        return ["no desktop entry"]
    faults += validate_desktop_entry(entry)
    with open(entry) as f:
        keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    if not os.path.exists(os.path.join(root, "usr/bin", keys.get("Exec", "").split(" ")[0])):
        faults.append("the desktop entry starts %r, which the package has not" % keys.get("Exec"))
    if keys.get("Icon") != "veltran":
        faults.append("the desktop entry's icon is %r" % keys.get("Icon"))
    for size in ICON_SIZES:
        path = os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/veltran.png" % (size, size))
        if os.path.exists(path):
            with open(path, "rb") as f:
                head = f.read(24)
            width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
            if not head.startswith(b"\x89PNG") or (width, height) != (size, size):
                faults.append("%s is no PNG of %d x %d pixels" % (path, size, size))
    return faults


def manual_text(path):
    """A manual page's source with roff's escapes of the characters it shows taken out, so that
    "\\-\\-from" reads "--from"."""
    with gzip.open(path, "rt") as f:
        text = f.read()
    return re.sub(r"\\f[BIRP]", "", text.replace("\\-", "-"))


def manual_faults(root):
    """Every manual page reads without a warning, as lintian has man read it; the companion's page
    names every command and option its --help does; the program's tells its files, the
    environment it honours and its exit statuses."""
    faults = []
    pages = os.path.join(root, "usr/share/man/man1")
    reading = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    for name in sorted(os.listdir(pages)):
        read = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                               os.path.join(pages, name)], capture_output=True, text=True,
                              env=reading)
        if read.returncode != 0 or read.stderr.strip():
            faults.append("man %s: %s (status %d)" % (name, read.stderr.strip(), read.returncode))

    companion = os.path.join(root, LIB, "veltran-companion")
    told = ""
    for command in (["--help"], ["new", "--help"], ["upgrade", "--help"]):
        helped = subprocess.run([companion] + command, capture_output=True, text=True)
        if helped.returncode != 0:
            faults.append("veltran-companion %s ended with %d" % (" ".join(command),
                                                                   helped.returncode))
        told += helped.stdout
    page = manual_text(os.path.join(pages, "veltran-companion.1.gz"))
    wanted = set(re.findall(r"veltran-companion [a-z]+", told))
    wanted |= set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", told))
    for word in sorted(wanted):
        if word not in page:
            faults.append("the companion's manual page does not tell %s" % word)

    page = manual_text(os.path.join(pages, "veltran.1.gz"))
    for section in ("SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS"):
        if not re.search(r"^\.SH \"?%s\"?$" % section, page, re.M):
            faults.append("the program's manual page has no %s" % section)
    return faults


def contents(deb):
    faults = []
    with scratch_folder("veltran-package-") as scratch:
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
        faults += desktop_faults(scratch)
        faults += manual_faults(scratch)
        # The installed programs are ready to run as they stand: no debugging sections.
        for name in ("veltran", "mplay32.exe", "veltran-companion", "veltran-studies"):
            sections = subprocess.run(["objdump", "-h", os.path.join(scratch, LIB, name)],
                                      capture_output=True, text=True).stdout
            if ".debug_info" in sections:
                faults.append("%s is not stripped" % name)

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


def server_contents(deb):
    faults = []
    with scratch_folder("veltran-server-package-") as scratch:
        unpack(deb, scratch)
        entries = tree(scratch)
        found = {path: entry[0] for path, entry in entries.items()}
        for path in sorted(set(found) | set(EXPECTED_SERVER)):
            if path.startswith(PAGE + "/") or path.startswith(ADMIN + "/"):
                if found.get(path) != "file":
                    faults.append("%s in the page is %s, not a file" % (path, found.get(path)))
            elif path not in found:
                faults.append("missing from the package: " + path)
            elif path not in EXPECTED_SERVER:
                faults.append("in the package but not expected: " + path)
            elif found[path] != EXPECTED_SERVER[path]:
                faults.append("%s is %s, expected %s" % (path, found[path], EXPECTED_SERVER[path]))
        for name in PAGE_FILES:
            if found.get(PAGE + "/" + name) != "file":
                faults.append("the page lacks " + name)
        for name in ADMIN_FILES:
            if found.get(ADMIN + "/" + name) != "file":
                faults.append("the experimenter's page lacks " + name)
        for path, (kind, mode, _, _) in entries.items():
            want = {"folder": 0o755, "program": 0o755, "file": 0o644}.get(kind)
            if want is not None and mode != want:
                faults.append("%s has mode %o, expected %o" % (path, mode, want))
        sections = subprocess.run(["objdump", "-h", os.path.join(scratch, "usr/bin/veltran-server")],
                                  capture_output=True, text=True).stdout
        if ".debug_info" in sections:
            faults.append("veltran-server is not stripped")
        with open(os.path.join(scratch, UNIT)) as f:
            unit = f.read().splitlines()
        for setting in UNIT_SETTINGS:
            if setting not in unit:
                faults.append("the unit lacks " + setting)
    if field(deb, "Package") != "veltran-server":
        faults.append("the package is named %r" % field(deb, "Package"))
    depends = package_names(field(deb, "Depends"))
    for name in SERVER_MUST_DEPEND:
        if name not in depends:
            faults.append("Depends lacks %s: %r" % (name, field(deb, "Depends")))
    for name in ("libqt6core6", "libasound2", "libsndfile1"):
        if name in depends:
            faults.append("the server depends on the window's or the player's %s" % name)
    for name in ("Maintainer", "Section", "Priority", "Description", "Version", "Architecture"):
        if not field(deb, name):
            faults.append("the control file has no " + name)
    return faults


def unit_line(root, key):
    with open(os.path.join(root, UNIT)) as f:
        for line in f:
            if line.startswith(key + "="):
                return line[len(key) + 1:].strip()
    return None


def moved(words, root, places, environment):
    """The unit's command with its paths moved into the scratch root or scratch folders."""
    out = []
    for word in words:
        if word.startswith("$"):
            # An environment variable of the unit, split at blanks into words as systemd does.
            out.extend(environment.get(word[1:], "").split())
            continue
        for path, instead in places.items():
            if word == path or word.startswith(path + "/"):
                word = instead + word[len(path):]
                break
        else:
            if word.startswith("/usr/"):
                word = os.path.join(root, word[1:])
        out.append(word)
    return out


def server_run(folder, artefacts):
    faults = []
    with scratch_folder("veltran-server-run-") as scratch:
        root = os.path.join(scratch, "root")
        unpack(find_deb(folder, "veltran-server"), root)
        unpack(find_deb(folder, "veltran"), os.path.join(scratch, "station"))
        unit = os.path.join(root, UNIT)
        # Options in a drop-in as `systemctl edit` makes it, which the first secret is made with
        # too: the access log shows that they reach the server.
        options = {"VELTRAN_SERVER_OPTIONS": "--sessions-per-minute 60 --access-log -"}
        drop_in = "[Service]\nEnvironment=\"VELTRAN_SERVER_OPTIONS=%s\"\n" % (
            options["VELTRAN_SERVER_OPTIONS"])
        if shutil.which("systemd-analyze"):
            # The unit as systemd reads it, its programs those of the scratch root (the manual
            # page is not installed here), with the drop-in beside it.
            checked = os.path.join(scratch, "veltran-server.service")
            with open(unit) as f, open(checked, "w") as out:
                out.write(f.read().replace("/usr/", root + "/usr/"))
            os.makedirs(checked + ".d")
            with open(os.path.join(checked + ".d", "override.conf"), "w") as out:
                out.write(drop_in)
            verified = subprocess.run(["systemd-analyze", "verify", "--man=no", checked],
                                      capture_output=True, text=True)
            said = (verified.stdout + verified.stderr).strip()
            print("systemd-analyze verify: %s" % (said or "no remark"))
            if verified.returncode != 0 or "veltran-server.service" in said:
                faults.append("systemd-analyze verify: %s" % said)
            exposure = subprocess.run(["systemd-analyze", "security", "--offline=yes", checked],
                                      capture_output=True, text=True).stdout.strip()
            print(exposure.splitlines()[-1] if exposure else "no exposure level")
        else:
            print("systemd-analyze is not installed: the unit is not verified")

        studies = os.path.join(scratch, "srv", "studies")
        state = os.path.join(scratch, "state")
        os.makedirs(studies)
        os.makedirs(state, mode=0o700)
        places = {"/srv/veltran-server/studies": studies, "/var/lib/veltran-server": state}
        companion = os.path.join(scratch, "station", "usr", "bin", "veltran-companion")
        items, fillers = write_lists(scratch, TESTITEMS, FILLERS, ("items.txt", "fillers.txt"))
        made = companion_new(companion, os.path.join(studies, "demo"), items, fillers, online=True)
        if made.returncode != 0:
            return faults + ["new --online made no study: %s" % made.stdout]

        # The first start's secret, as systemd runs it: as root, with the service's paths.
        pre = unit_line(root, "ExecStartPre").lstrip("+")
        # Run as root, the service's user is nobody here: the database is that user's, the
        # secret's file root's.
        as_root = os.geteuid() == 0
        user = "nobody" if as_root else subprocess.run(["id", "-un"], capture_output=True,
                                                      text=True).stdout.strip()
        if as_root:
            shutil.chown(state, "nobody", grp.getgrgid(pwd.getpwnam("nobody").pw_gid).gr_name)
            os.chmod(scratch, 0o755)
        env = dict(os.environ, VELTRAN_SERVER=os.path.join(root, "usr/bin/veltran-server"),
                   VELTRAN_SERVER_STATE=state, VELTRAN_SERVER_USER=user, **options)
        for start in (1, 2):
            secret_run = subprocess.run(moved([pre], root, places, options), env=env,
                                        capture_output=True, text=True)
            told = secret_run.stdout
            secret_file = os.path.join(state, "experimenter-secret")
            if secret_run.returncode != 0:
                faults.append("first-secret failed: %s" % secret_run.stderr)
            elif start == 1:
                if secret_file not in told or "root alone" not in told:
                    faults.append("first-secret did not tell where the secret is: %r" % told)
                if stat.S_IMODE(os.stat(secret_file).st_mode) != 0o600:
                    faults.append("the secret's file is not for its owner alone")
                if os.stat(secret_file).st_uid != os.geteuid():
                    faults.append("the secret's file is not the caller's (root's)")
                database = os.path.join(state, "veltran-server.sqlite")
                if os.stat(database).st_uid != pwd.getpwnam(user).pw_uid:
                    faults.append("the database is not the service user's")
                with open(secret_file) as f:
                    secret = f.read().strip()
                if not re.fullmatch(r"[0-9a-f]{64}", secret):
                    faults.append("the secret's file holds %r" % secret)
                os.remove(secret_file)
            elif told or os.path.exists(secret_file):
                faults.append("a later start made a secret again: %r" % told)

        # ExecStart as the unit runs it, with the unit's umask: it serves the page it finds
        # beside itself and the study, and prints no secret.
        command = moved(unit_line(root, "ExecStart").split(), root, places, options) + [
            "--port", "0"]
        if as_root:
            command = ["setpriv", "--reuid=nobody", "--regid=%d" % pwd.getpwnam("nobody").pw_gid,
                       "--clear-groups", "--"] + command
        server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, preexec_fn=lambda: os.umask(0o077))
        try:
            lines = []
            for line in server.stdout:
                lines.append(line)
                if "listening on" in line:
                    break
            said = "".join(lines)
            port = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", said)
            if not port or "shown only now" in said:
                faults.append("the unit's ExecStart said %r" % said)
            else:
                page = subprocess.run(["curl", "-sf", "--noproxy", "*",
                                       "http://127.0.0.1:%s/s/demo/" % port.group(1)],
                                      capture_output=True)
                if page.returncode != 0 or b"<!doctype html" not in page.stdout.lower():
                    faults.append("the unit's server gave no page at /s/demo/")
        finally:
            server.terminate()
            rest, _ = server.communicate(timeout=30)
            print(said + rest)
            if server.returncode != 0:
                faults.append("the unit's server ended with %d on SIGTERM" % server.returncode)
            if port and " GET /s/demo/ 200 " not in said + rest:
                faults.append("the options of the drop-in did not reach the server: no access "
                              "log line of GET /s/demo/")
        for name in os.listdir(state):
            mode = stat.S_IMODE(os.stat(os.path.join(state, name)).st_mode)
            if mode & 0o077:
                faults.append("%s in the state folder has mode %o" % (name, mode))

        # A whole run in Chromium against the unpacked server and page.
        run = subprocess.run([sys.executable, os.path.join(HERE, "..", "web", "BrowserRun.py"),
                              "--server", os.path.join(root, "usr/bin/veltran-server"),
                              "--page", os.path.join(root, PAGE), "--companion", companion,
                              "--scenario", "whole", "--size", "1600x1200",
                              "--artefacts", artefacts])
        if run.returncode != 0:
            faults.append("the browser run against the unpacked server failed (see above)")
    return faults


def lintian(deb):
    run = subprocess.run(["lintian", "--tag-display-limit", "0", deb], capture_output=True,
                         text=True)
    print(run.stdout + run.stderr)
    # Clean: no error and no warning (information tags are lintian's suggestions).
    errors = [line for line in run.stdout.splitlines() if line.startswith(("E:", "W:"))]
    faults = ["lintian: " + line for line in errors]
    if run.returncode not in (0, 1, 2) or (run.returncode != 0 and not run.stdout.strip()):
        faults.append("lintian did not run (status %d)" % run.returncode)
    return faults


def launcher_faults(folder):
    """The launcher new put in the study folder is valid and starts that folder's program."""
    launcher = os.path.join(folder, STUDY_LAUNCHER)
    if not os.path.exists(launcher):
        return ["new put no launcher in the study folder"]
    faults = validate_desktop_entry(launcher)
    with open(launcher) as f:
        text = f.read()
    if 'Exec="%s/veltran"' % folder not in text:
        faults.append("the launcher does not start the folder's program: %r" % text)
    if not os.access(launcher, os.X_OK):
        faults.append("the launcher is not executable, so a file manager will not start it")
    return faults


def folder_files(folder, but):
    """Every entry of the folder but those named, with the bytes and the time of change of its
    files."""
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name in but:
            continue
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = (os.stat(path).st_mtime_ns, f.read())
        else:
            files[name] = (os.stat(path).st_mtime_ns, None)
    return files


def upgrade_faults(root, folder, version):
    """The program and the companion tell the package's version; an older program and player in
    the folder are replaced by the package's; the rest of the folder (lists, sounds, Results.txt,
    backups) stays as it was."""
    companion = os.path.join(root, "usr", "bin", "veltran-companion")
    program = os.path.join(folder, "veltran")
    player = os.path.join(folder, "mplay32.exe")
    faults = []
    for name, path in (("veltran", os.path.join(root, LIB, "veltran")),
                       ("veltran-companion", companion)):
        told = subprocess.run([path, "--version"], capture_output=True, text=True,
                              env={"PATH": "/usr/bin:/bin"})
        if told.returncode != 0 or told.stdout != "%s %s\n" % (name, version):
            faults.append("%s --version said %r (status %d), not the package's version %s"
                          % (name, told.stdout, told.returncode, version))
    if faults:
        return faults
    with open(program, "wb") as f:
        f.write(b"#!/bin/sh\necho 'veltran 0.0.1'\n")
    with open(player, "wb") as f:
        f.write(b"#!/bin/sh\n# the player of 0.0.1\nexit 0\n")
    # The records of earlier subjects, which the whole run below must not find.
    made = ["Results.txt", "BackupOfResults_12-20-2004_2-05-07 PM.txt"]
    for name in made:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b" 4\tError\t2:05:07 PM\t12/20/2004\t 1 \tblank\r\n")
    kept = ("veltran", "mplay32.exe", STUDY_LAUNCHER)
    before = folder_files(folder, kept)
    upgraded = subprocess.run([companion, "upgrade", folder], capture_output=True, text=True)
    print(upgraded.stdout + upgraded.stderr)
    if upgraded.returncode != 0 or (
            "the program was version 0.0.1 and is now version %s." % version) not in upgraded.stdout:
        faults.append("upgrade did not tell the versions (status %d)" % upgraded.returncode)
    for name, path in (("program", program), ("player", player)):
        with open(os.path.join(root, LIB, os.path.basename(path)), "rb") as a, \
                open(path, "rb") as b:
            if a.read() != b.read():
                faults.append("upgrade left the folder without the package's %s" % name)
    after = folder_files(folder, kept)
    for name in sorted(set(before) | set(after)):
        if before.get(name) != after.get(name):
            faults.append("upgrade changed %s" % name)
    faults += launcher_faults(folder)
    for name in made:
        os.remove(os.path.join(folder, name))
    return faults


def sound_check_faults(companion, folder, scratch, station):
    """check runs the folder's player once, as the program does at start-up: with no sound server
    and ALSA's default device naming a card that is not there, it tells what the player tried and
    that no run can go through; with ALSA's null device it names that output."""
    no_card = os.path.join(scratch, "nocard.conf")
    with open(no_card, "w") as f:
        f.write("pcm.!default { type hw card 7 }\n")
    faults = []
    for name, env, status, told in (
            ("no output", dict(station, ALSA_CONFIG_PATH=no_card), 1,
             ["mplay32.exe: no sound can be played on this computer: the player tried the sound "
              "server and then ALSA's default audio device, and could open neither (no sound "
              "server runs here", "cannot open ALSA's default audio device"]),
            ("ALSA's null device", station, 0,
             ["Sound output: the words will play through ALSA's default audio device",
              "A run can go through"])):
        checked = subprocess.run([companion, "check", folder], capture_output=True, text=True,
                                 env=env)
        print(checked.stdout + checked.stderr)
        if checked.returncode != status:
            faults.append("check with %s ended with %d" % (name, checked.returncode))
        for text in told:
            if text not in checked.stdout:
                faults.append("check with %s did not say %r" % (name, text))
    return faults


def whole_run(deb, artefacts):
    faults = []
    with scratch_folder("veltran-package-run-") as scratch:
        root = os.path.join(scratch, "root")
        unpack(deb, root)
        before = tree(root)
        # Lists as an editor of today saves them: UTF-8, which new brings to the program's
        # Windows-1252, where EndToEnd.py wants them byte for byte.
        items, fillers = write_lists(scratch, TESTITEMS.decode("cp1252").encode("utf-8"), FILLERS,
                                     ("items.txt", "fillers.txt"))
        folder = os.path.join(scratch, "station", "study 1")
        companion = os.path.join(root, "usr", "bin", "veltran-companion")
        # new checks the folder as the station will run it, its sound output included: ALSA's null
        # device, as in the whole run below, and no sound server.
        station = station_environment(os.environ, scratch)
        station.pop("PULSE_SERVER", None)
        made = companion_new(companion, folder, items, fillers, cwd=scratch, env=station)
        print(made.stdout + made.stderr)
        if made.returncode != 0 or "A run can go through" not in made.stdout:
            return ["new did not make a folder ready for a run (status %d)" % made.returncode]
        for name in ("veltran", "mplay32.exe"):
            with open(os.path.join(root, LIB, name), "rb") as a, \
                    open(os.path.join(folder, name), "rb") as b:
                if a.read() != b.read():
                    faults.append("%s in the folder is not the package's" % name)
        faults += launcher_faults(folder)
        faults += sound_check_faults(companion, folder, scratch, station)
        faults += upgrade_faults(root, folder, field(deb, "Version"))
        run = subprocess.run([sys.executable, os.path.join(HERE, "EndToEnd.py"), "--folder",
                              folder, "--screen", "1600x1200", "--artefacts", artefacts])
        if run.returncode != 0:
            faults.append("the whole run from the package's folder failed (see above)")
        after = tree(root)
        for path in sorted(set(before) | set(after)):
            if before.get(path) != after.get(path):
                faults.append("the unpacked package changed at %s" % path)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["build", "contents", "lintian", "run", "server-contents",
                                          "server-run"])
    parser.add_argument("--package", default="veltran", help="which package of the folder")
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
    # The whole runs keep their screenshots and logs.
    artefacts = None
    if args.check in ("run", "server-run"):
        artefacts = args.artefacts or tempfile.mkdtemp(prefix="veltran-artefacts-")
    if args.check == "server-run":
        return report(server_run(deb, artefacts), artefacts)
    if os.path.isdir(deb):
        try:
            deb = find_deb(deb, "veltran-server" if args.check == "server-contents" else args.package)
        except ValueError as e:
            return report([str(e)])
    print("package %s" % deb)
    if args.check == "contents":
        faults = contents(deb)
    elif args.check == "server-contents":
        faults = server_contents(deb)
    elif args.check == "lintian":
        faults = lintian(deb)
    else:
        faults = whole_run(deb, artefacts)
    return report(faults, artefacts)


if __name__ == "__main__":
    sys.exit(main())
