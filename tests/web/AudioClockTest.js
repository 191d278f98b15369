// The page's audio clock: the moment a context time is heard is read off a line through many
// readings of getOutputTimestamp(), which a few late or coarse ones do not move.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const AudioClock = require(process.argv[2] || "../../web/page/audioclock.js");

// The output plays context time c at this page-clock moment (ms), in truth.
const truth = (c) => 5123.4 + c * 1000;
// Readings every 20 ms of context time from `from` seconds, each off by what `off` says (ms).
function readings(clock, from, count, off = () => 0) {
  for (let i = 0; i < count; i++) {
    const c = from + i * 0.02;
    clock.observe({ contextTime: c, performanceTime: truth(c) + off(i) });
  }
}

test("too few readings give no moment; enough give the true one", () => {
  const clock = AudioClock.create();
  readings(clock, 1, 7);
  assert.strictEqual(clock.moment(1.5), null);
  assert.strictEqual(clock.scatter(), null);
  readings(clock, 1.14, 1);
  assert.ok(Math.abs(clock.moment(1.5) - truth(1.5)) < 1e-9);
  assert.ok(Math.abs(clock.contextTimeAt(truth(1.5)) - 1.5) < 1e-9);
});

test("readings late under load, coarse ones and a few far off do not move the line", () => {
  const cases = [
    // every fourth reading 3 to 12 ms late, as from an audio callback that came late
    { name: "late callbacks", off: (i) => (i % 4 === 3 ? 3 + (i % 10) : 0), within: 0.01 },
    // readings in whole milliseconds only
    { name: "coarse", off: (i) => -((truth(1 + i * 0.02) % 1)), within: 1 },
    // jitter of +-1.5 ms about the truth
    { name: "jitter", off: (i) => 1.5 * Math.sin(i * 2.39), within: 0.3 },
  ];
  for (const c of cases) {
    const clock = AudioClock.create();
    readings(clock, 1, 150, c.off);
    const error = clock.moment(4.05) - truth(4.05);
    assert.ok(Math.abs(error) <= c.within, c.name + ": off by " + error);
    const s = clock.scatter();
    assert.strictEqual(s.readings, 150, c.name);
    assert.ok(s.median <= s.p95 && s.p95 <= s.max, c.name);
  }
});

test("only the readings of the last four seconds count", () => {
  const clock = AudioClock.create();
  readings(clock, 1, 300);
  assert.ok(clock.scatter().readings <= 201);
  // The output drifted 0.5 ms meanwhile: the line follows the recent readings.
  for (let i = 0; i < 250; i++) {
    const c = 7 + i * 0.02;
    clock.observe({ contextTime: c, performanceTime: truth(c) + 0.5 });
  }
  assert.ok(Math.abs(clock.moment(12) - (truth(12) + 0.5)) < 1e-9);
});

test("an output that moved, or a context time going back, starts the readings again", () => {
  for (const [name, next] of [
    ["moved by 30 ms", { contextTime: 3.02, performanceTime: truth(3.02) + 30 }],
    ["back in time", { contextTime: 0.5, performanceTime: truth(0.5) + 30 }],
  ]) {
    const clock = AudioClock.create();
    readings(clock, 1, 100);
    clock.observe(next);
    assert.strictEqual(clock.moment(3.1), null, name);
    readings(clock, next.contextTime + 0.02, 10, () => 30);
    assert.ok(Math.abs(clock.moment(3.5) - (truth(3.5) + 30)) < 1e-9, name);
  }
});

test("readings without times and repeated ones are passed over", () => {
  const clock = AudioClock.create();
  readings(clock, 1, 8);
  clock.observe({ contextTime: 0, performanceTime: 0 });
  clock.observe({ contextTime: 1 + 7 * 0.02, performanceTime: truth(1 + 7 * 0.02) });
  clock.observe(null);
  assert.strictEqual(clock.scatter().readings, 8);
  clock.reset();
  assert.strictEqual(clock.moment(2), null);
});
