// Where a time of the audio context is heard, on the page's clock. AudioContext's
// getOutputTimestamp() pairs a context time with the moment, on the page's clock, at which its
// sample leaves the output. One reading is coarse and, under load, off by milliseconds (it is
// worked out from whichever audio callback came last), so the page takes readings all the time
// and reads a context time off the line through those of the last seconds. The audio clock runs
// at one second a second (a sound card's crystal is off by well under 100 ppm: 0.4 ms over the
// window at most), so the line has that slope, and its offset is the median of the readings'
// own, which a few late readings do not move.
"use strict";

const AudioClock = (() => {
  const WindowSeconds = 4;
  const FewestReadings = 8;
  // A reading this far off the line means the output itself moved (another device, an underrun,
  // a context suspended and resumed): the readings start again from it.
  const JumpMs = 20;

  function create() {
    const readings = [];
    let offset = null;

    function fit() {
      if (readings.length < FewestReadings) {
        offset = null;
        return;
      }
      const offsets = readings.map((r) => r.p - r.c * 1000).sort((a, b) => a - b);
      offset = offsets[Math.floor(offsets.length / 2)];
    }

    // One reading of getOutputTimestamp(): {contextTime (s), performanceTime (ms)}.
    function observe(stamp) {
      if (!stamp || !(stamp.performanceTime > 0) || !(stamp.contextTime > 0)) return;
      const last = readings[readings.length - 1];
      if (last && stamp.contextTime === last.c) return;
      if ((last && stamp.contextTime < last.c) ||
          (offset !== null && Math.abs(stamp.performanceTime - stamp.contextTime * 1000 - offset) > JumpMs))
        readings.length = 0;
      readings.push({ c: stamp.contextTime, p: stamp.performanceTime });
      while (stamp.contextTime - readings[0].c > WindowSeconds) readings.shift();
      fit();
    }

    // The moment the sample at this context time leaves the output, or null before there are
    // readings enough.
    function moment(contextTime) {
      return offset === null ? null : offset + contextTime * 1000;
    }

    // The context time whose sample leaves the output at this moment of the page's clock, or null.
    function contextTimeAt(moment) {
      return offset === null ? null : (moment - offset) / 1000;
    }

    // How far the readings lie off the line, in milliseconds.
    function scatter() {
      if (offset === null) return null;
      const off = readings.map((r) => Math.abs(r.p - r.c * 1000 - offset)).sort((a, b) => a - b);
      const at = (q) => off[Math.min(off.length - 1, Math.floor(q * off.length))];
      return { readings: off.length, median: at(0.5), p95: at(0.95), max: off[off.length - 1] };
    }

    function reset() {
      readings.length = 0;
      offset = null;
    }

    return { observe, moment, contextTimeAt, scatter, reset };
  }

  return { create };
})();

if (typeof module !== "undefined") module.exports = AudioClock;
