// One whole run of the browser edition in Chromium, driven through the DevTools protocol as a
// subject drives it (real mouse and key events), against a real veltran-server on 127.0.0.1.
// It writes down the record every response must leave, and keeps screenshots, the exported
// Results.txt and the events the page passed to the experiment in the artefacts folder.
//
//   node browser_run.js --server BIN --studies DIR --page DIR --study NAME --size 1600x1200
//                       --artefacts DIR [--scenario whole|network-cut|reload]
//
// network-cut: the server is stopped in the middle of the first judgement phase, the subject goes
// on, and the server is started again; reload: the server is stopped, the tab closed with
// records still waiting, and the study opened again in this browser once the server is back;
// zoom: the page zoomed in the number-to-line block (after a line was drawn) and in the second
// judgement phase (before a line is drawn); tabs: the study opened again in a second tab before any response, in the middle of the run and
// after its end, while the first tab runs it.
"use strict";

const { spawn, spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");
const { listen, soundCheck } = require("./listen");

const StepTimeout = 30000;
// Headless Chromium tells a page it has no pointer at all (pointer: none): it is told of the mouse
// the tests drive, as a desktop browser is, so that the page's requirements are met.
const MouseAndKeyboard = "--blink-settings=primaryPointerType=4,availablePointerTypes=4,primaryHoverType=2,availableHoverTypes=2";
const TwipsPerPixel = 15;

function options() {
  const o = { scenario: "whole" };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const need of ["server", "studies", "page", "study", "size", "artefacts"])
    if (!o[need]) throw new Error("--" + need + " is missing");
  return o;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const now = () => performance.now() / 1000;
function float32(x) {
  return new Float32Array([x])[0];
}
function wallNow() {
  const t = new Date();
  return t.getHours() * 3600 + t.getMinutes() * 60 + t.getSeconds();
}
function dateNow() {
  const t = new Date();
  return t.getMonth() + 1 + "/" + t.getDate() + "/" + t.getFullYear();
}

// ---- the server ----
class Server {
  constructor(o, log) {
    this.o = o;
    this.log = log;
    this.port = 0;
    this.process = null;
  }

  async start() {
    const args = ["--studies", this.o.studies, "--page", this.o.page, "--port", String(this.port)];
    this.process = spawn(this.o.server, args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    const listening = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the server did not start: " + output)), 20000);
      const take = (chunk) => {
        output += chunk;
        this.log("server: " + String(chunk).trim());
        const m = output.match(/listening on http:\/\/127\.0\.0\.1:(\d+)\//);
        if (m) {
          clearTimeout(timer);
          resolve(Number(m[1]));
        }
      };
      this.process.stdout.on("data", take);
      this.process.stderr.on("data", take);
      this.process.on("exit", (code) => reject(new Error("the server ended with " + code + ": " + output)));
    });
    this.port = await listening;
    this.process.removeAllListeners("exit");
  }

  async stop() {
    if (!this.process) return;
    const p = this.process;
    this.process = null;
    const gone = new Promise((resolve) => p.on("exit", resolve));
    p.kill("SIGKILL");
    await gone;
    this.log("server stopped");
  }

  url(rest) {
    return "http://127.0.0.1:" + this.port + rest;
  }

  exportResults(file) {
    const r = spawnSync(this.o.server, ["export", this.o.study, "--studies", this.o.studies, "--out", file]);
    if (r.status !== 0) throw new Error("export failed: " + r.stderr);
  }

  exportSessions(file) {
    const r = spawnSync(this.o.server, ["sessions", this.o.study, "--studies", this.o.studies, "--out", file]);
    if (r.status !== 0) throw new Error("the sessions export failed: " + r.stderr);
    return fs.readFileSync(file, "utf8");
  }
}

// ---- the subject ----
class Subject {
  constructor(page, o, log) {
    this.page = page;
    this.o = o;
    this.log = log;
    this.expected = [];
    this.pauseIndex = 0;
    this.stimulus = null;
    this.lastRelease = " 0 ";
    this.dates = new Set([dateNow()]);
    this.hooks = {};
  }

  async status() {
    return this.page.evaluate(() => VeltranPage.status());
  }

  async settled() {
    await this.page.waitForFunction(
      () => { const s = VeltranPage.status(); return !s.running && s.queued === 0; },
      { timeout: StepTimeout, polling: 5 });
    return now();
  }

  async kept() {
    const s = await this.status();
    return s.acknowledged + s.waiting;
  }

  async screenshot(name) {
    const file = path.join(this.o.artefacts, name + ".png");
    await this.page.screenshot({ path: file });
    this.log("screenshot " + file);
  }

  pause() {
    this.pauseIndex += 1;
    return 0.12 + 0.03 * (this.pauseIndex % 5);
  }

  async waitForPause(pause, before = 0) {
    const left = this.stimulus.known + pause - before - now();
    if (left > 0) await sleep(left * 1000);
  }

  expect(kind, fields, latency, wall, what) {
    this.expected.push({ kind, fields, latency, wall: [wall, wallNow()], what });
  }

  latencyWindow(start, end, slack = 0.005) {
    return [start - this.stimulus.latest - slack, end - this.stimulus.earliest + slack];
  }

  async placement() {
    const p = await this.page.evaluate(() => {
      const r = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
      return {
        width: document.documentElement.clientWidth, height: document.documentElement.clientHeight,
        form: r("form"), Picture1: r("Picture1"), txtNumberBox: r("txtNumberBox"), cmdNext: r("cmdNext"),
        lblPresentWord: r("lblPresentWord"), lblInstructions: r("lblInstructions"), title: document.title,
        caption: document.querySelector("#messageBox .caption").textContent,
        canvas: [document.querySelector("#Picture1 canvas").width, 0, document.querySelector("#Picture1 canvas").getBoundingClientRect().width],
        ratio: window.devicePixelRatio,
      };
    });
    const twips = p.height * TwipsPerPixel;
    this.factor = twips >= 15750 ? 1 : float32(Math.round(twips) / 13335);
    this.twipsPerUnit = this.factor !== 1 ? float32(20 * this.factor) : 20;
    this.place = p;
    return p;
  }

  // The window as it must stand on the page now: its width the design's at the scale, centred
  // across, all of it on the page from top to bottom, the drawing box's canvas at the pixel ratio.
  layoutFaults(p, when) {
    const faults = [];
    const formWidth = (15105 * this.factor) / TwipsPerPixel;
    if (Math.abs(p.form[2] - formWidth) > 2) faults.push(when + ": the window is " + p.form[2] + " px wide, expected " + formWidth.toFixed(1));
    if (Math.abs(p.form[0] - (p.width - p.form[2]) / 2) > 2) faults.push(when + ": the window is not centred across: " + p.form);
    if (p.form[1] < 0 || p.form[1] + p.form[3] > p.height + 1) faults.push(when + ": the window is not on the page from top to bottom: " + p.form);
    if (Math.abs(p.canvas[0] - Math.round(p.canvas[2] * p.ratio)) > 1)
      faults.push(when + ": the drawing box's canvas has " + p.canvas[0] + " pixels across for " + p.canvas[2] + " CSS pixels at a ratio of " + p.ratio);
    return faults;
  }

  // Zooms the page to this factor of its first size (its CSS pixels grow, the page holds fewer
  // of them), waits until the window is laid out again, and takes its new scale.
  async zoom(factor, when) {
    const unitBefore = this.twipsPerUnit;
    const [width, height] = this.firstPage;
    await this.page.setViewport({ width: Math.round(width / factor), height: Math.round(height / factor), deviceScaleFactor: factor });
    const twips = Math.round(height / factor) * TwipsPerPixel;
    const scale = twips >= 15750 ? 1 : float32(twips / 13335);
    const expected = (15105 * scale) / TwipsPerPixel;
    // Laid out again for the new size, and its canvas for the new pixel ratio (the browser may
    // tell the two changes apart, one after the other, the second at a frame: headless Chromium
    // draws frames only when asked, so the wait asks for them).
    await this.page.waitForFunction((w, ratio) => {
      const c = document.querySelector("#Picture1 canvas");
      return Math.abs(document.getElementById("form").getBoundingClientRect().width - w) < 2 &&
        Math.abs(window.devicePixelRatio - ratio) < 1e-3 && Math.abs(c.width - Math.round(c.getBoundingClientRect().width * ratio)) <= 1;
    }, { timeout: StepTimeout, polling: "raf" }, expected, factor).catch(() => {});
    await this.settled();
    const p = await this.placement();
    this.faults.push(...this.layoutFaults(p, "zoomed to " + factor + " " + when));
    this.reference *= this.twipsPerUnit / unitBefore;
    this.log("zoomed to " + factor + ": page " + p.width + "x" + p.height + ", scale " + this.factor);
    await this.screenshot("zoom-" + factor);
  }

  async control(id) {
    return this.page.evaluate((id) => {
      const b = document.getElementById(id).getBoundingClientRect();
      return { left: b.left, top: b.top, width: b.width, height: b.height };
    }, id);
  }

  // ---- hands ----
  async clickNext() {
    const r = await this.control("cmdNext");
    const start = now();
    await this.page.mouse.click(Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2));
    const end = now();
    this.log("click Next");
    return [start, end];
  }

  async pressEnter() {
    const start = now();
    await this.page.keyboard.press("Enter");
    const end = now();
    this.log("Enter");
    return [start, end];
  }

  async typeText(text) {
    await this.page.focus("#txtNumberBox");
    await this.page.keyboard.type(text, { delay: 10 });
    this.log("typed " + JSON.stringify(text));
  }

  async drag(points, button = "left") {
    await this.page.mouse.move(points[0][0], points[0][1]);
    await this.page.mouse.down({ button });
    for (const [x, y] of points.slice(1)) {
      await sleep(15);
      await this.page.mouse.move(x, y);
    }
    await sleep(15);
    const start = now();
    await this.page.mouse.up({ button });
    const end = now();
    this.log("drag " + JSON.stringify(points) + " with the " + button + " button");
    return [start, end];
  }

  async linePoints(lengthPx, slope = 0, steps = 4) {
    const canvas = await this.page.evaluate(() => {
      const b = document.querySelector("#Picture1 canvas").getBoundingClientRect();
      return { left: b.left, top: b.top, width: b.width, height: b.height };
    });
    const x0 = Math.round(canvas.left + 20);
    const y0 = Math.round(canvas.top + canvas.height * 0.3);
    const dx = lengthPx / Math.sqrt(1 + slope * slope);
    const points = [[x0, y0]];
    for (let i = 1; i <= steps; i++) points.push([x0 + Math.round((dx * i) / steps), y0 + Math.round((dx * slope * i) / steps)]);
    return { points, canvas };
  }

  units(points) {
    const [x0, y0] = points[0];
    const [x1, y1] = points[points.length - 1];
    return (Math.hypot(x1 - x0, y1 - y0) * TwipsPerPixel) / this.twipsPerUnit;
  }

  pixelUnits() {
    return TwipsPerPixel / this.twipsPerUnit;
  }

  async waitMessageBox() {
    await this.page.waitForFunction(() => document.getElementById("messageBox").open, { timeout: StepTimeout, polling: 5 });
    return this.page.evaluate(() => document.querySelector("#messageBox .text").textContent);
  }

  async answerMessageBox(screenshot) {
    if (screenshot) await this.screenshot(screenshot);
    await this.page.keyboard.press("Enter");
    await this.page.waitForFunction(() => !document.getElementById("messageBox").open, { timeout: StepTimeout, polling: 5 });
    await this.settled();
    this.log("message box answered");
  }

  // ---- presses and what they lead to ----
  async instructionPress(count = 1) {
    for (let i = 0; i < count; i++) {
      await this.clickNext();
      await this.settled();
    }
  }

  async presentingPress() {
    const [start] = await this.clickNext();
    const seen = await this.settled();
    this.stimulus = { earliest: start, latest: seen, known: seen };
    await this.hook();
  }

  async hook() {
    const k = await this.kept();
    if (this.hooks[k]) {
      const h = this.hooks[k];
      delete this.hooks[k];
      await h();
    }
  }

  // slack: how much later than the screen the stimulus may have started (a word's sound).
  async rejectBlank(how = "click", slack) {
    const wall = wallNow();
    await this.waitForPause(this.pause());
    const [start, end] = how === "click" ? await this.clickNext() : await this.pressEnter();
    const text = await this.waitMessageBox();
    this.expect("Error", ["blank"], this.latencyWindow(start, end, slack), wall, "blank number box");
    return text;
  }

  async rejectNonNumber(text, slack) {
    const wall = wallNow();
    await this.typeText(text);
    await this.waitForPause(this.pause());
    const [start, end] = await this.pressEnter();
    const shown = await this.waitMessageBox();
    await this.answerMessageBox();
    this.expect("Error", ["non-number entered"], this.latencyWindow(start, end, slack), wall, "non-number " + JSON.stringify(text));
    return shown;
  }

  async rejectNoLine(screenshot) {
    const wall = wallNow();
    await this.waitForPause(this.pause());
    await this.clickNext();
    const shown = await this.waitMessageBox();
    await this.answerMessageBox(screenshot);
    this.expect("Error", ["null line length"], this.lastRelease, wall, "no line drawn");
    return shown;
  }

  async typeResponse(text, how, screenshot, slack) {
    const wall = wallNow();
    await this.typeText(text);
    if (screenshot) await this.screenshot(screenshot);
    await this.waitForPause(this.pause());
    const [start, end] = how === "click" ? await this.clickNext() : await this.pressEnter();
    this.lastStart = start;
    return { latency: this.latencyWindow(start, end, slack), wall };
  }

  async drawResponse(points, screenshot, button, slack) {
    const wall = wallNow();
    await this.waitForPause(this.pause(), 0.1);
    const [start, end] = await this.drag(points, button);
    const latency = this.latencyWindow(start, end, slack);
    await this.settled();
    if (screenshot) await this.screenshot(screenshot);
    return { latency, wall };
  }

  async afterRecord() {
    const seen = await this.settled();
    this.stimulus = { earliest: this.lastStart, latest: seen, known: seen };
    await this.hook();
  }

  async confirm(how) {
    const [start] = how === "enter" ? await this.pressEnter() : await this.clickNext();
    this.lastStart = start;
    await this.afterRecord();
  }

  // ---- the whole run ----
  async calibration() {
    const s = this;
    await s.clickNext();
    await s.settled();
    s.reference = await s.measureReferenceLine();
    await s.screenshot("1-calibration-reference");
    // Two presses in quick succession, the second while the first step still waits for its frame:
    // each is a step of its own, one after the other.
    const r = await s.control("cmdNext");
    await s.page.mouse.click(Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), { count: 2, delay: 5 });
    s.log("double click on Next");
    await s.settled();
    await s.instructionPress(3);
    await s.presentingPress();
    const lengths = [200, 600, 400, 140, 340, 30, 10, 310];
    const typed = [
      ["150", "click", " 150"], ["2.5", "enter", " 2.5"], ["1e3", "click", " 1000"], ["-3", "enter", "-3"],
      ["0.5", "enter", " .5"], [" 42 ", "click", " 42"], ["7.25", "enter", " 7.25"], ["310", "enter", " 310"],
    ];
    for (let item = 1; item <= 8; item++) {
      const [text, how, written] = typed[item - 1];
      if (item === 1) {
        s.messages.blank = await s.rejectBlank();
        await s.answerMessageBox("2-message-box");
        s.messages.nonNumber = await s.rejectNonNumber("abc");
      }
      const r = await s.typeResponse(text, how, item === 1 ? "3-calibration-line-to-number" : null);
      s.expect("calibration line to no.", [" " + item, "real length:", " " + lengths[item - 1] + " ", "subj. length:", written],
        r.latency, r.wall, "line " + item + " of " + lengths[item - 1] + " units, typed " + JSON.stringify(text));
      await s.afterRecord();
    }
    await s.instructionPress(3);
    await s.presentingPress();
    const drawn = [[1.0, 0], [1.5, 0], [3.0, 0], [1.2, 0], [2.4, 0.1], [0.4, 0], [0.2, 0], [2.0, -0.05]];
    // Every button draws: the third line with the right button, the fifth with the middle one.
    const buttons = { 3: "right", 5: "middle" };
    for (let item = 1; item <= 8; item++) {
      const [times, slope] = drawn[item - 1];
      if (item === 1) s.messages.noLine = await s.rejectNoLine();
      if (item === 2) await s.drawResponse((await s.linePoints(Math.round(s.reference * 4.0))).points);
      const { points } = await s.linePoints(Math.round(s.reference * times), slope);
      const r = await s.drawResponse(points, item === 3 ? "4-calibration-number-to-line" : null, buttons[item] || "left");
      const units = s.units(points);
      // The line drawn, the page is zoomed before Next: the line keeps its length in units.
      if (item === 4 && s.o.scenario === "zoom") await s.zoom(1.5, "after a line was drawn");
      const check = item === 1 ? { near: 100.0, tol: s.pixelUnits() + 1e-3 } : { near: units, tol: s.pixelUnits() + 1e-3 };
      s.expect("calibration no. to line", [" " + item, "real length:", " " + lengths[item - 1] + " ", "subj. length:", check],
        r.latency, r.wall, "number " + lengths[item - 1] + ", a line of " + units.toFixed(2) + " units");
      s.lastRelease = { sameAs: s.expected.length - 1 };
      await s.confirm("click");
    }
  }

  async measureReferenceLine() {
    const r = await this.page.evaluate(() => {
      const c = document.querySelector("#Picture1 canvas");
      const g = c.getContext("2d");
      const d = g.getImageData(0, 0, c.width, c.height).data;
      let best = null;
      for (let y = 0; y < c.height; y++) {
        let first = -1;
        for (let x = 0; x <= c.width; x++) {
          const dark = x < c.width && d[(y * c.width + x) * 4] < 128;
          if (dark && first < 0) first = x;
          if (!dark && first >= 0) {
            if (!best || x - first > best.length) best = { first, length: x - first, y };
            first = -1;
          }
        }
      }
      return { best, ratio: window.devicePixelRatio, height: c.getBoundingClientRect().height };
    });
    const expected = (100 * this.twipsPerUnit) / TwipsPerPixel;
    const length = r.best.length / r.ratio;
    if (Math.abs(length - expected) > 1.5)
      this.faults.push("the reference line is " + length + " px long, expected " + expected.toFixed(1));
    const half = (r.height + 4) / 2;
    if (Math.abs(r.best.first / r.ratio + 2 - half) > 3 || Math.abs(r.best.y / r.ratio + 2 - half) > 3)
      this.faults.push("the reference line starts at " + r.best.first + ", " + r.best.y + ", expected about " + half.toFixed(1));
    this.log("reference line " + length + " px");
    return length;
  }

  async firstPhase() {
    const s = this;
    await s.instructionPress(3);
    // Step -10 plays "kip" and waits a second before its text: the page goes on drawing.
    await s.clickNext();
    const during = await s.page.evaluate(() => new Promise((resolve) => {
      const t0 = performance.now();
      let frames = 0;
      const count = () => { frames++; if (performance.now() - t0 < 500) requestAnimationFrame(count); else resolve(frames); };
      requestAnimationFrame(count);
    }));
    if (during < 10) s.faults.push("the page drew only " + during + " frames in half a second of the wait after a sound");
    await s.settled();
    await s.instructionPress(4);
    await s.presentingPress();
    const practice = [["fim", "60"], ["psoop", "125"], ["toing", "80.5"], ["lvog", "1e2"]];
    for (const [word, text] of practice) {
      const r = await s.typeResponse(text, "enter", null, 0.25);
      s.expect("training phase 1", ["", word, "", "", "", "number", { direct: Number(text) }], r.latency, r.wall,
        "practice " + word + ", typed " + JSON.stringify(text));
      await s.afterRecord();
    }
    await s.instructionPress();
    await s.presentingPress();
    const answers = [["120", "enter"], ["0.5", "click"], ["-2", "enter"], ["85.25", "enter"], ["300", "click"]];
    s.test1 = [];
    for (let trial = 1; trial <= 5; trial++) {
      const [text, how] = answers[trial - 1];
      if (trial === 1) {
        await s.rejectBlank("enter", 0.25);
        await s.answerMessageBox();
        await s.rejectNonNumber("12a", 0.25);
      }
      const r = await s.typeResponse(text, how, trial === 2 ? "5-number-trial" : null, 0.25);
      s.expect("testing phase 1", [{ any: 1 }, { any: 1 }, { any: 1 }, { any: 1 }, { any: 1 }, "number", { direct: Number(text) }],
        r.latency, r.wall, "test trial " + trial + ", typed " + JSON.stringify(text));
      s.test1.push(s.expected.length - 1);
      await s.afterRecord();
    }
  }

  async secondPhase() {
    const s = this;
    await s.instructionPress(3);
    await s.presentingPress();
    await s.rejectNoLine("6-message-box-no-line");
    const practice = [["lem", 1.1, 0], ["gzah", 0.6, 0], ["toip", 2.2, 0.2], ["vegr", 1.0, 0]];
    for (const [word, times, slope] of practice) {
      const { points } = await s.linePoints(Math.round(s.reference * times), slope);
      const r = await s.drawResponse(points, null, "left", 0.25);
      s.expect("training phase 2", ["", word, "", "", "", "line", { near: s.units(points), tol: s.pixelUnits() + 1e-3 }],
        r.latency, r.wall, "practice " + word + ", a line of " + s.units(points).toFixed(2) + " units");
      await s.confirm("click");
    }
    await s.instructionPress();
    await s.presentingPress();
    s.test2 = [];
    for (let trial = 1; trial <= 5; trial++) {
      let points, units, r;
      if (trial === 3) {
        // Out over the right edge of the box: the line ends where the mouse last was inside.
        const { canvas } = await s.linePoints(10);
        const inside = (await s.linePoints(canvas.width - 40)).points;
        points = inside.concat([[Math.round(canvas.left + canvas.width + 14), inside[inside.length - 1][1]]]);
        units = s.units(inside);
        r = await s.drawResponse(points, null, "left", 0.25);
      } else {
        // Zoomed before the line is drawn: it is measured in the new unit.
        if (trial === 2 && s.o.scenario === "zoom") await s.zoom(0.8, "before a line is drawn");
        points = (await s.linePoints(Math.round(s.reference * (0.5 + 0.4 * trial)), 0.03 * trial)).points;
        units = s.units(points);
        r = await s.drawResponse(points, trial === 2 ? "7-line-trial" : null, "left", 0.25);
      }
      s.expect("testing phase 2", [{ any: 1 }, { any: 1 }, { any: 1 }, { any: 1 }, { any: 1 }, "line", { near: units, tol: s.pixelUnits() + 1e-3 }],
        r.latency, r.wall, "test trial " + trial + ", a line of " + units.toFixed(2) + " units");
      s.test2.push(s.expected.length - 1);
      await s.confirm("click");
    }
  }

  async end() {
    await this.screenshot("8-end");
    this.dates.add(dateNow());
    await this.clickNext();
    await this.settled();
    this.dates.add(dateNow());
  }
}

async function main() {
  const o = options();
  const [width, height] = o.size.split("x").map(Number);
  fs.rmSync(o.artefacts, { recursive: true, force: true });
  fs.mkdirSync(o.artefacts, { recursive: true });
  const logFile = fs.openSync(path.join(o.artefacts, "actions.log"), "w");
  const t0 = now();
  const log = (text) => fs.writeSync(logFile, (now() - t0).toFixed(3).padStart(9) + " " + text + "\n");
  const faults = [];
  const measures = {};
  Object.defineProperty(measures, "artefacts", { value: o.artefacts, enumerable: false });
  const server = new Server(o, log);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "veltran-chromium-"));
  let browser = null;
  let subject = null;
  try {
    await server.start();
    const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--user-data-dir=" + profile, "--window-size=" + width + "," + height,
      "--autoplay-policy=user-gesture-required", MouseAndKeyboard];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    // Headless, the screen is 800x600 whatever the window: the full screen would make the page
    // smaller than the window. The screen here is as large as the window.
    if (o.scenario === "around") args.push("--screen-info={" + width + "x" + height + "}");
    browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, defaultViewport: null, args });
    const watch = (p) => {
      p.on("console", (m) => log("console: " + m.text()));
      p.on("pageerror", (e) => { log("page error: " + e.message); faults.push("page error: " + e.message); });
      return p;
    };
    let page = watch(await browser.newPage());
    const entry = server.url("/s/" + o.study + "/?PROLIFIC_PID=browser-test&STUDY_ID=s1&SESSION_ID=x1");
    if (o.scenario === "around") await listenAround(page, measures);
    const opened = now();
    await page.goto(entry);
    if (o.scenario === "around") await beforeTheRun(page, measures, faults);
    if (o.scenario === "missing-sound") {
      // The study lacks a sound the run would play: the start stops before the welcome screen.
      await page.waitForFunction(() => !document.getElementById("completion").hidden, { timeout: 60000, polling: 20 });
      measures.stopped = await page.evaluate(() => ({
        text: document.getElementById("completion").textContent,
        formShown: !document.getElementById("form").hidden,
        ready: window.veltranReady === true,
      }));
      await page.screenshot({ path: path.join(o.artefacts, "0-missing-sound.png") });
      throw new StartStopped();
    }
    await page.waitForFunction("window.veltranReady === true", { timeout: 60000 });
    measures.welcomeAfter = now() - opened;
    subject = new Subject(page, o, log);
    subject.faults = faults;
    subject.messages = {};
    const p = await subject.placement();
    if (p.title !== "Veltran experiment -- how do pretend words sound?") faults.push("page title " + JSON.stringify(p.title));
    if (p.caption !== p.title) faults.push("message box caption " + JSON.stringify(p.caption) + ", not the page's title");
    measures.page = [p.width, p.height];
    measures.factor = subject.factor;
    subject.firstPage = [p.width, p.height];
    faults.push(...subject.layoutFaults(p, "at the start"));
    await subject.screenshot("0-welcome");

    if (o.scenario === "network-cut") {
      // After the third practice record of the first judgement phase the server goes away for a
      // while; the subject goes on; then it comes back.
      subject.hooks[21] = async () => { await server.stop(); measures.cutAfterRecord = 21; };
      subject.hooks[26] = async () => {
        const s = await subject.status();
        measures.waitingWhileCut = s.waiting;
        if (s.waiting === 0) faults.push("no record waited while the server was away");
        await server.start();
      };
    }
    const tabs = [];
    if (o.scenario === "tabs") {
      // Before any response: the first tab shows the welcome screen of the session just started.
      const before = await anotherTab(browser, watch, entry, page);
      tabs.push(before.other);
      measures.tabBeforeAnyResponse = before.seen;
      faults.push(...tabFaults("before any response", before.seen));
      // In the middle of the first judgement phase, with the earlier second tab still open.
      subject.hooks[23] = async () => {
        const middle = await anotherTab(browser, watch, entry, page);
        tabs.push(middle.other);
        measures.tabMidRun = middle.seen;
        faults.push(...tabFaults("in the middle of the run", middle.seen));
      };
    }
    let reloaded = false;
    if (o.scenario === "reload") {
      subject.hooks[23] = async () => { await server.stop(); };
      subject.hooks[27] = async () => {
        const s = await subject.status();
        measures.waitingAtReload = s.waiting;
        if (s.waiting === 0) faults.push("no record waited at the reload");
        measures.keptAtReload = s.waiting + s.acknowledged;
        // The tab is closed with records waiting; the study is opened again on this browser once
        // the server is back.
        await page.close();
        await server.start();
        page = watch(await browser.newPage());
        await page.goto(entry);
        subject.page = page;
        reloaded = true;
        throw new ReloadDone();
      };
    }

    if (o.scenario === "reload") {
      // A reload before any response: the run starts again from the welcome screen, in the same
      // session and with the same subject number.
      const before = (await subject.status()).subject;
      await subject.instructionPress(2);
      await page.reload();
      await page.waitForFunction("window.veltranReady === true", { timeout: 60000 });
      const after = await subject.status();
      const text = await page.evaluate(() => document.getElementById("lblInstructions").textContent);
      measures.reloadBeforeAnyResponse = { before, after: after.subject, text };
      if (after.subject !== before || !/^Thank you for participating/.test(text))
        faults.push("a reload before any response did not start the run again: " + JSON.stringify(measures.reloadBeforeAnyResponse));
    }
    try {
      await subject.calibration();
      await subject.firstPhase();
      await subject.secondPhase();
      if (o.scenario === "around") await duringTheRun(browser, subject, measures);
      await subject.end();
    } catch (e) {
      if (!(e instanceof ReloadDone)) throw e;
    }

    if (reloaded) {
      // The page opened again sends what was waiting and says the run was broken off.
      await page.waitForFunction(() => {
        const c = document.getElementById("completion");
        return !c.hidden && /interrupted/.test(c.textContent) && VeltranPage.status().waiting === 0;
      }, { timeout: 60000, polling: 50 });
      await subject.screenshot("9-after-reload");
      measures.afterReload = await page.evaluate(() => document.getElementById("completion").textContent);
      // What was kept before the reload is all the run left; the rest of the expected records
      // were never given.
      subject.expected = subject.expected.slice(0, measures.keptAtReload);
    } else {
      await page.waitForFunction(() => !!document.getElementById("completionLink"), { timeout: 60000, polling: 50 });
      measures.completionLink = await page.evaluate(() => document.getElementById("completionLink").href);
      await subject.screenshot("9-completion");
      const s = await subject.status();
      if (s.waiting !== 0 || s.refused.length !== 0) faults.push("records still waiting or refused: " + JSON.stringify(s));
      fs.writeFileSync(path.join(o.artefacts, "journal.json"), JSON.stringify(await page.evaluate(() => VeltranPage.journal)));
    }
    if (o.scenario === "tabs") {
      if (!measures.tabMidRun) faults.push("no second tab was opened in the middle of the run");
      // After the end the first tab lets go of the session: the study opened again shows the
      // completion link and runs nothing.
      const after = await anotherTab(browser, watch, entry, page);
      measures.tabAfterEnd = after.seen;
      if (after.seen.ready || after.seen.formShown || after.seen.link !== measures.completionLink)
        faults.push("the study opened again after the end: " + JSON.stringify(after.seen));
      for (const t of tabs) {
        const shown = await t.evaluate(() => ({ text: document.getElementById("completion").textContent, ready: window.veltranReady === true }));
        if (shown.ready || shown.text !== OpenElsewhere) faults.push("a second tab changed its mind later: " + JSON.stringify(shown));
      }
    }
  } catch (e) {
    if (e instanceof StartStopped) {
      subject = { expected: [], dates: new Set(), messages: {} };
    } else {
      faults.push("the run could not be driven: " + (e.stack || e));
      if (subject) await subject.screenshot("failure").catch(() => {});
    }
  } finally {
    if (browser) await browser.close().catch(() => {});
    await server.stop().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
  try {
    server.exportResults(path.join(o.artefacts, "Results.txt"));
    if (o.scenario === "around") faults.push(...await aroundFaults(server, o, measures));
    if (o.scenario === "tabs") {
      // One session, and it is complete: no tab of it was taken for broken off.
      const sessions = server.exportSessions(path.join(o.artefacts, "sessions.tsv")).split("\n").filter((l) => l.length > 0);
      measures.sessions = sessions;
      if (sessions.length !== 2 || !/\tcomplete(\t|$)/.test(sessions[1]))
        faults.push("the sessions table is not one complete session: " + JSON.stringify(sessions));
    }
  } catch (e) {
    faults.push(String(e));
  }
  const run = {
    faults,
    measures,
    expected: subject ? subject.expected : [],
    test1: subject ? subject.test1 || [] : [],
    test2: subject ? subject.test2 || [] : [],
    dates: subject ? [...subject.dates] : [],
    messages: subject ? subject.messages : {},
    subject: 1,
    screen: [width, height],
    page: measures.page,
  };
  fs.writeFileSync(path.join(o.artefacts, "run.json"), JSON.stringify(run, null, 1));
  fs.closeSync(logFile);
  console.log(JSON.stringify(measures));
  process.exit(0);
}

// ---- around the run: the consent form, the sound check, the full screen, focus lost ----
// The study (BrowserRun.py) has a consent form whose script would tell the page and count an
// unmet requirement if it ran, a Huggins screen of 3 trials, and the full screen.
async function listenAround(page, measures) {
  await listen(page);
  await page.evaluateOnNewDocument(() => {
    window.__messages = [];
    window.addEventListener("message", (e) => window.__messages.push(String(e.data)));
  });
  page.on("response", (r) => {
    if (r.url().endsWith("/consent.html"))
      measures.consentAnswer = { status: r.status(), policy: r.headers()["content-security-policy"] || "" };
  });
}

async function beforeTheRun(page, measures, faults) {
  await page.waitForSelector("#consentAgree", { timeout: 60000 });
  await page.waitForFunction(() => {
    const f = document.getElementById("consentForm");
    return f && f.contentDocument === null;
  }, { timeout: StepTimeout });
  // Time for a script of the form to have run, were it let.
  await sleep(500);
  const frame = page.frames().find((f) => f.url().endsWith("/consent.html"));
  measures.consent = await page.evaluate(() => ({
    sandbox: document.getElementById("consentForm").getAttribute("sandbox"),
    messages: window.__messages.slice(),
    numbered: VeltranPage.status().subject,
  }));
  measures.consent.text = frame ? await frame.evaluate(() => document.body.textContent).catch((e) => "unread: " + e.message) : null;
  await page.screenshot({ path: path.join(measures.artefacts, "0-consent.png") });
  await page.click("#consentAgree");
  measures.chosen = await soundCheck(page, "huggins", 3, "headphones");
  measures.fullscreenAtStart = await page.evaluate(() => !!document.fullscreenElement);
  if (measures.consent.numbered !== null) faults.push("a subject number was given before the consent: " + measures.consent.numbered);
}

// After the last trial, before the end: the full screen left, and the page hidden behind another
// tab for a moment; the run goes on as before.
async function duringTheRun(browser, subject, measures) {
  await subject.page.evaluate(() => document.exitFullscreen());
  await subject.page.waitForFunction(() => !document.fullscreenElement, { timeout: StepTimeout });
  await sleep(300);
  await subject.settled();
  const other = await browser.newPage();
  await other.bringToFront();
  await sleep(300);
  await subject.page.bringToFront();
  await other.close();
  await sleep(300);
  measures.factsInPage = await subject.page.evaluate(() => document.hidden);
}

// The consent form ran nothing, and the sessions table holds what the page told.
async function aroundFaults(server, o, measures) {
  const faults = [];
  const c = measures.consent || {};
  if (c.sandbox !== "") faults.push("the consent form's frame is not sandboxed to nothing: " + JSON.stringify(c.sandbox));
  if ((c.messages || []).length > 0) faults.push("the consent form's script ran: " + JSON.stringify(c.messages));
  if (!/I agree to the study/.test(c.text || "")) faults.push("the consent form was not shown: " + JSON.stringify(c.text));
  const answer = measures.consentAnswer || {};
  if (answer.status !== 200 || !/sandbox/.test(answer.policy) || !/default-src 'none'/.test(answer.policy))
    faults.push("the consent form came without its policy: " + JSON.stringify(answer));
  if (!measures.fullscreenAtStart) faults.push("the page was not in full screen after the first press");
  // The last report of the facts is sent a second after the change, and at the end.
  let row = null;
  for (let attempt = 0; attempt < 40; attempt++) {
    const lines = server.exportSessions(path.join(o.artefacts, "sessions.tsv")).split("\n").filter((l) => l.length > 0);
    const header = lines[0].split("\t");
    row = lines.length === 2 ? Object.fromEntries(lines[1].split("\t").map((v, i) => [header[i], v])) : null;
    measures.sessionRow = row;
    if (row && row["full screen exits"] === "1" && row["focus losses"] === "1") break;
    await sleep(250);
  }
  if (!row) return faults.concat(["the sessions table is not one session"]);
  const expected = {
    state: "complete", "sound check": "huggins 3 of 3 right", "full screen": "yes", "full screen exits": "1",
    "focus losses": "1", "pixel ratio": "1",
  };
  for (const [column, value] of Object.entries(expected))
    if (row[column] !== value) faults.push("sessions.tsv: " + column + " is " + JSON.stringify(row[column]) + ", expected " + JSON.stringify(value));
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(row.consented || "")) faults.push("sessions.tsv: no time of consent: " + JSON.stringify(row.consented));
  if (!/Chrom/.test(row["user agent"] || "")) faults.push("sessions.tsv: user agent " + JSON.stringify(row["user agent"]));
  for (const column of ["screen size", "window size"])
    if (!/^\d+x\d+$/.test(row[column] || "")) faults.push("sessions.tsv: " + column + " " + JSON.stringify(row[column]));
  if (!(Number(row["output latency"]) >= 0) || row["output latency"] === "") faults.push("sessions.tsv: output latency " + JSON.stringify(row["output latency"]));
  return faults;
}

// The study opened in another tab of the same browser while the first tab holds it: what that tab
// shows once its start has settled, the first tab brought to the front again after it.
async function anotherTab(browser, watch, entry, first) {
  const other = watch(await browser.newPage());
  await other.goto(entry);
  await other.waitForFunction(
    () => window.veltranReady === true || !document.getElementById("completion").hidden,
    { timeout: 60000, polling: 20 });
  // A page that runs nothing must go on running nothing: it is looked at again a moment later.
  await sleep(500);
  const seen = await other.evaluate(() => ({
    text: document.getElementById("completion").textContent,
    link: document.getElementById("completionLink") ? document.getElementById("completionLink").href : null,
    formShown: !document.getElementById("form").hidden,
    ready: window.veltranReady === true,
    records: VeltranPage.status().acknowledged + VeltranPage.status().waiting,
  }));
  await first.bringToFront();
  return { other, seen };
}

const OpenElsewhere = "This experiment is already open in another tab or window of this browser. Please go on there and close this page.";

function tabFaults(when, seen) {
  const faults = [];
  if (seen.ready || seen.formShown) faults.push("the second tab opened " + when + " ran the experiment: " + JSON.stringify(seen));
  if (seen.text !== OpenElsewhere) faults.push("the second tab opened " + when + " says " + JSON.stringify(seen.text));
  if (seen.records !== 0) faults.push("the second tab opened " + when + " kept or sent records: " + JSON.stringify(seen));
  return faults;
}

class ReloadDone extends Error {}
class StartStopped extends Error {}

main();
