"""An X server of the test's own, the program started on it, and a subject's hands (xdotool);
the folders of a test's run and the report of its faults (TestRun), which every end-to-end test
shares, the browser runs' included.

Everything here is started by the test and ended by it on every exit path: XSession is a context
manager that kills what it started, in the reverse order, whatever happened in between.
"""

import contextlib
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import traceback

# The program's caption, its window's title and its message boxes', as the window's design gives it.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "control",
                       "FormDesign.h")) as _design:
    CAPTION = re.search(r'\bCaption = "([^"\\]*)";', _design.read()).group(1)

# The window is laid out in twips: 15 to a pixel on a screen of 96 dots per inch.
TWIPS_PER_PIXEL = 15.0

# The design client-area layout of the controls: left, top, width, height in twips.
DESIGN_CONTROLS = {
    "lblPresentWord": (3480, 240, 7455, 855),
    "Picture1": (360, 1320, 14415, 2535),
    "txtNumberBox": (5160, 4080, 2295, 855),
    "cmdNext": (7560, 4080, 2295, 855),
    "lblInstructions": (1920, 5640, 11175, 6735),
}
DESIGN_CLIENT = (15105, 12930)
DESIGN_OUTER_HEIGHT = 13335
SCALING_THRESHOLD = 15750


def float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def design_control(name, client, factor):
    """Where a control lies on the screen: its design place, scaled by factor, in a client area
    whose top left corner is on the screen at client's."""
    left, top, width, height = DESIGN_CONTROLS[name]
    k = factor / TWIPS_PER_PIXEL
    return Rect(
        client.left + round(left * k),
        client.top + round(top * k),
        round(width * k),
        round(height * k),
    )


def scale_factor(screen_height_px):
    """The factor the window is scaled by on a screen this many pixels high (1 when not)."""
    twips = screen_height_px * TWIPS_PER_PIXEL
    if twips >= SCALING_THRESHOLD:
        return 1.0
    return float32(round(twips) / DESIGN_OUTER_HEIGHT)


# The Windows build runs under 64-bit Wine, in the process that is started (its window carries
# that process's id), with Wine's own messages and its installers of Mono and Gecko off.
WINE = "/usr/lib/wine/wine64"
WINE_ENVIRONMENT = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


# The exit status of a test that cannot be tried here (a program it needs is not installed), which
# CTest counts as skipped.
SKIP = 77


class HarnessError(Exception):
    """The test could not drive the program (a timeout, a window that never came)."""


def wait_until(predicate, timeout, what, interval=0.01):
    """Polls predicate until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Rect:
    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height

    @property
    def right(self):
        return self.left + self.width

    @property
    def bottom(self):
        return self.top + self.height

    def centre(self):
        return (self.left + self.width // 2, self.top + self.height // 2)

    def __repr__(self):
        return "Rect(%d, %d, %d, %d)" % (self.left, self.top, self.width, self.height)


class Image:
    """An RGB picture read from a PPM, with the few questions the test asks of one."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        # P6 <w> <h> <maxval> <one whitespace> <bytes>
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos : pos + 1].isspace():
                pos += 1
            if data[pos : pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            start = pos
            while not data[pos : pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("not an 8-bit P6 picture")
        width, height = int(fields[1]), int(fields[2])
        pos += 1
        return Image(width, height, data[pos : pos + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def is_dark(self, x, y):
        r, g, b = self.pixel(x, y)
        return r + g + b < 3 * 96

    def dark_runs_in_row(self, y, x0, x1):
        """The runs of dark pixels in row y between x0 and x1 (exclusive): (first, last) pairs."""
        runs = []
        start = None
        for x in range(x0, x1):
            if self.is_dark(x, y):
                if start is None:
                    start = x
            elif start is not None:
                runs.append((start, x - 1))
                start = None
        if start is not None:
            runs.append((start, x1 - 1))
        return runs

    def count_dark(self, rect):
        return sum(
            1
            for y in range(max(rect.top, 0), min(rect.bottom, self.height))
            for x in range(max(rect.left, 0), min(rect.right, self.width))
            if self.is_dark(x, y)
        )


# The window managers the tests run the program under, as a lab's desktop would: the command that
# starts one on the test's display. xfwm4 reads its settings over a D-Bus session of its own.
WINDOW_MANAGERS = {
    "openbox": ["openbox"],
    "xfwm4": ["dbus-run-session", "--", "xfwm4", "--replace", "--compositor=off"],
    "metacity": ["metacity", "--replace"],
}


class XSession:
    """One Xvfb of the test's own, a window manager on it if asked for, and the programs started
    on it."""

    def __init__(self, width, height, scratch, window_manager=None, wine=None):
        self.width, self.height = width, height
        self.scratch = scratch
        self.window_manager = window_manager
        # The Windows build run under Wine in this prefix, instead of the Linux program.
        self.wine = wine
        # How long an input may take to reach the program after xdotool has sent it: Wine hands
        # an X event on through its server and the program reads its time when it handles the
        # message. Quiet, that is a few milliseconds; beside other Wine runs on two loaded cores,
        # release-to-handling was seen at over 150 ms. A latency counted from a wrong moment is
        # off by seconds, far outside this.
        self.input_delivery = 0.5 if wine else 0.0
        # Under Wine with no window manager: the frame (left, right, top, bottom) the window
        # reckons with, which Wine leaves to a window manager to draw, so that no one does.
        self.unseen_frame = None
        self.xvfb = None
        self.display = None
        self.children = []

    # ---- the X server ----

    def __enter__(self):
        try:
            self.start_server()
            if self.window_manager:
                self.start_window_manager()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start_server(self):
        read_end, write_end = os.pipe()
        # -displayfd lets the server pick a free display itself and tell which: no race with any
        # other X server on the machine, the test's other screen size included.
        self.xvfb = subprocess.Popen(
            [
                "Xvfb",
                "-displayfd",
                str(write_end),
                "-screen",
                "0",
                "%dx%dx24" % (self.width, self.height),
                "-dpi",
                "96",
                "-nolisten",
                "tcp",
                "-noreset",
            ],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.scratch, "xvfb.log"), "wb"),
            start_new_session=True,
        )
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.xvfb.poll() is not None:
                    raise HarnessError("Xvfb did not start (see xvfb.log)")
                ready, _, _ = select.select([read_end], [], [], left)
                if ready:
                    chunk = os.read(read_end, 16)
                    if not chunk:
                        raise HarnessError("Xvfb ended before it named its display")
                    number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.display
        for gone in ("WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "SESSION_MANAGER"):
            self.env.pop(gone, None)
        wait_until(lambda: self.xdotool_ok("getmouselocation"), 30, "the X server to answer")

    def start_window_manager(self):
        log = open(os.path.join(self.scratch, "window-manager.log"), "wb")
        manager = subprocess.Popen(
            WINDOW_MANAGERS[self.window_manager],
            env=self.env,
            stdout=log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        self.children.append(manager)

        def running():
            if manager.poll() is not None:
                raise HarnessError("%s ended at its start (see window-manager.log)"
                                   % self.window_manager)
            return self.root_property("_NET_SUPPORTING_WM_CHECK") is not None

        wait_until(running, 30, "%s to take over the screen" % self.window_manager, interval=0.05)

    def stop(self):
        for child in reversed(self.children):
            kill_group(child)
        self.children = []
        if self.xvfb is not None:
            kill_group(self.xvfb)
            self.xvfb = None

    # ---- programs on it ----

    def program_environment(self, folder):
        env = station_environment(self.env, self.scratch)
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def start_program(self, folder, log_name, changes=None):
        """Starts the program; changes: variables of its environment to set, or with None to
        remove."""
        log = open(os.path.join(self.scratch, log_name), "wb")
        env = self.program_environment(folder)
        for name, value in (changes or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        if self.wine:
            env.update(WINE_ENVIRONMENT)
            env["WINEPREFIX"] = self.wine
            command = [WINE, os.path.join(folder, "veltran.exe")]
        else:
            command = [os.path.join(folder, "veltran")]
        child = subprocess.Popen(
            command,
            cwd=self.scratch,
            env=env,
            stdout=log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        self.children.append(child)
        return child

    def learn_unseen_frame(self, program):
        """Asks a Windows program under Wine for the frame Windows draws around the window."""
        env = dict(self.env)
        env.update(WINE_ENVIRONMENT)
        env["WINEPREFIX"] = self.wine
        done = subprocess.run([WINE, program], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=60, check=True)
        self.unseen_frame = tuple(int(v) for v in done.stdout.split())

    def forget(self, child):
        if child in self.children:
            self.children.remove(child)

    def captioned_windows(self, child):
        """The visible windows of the program that carry its caption: its window and, on Windows,
        its message boxes."""
        return [w for w in self.visible_windows(child.pid)
                if self.window_name(w).startswith(CAPTION)]

    def main_window(self, child, timeout, what="the program's window"):
        """The program's main window, once it is shown: the first visible window of its process
        with the program's title."""

        def found():
            if child.poll() is not None:
                raise HarnessError(
                    "the program ended at start-up with status %d" % child.returncode
                )
            return next(iter(self.captioned_windows(child)), None)

        return wait_until(found, timeout, what)

    def wait_program(self, child, timeout, what):
        """Waits until the program ends by itself; its exit status. what: the fault when it does
        not end in time."""
        try:
            status = child.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(what)
        self.forget(child)
        return status

    def end_program(self, child):
        """Ends a program that is still running, with everything it started."""
        kill_group(child)
        self.forget(child)

    def program_log(self, name):
        """What a program started here wrote to its log, as text."""
        with open(os.path.join(self.scratch, name), "rb") as f:
            return f.read().decode("utf-8", "replace")

    # ---- xdotool ----

    def xdotool(self, *args, check=True):
        """Runs one xdotool command; returns (stdout, start, end) on the monotonic clock."""
        start = time.monotonic()
        done = subprocess.run(
            ["xdotool", *[str(a) for a in args]],
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=60,
        )
        end = time.monotonic()
        if check and done.returncode != 0:
            raise HarnessError(
                "xdotool %s failed: %s" % (" ".join(map(str, args)), done.stderr.decode().strip())
            )
        return done.stdout.decode(), start, end

    def xdotool_ok(self, *args):
        try:
            return self.xdotool(*args, check=False)[0] != "" or True
        except (OSError, subprocess.SubprocessError):
            return False

    def visible_windows(self, pid):
        out, _, _ = self.xdotool("search", "--onlyvisible", "--pid", pid, check=False)
        return [int(w) for w in out.split()]

    def window_name(self, window):
        out, _, _ = self.xdotool("getwindowname", window, check=False)
        return out.strip()

    def window_rect(self, window):
        """The window's client area on the screen (xdotool counts a framed window's place in its
        frame twice)."""
        done = subprocess.run(
            ["xwininfo", "-id", str(window)],
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=60,
        )
        if done.returncode != 0:
            raise HarnessError("xwininfo of %s failed: %s" % (window, done.stderr.decode().strip()))
        values = {}
        for line in done.stdout.decode().splitlines():
            name, _, value = line.strip().partition(":")
            values[name] = value.strip()
        return Rect(
            int(values["Absolute upper-left X"]),
            int(values["Absolute upper-left Y"]),
            int(values["Width"]),
            int(values["Height"]),
        )

    def property_values(self, args):
        done = subprocess.run(
            ["xprop", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            timeout=60,
        )
        out = done.stdout.decode()
        if done.returncode != 0 or "=" not in out and "#" not in out:
            return None
        text = out.split("=", 1)[1] if "=" in out else out.split("#", 1)[1]
        return [int(v.strip(), 0) for v in text.replace(",", " ").split() if v.strip()]

    def root_property(self, name):
        return self.property_values(["-root", name])

    def frame_extents(self, window):
        """What the window manager says it draws around the window: left, right, top, bottom."""
        return self.property_values(["-id", str(window), "_NET_FRAME_EXTENTS"])

    def stacking(self):
        """The managed windows from the bottom of the stack to its top."""
        return self.root_property("_NET_CLIENT_LIST_STACKING") or []

    def focused_window(self):
        out, _, _ = self.xdotool("getwindowfocus", "-f", check=False)
        try:
            return int(out.strip())
        except ValueError:
            return None

    # ---- the screen ----

    def grab(self):
        """The whole screen as an Image."""
        done = subprocess.run(
            ["import", "-window", "root", "-depth", "8", "ppm:-"],
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=60,
            check=True,
        )
        return Image.from_ppm(done.stdout)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(
            ["import", "-window", "root", path],
            env=self.env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            timeout=60,
            check=True,
        )


def kill_group(child):
    """Ends a child started in a session of its own, with everything it started."""
    if child.poll() is None:
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait(timeout=5)
    else:
        # The child is gone; whatever it started in its group (a player still playing) goes too.
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def scratch_folder(prefix):
    """A scratch folder of the test's own, removed with all it holds when the with block ends."""
    return tempfile.TemporaryDirectory(prefix=prefix, ignore_cleanup_errors=True)


def station_environment(base, scratch):
    """The environment of a program run as on a station without a sound card, from base: sound
    goes to ALSA's null device, and the runtime folder is one of the scratch folder's."""
    env = dict(base)
    alsa = os.path.join(scratch, "asound.conf")
    with open(alsa, "w") as f:
        f.write("pcm.!default { type null }\n")
    env["ALSA_CONFIG_PATH"] = alsa
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = runtime
    return env


def write_lists(folder, testitems, fillers, names=("testitems.txt", "fillers.txt")):
    """Writes the two word lists' bytes into the folder under these names; their paths."""
    paths = []
    for name, data in zip(names, (testitems, fillers)):
        paths.append(os.path.join(folder, name))
        with open(paths[-1], "wb") as f:
            f.write(data)
    return paths


def run_words(program, testitems, fillers):
    """The words a run with the lists of these two files plays, each once, as the experiment
    reckons them: what program (run_words, built with the tests) prints."""
    done = subprocess.run([program, testitems, fillers], capture_output=True, check=True)
    return [os.fsdecode(w) for w in done.stdout.split(b"\n") if w]


def companion_new(companion, folder, testitems, fillers, online=False, **run):
    """veltran-companion new [--online] FOLDER from the two lists' files, quietly; the finished
    process, its output as text. run: more of subprocess.run's arguments (cwd, env)."""
    command = [companion, "new"] + (["--online"] if online else []) + [
        folder, "--items", testitems, "--fillers", fillers, "--quiet"]
    return subprocess.run(command, capture_output=True, text=True, **run)


def copy_program_folder(demo, target, testitems, fillers):
    """A fresh program folder: the demo's program, player and sounds, with word lists of ours."""
    os.makedirs(target)
    for name in os.listdir(demo):
        source = os.path.join(demo, name)
        if name in ("Results.txt", "testitems.txt", "fillers.txt") or name.startswith(
            "BackupOfResults_"
        ):
            continue
        if os.path.isfile(source):
            shutil.copy2(source, os.path.join(target, name))
    write_lists(target, testitems, fillers)


def keep_artefacts(scratch, artefacts, folder=None):
    """Copies the logs of a run's scratch folder, and the program folder's Results.txt if there is
    one, to the artefacts folder, then removes the scratch folder."""
    for name in os.listdir(scratch):
        path = os.path.join(scratch, name)
        if name.endswith(".log") and os.path.isfile(path):
            shutil.copy2(path, artefacts)
    if folder is not None:
        results = os.path.join(folder, "Results.txt")
        if os.path.exists(results):
            shutil.copy2(results, artefacts)
    shutil.rmtree(scratch, ignore_errors=True)


def screen_size(text):
    """WIDTHxHEIGHT as two whole numbers."""
    width, height = (int(v) for v in text.split("x"))
    return width, height


def report(faults, artefacts=None, kept="screenshots and logs"):
    """Prints every fault and where the run's artefacts are, if it keeps any; the test program's
    exit status."""
    for fault in faults:
        print("FAULT: " + fault)
    if artefacts is None:
        print("%d faults" % len(faults))
    else:
        print("%d faults; %s in %s" % (len(faults), kept, artefacts))
    return 1 if faults else 0


class TestRun:
    """One run of a test program: a fresh artefacts folder with the log of the subject's actions,
    a scratch folder whose logs (and the program folder's Results.txt, once folder is set) are
    kept in the artefacts when the run ends, however it ends, and the faults found."""

    def __init__(self, artefacts, prefix):
        self.artefacts = artefacts
        self.prefix = prefix
        self.faults = []
        self.folder = None
        self.scratch = None
        self.log = None

    def __enter__(self):
        if os.path.isdir(self.artefacts):
            shutil.rmtree(self.artefacts)
        os.makedirs(self.artefacts)
        self.scratch = tempfile.mkdtemp(prefix=self.prefix)
        self.log = open(os.path.join(self.artefacts, "actions.log"), "w")
        return self

    def __exit__(self, *exc):
        try:
            keep_artefacts(self.scratch, self.artefacts, self.folder)
        finally:
            self.log.close()
        return False

    @contextlib.contextmanager
    def driven(self, label=None):
        """A run the harness could not drive to its end is a fault of its own, told with what it
        stopped on."""
        try:
            yield
        except HarnessError as e:
            self.faults.append(("%s: " % label if label else "") + "the run could not be driven: %s" % e)
            traceback.print_exc()

    def report(self, kept="screenshots and logs"):
        return report(self.faults, self.artefacts, kept)
