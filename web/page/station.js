// The page's station: it draws what the experiment sets, passes on what the subject does, plays
// the sounds, keeps the clock and shows the message box. The experiment itself is the compiled
// core (veltran-web.js and .wasm); nothing here decides anything of it.
"use strict";

const TwipsPerPixel = 15;

const VeltranPage = (() => {
  const form = document.getElementById("form");
  const elements = ["lblPresentWord", "Picture1", "txtNumberBox", "cmdNext", "lblInstructions", "cmdExit"]
    .map((id) => document.getElementById(id));
  const [, box, numberBox, nextButton, , exitButton] = elements;
  const canvas = box.querySelector("canvas");
  const dialog = document.getElementById("messageBox");
  let boxEnabled = true;
  let boxPlace = { width: 0, height: 0 };
  let shapes = [];
  let programEnded = false;

  // ---- the clock ----
  // The moment of the input event being handled, until the experiment reads it.
  let eventMoment = null;
  // The frame that will show the latest change, while it is waited for.
  let nextFrame = null;

  // Two moments around the one a change reaches the screen. The frame that shows it has been
  // rendered when a message posted from the requestAnimationFrame after the change arrives (the
  // callback's own time stamp is the frame's scheduled start, which can lie before the change was
  // made). And each change brings a new mark into the window (a dot in its top left corner, in
  // the window's own colour) that the browser reports through Element Timing with the presentation
  // time of the frame that first painted it. That time is exact only in a cross-origin isolated
  // page (the server sends the headers for it); elsewhere the browser floors it to 4 ms.
  const afterFrame = new MessageChannel();
  const rendered = [];
  afterFrame.port1.onmessage = () => {
    const moment = performance.now();
    for (const settle of rendered.splice(0)) settle(moment);
  };
  const presented = new Map();
  let markNumber = 0;
  let mark = null;
  const presentationTimes = typeof PerformanceObserver !== "undefined" &&
    (PerformanceObserver.supportedEntryTypes || []).includes("element");
  if (presentationTimes) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        const settle = presented.get(entry.identifier);
        if (settle && entry.renderTime > 0) {
          presented.delete(entry.identifier);
          settle(null, entry.renderTime);
        }
      }
    }).observe({ type: "element", buffered: false });
  }
  const exactPresentation = globalThis.crossOriginIsolated === true;
  const MarkTimeout = 100;

  // The frame is waited for only for changes the event being handled made: one left from an
  // earlier event says nothing of this one's.
  let nextFrameMadeAt = -Infinity;
  let eventStarted = -Infinity;
  const current = () => nextFrame !== null && nextFrameMadeAt >= eventStarted;

  function changed() {
    if (current()) return;
    nextFrameMadeAt = performance.now();
    let self = null;
    self = nextFrame = new Promise((resolve) => {
      let settled = false;
      let renderedAt = null;
      // Nothing of the change can be on the screen before it was made.
      const madeAt = performance.now();
      // The stimulus reached the screen after its frame was rendered and before the browser was
      // told the frame was presented. The exact presentation time is taken: measured on the
      // screen's pixels it is about 0.5 ms after them (at worst 4 ms), while the rendered moment
      // lies 2 to 13 ms before, as the frame may be drawn one frame later. Floored to 4 ms, the presentation time
      // alone is further off than the middle of the two, which is taken then.
      const settle = (moment, presentedAt) => {
        if (settled) return;
        settled = true;
        if (nextFrame === self) nextFrame = null;
        if (presentedAt !== undefined && !exactPresentation && renderedAt !== null &&
            renderedAt <= presentedAt)
          moment = (renderedAt + presentedAt) / 2;
        else if (presentedAt !== undefined)
          moment = presentedAt;
        resolve(Math.max(madeAt, moment));
      };
      if (presentationTimes && !document.hidden) {
        const id = "onset-" + ++markNumber;
        presented.set(id, settle);
        if (mark) mark.remove();
        mark = document.createElement("span");
        mark.className = "onsetMark";
        mark.setAttribute("elementtiming", id);
        mark.textContent = ".";
        form.append(mark);
        setTimeout(() => {
          presented.delete(id);
          settle(renderedAt !== null ? renderedAt : performance.now());
        }, MarkTimeout);
      }
      requestAnimationFrame(() => {
        rendered.push((moment) => {
          renderedAt = moment;
          if (!presentationTimes || document.hidden) settle(moment);
        });
        afterFrame.port2.postMessage(0);
      });
      // A hidden page draws no frame; the change then counts as shown when it was made.
      if (document.hidden) setTimeout(() => settle(performance.now()), 0);
    });
  }

  function momentNow() {
    if (eventMoment !== null) {
      const moment = eventMoment;
      eventMoment = null;
      return moment;
    }
    return current() ? -1 : performance.now();
  }

  async function momentOfFrame() {
    return current() ? await nextFrame : performance.now();
  }

  // ---- controls ----
  const px = (twips) => twips / TwipsPerPixel + "px";

  function setText(id, text) {
    const el = elements[id];
    if (el === numberBox) el.value = text;
    else el.textContent = text.replace(/\r\n|\r/g, "\n");
  }

  function setGeometry(id, left, top, width, height) {
    const s = elements[id].style;
    s.left = px(left);
    s.top = px(top);
    s.width = px(width);
    s.height = px(height);
    if (elements[id] === box) {
      boxPlace = { width, height };
      sizeCanvas();
    }
  }

  function setOuter(left, top, width, height) {
    // The client area, centred in the outer place the experiment gave the window.
    const clientWidth = width - 120;
    const clientHeight = height - 405;
    const s = form.style;
    s.left = px(left + (width - clientWidth) / 2);
    s.top = px(top + (height - clientHeight) / 2);
    s.width = px(clientWidth);
    s.height = px(clientHeight);
  }

  let canvasRatio = 1;
  function sizeCanvas() {
    const ratio = window.devicePixelRatio || 1;
    canvasRatio = ratio;
    const border = 2;
    const width = Math.max(0, boxPlace.width / TwipsPerPixel - 2 * border);
    const height = Math.max(0, boxPlace.height / TwipsPerPixel - 2 * border);
    canvas.style.width = width + "px";
    canvas.style.height = height + "px";
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    redraw();
  }

  function redraw() {
    const ratio = window.devicePixelRatio || 1;
    const g = canvas.getContext("2d");
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = "#fff";
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = "#000";
    g.strokeStyle = "#000";
    g.lineWidth = Math.max(1, Math.round(ratio));
    const at = (twips) => Math.round((twips / TwipsPerPixel) * ratio);
    for (const s of shapes) {
      const [x1, y1, x2, y2] = [at(s.x1), at(s.y1), at(s.x2), at(s.y2)];
      if (s.bar) {
        // Both corners' pixels belong to the bar, so a bar thinner than a pixel still shows.
        g.fillRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1) + 1, Math.abs(y2 - y1) + 1);
      } else {
        g.beginPath();
        g.moveTo(x1 + 0.5, y1 + 0.5);
        g.lineTo(x2 + 0.5, y2 + 0.5);
        g.stroke();
      }
    }
  }

  function scaleDrawing(factor) {
    shapes = shapes.map((s) => ({ x1: s.x1 * factor, y1: s.y1 * factor, x2: s.x2 * factor, y2: s.y2 * factor, bar: s.bar }));
    redraw();
  }

  function colour(rgb) {
    // The experiment's colours are &H00BBGGRR.
    const r = rgb & 255, g = (rgb >> 8) & 255, b = (rgb >> 16) & 255;
    return "rgb(" + r + "," + g + "," + b + ")";
  }

  // ---- the message box ----
  let answerBox = null;
  dialog.querySelector("button").addEventListener("click", () => dialog.close());
  dialog.addEventListener("cancel", (e) => {
    // Escape answers the box as OK does.
    e.preventDefault();
    dialog.close();
  });
  dialog.addEventListener("close", () => {
    if (answerBox) {
      const answered = answerBox;
      answerBox = null;
      answered();
    }
  });

  function messageBox(text) {
    return new Promise((resolve) => {
      dialog.querySelector(".text").textContent = text.replace(/\r\n|\r/g, "\n");
      answerBox = resolve;
      dialog.showModal();
      dialog.querySelector("button").focus();
    });
  }

  // ---- sound ----
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  const audio = AudioContextClass ? new AudioContextClass({ latencyHint: "interactive" }) : null;
  const sounds = new Map();
  // Browsers let a page sound only after the subject has pressed something.
  const wake = () => {
    if (audio && audio.state === "suspended") audio.resume();
  };
  window.addEventListener("pointerdown", wake, true);
  window.addEventListener("keydown", wake, true);

  function encodedName(bytes) {
    let name = "";
    for (const b of bytes) {
      const c = String.fromCharCode(b);
      name += /[A-Za-z0-9\-._~]/.test(c) ? c : "%" + b.toString(16).toUpperCase().padStart(2, "0");
    }
    return name;
  }

  // ---- the audio clock: where a context time is heard, on the page's clock ----
  // Read every 20 ms while the context runs (audioclock.js); a word is started at a context time
  // chosen a little ahead, so that it starts at that very time, and its onset is that time on the
  // clock's line.
  const audioClock = AudioClock.create();
  const takeClockReading = () => {
    if (audio && audio.state === "running" && audio.getOutputTimestamp) audioClock.observe(audio.getOutputTimestamp());
  };
  if (audio) {
    setInterval(takeClockReading, 20);
    // A context suspended stops its clock while the page's runs on: the readings start again.
    audio.addEventListener("statechange", () => audioClock.reset());
  }

  // The moment a sample the context plays at contextTime leaves the output, on the page's clock:
  // through the line; before there are readings enough, from the latest one; without any, the
  // context's own latencies added to now.
  function outputMoment(contextTime) {
    takeClockReading();
    const heard = audioClock.moment(contextTime);
    if (heard !== null) return heard;
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0)
      return stamp.performanceTime + (contextTime - stamp.contextTime) * 1000;
    return performance.now() + ((audio.baseLatency || 0) + (audio.outputLatency || 0)) * 1000;
  }

  // How far ahead of the context's time a word is started: one audio callback's worth (the part
  // the context may already have rendered when the start reaches it) and 15 ms for the page's
  // thread to get the start across under load.
  const startAhead = () => Math.max(0.02, (audio.baseLatency || 0) + 0.015);

  function play(nameBytes) {
    const buffer = sounds.get(encodedName(nameBytes));
    if (!audio || !buffer) return -1;
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    // The context may have rendered further than its currentTime says when the page's thread
    // reads it late under load: it has rendered at least up to what leaves the output now and the
    // output's latencies after it.
    takeClockReading();
    const heardNow = audioClock.contextTimeAt(performance.now());
    const rendered = heardNow === null ? audio.currentTime
      : heardNow + (audio.outputLatency || 0) + (audio.baseLatency || 0);
    const when = Math.max(audio.currentTime, rendered) + startAhead();
    source.start(when);
    const onset = outputMoment(when);
    const scatter = audioClock.scatter();
    if (scatter) {
      scatter.behind = (rendered - audio.currentTime) * 1000;
      console.debug("veltran audio clock " + JSON.stringify(scatter));
    }
    return onset;
  }

  // ---- events, one at a time, as they came ----
  const queue = [];
  let running = false;
  const journal = [];

  let formLoaded = false;
  function deliver(name, args, timeStamp) {
    if (programEnded) return;
    if (name === "veltran_load") formLoaded = true;
    queue.push({ name, args, timeStamp });
    if (!running) run();
  }

  async function run() {
    running = true;
    while (queue.length > 0 && !programEnded) {
      const e = queue.shift();
      // A change of the page's size is written down with the size the experiment lays out for.
      const size = [document.documentElement.clientWidth * TwipsPerPixel, document.documentElement.clientHeight * TwipsPerPixel];
      journal.push([e.name, e.name === "veltran_screen_changed" ? size : e.args, numberBox.value]);
      eventMoment = e.timeStamp === undefined ? null : e.timeStamp;
      eventStarted = performance.now();
      try {
        await Module.ccall(e.name, null, e.args.map(() => "number"), e.args, { async: true });
      } catch (failure) {
        console.error("the experiment failed", failure);
        programEnded = true;
        showEnd("The experiment failed in this browser: " + failure);
      }
      eventMoment = null;
    }
    running = false;
  }

  // A zoom or a resized window changes the page's size in CSS pixels, and a zoom or another screen
  // its pixel ratio: the window is laid out again, as an event of its own after those before it.
  function screenChanged() {
    if (!formLoaded || programEnded || queue.some((e) => e.name === "veltran_screen_changed")) return;
    deliver("veltran_screen_changed", []);
  }
  window.addEventListener("resize", screenChanged);
  (function watchPixelRatio() {
    const ratio = matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    ratio.addEventListener("change", () => { screenChanged(); watchPixelRatio(); }, { once: true });
  })();
  // A browser may settle the pixel ratio after the resize that came with it and tell no page (a
  // page drawing no frames meanwhile hears of no media change): the canvas is looked at four
  // times a second, and drawn again, whatever the experiment is doing meanwhile, when its pixels
  // are not the ratio's.
  setInterval(() => {
    if ((window.devicePixelRatio || 1) !== canvasRatio) {
      sizeCanvas();
      screenChanged();
    }
  }, 250);

  const buttonCode = (button) => (button === 0 ? 1 : button === 1 ? 4 : button === 2 ? 2 : 0);
  const shiftCode = (e) => (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
  function inBox(e) {
    const r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * TwipsPerPixel, (e.clientY - r.top) * TwipsPerPixel];
  }

  // Every real press and release teaches the clock how finely input events are timed.
  const inputClock = InputClock.create(globalThis.crossOriginIsolated === true ? 0.005 : 0.1);
  for (const kind of ["keydown", "keyup", "pointerdown", "pointerup"])
    window.addEventListener(kind, (e) => { if (e.isTrusted) inputClock.observe(e.timeStamp); }, true);
  const at = (e) => inputClock.moment(e.timeStamp);

  // A click is the release of the button over it: its moment is that of the release itself.
  let releasedOnNext = null;
  nextButton.addEventListener("pointerup", (e) => { releasedOnNext = e.timeStamp; });
  nextButton.addEventListener("click", (e) => {
    const release = releasedOnNext !== null && releasedOnNext <= e.timeStamp ? releasedOnNext : e.timeStamp;
    releasedOnNext = null;
    deliver("veltran_next", [], inputClock.moment(release));
  });
  // As on the desktop, Enter does not press a button that has the focus; the space bar does.
  nextButton.addEventListener("keydown", (e) => { if (e.key === "Enter") e.preventDefault(); });
  exitButton.addEventListener("click", (e) => deliver("veltran_exit", [], at(e)));
  exitButton.addEventListener("keydown", (e) => { if (e.key === "Enter") e.preventDefault(); });
  numberBox.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || e.isComposing) return;
    e.preventDefault();
    deliver("veltran_number_box_key", [13], at(e));
  });
  // Every button draws; the box keeps the mouse from the press to the release, as the desktop's
  // grab does, so movements and the release outside it still reach it.
  canvas.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    if (!boxEnabled) return;
    canvas.setPointerCapture(e.pointerId);
    deliver("veltran_mouse_down", [buttonCode(e.button), shiftCode(e), ...inBox(e)], at(e));
  });
  canvas.addEventListener("pointermove", (e) => {
    if (!boxEnabled || (e.buttons === 0 && !canvas.hasPointerCapture(e.pointerId))) return;
    deliver("veltran_mouse_move", [e.buttons & 7, shiftCode(e), ...inBox(e)], at(e));
  });
  canvas.addEventListener("pointerup", (e) => {
    if (!boxEnabled) return;
    deliver("veltran_mouse_up", [buttonCode(e.button), shiftCode(e), ...inBox(e)], at(e));
  });
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  box.addEventListener("mousedown", (e) => e.preventDefault());

  // ---- the end ----
  const completion = document.getElementById("completion");

  function showEnd(text, link) {
    completion.textContent = text;
    if (link) {
      const a = document.createElement("a");
      a.href = link;
      a.textContent = link;
      a.id = "completionLink";
      completion.append(" ", a);
    }
    completion.hidden = false;
  }

  function showProgress() {
    const s = Records.status();
    if (s.refused.length > 0) {
      showEnd("Some of your responses were refused by the server. Please tell the experimenter.");
    } else if (s.ended && s.waiting === 0) {
      if (s.completionUrl) showEnd("All your responses have been received. To finish, please go to", s.completionUrl);
      else showEnd("All your responses have been received. You may close this page now.");
    } else if (programEnded) {
      showEnd("Sending your responses (" + s.waiting + " waiting)... Please keep this page open.");
    }
  }
  Records.onChange(showProgress);

  const endListeners = [];
  function ended(status) {
    programEnded = true;
    Records.keepBeating(false);
    queue.length = 0;
    form.hidden = true;
    document.getElementById("loading").hidden = true;
    if (status !== 0 && Records.status().waiting === 0 && !Records.status().ended)
      showEnd("The experiment has ended.");
    showProgress();
    for (const listener of endListeners) listener();
  }

  return {
    // called by the experiment
    setText,
    setAlignment: (id, centred) => { elements[id].style.textAlign = centred ? "center" : "left"; },
    setGeometry,
    setFontSize: (id, points) => { elements[id].style.fontSize = points + "pt"; },
    setEnabled: (id, on) => {
      if (elements[id] === box) boxEnabled = on;
      else elements[id].disabled = !on;
    },
    setFocus: (id) => elements[id].focus({ preventScroll: true }),
    setTextColour: (id, rgb) => { elements[id].style.color = colour(rgb); },
    textOf: (id) => elements[id].value,
    clearBox: () => { shapes = []; redraw(); },
    drawLine: (x1, y1, x2, y2) => { shapes.push({ x1, y1, x2, y2, bar: false }); redraw(); },
    drawBar: (x1, y1, x2, y2) => { shapes.push({ x1, y1, x2, y2, bar: true }); redraw(); },
    scaleDrawing,
    setOuter,
    pageWidthTwips: () => document.documentElement.clientWidth * TwipsPerPixel,
    pageHeightTwips: () => document.documentElement.clientHeight * TwipsPerPixel,
    changed,
    ended,
    messageBox,
    momentNow,
    momentOfFrame,
    play,
    keepRecord: (bytes) => Records.keep(bytes),
    // for the page's start
    deliver,
    sounds,
    audio,
    showEnd,
    showProgress,
    onEnded: (listener) => endListeners.push(listener),
    form,
    journal,
    status: () => Object.assign(Records.status(), { programEnded, queued: queue.length, running }),
  };
})();

// ---- start: the session, the study's files and sounds, then the experiment ----
(() => {
  const loading = document.getElementById("loading");
  const loadingText = document.getElementById("loadingText");
  const loadingBar = document.getElementById("loadingBar");
  const study = decodeURIComponent(location.pathname.split("/")[2] || "");
  // The study's pilot link (?pilot=KEY): the server numbers its sessions apart from the subjects'.
  const pilot = new URLSearchParams(location.search).has("pilot");
  const filesUrl = "/api/studies/" + encodeURIComponent(study) + "/files/";

  const runtime = new Promise((resolve) => {
    window.Module = { onRuntimeInitialized: resolve };
  });
  const script = document.createElement("script");
  script.src = "veltran-web.js";
  document.body.append(script);

  function say(text, part) {
    loadingText.textContent = text;
    if (part !== undefined) loadingBar.value = part;
  }

  // Stops the start: nothing of the experiment has run.
  function stop(text) {
    loading.hidden = true;
    VeltranPage.showEnd(text);
    letGoWhenDone();
  }

  async function fetchBytes(name) {
    for (let attempt = 1; ; attempt++) {
      try {
        const answer = await fetch(filesUrl + name, { cache: "no-store" });
        if (answer.status === 404) return null;
        if (answer.ok) return new Uint8Array(await answer.arrayBuffer());
        if (answer.status < 500 || attempt >= 4) throw new Error("the server answered " + answer.status);
      } catch (e) {
        if (attempt >= 4) throw e;
      }
      await new Promise((resolve) => setTimeout(resolve, 500 * attempt));
    }
  }

  async function startSession(facts) {
    const parameters = {};
    for (const [key, value] of new URLSearchParams(location.search)) parameters[key] = value;
    await Records.start(parameters, facts);
  }

  function withBytes(bytes, use) {
    const at = Module._malloc(Math.max(1, bytes.length));
    Module.HEAPU8.set(bytes, at);
    try {
      return use(at, bytes.length);
    } finally {
      Module._free(at);
    }
  }

  // One page of this browser runs the study's session: the first to open it holds the study's
  // lock (Web Locks hold across the tabs and windows of one browser profile) until its run is
  // over and every record it kept has been acknowledged; any other page opened meanwhile (a
  // second tab, the link opened again) runs nothing and sends nothing, so the session is never
  // run twice and the first page is never taken for broken off.
  // A page that is reloaded or opened again in the same tab may start before the browser has
  // let go of the lock its former page held: the lock is waited for that long before the study
  // counts as open elsewhere.
  const HandOverTime = 2000;
  let letGo = () => {};
  function holdStudy() {
    if (!navigator.locks) return Promise.resolve(true);
    return new Promise((resolve) => {
      const giveUp = new AbortController();
      const timer = setTimeout(() => giveUp.abort(), HandOverTime);
      navigator.locks.request("veltran-study:" + study, { signal: giveUp.signal }, () => {
        clearTimeout(timer);
        resolve(true);
        return new Promise((release) => { letGo = release; });
      }).catch((e) => {
        if (e && e.name === "AbortError") return resolve(false);
        console.error("the study's lock could not be asked for", e);
        resolve(true);
      });
    });
  }
  function letGoWhenDone() {
    const s = VeltranPage.status();
    const over = s.programEnded || !document.getElementById("completion").hidden;
    if (over && s.waiting === 0 && s.refused.length === 0) letGo();
  }
  Records.onChange(letGoWhenDone);
  VeltranPage.onEnded(letGoWhenDone);

  async function main() {
    if (!(await holdStudy())) {
      return stop("This experiment is already open in another tab or window of this browser. Please go on there and close this page.");
    }
    let session = await Records.open(study, pilot ? "pilot" : "");
    if (session) {
      // Opened again on this browser: what was still waiting is sent first, under the same session.
      say("Opening your session again...");
      const state = await Records.serverState();
      if (state === null) {
        return stop("This browser's session of the experiment is no longer known to the server. Please tell the experimenter.");
      }
      if (state.ended) await Records.markEnded(state.completion_url);
      Records.send();
      const started = state.stored.length > 0 || Records.status().waiting > 0 || state.ended;
      if (started) {
        loading.hidden = true;
        if (!state.ended)
          VeltranPage.showEnd("The experiment was interrupted when this page was closed or reloaded, and it cannot be taken up again in the middle. Every response you gave is kept. Please tell the experimenter.");
        VeltranPage.showProgress();
        letGoWhenDone();
        return;
      }
      // No response given yet: the run starts from its beginning in the same session.
      Around.again(study);
    } else {
      // The requirements, the consent and the sound check come first: a subject who cannot take
      // part is told so and takes no subject number. Their screens cover this one.
      const facts = await Around.before(study, VeltranPage.audio);
      if (facts === null) return letGo();
      say("Opening the experiment...");
      await startSession(facts);
      session = Records.session();
    }
    Records.keepBeating(true);

    say("Loading the word lists...", 0);
    const testItems = await fetchBytes("testitems.txt");
    const fillers = await fetchBytes("fillers.txt");
    await runtime;
    const folder = location.origin + filesUrl.replace(/\/$/, "");
    Module.ccall("veltran_begin", null, ["string", "number"], [folder, session.subject]);
    for (const [name, bytes] of [["testitems.txt", testItems], ["fillers.txt", fillers]]) {
      if (bytes !== null)
        withBytes(bytes, (at, size) => Module.ccall("veltran_put_file", null, ["string", "number", "number"], [name, at, size]));
    }
    const empty = new Uint8Array(0);
    const listed = withBytes(testItems || empty, (t, tSize) => withBytes(fillers || empty, (f, fSize) => {
      const text = Module._veltran_sounds(t, tSize, f, fSize);
      const names = Module.UTF8ToString(text);
      Module._free(text);
      return names;
    }));
    const names = listed.split("\n").filter((n) => n.length > 0);

    let loaded = 0;
    say("Loading the sounds: 0 of " + names.length, 0);
    const next = names.slice();
    const failures = [];
    async function loader() {
      while (next.length > 0) {
        const name = next.shift();
        try {
          const bytes = await fetchBytes(name);
          if (bytes === null) throw new Error("it is not in the study");
          withBytes(bytes, (at, size) => Module.ccall("veltran_put_file", null, ["string", "number", "number"], [name, at, size]));
          VeltranPage.sounds.set(name, await VeltranPage.audio.decodeAudioData(bytes.buffer));
        } catch (e) {
          failures.push({
            name: name.replace(/%([0-9A-F]{2})/g, (m, h) => String.fromCharCode(parseInt(h, 16))),
            reason: e.message || String(e),
          });
        }
        loaded += 1;
        say("Loading the sounds: " + loaded + " of " + names.length, loaded / names.length);
      }
    }
    await Promise.all([loader(), loader(), loader(), loader()]);
    if (failures.length > 0) {
      const f = failures[0];
      return stop("The sound file " + f.name + " could not be loaded (" + f.reason + "), so the experiment cannot start. Please tell the experimenter.");
    }

    loading.hidden = true;
    VeltranPage.deliver("veltran_load", []);
    await new Promise((resolve) => {
      const wait = () => (VeltranPage.status().running ? setTimeout(wait, 5) : resolve());
      wait();
    });
    if (!VeltranPage.status().programEnded) {
      VeltranPage.form.hidden = false;
      document.getElementById("cmdNext").focus({ preventScroll: true });
      const watch = Around.watchRun(VeltranPage.audio, Records.session);
      VeltranPage.onEnded(watch.ended);
    }
    window.veltranReady = true;
  }

  // What the subject is told when the server starts no session for a reason of the study's.
  const Refusals = {
    closed: "This study is closed at the moment and takes no new participants. Thank you for your interest.",
    full: "This study is full: it already has all the participants it needs. Thank you for your interest.",
    pilot: "This pilot link is not the study's own. Please ask the experimenter for the right link.",
    withdrawn: "You have withdrawn from this study and your responses have been deleted. Thank you for letting us know.",
  };

  main().catch((e) => {
    console.error(e);
    if (e && Refusals[e.reason]) return stop(Refusals[e.reason]);
    stop("The experiment could not be opened: " + (e.message || e) + ". Please try again later.");
  });
})();
