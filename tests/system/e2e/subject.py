"""A subject working through one whole run in the real window, through real input only.

The subject clicks Next, types in the number box, presses Enter, drags lines in the drawing box
and answers message boxes with Enter. For every response it writes down the record the run
should leave in Results.txt, with the window of time in which the program must have taken the
response's latency: from the moment the stimulus can at the earliest have been presented to the
moment the response's input event was made.
"""

import math
import os
import time

from records import Expected, near, direct, sign_slot
from xharness import (
    DESIGN_CLIENT,
    TWIPS_PER_PIXEL,
    HarnessError,
    Rect,
    design_control,
    scale_factor,
    float32,
    wait_until,
)

# How long the program may take to present a stimulus after the test has seen the record written
# right before the presentation in Results.txt, or after a screen read that showed the new screen
# was done. They are generous because CI runs these tests beside many others, and once more
# under the sanitizers.
AFTER_RECORD_MARGIN = 0.3
AFTER_SCREEN_MARGIN = 0.08
STARTUP_TIMEOUT = 60
STEP_TIMEOUT = 30


def wall_now():
    t = time.localtime()
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def date_now():
    t = time.localtime()
    return "%d/%d/%04d" % (t.tm_mon, t.tm_mday, t.tm_year)


class Stimulus:
    """When the stimulus now on the screen was presented, as closely as the test knows it.

    earliest: the start of the input that led to it; latest: the moment by which the program
    must have presented it; known: the moment the test saw the press take effect (the record
    written just before the presentation, or the new screen), from which the subject's pause is
    counted.
    """

    def __init__(self, earliest, latest, known):
        self.earliest, self.latest, self.known = earliest, latest, known


class Subject:
    def __init__(self, session, folder, subject_number, artefacts, timed, log):
        self.session = session
        self.folder = folder
        self.subject = subject_number
        self.artefacts = artefacts  # folder for screenshots, or None
        self.timed = timed
        self.log = log
        self.results = os.path.join(folder, "Results.txt")
        self.expected = []
        self.records_before = self.count_records()
        self.dates = {date_now()}
        self.stimulus = None
        # The latency of the run's last release in the drawing box: none yet.
        self.last_release = " 0 "
        self.pause_index = 0
        self.process = None
        self.measures = {}
        # What is wrong with the window and its message boxes under a window manager.
        self.window_manager_faults = []
        self.message_boxes_seen = 0

    # ---- bookkeeping ----

    def note(self, text):
        self.log.write("%10.3f %s\n" % (time.monotonic(), text))
        self.log.flush()

    def count_records(self):
        try:
            with open(self.results, "rb") as f:
                return f.read().count(b"\r\n")
        except FileNotFoundError:
            return 0

    def wait_records(self, count):
        """Waits until the run has written this many records; returns the time seen."""
        want = self.records_before + count
        wait_until(
            lambda: self.count_records() >= want,
            STEP_TIMEOUT,
            "record %d in Results.txt (%d there)"
            % (count, self.count_records() - self.records_before),
            interval=0.005,
        )
        return time.monotonic()

    def pause(self):
        """The next of the pauses the subject takes before answering."""
        self.pause_index += 1
        if not self.timed:
            return 0.05
        return 0.30 + 0.07 * (self.pause_index % 9)

    def expect(self, kind, fields, latency, wall_start, what):
        self.expected.append(Expected(kind, fields, latency, (wall_start, wall_now()), what))

    def screenshot(self, name):
        if self.artefacts:
            path = os.path.join(self.artefacts, name + ".png")
            self.session.screenshot(path)
            self.note("screenshot " + path)

    # ---- the window ----

    def start(self):
        self.started = time.monotonic()
        self.process = self.session.start_program(self.folder, "program-%d.log" % self.subject)
        self.window = self.session.main_window(self.process, STARTUP_TIMEOUT)
        if self.session.wine and self.session.window_manager is None:
            self.session.xdotool("windowfocus", self.window, check=False)
        self.measures["window seen after"] = time.monotonic() - self.started
        if self.session.window_manager is None:
            # Without a window manager there is no frame to wait for: placed once, before it is
            # shown. Read twice to be sure it stands still.
            first = self.session.window_rect(self.window)
            time.sleep(0.2)
            self.client = self.session.window_rect(self.window)
            if repr(first) != repr(self.client):
                raise HarnessError(
                    "the window moved after it was shown: %r, %r" % (first, self.client)
                )
        else:
            # Placed again once the window manager has framed it: it stands still after that.
            reads = [self.session.window_rect(self.window)]

            def settled():
                time.sleep(0.25)
                reads.append(self.session.window_rect(self.window))
                return repr(reads[-1]) == repr(reads[-2]) and self.session.frame_extents(
                    self.window
                )

            self.frame = wait_until(settled, STEP_TIMEOUT, "the window to stand still in its frame")
            self.client = reads[-1]
            self.measures["placed after"] = time.monotonic() - self.started
        self.factor = scale_factor(self.session.height)
        self.twips_per_unit = float32(20 * self.factor) if self.factor != 1.0 else 20.0
        self.note("window %s at %r, scale %.7f" % (hex(self.window), self.client, self.factor))

    def outer(self):
        """The whole window on the screen, the frame the window manager draws included."""
        if self.session.window_manager is None and self.session.unseen_frame is None:
            return self.client
        left, right, top, bottom = getattr(self, "frame", None) or self.session.unseen_frame
        c = self.client
        return Rect(c.left - left, c.top - top, c.width + left + right, c.height + top + bottom)

    def placement_faults(self):
        """What is wrong with where the window stands on the screen, title bar and frame
        included."""
        faults = list(self.window_manager_faults)
        outer = self.outer()
        width = DESIGN_CLIENT[0] * self.factor / TWIPS_PER_PIXEL
        if abs(self.client.width - width) > 2:
            faults.append("client area %d px wide, expected %.1f" % (self.client.width, width))
        if self.factor == 1.0 and (self.client.width, self.client.height) != (
            round(DESIGN_CLIENT[0] / TWIPS_PER_PIXEL),
            round(DESIGN_CLIENT[1] / TWIPS_PER_PIXEL),
        ):
            faults.append("client area %r is not of the design size" % self.client)
        if self.factor != 1.0 and abs(outer.height - self.session.height) > 1:
            faults.append("window %r is not as high as the screen, frame included" % outer)
        if outer.left < 0 or outer.right > self.session.width:
            faults.append("window %r is not on the screen across" % outer)
        if outer.top < 0 or outer.bottom > self.session.height:
            faults.append("window %r is not on the screen from top to bottom" % outer)
        centre = (self.session.width - outer.width) / 2
        if abs(outer.left - centre) > 1:
            faults.append("window %r is not centred across the screen" % outer)
        if self.factor == 1.0 and abs(outer.top - (self.session.height - outer.height) / 2) > 1:
            faults.append("window %r is not centred from top to bottom" % outer)
        return faults

    def control(self, name):
        return design_control(name, self.client, self.factor)

    # ---- the subject's hands ----

    def click_next(self):
        x, y = self.control("cmdNext").centre()
        _, start, end = self.session.xdotool("mousemove", x, y, "click", 1)
        self.note("click Next")
        return start, end

    def press_enter(self):
        _, start, end = self.session.xdotool("key", "Return")
        self.note("Enter")
        return start, end

    def type_text(self, text):
        self.session.xdotool("type", "--delay", 25, "--", text)
        self.note("typed %r" % text)

    def drag(self, points, hold_outside=None):
        """Presses at the first point, moves through the others and releases at the last.

        Returns (start, end) of the whole gesture; the release is its last input event.
        """
        args = ["mousemove", points[0][0], points[0][1], "mousedown", 1]
        for x, y in points[1:]:
            args += ["sleep", 0.02, "mousemove", x, y]
        args += ["sleep", 0.02, "mouseup", 1]
        _, start, end = self.session.xdotool(*args)
        self.note("drag %r" % (points,))
        return start, end

    def line_points(self, length_px, slope=0.0, steps=4):
        pic = self.control("Picture1")
        x0 = pic.left + 20
        y0 = pic.top + int(pic.height * 0.3)
        dx = length_px / math.sqrt(1 + slope * slope)
        points = [(x0, y0)]
        for i in range(1, steps + 1):
            points.append((x0 + round(dx * i / steps), y0 + round(dx * slope * i / steps)))
        if points[-1][0] >= pic.right - 3:
            raise HarnessError("a line of %d px does not fit the drawing box" % length_px)
        return points

    def units(self, points):
        (x0, y0), (x1, y1) = points[0], points[-1]
        return math.hypot(x1 - x0, y1 - y0) * TWIPS_PER_PIXEL / self.twips_per_unit

    def pixel_units(self):
        """One pixel's worth of line units: how close a drawn length can be to an intended one."""
        return TWIPS_PER_PIXEL / self.twips_per_unit

    def wait_message_box(self):
        def other():
            boxes = [w for w in self.session.visible_windows(self.process.pid) if w != self.window]
            return boxes[0] if boxes else None

        box = wait_until(other, STEP_TIMEOUT, "the message box")
        if self.session.window_manager is not None:
            self.check_message_box_on_top(box)
        if self.session.wine and self.session.window_manager is None:
            # Wine gives the X keyboard focus to no window of its own when no window manager
            # runs; the subject's Enter is to reach the box that Windows has given the focus.
            self.session.xdotool("windowfocus", box, check=False)
        # The box takes the keyboard when it is shown; Enter must reach it, not the window.
        wait_until(
            lambda: self.session.focused_window() == box,
            STEP_TIMEOUT,
            "the message box to take the keyboard",
        )
        return box

    def check_message_box_on_top(self, box):
        """The message box lies above the window, wholly on the screen."""

        def stacked():
            order = self.session.stacking()
            return order if box in order and self.window in order else None

        order = wait_until(stacked, STEP_TIMEOUT, "the message box among the managed windows")
        if order.index(box) < order.index(self.window):
            self.window_manager_faults.append("a message box lies below the window: %r" % order)
        rect = self.session.window_rect(box)
        if rect.left < 0 or rect.top < 0 or rect.right > self.session.width or (
            rect.bottom > self.session.height
        ):
            self.window_manager_faults.append("a message box %r is not on the screen" % rect)
        self.message_boxes_seen += 1

    def answer_message_box(self, box, screenshot=None):
        if screenshot:
            time.sleep(0.2)
            self.screenshot(screenshot)
        self.session.xdotool("key", "Return")
        wait_until(
            lambda: box not in self.session.visible_windows(self.process.pid),
            STEP_TIMEOUT,
            "the message box to close",
        )
        if self.session.wine and self.session.window_manager is None:
            self.session.xdotool("windowfocus", self.window, check=False)
            # Windows gives the focus back to the control that had it once the window is active
            # again, which Wine learns from the X focus a moment later; keys typed before would
            # reach the window, not the control. A loaded machine takes longer.
            time.sleep(0.6)
        self.note("message box answered")

    # ---- presses with what they lead to ----

    def instruction_press(self, count=1):
        for _ in range(count):
            self.click_next()
            if not self.timed:
                time.sleep(0.03)

    def presenting_press(self, records=None):
        """A press that presents a new stimulus; records: the count of records it completes.

        Without a record to wait for, the test waits until the new instruction text, which every
        presentation shows, is on the screen.
        """
        if records is not None:
            start, _ = self.click_next()
            self.after_record(start, records)
            return
        before = self.settled_screen()
        start, _ = self.click_next()
        seen = self.wait_screen_change("lblInstructions", before)
        self.stimulus = Stimulus(start, seen + AFTER_SCREEN_MARGIN, seen)

    def after_record(self, start, records):
        """The stimulus presented by the press made at start, which completed this many records."""
        seen = self.wait_records(records)
        self.stimulus = Stimulus(start, seen + AFTER_RECORD_MARGIN, seen)

    def latency_window(self, start, end):
        return (start - self.stimulus.latest,
                end - self.stimulus.earliest + self.session.input_delivery)

    def wait_for_pause(self, pause, before=0.0):
        """Waits until the pause since the stimulus is over, less the time an input takes."""
        left = self.stimulus.known + pause - before - time.monotonic()
        if left > 0:
            time.sleep(left)

    # ---- responses ----

    def reject_blank(self, how="click"):
        wall = wall_now()
        self.wait_for_pause(self.pause())
        start, end = (self.click_next if how == "click" else self.press_enter)()
        box = self.wait_message_box()
        self.expect("Error", ["blank"], self.latency_window(start, end), wall, "blank number box")
        return box

    def reject_non_number(self, text):
        wall = wall_now()
        self.type_text(text)
        self.wait_for_pause(self.pause())
        start, end = self.press_enter()
        box = self.wait_message_box()
        self.answer_message_box(box)
        self.expect(
            "Error",
            ["non-number entered"],
            self.latency_window(start, end),
            wall,
            "non-number %r" % text,
        )
        self.wait_records(len(self.expected))

    def reject_no_line(self, screenshot=None):
        """Next with no line drawn. The latency written is that of the run's last release."""
        wall = wall_now()
        self.wait_for_pause(self.pause())
        self.click_next()
        box = self.wait_message_box()
        self.answer_message_box(box, screenshot)
        self.expect("Error", ["null line length"], self.last_release, wall, "no line drawn")
        self.wait_records(len(self.expected))

    def type_response(self, text, how, screenshot=None):
        """Types a number, waits out the pause, confirms; returns (start, end, wall)."""
        wall = wall_now()
        self.type_text(text)
        if screenshot:
            time.sleep(0.15)
            self.screenshot(screenshot)
        self.wait_for_pause(self.pause())
        start, end = (self.click_next if how == "click" else self.press_enter)()
        return start, end, wall

    def draw_response(self, points, screenshot=None):
        """Draws a line and confirms it with Next; returns (release window, wall, units)."""
        wall = wall_now()
        pause = self.pause()
        # The release, the response's input event, comes at the end of the drag.
        self.wait_for_pause(pause, before=0.1)
        start, end = self.drag(points)
        latency = self.latency_window(start, end)
        if screenshot:
            time.sleep(0.15)
            self.screenshot(screenshot)
        time.sleep(0.05 if not self.timed else 0.15)
        return latency, wall

    # ---- the whole run ----

    def run(self):
        self.start()
        self.calibration()
        self.first_phase()
        self.second_phase()
        self.end()

    def calibration(self):
        s = self
        # Step 1: the first instruction screen with the reference line of 100 units.
        s.click_next()
        s.reference = s.measure_reference_line()
        s.screenshot("1-calibration-reference")
        s.instruction_press(5)  # steps 2 to 6
        # Step 7: the first line; the subject types a number for each of eight lines.
        s.presenting_press()
        lengths = [200, 600, 400, 140, 340, 30, 10, 310]
        typed = [
            ("150", "click", " 150"),
            ("2.5", "enter", " 2.5"),
            ("1e3", "click", " 1000"),
            ("-3", "enter", "-3"),
            ("0.5", "enter", " .5"),
            (" 42 ", "click", " 42"),
            ("7.25", "enter", " 7.25"),
            ("310", "enter", " 310"),
        ]
        for item, ((text, how, written), length) in enumerate(zip(typed, lengths), 1):
            if item == 1:
                box = s.reject_blank()
                s.answer_message_box(box, "2-message-box")
                s.wait_records(len(s.expected))
                s.reject_non_number("abc")
            start, end, wall = s.type_response(
                text, how, "3-calibration-line-to-number" if item == 1 else None
            )
            s.expect(
                "calibration line to no.",
                [sign_slot(item), "real length:", direct(length), "subj. length:", written],
                s.latency_window(start, end),
                wall,
                "line %d of %d units, typed %r" % (item, length, text),
            )
            s.after_record(start, len(s.expected))
        # Step 15 showed the introduction to drawing; steps 16 to 18 are instructions.
        s.instruction_press(3)
        # Step 19: the first number; the subject draws a line for each of eight numbers.
        s.presenting_press()
        ref = s.reference
        drawn = [
            (1.0, 0.0),  # as long as the reference line: recorded as 100
            (1.5, 0.0),
            (3.0, 0.0),
            (1.2, 0.0),
            (2.4, 0.1),
            (0.4, 0.0),
            (0.2, 0.0),
            (2.0, -0.05),
        ]
        for item, ((times, slope), number) in enumerate(zip(drawn, lengths), 1):
            if item == 1:
                s.reject_no_line()
            if item == 2:
                # A first attempt, redrawn: only the second line counts.
                s.draw_response(s.line_points(round(ref * 4.0)))
            points = s.line_points(round(ref * times), slope)
            shot = "4-calibration-number-to-line" if item == 3 else None
            latency, wall = s.draw_response(points, shot)
            units = s.units(points)
            if item == 1:
                check = near(100.0, s.pixel_units() + 1e-3)
            else:
                check = near(units, s.pixel_units() + 1e-3)
            s.expect(
                "calibration no. to line",
                [sign_slot(item), "real length:", direct(number), "subj. length:", check],
                latency,
                wall,
                "number %d, a line of %.2f units" % (number, units),
            )
            s.last_release = s.expected[-1]
            # The press after the eighth line also shows the first judgement phase's first screen.
            s.presenting_press(records=len(s.expected))

    def measure_reference_line(self):
        """Finds the reference line in the drawing box on the screen; returns its length in px."""
        pic = self.control("Picture1")
        inner = Rect(pic.left + 4, pic.top + 4, pic.width - 8, pic.height - 8)

        def longest_run():
            image = self.session.grab()
            best = None
            for y in range(inner.top, inner.bottom):
                for first, last in image.dark_runs_in_row(y, inner.left, inner.right):
                    if best is None or last - first > best[1] - best[0]:
                        best = (first, last, y)
            return best if best and best[1] - best[0] > 20 else None

        first, last, y = wait_until(longest_run, STEP_TIMEOUT, "the reference line", interval=0.1)
        length = last - first
        expected = 100 * self.twips_per_unit / TWIPS_PER_PIXEL
        half_height = pic.height / 2
        self.reference_faults = []
        if abs(length - expected) > 1.5:
            self.reference_faults.append(
                "the reference line is %d px long on the screen, expected %.1f" % (length, expected)
            )
        if abs((first - pic.left) - half_height) > 3 or abs((y - pic.top) - half_height) > 3:
            self.reference_faults.append(
                "the reference line starts at %d, %d in the drawing box, expected about %.1f, %.1f"
                % (first - pic.left, y - pic.top, half_height, half_height)
            )
        self.note("reference line %d px from x %d at y %d" % (length, first, y))
        return length

    def first_phase(self):
        s = self
        # Steps -13 to -11: the anchor words; -10 plays "kip" and waits a second before its text.
        s.instruction_press(3)
        before = s.settled_screen()
        s.click_next()
        s.wait_screen_change("lblInstructions", before)
        s.instruction_press(4)  # steps -9 to -6
        # Step -5: the first practice word, "fim", shown and played.
        s.presenting_press()
        practice = [("fim", "60"), ("psoop", "125"), ("toing", "80.5"), ("lvog", "1e2")]
        for word, text in practice:
            start, end, wall = s.type_response(text, "enter")
            s.expect(
                "training phase 1",
                ["", word, "", "", "", "number", direct(float(text))],
                s.latency_window(start, end),
                wall,
                "practice %s, typed %r" % (word, text),
            )
            s.after_record(start, len(s.expected))
        # Steps 0 and 1: "poik" once more, then the first test word.
        s.instruction_press()
        s.presenting_press()
        answers = [
            ("120", "enter"),
            ("0.5", "click"),
            ("-2", "enter"),
            ("85.25", "enter"),
            ("300", "click"),
        ]
        s.test_records_1 = []
        for trial, (text, how) in enumerate(answers, 1):
            if trial == 1:
                box = s.reject_blank(how="enter")
                s.answer_message_box(box)
                s.wait_records(len(s.expected))
                s.reject_non_number("12a")
            start, end, wall = s.type_response(text, how, "5-number-trial" if trial == 2 else None)
            s.expect(
                "testing phase 1",
                TRIAL_FIELDS + ["number", direct(float(text))],
                s.latency_window(start, end),
                wall,
                "test trial %d, typed %r" % (trial, text),
            )
            s.test_records_1.append(s.expected[-1])
            s.after_record(start, len(s.expected))
        # The end screen of the first half stays until the next press.

    def second_phase(self):
        s = self
        s.instruction_press(3)  # steps -8 to -6
        s.presenting_press()  # step -5: "lem"
        s.reject_no_line()
        practice = [("lem", 1.1, 0.0), ("gzah", 0.6, 0.0), ("toip", 2.2, 0.2), ("vegr", 1.0, 0.0)]
        for word, times, slope in practice:
            points = s.line_points(round(s.reference * times), slope)
            latency, wall = s.draw_response(points)
            s.expect(
                "training phase 2",
                ["", word, "", "", "", "line", near(s.units(points), s.pixel_units() + 1e-3)],
                latency,
                wall,
                "practice %s, a line of %.2f units" % (word, s.units(points)),
            )
            s.presenting_press(records=len(s.expected))
        # Step 0 plays "poik" once more; step 1 presents the first test word.
        s.instruction_press()
        s.presenting_press()
        pic = s.control("Picture1")
        s.test_records_2 = []
        for trial in range(1, 6):
            screenshot = None
            if trial == 3:
                # Out over the right edge of the box: the line ends where the mouse last was inside.
                inside = s.line_points(pic.right - 10 - (pic.left + 20))
                points = inside + [(pic.right + 12, inside[-1][1])]
                units = s.units(inside)
                latency, wall = s.draw_response(points)
            else:
                points = s.line_points(round(s.reference * (0.5 + 0.4 * trial)), 0.03 * trial)
                units = s.units(points)
                latency, wall = s.draw_response(points, "6-line-trial" if trial == 2 else None)
            s.expect(
                "testing phase 2",
                TRIAL_FIELDS + ["line", near(units, s.pixel_units() + 1e-3)],
                latency,
                wall,
                "test trial %d, a line of %.2f units" % (trial, units),
            )
            s.test_records_2.append(s.expected[-1])
            s.presenting_press(records=len(s.expected))

    def end(self):
        s = self
        time.sleep(0.2)
        s.screenshot("7-end")
        s.dates.add(date_now())
        s.click_next()
        s.exit_status = s.session.wait_program(
            s.process, STEP_TIMEOUT, "the program did not end after the last press"
        )
        s.dates.add(date_now())

    def settled_screen(self):
        """The screen once two reads in a row agree: earlier presses have all been handled."""
        reads = [self.session.grab()]

        def settled():
            reads.append(self.session.grab())
            del reads[:-2]
            return reads[-1] if reads[-1].rgb == reads[-2].rgb else None

        return wait_until(settled, STEP_TIMEOUT, "the screen to stand still", interval=0)

    def wait_screen_change(self, control, before):
        rect = self.control(control)

        def changed():
            after = self.session.grab()
            done = time.monotonic()
            for y in range(rect.top, rect.bottom, 2):
                i, j = (y * after.width + rect.left) * 3, (y * after.width + rect.right) * 3
                if after.rgb[i:j] != before.rgb[i:j]:
                    return done
            return None

        return wait_until(changed, STEP_TIMEOUT, "the %s to change" % control, interval=0.02)


def any_field(text):
    return None


# Fields 6 to 10 of a trial record (trial number, word, kind, note, value) depend on the shuffled
# order; they are checked together against the word lists once the run is over.
TRIAL_FIELDS = [any_field] * 5
