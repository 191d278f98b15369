// The page's session start in Chromium against a real veltran-server on 127.0.0.1: a start whose
// answer is lost, and one cut short by a reload, are sent again under the key the page keeps, and
// the server answers with the same session and subject number; no number is skipped.
//
//   node SessionStartTest.js SERVER RECORDS_JS RUN_WORDS
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const {
  checks, expect, startServer: startHarnessServer, putSounds, puppeteerOrSkip, launchChromium, run,
} = require("./harness");

const puppeteer = puppeteerOrSkip();

const [serverProgram, recordsJs, runWords] = process.argv.slice(2);

function startServer(studies, page) {
  return startHarnessServer(serverProgram, ["--studies", studies, "--page", page]);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "veltran-start-"));
  const studies = path.join(work, "studies");
  const page = path.join(work, "page");
  fs.mkdirSync(path.join(studies, "demo"), { recursive: true });
  fs.mkdirSync(page);
  fs.writeFileSync(path.join(studies, "demo", "testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
  fs.writeFileSync(path.join(studies, "demo", "fillers.txt"), "vegr\tlem\t4\r\n");
  // A study starts sessions only with a sound for every word a run plays.
  putSounds(path.join(studies, "demo"), runWords);
  fs.writeFileSync(path.join(page, "index.html"), '<!doctype html><title>start</title><script src="records.js"></script>');
  fs.copyFileSync(recordsJs, path.join(page, "records.js"));

  const { server, port, secret } = await startServer(studies, page);
  const base = "http://127.0.0.1:" + port;
  const sessions = async () => {
    const answer = await fetch(base + "/api/studies/demo/sessions.tsv", { headers: { Authorization: "Bearer " + secret } });
    return (await answer.text()).trim().split("\n").length - 1;
  };
  const args = ["--no-first-run", "--disable-gpu", "--user-data-dir=" + path.join(work, "profile")];
  const browser = await launchChromium(puppeteer, args);
  try {
    const tab = await browser.newPage();
    tab.on("pageerror", (e) => {
      console.log("page error: " + e.message);
      checks.failures += 1;
    });
    await tab.goto(base + "/s/demo/?PROLIFIC_PID=p1");

    // The server keeps the start, but its answer never reaches the page.
    const lost = await tab.evaluate(async () => {
      const real = window.fetch;
      let dropped = false;
      window.fetch = async (url, options) => {
        const answer = await real(url, options);
        if (!dropped && String(url).endsWith("/sessions")) {
          dropped = true;
          throw new TypeError("the connection broke");
        }
        return answer;
      };
      await Records.open("demo");
      await Records.start({ PROLIFIC_PID: "p1" });
      return Records.session().subject;
    });
    expect("a start whose answer was lost gets subject", lost, 1);
    expect("sessions kept", await sessions(), 1);

    // A new browser profile's worth: the page's store emptied, then a start that the server keeps
    // while the page is reloaded before the answer comes.
    await tab.reload();
    await tab.evaluate(() => new Promise((resolve) => {
      const d = indexedDB.deleteDatabase("veltran");
      d.onsuccess = d.onerror = d.onblocked = () => resolve();
    }));
    await tab.evaluate(async () => {
      const real = window.fetch;
      window.fetch = async (url, options) => {
        await real(url, options);
        return new Promise(() => {});
      };
      await Records.open("demo");
      Records.start({ PROLIFIC_PID: "p2" });
    });
    for (let i = 0; i < 100 && (await sessions()) < 2; i++) await new Promise((r) => setTimeout(r, 50));
    expect("sessions kept before the reload", await sessions(), 2);
    await tab.reload();
    const reloaded = await tab.evaluate(async () => {
      const kept = await Records.open("demo");
      await Records.start({ PROLIFIC_PID: "p2" });
      return { kept, session: Records.session() };
    });
    expect("a reloaded page finds no session yet", reloaded.kept, null);
    expect("and its start again gets subject", reloaded.session.subject, 2);
    expect("sessions kept after it", await sessions(), 2);
    const state = await fetch(base + "/api/sessions/" + reloaded.session.session, {
      headers: { Authorization: "Bearer " + reloaded.session.token },
    });
    expect("the session opens with the token the page holds", state.status, 200);
  } finally {
    await browser.close();
    server.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

run(main);
