// What the Node tests of the page and the server share: the tally of their checks, a server of
// their own on a free port of 127.0.0.1, the sounds of a study folder (a silent one for every
// word a run of its lists plays, as run_words tells them: the program's own words and the lists'),
// and Debian's Chromium driven by puppeteer-core (a test without either is skipped).
"use strict";

const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const path = require("path");

const CHROMIUM = "/usr/bin/chromium";

const checks = { failures: 0 };

function expect(what, got, wanted) {
  const ok = JSON.stringify(got) === JSON.stringify(wanted);
  console.log((ok ? "ok   " : "FAIL ") + what + ": " + JSON.stringify(got) + (ok ? "" : ", not " + JSON.stringify(wanted)));
  if (!ok) checks.failures += 1;
}

// veltran-server with these arguments: {server, port, secret} once it listens.
function startServer(program, args) {
  const server = spawn(program, [...args, "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the server did not start: " + output)), 30000);
    server.stdout.on("data", (chunk) => {
      output += chunk;
      const m = output.match(/listening on http:\/\/127\.0\.0\.1:(\d+)\//);
      const secret = output.match(/shown only now[^\n]*\n {2}([0-9a-f]{64})/);
      if (m && secret) {
        clearTimeout(timer);
        resolve({ server, port: Number(m[1]), secret: secret[1] });
      }
    });
    server.on("exit", (code) => reject(new Error("the server ended with " + code + ": " + output)));
  });
}

// Silence of 16-bit PCM at 8 kHz, this many samples long.
function silentWave(frames) {
  const wave = Buffer.alloc(44 + 2 * frames);
  wave.write("RIFF", 0);
  wave.writeUInt32LE(36 + 2 * frames, 4);
  wave.write("WAVEfmt ", 8);
  wave.writeUInt32LE(16, 16);
  wave.writeUInt16LE(1, 20);
  wave.writeUInt16LE(1, 22);
  wave.writeUInt32LE(8000, 24);
  wave.writeUInt32LE(16000, 28);
  wave.writeUInt16LE(2, 32);
  wave.writeUInt16LE(16, 34);
  wave.write("data", 36);
  wave.writeUInt32LE(2 * frames, 40);
  return wave;
}

// A sound of this many samples for every word a run of the study folder's lists plays.
function putSounds(folder, runWords, frames = 1) {
  const words = execFileSync(runWords, ["testitems.txt", "fillers.txt"].map((name) => path.join(folder, name)))
    .toString("latin1").split("\n").filter((word) => word.length > 0);
  const wave = silentWave(frames);
  for (const word of words) fs.writeFileSync(path.join(folder, word + ".wav"), wave);
}

// puppeteer-core, or the test ends as skipped (77) when it or Debian's Chromium is missing.
function puppeteerOrSkip() {
  let puppeteer;
  try {
    puppeteer = require("puppeteer-core");
  } catch (e) {
    console.log("skipped: puppeteer-core is not installed (npm ci in tests/web)");
    process.exit(77);
  }
  if (!fs.existsSync(CHROMIUM)) {
    console.log("skipped: no " + CHROMIUM);
    process.exit(77);
  }
  return puppeteer;
}

// Headless Chromium with these arguments (its sandbox off when run as root, where it refuses to
// start with one).
function launchChromium(puppeteer, args, options = {}) {
  const all = [...args];
  if (process.getuid && process.getuid() === 0) all.push("--no-sandbox");
  return puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: all, ...options });
}

// Runs a test's main: the process ends with 1 when a check failed or main threw, else with 0.
function run(main) {
  main().then(() => {
    if (checks.failures > 0) {
      console.log(checks.failures + " failed");
      process.exit(1);
    }
  }, (e) => {
    console.log("FAIL " + (e && e.stack ? e.stack : e));
    process.exit(1);
  });
}

module.exports = { checks, expect, startServer, silentWave, putSounds, puppeteerOrSkip, launchChromium, run };
