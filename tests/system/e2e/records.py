"""Results.txt as a reader sees it: records, their renderings, and what a run should have left.

The driver writes down an Expected record for every response it gives, in the order it gives them;
check_records() then holds the file against that list, record by record and field by field.
"""

import re
import struct

SIGN_SLOT = re.compile(r"^[ -](?=[.\d])(0|[1-9]\d*)?(\.\d*[1-9])?$")
DIRECT = re.compile(r"^[ -](0|[1-9]\d*)(\.\d*[1-9])? $")
TIME_OF_DAY = re.compile(r"^(1[0-2]|[1-9]):([0-5]\d):([0-5]\d) (AM|PM)$")
DATE = re.compile(r"^(1[0-2]|[1-9])/([1-9]|[12]\d|3[01])/(\d{4})$")


def float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def seven_digits(x):
    """A single-precision number in plain digits, at most 7 significant, nothing superfluous."""
    text = "%.7g" % float32(x)
    if "e" in text:
        raise ValueError("%r needs an exponent" % x)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    if text == "-0":
        text = "0"
    return text


def direct(x):
    text = seven_digits(x)
    return (text if text.startswith("-") else " " + text) + " "


def sign_slot(x):
    text = seven_digits(x)
    negative = text.startswith("-")
    digits = text[1:] if negative else text
    if digits.startswith("0."):
        digits = digits[1:]
    return ("-" if negative else " ") + digits


def significant_digits(text):
    """The digits a number text shows, leading zeros aside (a whole number counts them all)."""
    return len(text.strip().lstrip("-").replace(".", "").lstrip("0"))


def read_records(path):
    """The records of Results.txt as lists of fields; raises ValueError on a malformed file."""
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\r\n"):
        raise ValueError("Results.txt does not end with CR LF")
    lines = data.split(b"\r\n")[:-1] if data else []
    records = []
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            raise ValueError("line %d holds a stray line break: %r" % (number, line))
        if not line:
            raise ValueError("line %d is empty" % number)
        records.append(line.decode("cp1252").split("\t"))
    return records


def seconds_of_day(text):
    m = TIME_OF_DAY.match(text)
    hour, minute, second = int(m.group(1)) % 12, int(m.group(2)), int(m.group(3))
    if m.group(4) == "PM":
        hour += 12
    return hour * 3600 + minute * 60 + second


class Expected:
    """One record the run should have written.

    fields: the record's fields from field 6 on, each a text to match exactly or a function
    that returns an error text (or None) for the field it is given.
    latency: (low, high) seconds that field 5 must lie within, a text field 5 must equal, or an
    earlier Expected whose latency field 5 must repeat.
    wall: (start, end) local seconds of day between which the record was written.
    """

    def __init__(self, kind, fields, latency, wall, what):
        self.kind = kind
        self.fields = fields
        self.latency = latency
        self.wall = wall
        self.what = what
        self.actual = None

    def latency_value(self):
        return float(self.actual[4])


FIELD_COUNTS = {
    "calibration line to no.": 10,
    "calibration no. to line": 10,
    "training phase 1": 12,
    "training phase 2": 12,
    "testing phase 1": 12,
    "testing phase 2": 12,
    "Error": 6,
}


def near(expected, tolerance, rendering=DIRECT):
    """A field check: a number in the given rendering within tolerance of expected."""

    def check(text):
        if not rendering.match(text):
            return "%r is not written as a %s number" % (
                text,
                "direct" if rendering is DIRECT else "sign-slot",
            )
        if significant_digits(text) > 7:
            return "%r has more than 7 significant digits" % text
        if abs(float(text) - expected) > tolerance:
            return "%r is not within %.3f of %.4f" % (text, tolerance, expected)
        return None

    return check


def check_records(records, expected, subject, dates):
    """Holds the records of one run against the expected ones; returns a list of faults."""
    faults = []
    if len(records) != len(expected):
        faults.append(
            "%d records written, %d expected; kinds written: %s"
            % (len(records), len(expected), [r[1] if len(r) > 1 else r for r in records])
        )
    for index, (record, want) in enumerate(zip(records, expected), 1):
        want.actual = record
        where = "record %d (%s)" % (index, want.what)

        def fault(text):
            faults.append("%s: %s; record %r" % (where, text, "\t".join(record)))

        if len(record) < 2 or record[1] != want.kind:
            fault("kind %r, expected %r" % (record[1] if len(record) > 1 else None, want.kind))
            continue
        if len(record) != FIELD_COUNTS[want.kind]:
            fault("%d fields, expected %d" % (len(record), FIELD_COUNTS[want.kind]))
            continue
        if record[0] != sign_slot(subject):
            fault("subject field %r, expected %r" % (record[0], sign_slot(subject)))
        if not TIME_OF_DAY.match(record[2]):
            fault("time of day %r not in the form h:mm:ss AM" % record[2])
        elif want.wall is not None:
            start, end = want.wall
            t = seconds_of_day(record[2])
            if end >= start and not (int(start) - 1 <= t <= int(end) + 1):
                fault("written at %s, outside the moment of the response" % record[2])
        if not DATE.match(record[3]) or record[3] not in dates:
            fault("date %r, expected one of %s" % (record[3], sorted(dates)))
        if not DIRECT.match(record[4]) or significant_digits(record[4]) > 7:
            fault("latency %r is not a direct number" % record[4])
        elif isinstance(want.latency, str):
            if record[4] != want.latency:
                fault("latency %r, expected %r" % (record[4], want.latency))
        elif isinstance(want.latency, Expected):
            # The same latency as an earlier record's, which must have been written.
            if want.latency.actual is None or record[4] != want.latency.actual[4]:
                fault(
                    "latency %r, expected that of %s"
                    % (record[4], want.latency.what)
                )
        elif want.latency is not None:
            low, high = want.latency
            value = float(record[4])
            if not (low <= value <= high):
                fault(
                    "latency %.4f s outside the %.4f .. %.4f s of the test's pauses"
                    % (value, low, high)
                )
        for offset, check in enumerate(want.fields):
            number = 6 + offset
            actual = record[number - 1]
            if callable(check):
                problem = check(actual)
                if problem:
                    fault("field %d: %s" % (number, problem))
            elif actual != check:
                fault("field %d is %r, expected %r" % (number, actual, check))
    return faults
