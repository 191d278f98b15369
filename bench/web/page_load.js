// The browser edition's start on loopback: from opening the study's address to the welcome
// screen, with the demo's lists and every sound the run plays, in a fresh Chromium profile each
// time; and the page's memory once the welcome screen is up and after a few steps.
//
//   node page_load.js --server BIN --page DIR [--words RUN_WORDS] [--runs N]
//
// RUN_WORDS (default: tests/web/run_words of the server's build folder) tells the words the run
// plays, whose sounds the study is given.
"use strict";

const { execFileSync, spawn, spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const argv = process.argv.slice(2);
const o = { runs: "5" };
for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, "")] = argv[i + 1];
const source = path.join(__dirname, "..", "..");
const runWords = o.words || path.join(path.dirname(o.server), "..", "tests", "web", "run_words");

function words(study) {
  return execFileSync(runWords, ["testitems.txt", "fillers.txt"].map((name) => path.join(study, name)))
    .toString("latin1").split("\n").filter((w) => w.length > 0);
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];

function kilobytes(pid, field) {
  try {
    const m = fs.readFileSync("/proc/" + pid + "/status", "utf8").match(new RegExp(field + ":\\s+(\\d+) kB"));
    return m ? Number(m[1]) : 0;
  } catch (e) {
    return 0;
  }
}

function renderers(browserPid) {
  const found = [];
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = fs.readFileSync("/proc/" + pid + "/cmdline", "utf8");
      const stat = fs.readFileSync("/proc/" + pid + "/stat", "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (cmd.includes("--type=renderer") && cmd.includes("veltran-page-load")) found.push(Number(pid));
      void ppid;
    } catch (e) {
      // gone meanwhile
    }
  }
  return found;
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "veltran-page-load-"));
  const study = path.join(scratch, "studies", "demo");
  fs.mkdirSync(study, { recursive: true });
  for (const name of ["testitems.txt", "fillers.txt"]) fs.copyFileSync(path.join(source, "demo", name), path.join(study, name));
  const list = words(study);
  let bytes = 0;
  for (const w of list) {
    spawnSync("espeak-ng", ["-w", path.join(study, w + ".wav"), w]);
    bytes += fs.statSync(path.join(study, w + ".wav")).size;
  }
  const server = spawn(o.server, ["--studies", path.join(scratch, "studies"), "--page", o.page, "--port", "0",
    "--sessions-per-minute", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    const take = (c) => { out += c; const m = out.match(/127\.0\.0\.1:(\d+)\//); if (m) resolve(m[1]); };
    server.stdout.on("data", take);
    server.stderr.on("data", take);
    setTimeout(() => reject(new Error("no server: " + out)), 20000);
  });
  const times = [];
  const memory = [];
  try {
    for (let run = 1; run <= Number(o.runs); run++) {
      const profile = fs.mkdtempSync(path.join(scratch, "veltran-page-load-profile-"));
      const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--user-data-dir=" + profile, "--window-size=1600,1200",
        // Headless Chromium says it has no pointer; the page asks for a mouse before it starts.
        "--blink-settings=primaryPointerType=4,availablePointerTypes=4,primaryHoverType=2,availableHoverTypes=2"];
      if (process.getuid() === 0) args.push("--no-sandbox");
      const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, defaultViewport: null, args });
      const page = await browser.newPage();
      const opened = performance.now();
      await page.goto("http://127.0.0.1:" + port + "/s/demo/");
      await page.waitForFunction("window.veltranReady === true", { timeout: 60000, polling: 5 });
      times.push(performance.now() - opened);
      const metrics = await page.metrics();
      const wasm = await page.evaluate(() => Module.HEAPU8.length);
      // Through the instruction screens of the calibration (steps 1 to 6 ask for no response).
      for (let i = 0; i < 6; i++) {
        await page.click("#cmdNext");
        await page.waitForFunction(() => !VeltranPage.status().running, { polling: 5 });
      }
      const pids = renderers();
      memory.push({
        jsHeapMB: metrics.JSHeapUsedSize / 1048576,
        wasmMB: wasm / 1048576,
        rendererPeakMB: pids.reduce((m, pid) => Math.max(m, kilobytes(pid, "VmHWM")), 0) / 1024,
      });
      await browser.close();
    }
  } finally {
    server.kill("SIGKILL");
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  console.log("Page load on loopback: the demo's %d sounds (%d KB), %s fresh profiles", list.length, Math.round(bytes / 1024), o.runs);
  console.log("  open to welcome screen, ms: median %s, max %s (target: < 1500)",
    median(times).toFixed(0), Math.max(...times).toFixed(0));
  console.log("  JavaScript heap %s MB, WebAssembly memory %s MB, renderer peak resident %s MB (medians)",
    median(memory.map((m) => m.jsHeapMB)).toFixed(1), median(memory.map((m) => m.wasmMB)).toFixed(1),
    median(memory.map((m) => m.rendererPeakMB)).toFixed(0));
})();
