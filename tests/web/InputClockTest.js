// The page's input clock: which event times it takes as whole milliseconds of the system's clock,
// and where within the millisecond it then puts the event.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const InputClock = require(process.argv[2] || "../../web/page/inputclock.js");

// The page's time origin lies this fraction of a millisecond before a whole millisecond.
const origin = 0.3871;
// Times of events made in whole milliseconds of the system's clock, as a page sees them: each a
// whole millisecond past the origin's fraction, read to the page's resolution.
const whole = (ms, resolution = 0.005) => Math.round((ms - origin) / resolution) * resolution;
// Times of events timed finely, e.g. in microseconds.
let seed = 7;
const fine = () => {
  seed = (seed * 16807) % 2147483647;
  return 1000 + (seed % 5000000) / 1000 + 0.0003;
};

function clockAfter(times, resolution = 0.005) {
  const clock = InputClock.create(resolution);
  for (const t of times) clock.observe(t);
  return clock;
}

test("a clock of whole milliseconds is found and its events are put in the middle of theirs", () => {
  const presses = [1203, 1380, 1391, 1720, 2004, 2010, 2450, 2891].map((ms) => whole(ms));
  const clock = clockAfter(presses);
  assert.strictEqual(clock.inWholeMilliseconds(), true);
  const t = whole(3141);
  assert.ok(Math.abs(clock.moment(t) - (t + 0.5)) < 1e-9);
});

test("times read to 5 microseconds may differ by two steps and still count as whole", () => {
  const presses = [1203, 1380, 1391, 1720, 2004, 2010, 2450, 2891].map(
    (ms, i) => whole(ms) + [0, 0.005, -0.005, 0.01, -0.01, 0, 0.005, 0][i]);
  assert.strictEqual(clockAfter(presses).inWholeMilliseconds(), true);
});

const keepTheirTimes = [
  ["fewer events than the clock needs", [1203, 1380, 1391, 1720, 2004, 2010, 2450].map((ms) => whole(ms)), 0.005],
  ["events timed finely", Array.from({ length: 40 }, fine), 0.005],
  ["one fine event among whole ones", [1203, 1380, 1391, 1720, fine(), 2010, 2450, 2891, 2990].map(
    (ms) => (ms === Math.floor(ms) ? whole(ms) : ms)), 0.005],
  ["a coarse clock with too few events to tell chance from whole milliseconds",
   [1203, 1380, 1391, 1720, 2004, 2010, 2450, 2891].map((ms) => whole(ms, 0.1)), 0.1],
  ["no time at all", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 0.005],
];
for (const [name, times, resolution] of keepTheirTimes) {
  test("events keep their times: " + name, () => {
    const clock = clockAfter(times, resolution);
    assert.strictEqual(clock.inWholeMilliseconds(), false);
    const t = whole(3141, resolution);
    assert.strictEqual(clock.moment(t), t);
  });
}

test("a coarse clock is found with enough events", () => {
  const presses = Array.from({ length: 16 }, (_, i) => whole(1200 + 37 * i, 0.1));
  assert.strictEqual(clockAfter(presses, 0.1).inWholeMilliseconds(), true);
});

test("once whole milliseconds are known, an event with a finer time keeps it", () => {
  const clock = clockAfter([1203, 1380, 1391, 1720, 2004, 2010, 2450, 2891].map((ms) => whole(ms)));
  const t = whole(3141) + 0.42;
  assert.strictEqual(clock.moment(t), t);
});

test("an input that changes to finer times is no longer moved", () => {
  const clock = clockAfter([1203, 1380, 1391, 1720, 2004, 2010, 2450, 2891].map((ms) => whole(ms)));
  clock.observe(fine());
  assert.strictEqual(clock.inWholeMilliseconds(), false);
  const t = whole(3141);
  assert.strictEqual(clock.moment(t), t);
});

test("whole milliseconds are told around the wrap of the fraction", () => {
  // Times just below and just above a whole millisecond past the origin agree.
  const presses = [1203, 1380, 1391, 1720, 2004, 2010, 2450, 2891].map(
    (ms, i) => ms + (i % 2 ? -0.0005 : 0.0004));
  assert.strictEqual(clockAfter(presses).inWholeMilliseconds(), true);
});
