// How finely the browser knows when the subject pressed or released something. On an X11 desktop
// (and on some others) the input events come with times in whole milliseconds of the system's
// clock, so the moment an event carries is the start of the millisecond in which the press
// happened: up to a whole millisecond early, half a millisecond on average, always the same way.
// Such times show themselves: all of them lie the same fraction of a millisecond past the page's
// time origin. Once enough real presses and releases agree on that fraction, an event that shares
// it is taken at the middle of its millisecond, the best one can say of it; an event with a finer
// time, or before the clock is known, keeps the time it came with.
"use strict";

const InputClock = (() => {
  // Whole milliseconds are told apart from finer times by this many events in a row; fewer where
  // the page's clock is finer, as a chance agreement of finer times is then less likely.
  const EventsFine = 8;
  const EventsCoarse = 16;

  const fraction = (t) => ((t % 1) + 1) % 1;
  const apart = (a, b) => {
    const d = Math.abs(a - b);
    return Math.min(d, 1 - d);
  };

  // resolution: how finely the page's clock reads, in milliseconds (a cross-origin isolated page
  // reads to 5 microseconds, another to 0.1 ms); two times that agree may still differ by two
  // steps of it.
  function create(resolution) {
    const tolerance = 2 * resolution + 0.001;
    const needed = resolution <= 0.01 ? EventsFine : EventsCoarse;
    const recent = [];
    let wholeMilliseconds = false;

    function observe(timeStamp) {
      if (!(timeStamp > 0)) return;
      recent.push(fraction(timeStamp));
      if (recent.length > needed) recent.shift();
      wholeMilliseconds = recent.length === needed && recent.every((f) => apart(f, recent[0]) <= tolerance);
    }

    function moment(timeStamp) {
      if (wholeMilliseconds && timeStamp > 0 && apart(fraction(timeStamp), recent[recent.length - 1]) <= tolerance)
        return timeStamp + 0.5;
      return timeStamp;
    }

    return { observe, moment, inWholeMilliseconds: () => wholeMilliseconds };
  }

  return { create };
})();

if (typeof module !== "undefined") module.exports = InputClock;
