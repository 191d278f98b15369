// What the page does before the run, in Chromium against a real veltran-server on 127.0.0.1, each
// subject in a fresh browser profile of their own: a touch screen without a mouse, or a window too
// small, is told what it needs and numbers nobody, and the study counts what was missing (a
// window made larger goes on by itself); the antiphase screen answered as over headphones lets
// the subject start a session, answered as over loudspeakers sends the subject to the study's
// screen-out link, counted, and numbers nobody.
//
//   node AroundTest.js SERVER PAGE_DIR RUN_WORDS [ARTEFACTS_DIR]   (screenshots of each screen go there)
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const {
  checks, expect, startServer: startHarnessServer, putSounds, puppeteerOrSkip, launchChromium, run,
} = require("./harness");

const puppeteer = puppeteerOrSkip();
const { listen, soundCheck } = require("./listen");

const [serverProgram, pageFolder, runWords, artefacts] = process.argv.slice(2);
if (artefacts) fs.mkdirSync(artefacts, { recursive: true });
const screenshot = (tab, name) => (artefacts ? tab.screenshot({ path: path.join(artefacts, name + ".png") }) : null);
const ScreenOut = "https://screen-out.example.org/submissions/complete?cc=OUT";
const Trials = 3;

function startServer(studies) {
  return startHarnessServer(serverProgram, ["--studies", studies, "--page", pageFolder]);
}

// A study of the smallest lists, a short sound for every word a run plays, and the antiphase
// screen of three trials, all of them to be right.
function makeStudy(studies) {
  const folder = path.join(studies, "demo");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "testitems.txt"), "toip\ttoing\tlvog\t2.5\r\n");
  fs.writeFileSync(path.join(folder, "fillers.txt"), "vegr\tlem\t4\r\n");
  fs.writeFileSync(path.join(folder, "online.json"), JSON.stringify({
    completion_url: "", headphone_screen: "antiphase", headphone_trials: Trials, headphone_pass: Trials,
    screen_out_url: ScreenOut,
  }));
  fs.writeFileSync(path.join(folder, "consent.html"), "<p>I agree to the study's terms.</p>");
  // 0.1 s of silence for every word a run plays.
  putSounds(folder, runWords, 800);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "veltran-around-"));
  const studies = path.join(work, "studies");
  makeStudy(studies);
  const { server, port, secret } = await startServer(studies);
  const base = "http://127.0.0.1:" + port;
  const entry = base + "/s/demo/?PROLIFIC_PID=p1";
  const download = async (what) => {
    const answer = await fetch(base + "/api/studies/demo/" + what, { headers: { Authorization: "Bearer " + secret } });
    return answer.text();
  };
  const sessions = async () => (await download("sessions.tsv")).trim().split("\n").slice(1);
  const summary = async () => {
    const s = JSON.parse(await download("summary"));
    return { sessions: s.sessions, unmet: s.unmet, screened_out: s.screened_out };
  };
  // Told of the mouse the tests drive, as a desktop browser is (headless, it says it has none).
  const args = ["--no-first-run", "--disable-gpu", "--window-size=1400,1000", "--autoplay-policy=user-gesture-required",
    "--blink-settings=primaryPointerType=4,availablePointerTypes=4,primaryHoverType=2,availableHoverTypes=2"];
  const browser = await launchChromium(puppeteer, args, { defaultViewport: null });
  // Each subject in a profile of their own, as on another computer.
  const subject = async () => {
    const context = await browser.createBrowserContext();
    const tab = await context.newPage();
    tab.on("pageerror", (e) => {
      console.log("page error: " + e.message);
      checks.failures += 1;
    });
    await listen(tab);
    return tab;
  };
  const told = (tab) => tab.waitForFunction(() => {
    const p = document.getElementById("around");
    return !p.hidden && p.dataset.unmet;
  }, { timeout: 30000, polling: 20 }).then(() => tab.evaluate(() => ({
    unmet: document.getElementById("around").dataset.unmet,
    text: document.getElementById("around").textContent,
  })));
  try {
    // A touch screen and nothing else, as a tablet's or a phone's: no mouse, and so no keyboard
    // is taken to be there either. Told, nothing numbered.
    const tablet = await subject();
    const cdp = await tablet.createCDPSession();
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    await cdp.send("Emulation.setEmitTouchEventsForMouse", { enabled: true, configuration: "mobile" });
    await tablet.goto(entry);
    const touch = await told(tablet);
    await screenshot(tablet, "1-touch-screen-alone");
    expect("a touch screen alone is told what it lacks",
      [touch.unmet, /a mouse or a touchpad/.test(touch.text), /a keyboard/.test(touch.text)], ["pointer keyboard", true, true]);
    expect("and nothing is numbered", await sessions(), []);

    // A window too small for the window's smallest legible scale: told; then high enough but too
    // narrow: told the width; and the page goes on by itself once the window is made larger.
    const small = await subject();
    // The browser's own window resized, as a subject resizes it (an emulated viewport would take
    // the mouse away again).
    const windowOf = await small.createCDPSession();
    const { windowId } = await windowOf.send("Browser.getWindowForTarget");
    const resize = (width, height) => windowOf.send("Browser.setWindowBounds", { windowId, bounds: { width, height } });
    await resize(700, 500);
    await small.goto(entry);
    const tooSmall = await told(small);
    await screenshot(small, "2-window-too-small");
    expect("a small window is told its least size", [tooSmall.unmet, /at least 672 by 593 pixels \(yours is 700 by \d+\)/.test(tooSmall.text)],
      ["window", true]);
    // High enough now, but too narrow for the window at the scale of that height.
    await resize(900, 1000);
    await small.waitForFunction(() => /pixels wide at its height/.test(document.getElementById("unmetList").textContent),
      { timeout: 30000, polling: 50 });
    const narrow = await small.evaluate(() => [document.documentElement.clientHeight, document.getElementById("unmetList").textContent]);
    const wide = Math.ceil((15105 * Math.fround(Math.round(narrow[0] * 15) / 13335)) / 15);
    expect("a window too narrow for its height is told the width it needs",
      narrow[1].includes("at least " + wide + " pixels wide at its height of " + narrow[0] + " pixels"), true);
    await resize(1300, 1000);
    await small.waitForSelector("#consentAgree", { timeout: 30000 });
    expect("made larger, it goes on to the consent form", await small.evaluate(() => !!document.getElementById("consentForm")), true);
    expect("still nothing numbered", await sessions(), []);

    // The antiphase screen answered as over loudspeakers: thanked, sent to the screen-out link,
    // and numbered nobody.
    const speakers = await subject();
    await speakers.setRequestInterception(true);
    let screenOutAsked = null;
    speakers.on("request", (r) => {
      if (r.url().startsWith("https://screen-out.example.org/")) {
        if (r.isNavigationRequest()) screenOutAsked = r.url();
        r.respond({ status: 200, contentType: "text/html", body: "<title>screened out</title>" });
      } else {
        r.continue();
      }
    });
    await speakers.goto(entry);
    await speakers.waitForSelector("#consentAgree", { timeout: 30000 });
    await speakers.click("#consentAgree");
    const wrong = await soundCheck(speakers, "antiphase", Trials, "loudspeakers");
    await speakers.waitForSelector("#screenOutLink", { timeout: 30000 });
    await screenshot(speakers, "4-screened-out");
    expect("the subject over loudspeakers is given the screen-out link",
      await speakers.$eval("#screenOutLink", (a) => a.href), ScreenOut);
    await speakers.waitForFunction(() => document.title === "screened out", { timeout: 30000 }).catch(() => {});
    expect("and is taken there", screenOutAsked, ScreenOut);
    expect("after an answer to each trial, each the tone in antiphase", wrong.length, Trials);

    // Answered as over headphones: the session starts, and its sound check is kept with it.
    const headphones = await subject();
    await headphones.goto(entry);
    await headphones.waitForSelector("#consentAgree", { timeout: 30000 });
    await headphones.click("#consentAgree");
    await headphones.waitForSelector("#playTone", { timeout: 30000 });
    await screenshot(headphones, "3-sound-check");
    await soundCheck(headphones, "antiphase", Trials, "headphones");
    await headphones.waitForFunction("window.veltranReady === true", { timeout: 60000 });
    const rows = await sessions();
    expect("the subject over headphones is numbered, the first of the study", rows.map((r) => r.split("\t")[0]), ["1"]);
    expect("with the sound check kept", rows.length === 1 && rows[0].includes("\tantiphase 3 of 3 right\t"), true);

    expect("the study's counts", await summary(),
      { sessions: 1, unmet: { audio: 0, keyboard: 1, pointer: 1, window: 1 }, screened_out: 1 });
  } finally {
    await browser.close();
    server.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

run(main);
