#!/usr/bin/env python3
"""Whole runs of the browser edition in Chromium against a real veltran-server, checked record by
record as the desktop's end-to-end test checks its own.

    BrowserRun.py --server build/server/veltran-server --page build-web/page \
                  --words build/tests/web/run_words \
                  --scenario whole --size 1600x1200 --artefacts build/artefacts/browser-whole-1600x1200

A study of its own (the desktop test's small word lists, a sound for every word run_words names)
is made in a scratch studies folder; tests/web/browser_run.js drives the page as a subject and
exports the study's Results.txt; this script then holds that file against every response the
subject gave.
With --companion, the study is made by that veltran-companion's new --online instead, as an
experimenter makes one. With --replay, the same events the page passed to the experiment are given to the core on the
desktop (web_replay), and both runs' records must be equal but for times, dates and latencies.
Scenarios: whole, network-cut (the server stopped and started again in the middle), reload
(the tab closed in the middle with records still waiting, the study opened again), missing-sound
(a sound of the run missing from the study: the start stops and nothing is written), tabs (the
study opened in a second tab before any response, in the middle and after the end: only the first
tab runs it), around (a consent form, a sound check with a Huggins screen and the full screen
before the run, the full screen left and the page hidden for a moment at its end: the same records,
and the sessions table holds what the page told).
"""

import argparse
import json
import os
import subprocess
import sys
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "system"))
sys.path.insert(0, os.path.join(HERE, "..", "system", "e2e"))

from EndToEnd import FILLERS, TESTITEMS, trial_order_faults  # noqa: E402
from records import Expected, check_records, direct, near, read_records  # noqa: E402
from xharness import (  # noqa: E402
    companion_new,
    report,
    run_words,
    scratch_folder,
    write_lists,
)

STUDY = "browser-test"
COMPLETION = "https://example.org/done?cc=BROWSERTEST"
RUN_TIMEOUT = 600


# A consent form whose script, were it let run, would tell the page and count a requirement unmet.
CONSENT = ("<!doctype html><p>I agree to the study's terms.</p>"
           "<script>parent.postMessage('the consent form ran a script', '*');"
           "fetch('/api/studies/" + STUDY + "/unmet', {method: 'POST', body: '{\"requirement\": \"audio\"}'});"
           "</script><img src=x onerror=\"parent.postMessage('an event handler ran', '*')\">")
AROUND = {"sound_check": True, "fullscreen": True, "headphone_screen": "huggins",
          "headphone_trials": 3, "headphone_pass": 3}


def make_study(studies, words_program, leave_out=(), around=False):
    folder = os.path.join(studies, STUDY)
    os.makedirs(folder)
    lists = write_lists(folder, TESTITEMS, FILLERS)
    with open(os.path.join(folder, "online.json"), "w") as f:
        json.dump(dict({"completion_url": COMPLETION}, **(AROUND if around else {})), f)
    if around:
        with open(os.path.join(folder, "consent.html"), "w") as f:
            f.write(CONSENT)
    for word in run_words(words_program, *lists):
        if word in leave_out:
            continue
        subprocess.run(["espeak-ng", "-w", os.path.join(folder, word + ".wav"), word], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_study_with(companion, studies, scratch):
    """The study as an experimenter makes it: veltran-companion new --online from the two lists,
    then the platform's completion link put into the online.json it wrote."""
    folder = os.path.join(studies, STUDY)
    lists = write_lists(scratch, TESTITEMS, FILLERS, ("items.txt", "fillers.txt"))
    made = companion_new(companion, folder, *lists, online=True)
    if made.returncode != 0:
        raise OSError("new --online made no study: " + made.stdout + made.stderr)
    with open(os.path.join(folder, "online.json")) as f:
        settings = json.load(f)
    settings["completion_url"] = COMPLETION
    with open(os.path.join(folder, "online.json"), "w") as f:
        json.dump(settings, f)


def any_field(text):
    return None


def field_check(spec):
    if isinstance(spec, str):
        return spec
    if "near" in spec:
        return near(spec["near"], spec["tol"])
    if "direct" in spec:
        return direct(spec["direct"])
    return any_field


def expected_records(run):
    expected = []
    for e in run["expected"]:
        latency = e["latency"]
        if isinstance(latency, list):
            latency = tuple(latency)
        elif isinstance(latency, dict):
            latency = expected[latency["sameAs"]]
        expected.append(Expected(e["kind"], [field_check(f) for f in e["fields"]], latency,
                                 tuple(e["wall"]), e["what"]))
    return expected


def without_moments(record):
    """A record with its time of day, date and latency left out."""
    return [f for i, f in enumerate(record) if i not in (2, 3, 4)]


def replay_faults(replay, artefacts, records, run):
    """The desktop core given the same events must write the same records."""
    journal = os.path.join(artefacts, "journal.json")
    with open(journal) as f:
        events = json.load(f)
    codes = []
    for r in records:
        if r[1] == "testing phase 1":
            kind = r[7]
            n = int(r[5])
            codes.append(n if kind == "control stimulus" else 1000 + n if kind == "violating stimulus"
                         else 3000 + n)
    width, height = run["page"]
    script = os.path.join(artefacts, "replay.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("screen %s %s\n" % (width * 15, height * 15))
        f.write("subject %d\n" % run["subject"])
        f.write("order %s\n" % " ".join(str(c) for c in codes))
        for name, args, text in events:
            f.write("%s %s\t%s\n" % (name, " ".join(repr(float(a)) if isinstance(a, float) else str(a)
                                                   for a in args), text))
    out = os.path.join(artefacts, "Results-desktop.txt")
    with scratch_folder("veltran-replay-") as scratch:
        lists = write_lists(scratch, TESTITEMS, FILLERS)
        done = subprocess.run([replay, script, lists[0], lists[1], out], capture_output=True,
                              text=True, timeout=120)
    if done.returncode != 0:
        return ["the desktop replay failed: %s %s" % (done.stdout, done.stderr)]
    desktop = read_records(out)
    faults = []
    if len(desktop) != len(records):
        faults.append("the desktop wrote %d records for the same events, the page %d"
                      % (len(desktop), len(records)))
    for index, (a, b) in enumerate(zip(records, desktop), 1):
        if without_moments(a) != without_moments(b):
            faults.append("record %d differs from the desktop's: %r against %r" % (index, a, b))
    return faults


def run_faults(args, scratch, faults):
    """Makes the study in the scratch folder, runs the scenario in Chromium and adds to faults
    what is wrong with the run and its records."""
    studies = os.path.join(scratch, "studies")
    if args.companion:
        make_study_with(args.companion, studies, scratch)
        if args.scenario == "missing-sound":
            os.remove(os.path.join(studies, STUDY, "psoop.wav"))
    else:
        make_study(studies, args.words, ["psoop"] if args.scenario == "missing-sound" else [],
                   around=args.scenario == "around")
    driver = subprocess.run(
        ["node", os.path.join(HERE, "browser_run.js"), "--server", os.path.abspath(args.server),
         "--studies", studies, "--page", os.path.abspath(args.page), "--study", STUDY,
         "--size", args.size, "--artefacts", args.artefacts, "--scenario", args.scenario],
        timeout=RUN_TIMEOUT, capture_output=True, text=True)
    sys.stdout.write(driver.stdout)
    sys.stderr.write(driver.stderr)
    with open(os.path.join(args.artefacts, "run.json")) as f:
        run = json.load(f)
    faults += run["faults"]
    m = run["measures"]
    if args.scenario == "missing-sound":
        stopped = m.get("stopped", {})
        # The server checks the study's sounds before it starts a session; the page's own
        # check of each sound it loads is the second line.
        if "psoop.wav is missing" not in stopped.get("text", ""):
            faults.append("the start did not stop on the missing sound: %r" % stopped)
        if stopped.get("formShown") or stopped.get("ready"):
            faults.append("the experiment was shown without its sound: %r" % stopped)
    elif args.scenario != "reload" and m.get("completionLink") != COMPLETION:
        faults.append("completion link %r, expected %r" % (m.get("completionLink"), COMPLETION))
    try:
        records = read_records(os.path.join(args.artefacts, "Results.txt"))
    except (OSError, ValueError) as e:
        records = []
        faults.append("Results.txt: %s" % e)
    expected = expected_records(run)
    faults += check_records(records, expected, run["subject"], set(run["dates"]))
    if args.scenario in ("whole", "network-cut", "tabs", "zoom", "around"):
        subject = SimpleNamespace(test_records_1=[expected[i] for i in run["test1"]],
                                  test_records_2=[expected[i] for i in run["test2"]])
        faults += trial_order_faults(subject)
    if args.replay and args.scenario in ("whole", "zoom", "around") and not faults:
        faults += replay_faults(args.replay, args.artefacts, records, run)
    print("page %s, scale %s, welcome screen %.2f s after the page was opened"
          % (m.get("page"), m.get("factor"), m.get("welcomeAfter", float("nan"))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--scenario", default="whole")
    parser.add_argument("--size", default="1600x1200")
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--replay", help="the desktop replay program (web_replay)")
    parser.add_argument("--companion", help="make the study with this veltran-companion's new --online")
    parser.add_argument("--words", help="the program that tells the words of a run (run_words), to "
                                        "make the study's sounds without the companion")
    args = parser.parse_args()
    if not args.companion and not args.words:
        parser.error("the study is made with --companion or with the sounds of --words")

    faults = []
    with scratch_folder("veltran-browser-") as scratch:
        try:
            run_faults(args, scratch, faults)
        except subprocess.TimeoutExpired:
            faults.append("the run took longer than %d s" % RUN_TIMEOUT)
        except (OSError, ValueError, KeyError) as e:
            faults.append("the run left no usable account: %s" % e)
    return report(faults, args.artefacts)


if __name__ == "__main__":
    sys.exit(main())
