// A test's ears for the page's sound check: every buffer the page starts is kept as it is played
// (the page is given no hook of its own), and the interval a listener with headphones would pick
// is worked out from the three buffers of a trial, as the sounds themselves tell it.
"use strict";

// Installed before any script of the page runs.
async function listen(page) {
  await page.evaluateOnNewDocument(() => {
    window.__played = [];
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      if (this.buffer && this.buffer.numberOfChannels === 2)
        window.__played.push([this.buffer.getChannelData(0).slice(), this.buffer.getChannelData(1).slice()]);
      return start.apply(this, args);
    };
  });
}

// What the last trial's three intervals hold: for each, its loudness (RMS of the left ear), how
// far the ears differ, and whether the right ear is the left inverted.
async function lastTrial(page) {
  return page.evaluate(() => {
    const three = window.__played.slice(-3);
    return three.map(([l, r]) => {
      let power = 0, apart = 0, inverted = 0;
      for (let i = 0; i < l.length; i++) {
        power += l[i] * l[i];
        apart = Math.max(apart, Math.abs(l[i] - r[i]));
        inverted = Math.max(inverted, Math.abs(l[i] + r[i]));
      }
      return { rms: Math.sqrt(power / l.length), apart, inverted: inverted < 1e-6 && apart > 1e-3 };
    });
  });
}

// The interval (0, 1 or 2) that answers the trial over headphones, and the one a listener over
// loudspeakers would take for it.
function answers(kind, intervals) {
  if (kind === "huggins") {
    // The only interval whose ears differ holds the band inverted: heard only over headphones.
    const right = intervals.findIndex((i) => i.apart > 1e-4);
    return { headphones: right, loudspeakers: (right + 1) % 3 };
  }
  let quietest = 0;
  intervals.forEach((i, n) => { if (i.rms < intervals[quietest].rms) quietest = n; });
  return { headphones: quietest, loudspeakers: intervals.findIndex((i) => i.inverted) };
}

module.exports = { listen, lastTrial, answers };

// Goes through the page's sound check as a subject does: the tone played and the volume taken,
// then each trial of the headphone screen played and answered as a listener over headphones (or
// over loudspeakers) would answer it.
async function soundCheck(page, kind, trials, how, timeout = 30000) {
  const enabled = (id) => page.waitForFunction((id) => {
    const b = document.getElementById(id);
    return b && !b.disabled;
  }, { timeout, polling: 20 }, id);
  await enabled("playTone");
  await page.click("#playTone");
  await enabled("volumeSet");
  await page.click("#volumeSet");
  if (kind === "none") return [];
  const chosen = [];
  for (let t = 0; t < trials; t++) {
    await enabled("playSounds");
    await page.click("#playSounds");
    await enabled("answer1");
    const pick = answers(kind, await lastTrial(page))[how];
    chosen.push(pick);
    await page.click("#answer" + (pick + 1));
  }
  return chosen;
}

module.exports.soundCheck = soundCheck;
