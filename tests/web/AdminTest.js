// The experimenter's page in Chromium against a real veltran-server on 127.0.0.1: signed in with
// the secret, it shows the study with its complete and running subjects; it closes the study (a
// new subject's page then says so, as it does of a study that is full; the pilot link's page
// still runs it, as a pilot numbered apart) and withdraws a subject (the export then leaves them
// out); the subject's page sends its heartbeat. Beside it, a table of what each changing admin request gets
// without the sign-in's cookie, with a stale one, without or with a wrong CSRF token, and from a
// page of another site: each refused with its status, and the right one taken.
//
//   node AdminTest.js SERVER PAGE_SOURCES ADMIN RUN_WORDS
//
// PAGE_SOURCES is web/page as the build puts it together (its index.html with the caption put
// in): the subject's page without its compiled experiment, enough for its
// session start and its heartbeat.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const {
  checks, expect, startServer: startHarnessServer, putSounds, puppeteerOrSkip, launchChromium, run,
} = require("./harness");

const puppeteer = puppeteerOrSkip();

const [serverProgram, pageSources, adminFolder, runWords] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const Closed = "This study is closed at the moment and takes no new participants. Thank you for your interest.";
const Full = "This study is full: it already has all the participants it needs. Thank you for your interest.";

function startServer(studies, page, admin) {
  return startHarnessServer(serverProgram,
    ["--studies", studies, "--page", page, "--admin", admin, "--sessions-per-minute", "0"]);
}

// A request with exactly these headers (Origin and Sec-Fetch-Site included, which a browser would
// set itself): {status, body}.
function send(port, method, route, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, method, path: route, headers }, (answer) => {
      let text = "";
      answer.setEncoding("latin1");
      answer.on("data", (chunk) => { text += chunk; });
      answer.on("end", () => resolve({ status: answer.statusCode, body: text, headers: answer.headers }));
    });
    request.on("error", reject);
    request.end(body || "");
  });
}

function record(subject, fields) {
  return [(subject < 0 ? "" : " ") + subject, ...fields].join("\t");
}
const Trial2 = (subject, kind, word, value) =>
  record(subject, ["testing phase 2", "2:05:07 PM", "12/20/2004", " 3.25 ", " 1", word, kind, "note", value, "line", " 120 "]);
const ErrorRecord = (subject) => record(subject, ["Error", "2:05:07 PM", "12/20/2004", " 1.25 ", "blank"]);

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "veltran-admin-"));
  const studies = path.join(work, "studies");
  const page = path.join(work, "page");
  fs.mkdirSync(path.join(studies, "demo"), { recursive: true });
  fs.mkdirSync(page);
  fs.writeFileSync(path.join(studies, "demo", "testitems.txt"), "toip\ttoing\tnote\t2.5\r\n");
  fs.writeFileSync(path.join(studies, "demo", "fillers.txt"), "vegr\tnote\t4\r\n");
  // A sound for every word a run plays.
  putSounds(path.join(studies, "demo"), runWords);
  for (const name of fs.readdirSync(pageSources)) fs.copyFileSync(path.join(pageSources, name), path.join(page, name));

  const { server, port, secret } = await startServer(studies, page, adminFolder);
  const base = "http://127.0.0.1:" + port;
  const bySecret = { Authorization: "Bearer " + secret };
  const start = async (parameters) => {
    const r = await send(port, "POST", "/api/studies/demo/sessions", { "Content-Type": "application/json" },
      JSON.stringify({ parameters }));
    if (r.status !== 201) throw new Error("no session: " + r.status + " " + r.body);
    return JSON.parse(r.body);
  };
  const put = (s, seq, body) => send(port, "PUT", "/api/sessions/" + s.session + "/records/" + seq,
    { Authorization: "Bearer " + s.token, "Content-Type": "text/plain; charset=windows-1252" }, body);

  // Subject 1 completes the run (its three second-phase trials); subject 2 is running.
  const one = await start({ PROLIFIC_PID: "p-one" });
  await put(one, 1, Trial2(1, "control stimulus", "toip", "2.5"));
  await put(one, 2, Trial2(1, "violating stimulus", "toing", "2.5"));
  const last = await put(one, 3, Trial2(1, "filler", "vegr", " 4 "));
  expect("the first subject's last record ends the run", JSON.parse(last.body).ended, true);
  const two = await start({ PROLIFIC_PID: "p-two" });
  await put(two, 1, ErrorRecord(2));

  // Told of the mouse the tests drive, as a desktop browser is (headless, it says it has none, and
  // the subject's page asks for one before it starts).
  const args = ["--no-first-run", "--disable-gpu", "--user-data-dir=" + path.join(work, "profile"),
    "--blink-settings=primaryPointerType=4,availablePointerTypes=4,primaryHoverType=2,availableHoverTypes=2"];
  const browser = await launchChromium(puppeteer, args);
  try {
    const watch = (tab) => {
      tab.on("pageerror", (e) => {
        console.log("page error: " + e.message);
        checks.failures += 1;
      });
      tab.on("dialog", (d) => d.accept());
      return tab;
    };
    // A subject's page, open while the experimenter works: its heartbeat is looked for at the end.
    // Each subject in a browser profile of their own, as on their own machines.
    const subjectTab = watch(await (await browser.createBrowserContext()).newPage());
    await subjectTab.goto(base + "/s/demo/?PROLIFIC_PID=p-heart");
    await subjectTab.waitForFunction(() => Records.session() !== null, { timeout: 30000 });
    const heart = await subjectTab.evaluate(() => Records.session().subject);
    expect("the subject's page started subject", heart, 3);

    const admin = watch(await browser.newPage());
    await admin.goto(base + "/admin/");
    await admin.type("#secret", secret);
    await admin.click("#signIn button[type=submit]");
    await admin.waitForSelector('tr[data-study="demo"]', { timeout: 30000 });
    const row = async () => admin.evaluate(() => {
      const r = document.querySelector('tr[data-study="demo"]');
      const cell = (c) => r.querySelector("td." + c).textContent;
      return {
        state: r.querySelector("td.state").className.replace("state ", ""),
        complete: cell("complete"), running: cell("in-progress"), brokenOff: cell("broken-off"),
        screenedOut: cell("screened-out"), ended: cell("ended"),
        pilotLink: r.querySelector(".pilot-link").textContent,
        subjectLink: r.querySelector(".subject-link").textContent,
      };
    });
    const shown = await row();
    expect("the study's state", shown.state, "open");
    expect("complete subjects", shown.complete, "1");
    expect("running subjects", shown.running, "2");
    expect("screened out (none counted yet)", shown.screenedOut, "0");
    expect("the subjects' link", shown.subjectLink, base + "/s/demo/");
    expect("the pilot link", /^http:\/\/127\.0\.0\.1:\d+\/s\/demo\/\?pilot=[0-9a-f]{32}$/.test(shown.pilotLink), true);
    // The page holds no secret once signed in, and cannot read the sign-in's cookie.
    expect("the secret's field after the sign-in", await admin.$eval("#secret", (f) => f.value), "");
    const shownNow = (selector) => admin.$eval(selector, (e) => getComputedStyle(e).display !== "none" && e.getClientRects().length > 0);
    expect("the sign-in form shown once signed in", await shownNow("#signIn"), false);
    expect("the sign-out button shown", await shownNow("#signOut"), true);
    expect("the cookies the page's scripts see", await admin.evaluate(() => document.cookie), "");
    // The page's downloads are links its sign-in's cookie opens.
    const downloads = await admin.$$eval('tr[data-study="demo"] a[download]', (links) =>
      Promise.all(links.map(async (a) => [a.getAttribute("href"), (await fetch(a.href)).status])));
    expect("the page's downloads", downloads, [["/api/studies/demo/results.txt", 200], ["/api/studies/demo/sessions.tsv", 200],
      ["/api/studies/demo/results.txt?pilot=1", 200], ["/api/studies/demo/sessions.tsv?pilot=1", 200]]);
    const heardShown = await admin.$$eval("section.study .last-heard", (cells) => cells.map((c) => /Z \(\d+ s ago\)$/.test(c.textContent)));
    expect("each running session's last moment heard", heardShown, [true, true]);

    // Full once as many subjects have ended their run as online.json asks for: a new subject's
    // page says so and starts nothing; the running ones go on.
    const settings = path.join(studies, "demo", "online.json");
    fs.writeFileSync(settings, JSON.stringify({ max_subjects: 1 }));
    await sleep(1200);
    const crowded = watch(await (await browser.createBrowserContext()).newPage());
    await crowded.goto(base + "/s/demo/?PROLIFIC_PID=p-crowded");
    await crowded.waitForFunction(() => !document.getElementById("completion").hidden, { timeout: 30000 });
    expect("a new subject's page of the full study says", await crowded.$eval("#completion", (c) => c.textContent), Full);
    await crowded.close();
    fs.unlinkSync(settings);
    await sleep(1200);

    // Closed on the page: a new subject's page says so and starts nothing.
    await admin.click('tr[data-study="demo"] .toggle-state');
    await admin.waitForFunction(() => document.querySelector('tr[data-study="demo"] td.state').classList.contains("closed"), { timeout: 30000 });
    const late = watch(await (await browser.createBrowserContext()).newPage());
    await late.goto(base + "/s/demo/?PROLIFIC_PID=p-late");
    await late.waitForFunction(() => !document.getElementById("completion").hidden, { timeout: 30000 });
    expect("a new subject's page of the closed study says", await late.$eval("#completion", (c) => c.textContent), Closed);
    await late.close();

    // The pilot link runs while the study is closed, as a pilot numbered apart.
    const pilotTab = watch(await (await browser.createBrowserContext()).newPage());
    await pilotTab.goto(shown.pilotLink);
    await pilotTab.waitForFunction(() => Records.session() !== null, { timeout: 30000 });
    expect("the pilot link's page runs the closed study as pilot", await pilotTab.evaluate(() => Records.session().subject), -1);
    await pilotTab.close();

    // Subject 2 withdrawn on the page: gone from the export and the sessions table.
    await admin.type('section.study[data-study="demo"] .withdraw-whom', "2");
    await admin.click('section.study[data-study="demo"] .withdraw');
    await admin.waitForFunction(() => /Withdrawn from demo: subject 2/.test(document.getElementById("message").textContent), { timeout: 30000 });
    const results = await send(port, "GET", "/api/studies/demo/results.txt", bySecret);
    expect("Results.txt after the withdrawal",
      results.body, [Trial2(1, "control stimulus", "toip", "2.5"), Trial2(1, "violating stimulus", "toing", "2.5"),
        Trial2(1, "filler", "vegr", " 4 ")].map((r) => r + "\r\n").join(""));
    const table = (await send(port, "GET", "/api/studies/demo/sessions.tsv", bySecret)).body;
    expect("the sessions table names the withdrawn subject's parameter", table.includes("p-two"), false);
    expect("the withdrawal in the page's log", await admin.$$eval("ul.withdrawals li", (items) => items.map((i) => / subject 2 withdrawn \(named by subject number\)$/.test(i.textContent))), [true]);

    // A page of another site (this server under another host name is another site) asking the
    // browser to change the study: the browser holds the cookie, the change is not taken.
    const other = watch(await browser.newPage());
    await other.goto("http://localhost:" + port + "/admin/");
    await other.evaluate(async (target) => {
      await fetch(target + "/api/admin/studies/demo/state", {
        method: "POST", mode: "no-cors", credentials: "include", body: JSON.stringify({ state: "open" }),
        headers: { "Content-Type": "text/plain" },
      }).catch(() => {});
    }, base);
    await other.close();
    const overview = JSON.parse((await send(port, "GET", "/api/admin/studies", bySecret)).body);
    expect("the state after another site's page asked to open it", overview.studies[0].state, "closed");

    // Each changing request without its credentials, or from elsewhere, is refused; the right one
    // is taken. Sign-ins of the command line's kind give the cookie and the CSRF token to use.
    const signIn = async () => {
      const r = await send(port, "POST", "/api/experimenter/sign-in", bySecret);
      return JSON.parse(r.body);
    };
    const fresh = await signIn();
    const stale = await signIn();
    await send(port, "POST", "/api/experimenter/sign-out", { Authorization: "Bearer " + stale.token });
    const pilotKey = shown.pilotLink.slice(shown.pilotLink.indexOf("=") + 1);
    const pilot = await start({ pilot: pilotKey });
    expect("a second session of the pilot link is subject", pilot.subject, -2);
    const cookie = (s) => "veltran_experimenter=" + s.token;
    const here = { Origin: base, "Sec-Fetch-Site": "same-origin" };
    const ways = [
      ["without the cookie", { ...here, "X-CSRF-Token": fresh.csrf }, 401],
      ["with the cookie of a sign-in that has ended", { ...here, Cookie: cookie(stale), "X-CSRF-Token": stale.csrf }, 401],
      ["with the cookie of a sign-in that never was", { ...here, Cookie: "veltran_experimenter=" + "ab".repeat(32), "X-CSRF-Token": fresh.csrf }, 401],
      ["with the cookie, without the CSRF token", { ...here, Cookie: cookie(fresh) }, 403],
      ["with the cookie and a wrong CSRF token", { ...here, Cookie: cookie(fresh), "X-CSRF-Token": stale.csrf }, 403],
      ["with the cookie and the CSRF token, from another site's page", { Origin: "https://elsewhere.example.net", Cookie: cookie(fresh), "X-CSRF-Token": fresh.csrf }, 403],
      ["with the cookie and the CSRF token, the browser saying cross-site", { "Sec-Fetch-Site": "cross-site", Cookie: cookie(fresh), "X-CSRF-Token": fresh.csrf }, 403],
      ["with the cookie and the CSRF token, from this server's page", { ...here, Cookie: cookie(fresh), "X-CSRF-Token": fresh.csrf }, 200],
    ];
    const endpoints = [
      ["open or close", "/api/admin/studies/demo/state", JSON.stringify({ state: "open" })],
      ["withdraw", "/api/admin/studies/demo/withdraw", JSON.stringify({ subject: -1 })],
      ["sign out", "/api/experimenter/sign-out", ""],
    ];
    for (const [endpoint, route, body] of endpoints) {
      const got = [];
      for (const [, headers] of ways) {
        const r = await send(port, "POST", route, { "Content-Type": "application/json", ...headers }, body);
        got.push(r.status);
      }
      expect(endpoint + ": " + ways.map((w) => w[0]).join("; "), got, ways.map((w) => w[2]));
    }
    const after = JSON.parse((await send(port, "GET", "/api/admin/studies", bySecret)).body).studies[0];
    expect("the state once the right request opened it", after.state, "open");
    expect("the pilot withdrawn by the right request", after.withdrawals.map((w) => w.subject), [2, -1]);

    // The subject's page has sent its heartbeat meanwhile (every 15 s): heard from after it began.
    let heard = null;
    for (let i = 0; i < 100; i++) {
      const s = JSON.parse((await send(port, "GET", "/api/admin/studies", bySecret)).body).studies[0];
      const running = s.running.find((r) => r.subject === heart);
      if (running && running.last_heard > running.started) {
        heard = running;
        break;
      }
      await sleep(500);
    }
    expect("the subject's page was heard from after its start", heard !== null, true);

    // Signed out on the page: the sign-in is asked for again, and the cookie opens nothing more.
    await admin.click("#signOut");
    await admin.waitForFunction(() => getComputedStyle(document.getElementById("signIn")).display !== "none", { timeout: 30000 });
    expect("the studies shown once signed out", await shownNow("#studies"), false);
    expect("the overview after the sign-out", await admin.evaluate(async () => (await fetch("/api/admin/studies")).status), 401);
  } finally {
    await browser.close();
    server.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

run(main);
