#!/usr/bin/env python3
"""The nginx configuration docs/online.md gives, run in front of the real server on loopback.

Checks that nginx takes the configuration (nginx -t), that subjects reach the server through
TLS, that plain HTTP is sent on to HTTPS, that nginx refuses an oversized body itself, that a
client cannot forge the address the server's limit on session starts counts, and that the
experimenter's page reaches the server and changes a study through it (another site's cannot).
Usage: ProxyTest.py SERVER NGINX_CONF RUN_WORDS (tests/web/run_words, which tells the words of a
run, for the study's sounds)
Exits 77 (skipped) when nginx or openssl is not installed."""

import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system", "e2e"))

from xharness import SKIP, run_words, write_lists  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, what):
    deadline = time.time() + 60
    while time.time() < deadline:
        if process.poll() is not None:
            raise SystemExit(f"{what} ended early with status {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"{what} did not listen on port {port}")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def request(url, method="GET", body=None, headers=None):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    opener = urllib.request.build_opener(
        NoRedirect, urllib.request.HTTPSHandler(context=context))
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with opener.open(req, timeout=30) as answer:
            return answer.status, answer.read(), dict(answer.headers)
    except urllib.error.HTTPError as error:
        return error.code, error.read(), dict(error.headers)


def main():
    server_program, site_conf, words_program = sys.argv[1:4]
    nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
    if nginx is None or shutil.which("openssl") is None:
        print("nginx or openssl is not installed (tools/packages.sh installs them): skipped")
        return SKIP

    work = tempfile.mkdtemp(prefix="veltran-proxy-")
    processes = []
    try:
        studies = os.path.join(work, "studies", "demo")
        os.makedirs(studies)
        lists = write_lists(studies, b"toip\ttoing\tlvog\t2.5\r\n", b"vegr\tlem\t4\r\n")
        # A sound for every word a run plays: the server takes no study without them.
        for word in run_words(words_program, *lists):
            with wave.open(os.path.join(studies, word + ".wav"), "wb") as sound:
                sound.setnchannels(1)
                sound.setsampwidth(2)
                sound.setframerate(8000)
                sound.writeframes(b"\0\0")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=study.example.org",
                        "-keyout", os.path.join(work, "key.pem"),
                        "-out", os.path.join(work, "cert.pem")],
                       check=True, capture_output=True)

        server = subprocess.Popen(
            [server_program, "--studies", os.path.join(work, "studies"), "--port", "0",
             "--behind-proxy", "--sessions-per-minute", "2", "--admin",
             os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "admin")],
            stdout=subprocess.PIPE, text=True)
        processes.append(server)
        server_port = None
        secret = None
        for line in server.stdout:
            if secret == "":
                secret = line.strip()
            if "shown only now" in line:
                secret = ""
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
            if found:
                server_port = int(found.group(1))
                break
        if server_port is None:
            raise SystemExit("veltran-server did not start")

        # The file docs/online.md names, with this machine's ports and the scratch certificate put in.
        tls_port, http_port = free_port(), free_port()
        with open(site_conf) as f:
            site = f.read()
        site = site.replace("listen 443 ssl;", f"listen 127.0.0.1:{tls_port} ssl;")
        site = site.replace("listen 80;", f"listen 127.0.0.1:{http_port};")
        # IPv6 is tried through the same site on IPv4 alone: a test machine may have none.
        site = site.replace("listen [::]:443 ssl;", "").replace("listen [::]:80;", "")
        site = site.replace("/etc/letsencrypt/live/study.example.org/fullchain.pem",
                            os.path.join(work, "cert.pem"))
        site = site.replace("/etc/letsencrypt/live/study.example.org/privkey.pem",
                            os.path.join(work, "key.pem"))
        site = site.replace("http://127.0.0.1:8080", f"http://127.0.0.1:{server_port}")
        with open(os.path.join(work, "site.conf"), "w") as f:
            f.write(site)
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(f"""daemon off;
master_process off;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {work}/access.log;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    include {work}/site.conf;
}}
""")
        base = [nginx, "-p", work, "-e", os.path.join(work, "error.log"),
                "-c", os.path.join(work, "nginx.conf")]
        check = subprocess.run(base + ["-t"], capture_output=True, text=True)
        print(check.stderr.strip())
        if check.returncode != 0:
            raise SystemExit("nginx -t refused the configuration")
        proxy = subprocess.Popen(base)
        processes.append(proxy)
        wait_for_port(tls_port, proxy, "nginx")

        https = f"https://127.0.0.1:{tls_port}"
        status, body, _ = request(f"{https}/api/studies/demo/sessions", "POST",
                                  json.dumps({"parameters": {"PROLIFIC_PID": "p"}}).encode(),
                                  {"Content-Type": "application/json"})
        assert status == 201, (status, body)
        session = json.loads(body)
        assert session["subject"] == 1, session

        record = b" 1\tError\t2:05:07 PM\t12/20/2004\t 1.25 \tblank"
        auth = {"Authorization": "Bearer " + session["token"]}
        status, body, _ = request(f"{https}/api/sessions/{session['session']}/records/1", "PUT",
                                  record, auth)
        assert status == 200 and json.loads(body) == {"seq": 1, "stored": True}, (status, body)

        status, _, _ = request(f"{https}/api/sessions/{session['session']}/records/2", "PUT",
                               b"x" * (200 * 1024), auth)
        assert status == 413, status

        status, _, headers = request(f"http://127.0.0.1:{http_port}/s/demo/?PROLIFIC_PID=p")
        assert status == 301 and headers["Location"].startswith("https://"), (status, headers)

        # The limit is two a minute for this address; a forged header does not make another.
        status, body, _ = request(f"{https}/api/studies/demo/sessions", "POST", b"{}",
                                  {"Content-Type": "application/json"})
        assert status == 201, (status, body)
        status, body, _ = request(f"{https}/api/studies/demo/sessions", "POST", b"{}",
                                  {"Content-Type": "application/json",
                                   "X-Forwarded-For": "198.51.100.7"})
        assert status == 429, (status, body)

        # The experimenter's sign-in over TLS: its cookie is sent over TLS only.
        status, body, headers = request(f"{https}/api/experimenter/sign-in", "POST", b"",
                                        {"Authorization": "Bearer " + secret})
        assert status == 200, (status, body)
        cookie = headers["Set-Cookie"]
        assert cookie.endswith("; HttpOnly; SameSite=Strict; Secure"), cookie
        token = json.loads(body)["token"]
        status, body, _ = request(f"{https}/api/studies/demo/results.txt", "GET", None,
                                  {"Cookie": cookie.split(";")[0]})
        assert status == 200 and body == record + b"\r\n", (status, body)
        status, _, _ = request(f"{https}/api/studies/demo/results.txt", "GET", None,
                               {"Authorization": "Bearer " + token})
        assert status == 200, status
        status, body, _ = request(f"{https}/healthz")
        assert status == 200 and json.loads(body) == {"database": "answers"}, (status, body)

        # The experimenter's page changes a study through the proxy: the browser's Origin holds
        # the port, the Host nginx passes on does not, and it is the same site; another site's
        # page is refused whatever it sends.
        status, body, headers = request(f"{https}/api/experimenter/sign-in", "POST", b"",
                                        {"Authorization": "Bearer " + secret, "Origin": https,
                                         "Sec-Fetch-Site": "same-origin"})
        assert status == 200, (status, body)
        page = {"Cookie": headers["Set-Cookie"].split(";")[0],
                "X-CSRF-Token": json.loads(body)["csrf"], "Content-Type": "application/json"}
        closing = json.dumps({"state": "closed"}).encode()
        status, body, _ = request(f"{https}/api/admin/studies/demo/state", "POST", closing,
                                  {**page, "Origin": "https://elsewhere.example.net"})
        assert status == 403, (status, body)
        status, body, _ = request(f"{https}/api/admin/studies/demo/state", "POST", closing,
                                  {**page, "Origin": https, "Sec-Fetch-Site": "same-origin"})
        assert status == 200 and json.loads(body)["state"] == "closed", (status, body)
        status, body, _ = request(f"{https}/admin/")
        assert status == 200 and b"Veltran studies" in body, (status, body[:200])
        print("nginx in front of veltran-server: TLS, redirect, body limit, address limit, the "
              "sign-in's secure cookie and the admin page's changes hold")
        return 0
    finally:
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)
        # A server that did not end cleanly (a sanitizer's report among others) fails the test.
        if processes and processes[0].returncode != 0:
            raise SystemExit(f"veltran-server ended with status {processes[0].returncode}")


if __name__ == "__main__":
    sys.exit(main())
