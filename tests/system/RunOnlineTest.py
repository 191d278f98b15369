#!/usr/bin/env python3
"""tools/run-online as a newcomer runs it: from a fresh clone of the source tree's last commit.

    RunOnlineTest.py SOURCE_TREE

The clone builds the server and the page from nothing; the printed link must serve the page and
start a session as the page starts one (server/PROTOCOL.md), the printed secret must open the
study's sessions table, and Ctrl+C must end it cleanly with nothing left listening. Run a second
time, it reuses what it built, shows the same secret and keeps the first run's session: the next
subject is number 2. On a port something else holds, it ends saying how to give another.
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))

from xharness import report, scratch_folder  # noqa: E402

FIRST_RUN_SECONDS = 1200
LATER_RUN_SECONDS = 120
END_SECONDS = 20


def request(url, body=None, secret=None):
    headers = {}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    if secret:
        headers["Authorization"] = "Bearer " + secret
    req = urllib.request.Request(url, data=data, headers=headers,
                                 method="POST" if body is not None else "GET")
    # Loopback only, whatever proxy the environment names.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(req, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


class Run:
    """One start of tools/run-online, read until it prints the link."""

    def __init__(self, clone, seconds, log):
        env = dict(os.environ, VELTRAN_ONLINE_PORT="0", VELTRAN_JOBS=os.environ.get("VELTRAN_JOBS", "6"))
        self.process = subprocess.Popen([os.path.join(clone, "tools", "run-online")], cwd=clone,
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, start_new_session=True)
        self.lines = []
        self.link = None
        self.secret = None
        self.log = log
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            log.write(line)
            log.flush()
            self.lines.append(line)
            found = re.search(r"The experimenter's secret: +([0-9a-f]{64})", line)
            if found:
                self.secret = found.group(1)
            found = re.search(r"The subject's link: +(http://127\.0\.0\.1:\d+/s/demo/)$", line.strip())
            if found:
                self.link = found.group(1)
            if line.startswith("Ctrl+C ends the server"):
                break

    def interrupt(self):
        """Ctrl+C as a terminal sends it: to the whole foreground group. The exit status."""
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            rest, _ = self.process.communicate(timeout=END_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.communicate()
            return None
        self.log.write(rest)
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.communicate()


def listening(link):
    host, port = re.match(r"http://([^:/]+):(\d+)/", link).groups()
    try:
        socket.create_connection((host, int(port)), timeout=2).close()
        return True
    except OSError:
        return False


def one_run(clone, seconds, log, subject, faults, secret=None):
    run = Run(clone, seconds, log)
    try:
        if not run.link:
            faults.append("no link was printed (status %r)" % run.process.poll())
            return None
        if not run.secret:
            faults.append("no secret was printed")
        elif secret and run.secret != secret:
            faults.append("the secret printed again differs from the first")
        status, page = request(run.link)
        if status != 200 or b"<!doctype html" not in page.lower():
            faults.append("the link gave %d, not the page: %r" % (status, page[:80]))
        status, _ = request(run.link + "veltran-web.wasm")
        if status != 200:
            faults.append("the page's module gave %d" % status)
        base = run.link[:-len("s/demo/")]
        status, body = request(base + "api/studies/demo/sessions",
                               {"parameters": {"PROLIFIC_PID": "run-online-test"}})
        if status != 201:
            faults.append("no session started: %d %r" % (status, body))
        elif json.loads(body)["subject"] != subject:
            faults.append("the session got subject %r, expected %d" % (json.loads(body)["subject"], subject))
        if run.secret:
            status, table = request(base + "api/studies/demo/sessions.tsv", secret=run.secret)
            sessions = table.decode().splitlines()[1:] if status == 200 else []
            if status != 200 or len(sessions) != subject:
                faults.append("the secret gave %d and %d sessions, expected %d" % (status, len(sessions), subject))
        status = run.interrupt()
        if status != 0:
            faults.append("Ctrl+C ended run-online with status %r" % status)
        if listening(run.link):
            faults.append("something still listens at %s after Ctrl+C" % run.link)
        return run
    finally:
        run.kill()


def taken_port(clone, log, faults):
    """A port something else listens on: run-online ends, saying how to give another."""
    with socket.socket() as blocker:
        blocker.bind(("127.0.0.1", 0))
        blocker.listen()
        port = blocker.getsockname()[1]
        env = dict(os.environ, VELTRAN_ONLINE_PORT=str(port),
                   VELTRAN_JOBS=os.environ.get("VELTRAN_JOBS", "6"))
        run = subprocess.run([os.path.join(clone, "tools", "run-online")], cwd=clone, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=LATER_RUN_SECONDS)
    log.write(run.stdout)
    if run.returncode == 0 or "VELTRAN_ONLINE_PORT=%d tools/run-online" % (port + 1) not in run.stdout:
        faults.append("on a taken port run-online ended with %d and did not tell how to give "
                      "another" % run.returncode)


def main():
    source = os.path.abspath(sys.argv[1])
    faults = []
    with scratch_folder("veltran-run-online-") as scratch:
        try:
            clone = os.path.join(scratch, "clone")
            subprocess.run(["git", "clone", "--quiet", source, clone], check=True)
            log = sys.stdout
            started = time.monotonic()
            first = one_run(clone, FIRST_RUN_SECONDS, log, 1, faults)
            print("first run, from nothing to the link and back: %.0f s"
                  % (time.monotonic() - started))
            if first and first.secret:
                started = time.monotonic()
                one_run(clone, LATER_RUN_SECONDS, log, 2, faults, first.secret)
                print("second run: %.0f s" % (time.monotonic() - started))
                taken_port(clone, log, faults)
        except (OSError, subprocess.SubprocessError, ValueError, KeyError) as e:
            faults.append("the run could not be tried: %s" % e)
    return report(faults)

if __name__ == "__main__":
    sys.exit(main())
