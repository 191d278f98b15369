// The sound check's sounds, under node: the Huggins interval differs between the ears only in the
// band around 600 Hz, the others not at all; the antiphase trial's quieter tone is 6 dB down and
// never the inverted one; the answer falls on each of the three intervals.
//
//   node SoundCheckTest.js web/page/soundcheck.js
"use strict";

const SoundCheck = require(require("path").resolve(process.argv[2]));

let failures = 0;
function check(what, ok, detail) {
  console.log((ok ? "ok   " : "FAIL ") + what + (ok ? "" : ": " + detail));
  if (!ok) failures += 1;
}

const rms = (c) => Math.sqrt(c.reduce((s, x) => s + x * x, 0) / c.length);

// Where the energy of a signal lies: the share of it between low and high Hz.
function shareIn(signal, rate, low, high) {
  const n = signal.length;
  const re = Float64Array.from(signal), im = new Float64Array(n);
  SoundCheck.fft(re, im, false);
  let inside = 0, all = 0;
  for (let k = 1; k < n / 2; k++) {
    const e = re[k] * re[k] + im[k] * im[k];
    const f = (k * rate) / n;
    all += e;
    if (f >= low && f <= high) inside += e;
  }
  return inside / all;
}

for (const rate of [44100, 48000]) {
  const answers = new Set();
  for (let seed = 1; seed <= 12; seed++) {
    const t = SoundCheck.trial("huggins", rate, seed);
    answers.add(t.answer);
    t.intervals.forEach(([l, r], i) => {
      const difference = l.map((x, s) => x - r[s]);
      if (i !== t.answer) {
        check(rate + " Hz, seed " + seed + ": interval " + (i + 1) + " is the same in both ears", rms(difference) === 0, rms(difference));
        return;
      }
      // The faded ends spread the band a little: nearly all of it lies within 560 to 640 Hz.
      const share = shareIn(difference, rate, 560, 640);
      check(rate + " Hz, seed " + seed + ": the ears differ only around 600 Hz", share > 0.98, share);
      const level = rms(l);
      check(rate + " Hz, seed " + seed + ": the noise is at its level in both ears", Math.abs(level - rms(r)) < 0.01 && level > 0.08 && level < 0.11, level + " " + rms(r));
    });
  }
  check(rate + " Hz: the Huggins answer falls on every interval", answers.size === 3, [...answers]);

  answers.clear();
  for (let seed = 1; seed <= 12; seed++) {
    const t = SoundCheck.trial("antiphase", rate, seed);
    answers.add(t.answer);
    const levels = t.intervals.map(([l]) => rms(l));
    const loud = levels.filter((_, i) => i !== t.answer);
    check(rate + " Hz, seed " + seed + ": the answer is 6 dB below the others",
      loud.every((x) => Math.abs(levels[t.answer] / x - 0.5) < 0.01), levels);
    check(rate + " Hz, seed " + seed + ": another tone is inverted between the ears, not the answer",
      t.inverted !== t.answer && t.intervals[t.inverted][1].every((x, s) => x === -t.intervals[t.inverted][0][s]), t.inverted);
    check(rate + " Hz, seed " + seed + ": the third tone is the same in both ears",
      t.intervals.every(([l, r], i) => i === t.inverted || r.every((x, s) => x === l[s])), "");
  }
  check(rate + " Hz: the antiphase answer falls on every interval", answers.size === 3, [...answers]);
}

process.exit(failures > 0 ? 1 : 0);
