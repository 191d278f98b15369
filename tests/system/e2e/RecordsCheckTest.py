#!/usr/bin/env python3
"""The whole-run test's reading of Results.txt: it must take well-written records and catch the
faults a broken program would write. The records are the worked examples a lab reader expects."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from records import (  # noqa: E402
    Expected,
    check_records,
    direct,
    near,
    read_records,
    sign_slot,
)

DATE = "12/20/2004"
WALL = (14 * 3600 + 5 * 60 + 6, 14 * 3600 + 5 * 60 + 8)


def fields(*values):
    return list(values)


def good_records():
    return [
        fields(" 12", "testing phase 1", "2:05:07 PM", DATE, " 3.25 ", " 7", "toing",
               "violating stimulus", "lvog", "2.5", "number", " 150 "),
        fields(" 12", "training phase 1", "2:05:07 PM", DATE, " 2.75 ", "", "psoop", "", "", "",
               "number", " 60 "),
        fields(" 12", "Error", "2:05:07 PM", DATE, " 1.25 ", "blank"),
        fields(" 12", "calibration line to no.", "2:05:07 PM", DATE, " 4.5 ", " 1", "real length:",
               " 200 ", "subj. length:", " .5"),
        fields(" 12", "calibration no. to line", "2:05:07 PM", DATE, " 6.25 ", " 1",
               "real length:", " 200 ", "subj. length:", " 193.5 "),
    ]


def expectations():
    return [
        Expected("testing phase 1", [" 7", "toing", "violating stimulus", "lvog", "2.5", "number",
                                     direct(150)], (3.2, 3.3), WALL, "trial"),
        Expected("training phase 1", ["", "psoop", "", "", "", "number", direct(60)], (2.7, 2.8),
                 WALL, "practice"),
        Expected("Error", ["blank"], (1.2, 1.3), WALL, "blank"),
        Expected("calibration line to no.",
                 [sign_slot(1), "real length:", direct(200), "subj. length:", sign_slot(0.5)],
                 (4.4, 4.6), WALL, "line to number"),
        Expected("calibration no. to line",
                 [sign_slot(1), "real length:", direct(200), "subj. length:", near(193.4, 0.75)],
                 (6.2, 6.3), WALL, "number to line"),
    ]


class Renderings(unittest.TestCase):
    def test_numbers_are_written_as_a_reader_expects(self):
        cases = [
            (sign_slot, 12, " 12"),
            (sign_slot, 0.5, " .5"),
            (sign_slot, -3, "-3"),
            (sign_slot, -0.25, "-.25"),
            (sign_slot, 1000, " 1000"),
            (sign_slot, 0, " 0"),
            (direct, 3.25, " 3.25 "),
            (direct, 0.5, " 0.5 "),
            (direct, -3, "-3 "),
            (direct, 200, " 200 "),
            # single precision, seven significant digits
            (direct, 0.1, " 0.1 "),
            (direct, 173.63424, " 173.6342 "),
            (direct, 1 / 3, " 0.3333333 "),
        ]
        for render, value, text in cases:
            with self.subTest(render=render.__name__, value=value):
                self.assertEqual(render(value), text)


class Checking(unittest.TestCase):
    def check(self, records):
        return check_records(records, expectations(), 12, {DATE})

    def test_well_written_records_pass(self):
        self.assertEqual(self.check(good_records()), [])

    def test_faults_are_caught(self):
        # Each case: which record, which field (0-based), the faulty text, and a word of the
        # fault report that must name it.
        cases = [
            ("subject without its blank", 0, 0, "12", "subject"),
            ("another subject", 2, 0, " 13", "subject"),
            ("kind misspelt", 2, 1, "error", "kind"),
            ("time in another form", 0, 2, "14:05:07", "time"),
            ("time of another moment", 0, 2, "3:05:07 PM", "outside"),
            ("date of another day", 1, 3, "12/21/2004", "date"),
            ("latency without its blank after it", 0, 4, " 3.25", "latency"),
            ("latency from the wrong moment", 0, 4, " 4.25 ", "latency"),
            ("latency in milliseconds", 2, 4, " 1250 ", "latency"),
            ("latency with eight digits", 0, 4, " 3.2500001 ", "latency"),
            ("sign-slot typed number with a zero", 3, 9, " 0.5", "field 10"),
            ("direct response without its blank", 0, 11, " 150", "field 12"),
            ("value of a test item as a number", 0, 9, " 2.5 ", "field 10"),
            ("reason of another rejection", 2, 5, "non-number entered", "field 6"),
            ("drawn line more than a pixel off", 4, 9, " 195.5 ", "field 10"),
            ("drawn line written as sign-slot", 4, 9, " 193.5", "field 10"),
            ("practice field not empty", 1, 5, " 0", "field 6"),
        ]
        for what, record, field, text, word in cases:
            with self.subTest(what):
                records = good_records()
                records[record][field] = text
                faults = self.check(records)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(word, faults[0])

    def test_missing_and_extra_fields_and_records_are_caught(self):
        records = good_records()
        records[1] = records[1][:-1]
        self.assertIn("11 fields", " ".join(self.check(records)))
        records = good_records()
        records[2].append("")
        self.assertIn("7 fields", " ".join(self.check(records)))
        self.assertIn("4 records written", " ".join(self.check(good_records()[:4])))

    def test_a_latency_that_must_repeat_an_earlier_one(self):
        first = Expected("Error", ["blank"], (1.2, 1.3), WALL, "first")
        again = Expected("Error", ["null line length"], first, WALL, "again")
        records = [good_records()[2], good_records()[2][:5] + ["null line length"]]
        self.assertEqual(check_records(records, [first, again], 12, {DATE}), [])
        records[1][4] = " 1.5 "
        first.actual = None
        again = Expected("Error", ["null line length"], first, WALL, "again")
        self.assertEqual(len(check_records(records, [first, again], 12, {DATE})), 1)


class FileForm(unittest.TestCase):
    def read(self, data):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
        try:
            return read_records(f.name)
        finally:
            os.unlink(f.name)

    def test_records_end_with_cr_lf_and_hold_cp1252(self):
        self.assertEqual(self.read(b" 1\tError\r\n 1\tonset \xe9\r\n"),
                         [[" 1", "Error"], [" 1", "onset \u00e9"]])

    def test_malformed_files_are_refused(self):
        for what, data in [
            ("a line feed alone", b" 1\tError\n"),
            ("no line end after the last record", b" 1\tError\r\n 1\tError"),
            ("a bare carriage return", b" 1\tEr\rror\r\n"),
            ("an empty line", b" 1\tError\r\n\r\n"),
        ]:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    self.read(data)


if __name__ == "__main__":
    unittest.main()
