#!/usr/bin/env python3
"""Runs veltran-companion on small program folders and results files the way an experimenter
would, then opens report.html in headless Chromium and checks what the page shows: the subjects'
rows, one calibration plot per subject, the item and cross-modal plots, and their colours on a
screenshot.

Usage: report_in_browser.py COMPANION_EXECUTABLE RUN_WORDS
RUN_WORDS (tests/web/run_words) tells the words of a run, whose sounds a program folder holds.
Chromium is found on PATH (chromium, chromium-browser) or named by the CHROMIUM setting."""

import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system", "e2e"))

from xharness import run_words, write_lists  # noqa: E402

TIME, DATE = "2:05:07 PM", "12/20/2004"
SHOWN = ["200", "600", "400", "140", "340", "30", "10", "310"]


def record(*fields):
    return "\t".join(fields) + "\r\n"


def calibration(subject, typed, drawn):
    s = " %d" % subject
    out = ""
    for i, t in enumerate(typed):
        out += record(s, "calibration line to no.", TIME, DATE, " 4.5 ", " %d" % (i + 1),
                      "real length:", " %s " % SHOWN[i], "subj. length:", " " + t)
    for i, d in enumerate(drawn):
        out += record(s, "calibration no. to line", TIME, DATE, " 6.25 ", " %d" % (i + 1),
                      "real length:", " %s " % SHOWN[i], "subj. length:", " %s " % d)
    return out


def trial(subject, phase, item, kind, word, response):
    return record(" %d" % subject, "testing phase %d" % phase, TIME, DATE, " 3.25 ", " %d" % item,
                  word, kind, "note", " 4 " if kind == "filler" else "2.5",
                  "number" if phase == 1 else "line", " %s " % response)


WORDS = [(1, "control stimulus", "blick"), (1, "violating stimulus", "bnick"),
         (2, "control stimulus", "plit"), (2, "violating stimulus", "pnit"),
         (1, "filler", "vosh")]


def phase(subject, number, responses):
    return "".join(trial(subject, number, i, k, w, r) for (i, k, w), r in zip(WORDS, responses))


def results_files(folder):
    """Two stations. The first: a whole run, a subject who drew no line, error records, a line
    typed in by hand and a torn last line. The second: one more subject numbered 1."""
    one = calibration(1, ["180", "500", "420", "150", "300", "40", "10", "280"],
                      ["193.5", "640", "380", "120", "355.5", "25", "12", "300"])
    one += record(" 1", "Error", TIME, DATE, " 1.25 ", "blank")
    one += phase(1, 1, ["200", "50", "400", "100", "90"])
    one += phase(1, 2, ["150", "100", "300", "60", "80"])
    one += "moved the station to room 2\r\n"
    one += calibration(2, SHOWN, [])
    one += record(" 2", "Error", TIME, DATE, " 1.25 ", "null line length")
    one += phase(2, 1, ["120", "80", "300", "150", "100"])
    one += record(" 3", "calibration line to no.", TIME)[:-2]  # cut off while being written
    two = calibration(1, ["150", "450", "300", "100", "250", "25", "8", "230"],
                      ["210", "580", "420", "150", "330", "35", "11", "320"])
    two += phase(1, 1, ["300", "60", "250", "120", "100"])
    two += phase(1, 2, ["250", "70", "220", "90", "120"])
    paths = []
    for name, text in (("station1", one), ("station2", two)):
        os.makedirs(os.path.join(folder, name))
        path = os.path.join(folder, name, "Results.txt")
        with open(path, "w", encoding="cp1252", newline="") as f:
            f.write(text)
        paths.append(path)
    return paths


class Page(html.parser.HTMLParser):
    """What a reader of the rendered page finds: elements by tag and class, and the text of the
    subjects' table."""

    def __init__(self):
        super().__init__()
        self.svgs = []  # class of every svg element
        self.marks = {}  # svg class -> number of circles and squares drawn in it
        self.rows = []  # cells of each subject row
        self._svg = None
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "svg":
            self._svg = a.get("class", "")
            self.svgs.append(self._svg)
        elif tag in ("circle", "rect") and self._svg is not None and "fill" in a and a["fill"] != "none":
            self.marks[self._svg] = self.marks.get(self._svg, 0) + 1
        elif tag == "tr" and "subject" in a.get("class", "").split():
            self._row = []
            self.rows.append(self._row)
        elif tag == "td" and self._row is not None:
            self._cell = ""

    def handle_endtag(self, tag):
        if tag == "svg":
            self._svg = None
        elif tag == "td" and self._row is not None and self._cell is not None:
            self._row.append(self._cell)
            self._cell = None
        elif tag == "tr":
            self._row = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def chromium():
    named = os.environ.get("CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("chromium is not on PATH (tools/test installs Debian's chromium package)")


def browse(url, profile, *extra):
    command = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, *extra]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium will not start as root without it
    command.append(url)
    done = subprocess.run(command, capture_output=True, timeout=180)
    if done.returncode != 0:
        sys.exit("chromium failed: %s" % done.stderr.decode(errors="replace")[-2000:])
    return done.stdout.decode("utf-8")


def png_pixels(path):
    """The RGB(A) rows of an 8-bit non-interlaced PNG, as Chromium writes its screenshots."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG kind"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows, channels


def colours_present(path, wanted):
    rows, channels = png_pixels(path)
    found = set()
    for row in rows:
        for i in range(0, len(row), channels):
            rgb = tuple(row[i:i + 3])
            if rgb in wanted:
                found.add(rgb)
    return found


def write_sound(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"\x00\x10" * 2205)


def check_command(companion, words_program, root):
    """check on a folder a run can go through, then on the same folder without one sound."""
    folder = os.path.join(root, "program")
    os.makedirs(folder)
    lists = write_lists(folder, b"blick\tbnick\tonset\t2.5\r\nplit\tpnit\tonset\t1\r\n",
                        b"vosh\tplain\t4\r\n")
    for word in run_words(words_program, *lists):
        write_sound(os.path.join(folder, word + ".wav"))
    player = os.path.join(folder, "mplay32.exe")
    with open(player, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(player, 0o755)
    with open(os.path.join(folder, "Results.txt"), "w", newline="") as f:
        f.write(" 41\tError\t%s\t%s\t 1.25 \tblank\r\n" % (TIME, DATE))

    good = subprocess.run([companion, "check", folder], capture_output=True, text=True, timeout=60)
    assert good.returncode == 0, good.stdout + good.stderr
    assert "Next subject number: 42" in good.stdout, good.stdout
    os.remove(os.path.join(folder, "pnit.wav"))
    bad = subprocess.run([companion, "check", folder], capture_output=True, text=True, timeout=60)
    assert bad.returncode == 1, bad.stdout + bad.stderr
    assert "testitems.txt:2: the violating form \"pnit\"" in bad.stdout, bad.stdout
    usage = subprocess.run([companion], capture_output=True, text=True, timeout=60)
    assert usage.returncode == 2 and "Usage" in usage.stderr


def main():
    companion, words_program = (os.path.abspath(a) for a in sys.argv[1:3])
    with tempfile.TemporaryDirectory(prefix="veltran-report-") as root:
        check_command(companion, words_program, root)

        files = results_files(root)
        out = os.path.join(root, "analysis")
        done = subprocess.run([companion, "report", "--out", out, *files], capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 0, done.stdout + done.stderr
        assert "3 subjects" in done.stdout, done.stdout
        assert "2 error records, 1 line that is not a record and 1 torn last line" in done.stdout, \
            done.stdout

        url = "file://" + os.path.join(out, "report.html")
        page = Page()
        page.feed(browse(url, os.path.join(root, "profile-dom"), "--dump-dom"))

        # One row and one calibration plot per subject; the subject who drew no line has no
        # line exponent and no product.
        assert len(page.rows) == 3, page.rows
        assert [r[1] for r in page.rows] == ["1", "2", "1"], page.rows
        assert page.rows[0][0].endswith("station1/Results.txt") and page.rows[2][0].endswith(
            "station2/Results.txt"), page.rows
        # Subject 2 of the first station ended after the first judgement phase.
        assert [r[3] for r in page.rows] == ["complete", "broken off", "complete"], page.rows
        assert page.rows[1][4] == "1.000", page.rows[1]  # typed the very numbers shown
        assert page.rows[1][6] == "NA" and page.rows[1][8] == "NA", page.rows[1]
        assert page.rows[0][12] == "1", page.rows[0]  # one error record
        assert page.svgs.count("calibration-plot") == 3, page.svgs
        assert page.svgs.count("item-means") == 2, page.svgs
        assert page.svgs.count("number-line") == 1, page.svgs
        # 16 + 8 + 16 calibration answers; 5 words in each phase; 5 words judged both ways.
        assert page.marks.get("calibration-plot") == 40, page.marks
        assert page.marks.get("item-means") == 10, page.marks
        assert page.marks.get("number-line") == 5, page.marks

        shot = os.path.join(root, "report.png")
        browse(url, os.path.join(root, "profile-shot"), "--screenshot=" + shot,
               "--window-size=1200,2400", "--hide-scrollbars")
        wanted = {(0x1F, 0x77, 0xB4), (0xE6, 0x61, 0x00), (0xD6, 0x27, 0x28), (0x7F, 0x7F, 0x7F)}
        found = colours_present(shot, wanted)
        assert found == wanted, "colours drawn: %s" % sorted(found)
    print("report.html shows 3 subject rows, 6 plots and their marks in Chromium")


if __name__ == "__main__":
    main()
